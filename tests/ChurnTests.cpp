#include "AirfadeAudioProcessor.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <malloc.h>

// Under a sanitizer the heap is the sanitizer's: glibc's counters see none of it,
// and AddressSanitizer's leak check at exit takes their place.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    #define MISTWRIGHT_HEAP_IS_GLIBCS 0
#elif defined(__has_feature)
    #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
        #define MISTWRIGHT_HEAP_IS_GLIBCS 0
    #endif
#endif

#ifndef MISTWRIGHT_HEAP_IS_GLIBCS
    #define MISTWRIGHT_HEAP_IS_GLIBCS 1
#endif

namespace
{
/** What an instance could leave behind in the host's process. */
struct ProcessResources
{
    int threads = 0;
    int handles = 0;
    size_t heapBytes = 0;

    static ProcessResources now()
    {
        ProcessResources resources;
        resources.threads = TestHelpers::countThreads();

        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator ("/proc/self/fd"))
            ++resources.handles;

#if MISTWRIGHT_HEAP_IS_GLIBCS
        // Small blocks in the arenas plus the large ones that glibc maps on their own.
        const auto info = mallinfo2();
        resources.heapBytes = info.uordblks + info.hblkhd;
#endif
        return resources;
    }
};

using TestHelpers::deliverPendingMessages;

void setParameter (juce::AudioProcessor& processor, const char* id, float value)
{
    auto& apvts = static_cast<AirfadeAudioProcessor&> (processor).apvts;
    auto* parameter = apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** One life of an instance, as a host would lead it: two preparations with different
    rates and block sizes, audio after each until the new filter is heard.
*/
struct Cycle
{
    double firstRate;
    int firstBlockSize;
    double secondRate;
    int secondBlockSize;
    int channels;
};

Cycle makeCycle (int index)
{
    const double rates[] = { 44100.0, 48000.0, 96000.0, 22050.0, 8000.0, 192000.0, 88200.0, 32000.0 };
    const int blockSizes[] = { 32, 64, 480, 512, 1024, 128, 4096, 100 };
    constexpr int n = 8;

    return { rates[index % n],
             blockSizes[(index * 3) % n],
             rates[(index * 5 + 3) % n],
             blockSizes[(index * 7 + 1) % n],
             1 + index % 2 };
}

/** Processes noise until the output is (or stops being) different from the input. */
bool processUntil (juce::AudioProcessor& processor, int channels, int blockSize, juce::Random& random, bool filtered)
{
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;

    return TestHelpers::waitUntil ([&]
                                   {
                                       TestHelpers::fillWithNoise (buffer, random);
                                       const juce::AudioBuffer<float> input (buffer);
                                       processor.processBlock (buffer, midi);

                                       float difference = 0.0f;

                                       for (int channel = 0; channel < channels; ++channel)
                                           for (int i = 0; i < blockSize; ++i)
                                               difference = std::max (difference, std::abs (buffer.getSample (channel, i) - input.getSample (channel, i)));

                                       return filtered ? difference > 0.01f : difference < 1.0e-4f; });
}

/** Runs one cycle; returns how long the destructor took. */
std::chrono::steady_clock::duration runCycle (const Cycle& cycle, bool withEditor, juce::Random& random)
{
    auto processor = std::make_unique<AirfadeAudioProcessor>();
    EXPECT_TRUE (processor->setBusesLayout (TestHelpers::monoOrStereoLayout (cycle.channels)));

    setParameter (*processor, "temperature", random.nextFloat() * 100.0f - 50.0f);
    setParameter (*processor, "humidity", random.nextFloat() * 100.0f);
    setParameter (*processor, "pressure", 0.5f + random.nextFloat() * 1.5f);
    setParameter (*processor, "distance", 500.0f + random.nextFloat() * 500.0f);

    processor->prepareToPlay (cycle.firstRate, cycle.firstBlockSize);
    EXPECT_TRUE (processUntil (*processor, cycle.channels, cycle.firstBlockSize, random, true))
        << "the first design never reached the audio at " << cycle.firstRate << " Hz";

    std::unique_ptr<juce::AudioProcessorEditor> editor;

    if (withEditor)
    {
        editor.reset (processor->createEditorIfNeeded());
        EXPECT_NE (editor, nullptr);
        editor->setSize (400, 225);
        EXPECT_EQ (editor->createComponentSnapshot (editor->getLocalBounds()).getWidth(), 400);
    }

    // Distance 0 designs a unit impulse: the audio passes unchanged once it is loaded.
    processor->releaseResources();
    processor->prepareToPlay (cycle.secondRate, cycle.secondBlockSize);
    setParameter (*processor, "distance", 0.0f);
    EXPECT_TRUE (processUntil (*processor, cycle.channels, cycle.secondBlockSize, random, false))
        << "the redesign never reached the audio at " << cycle.secondRate << " Hz";

    if (editor != nullptr)
    {
        EXPECT_EQ (editor->createComponentSnapshot (editor->getLocalBounds()).getHeight(), 225);
        deliverPendingMessages();
        editor.reset();
    }

    processor->releaseResources();

    const auto start = std::chrono::steady_clock::now();
    processor.reset();
    const auto destructorTime = std::chrono::steady_clock::now() - start;

    deliverPendingMessages();
    return destructorTime;
}
} // namespace

TEST (Churn, HundredsOfInstanceLivesLeaveNoThreadsHandlesOrMemoryBehind)
{
    constexpr int cyclesPerCase = 200;
    juce::Random random (99);

    for (const auto withEditor : { false, true })
    {
        const auto description = withEditor ? "with an editor" : "without an editor";

        // The first lives start what the framework keeps for the whole process: its
        // timer thread, typefaces and pictures, and the caches of drawn text and
        // scaled images, which fill up over a few dozen editors (some 6.6 MB here) and
        // then hold still. Only the heap needs them full before it is compared.
        const auto warmUpCycles = MISTWRIGHT_HEAP_IS_GLIBCS && withEditor ? 40 : 2;

        for (int i = 0; i < warmUpCycles; ++i)
            runCycle (makeCycle (i), withEditor, random);

        ASSERT_TRUE (TestHelpers::waitUntil ([]
                                             { return TestHelpers::countWorkerThreads() == 0; }));
        const auto before = ProcessResources::now();
        auto slowestDestructor = std::chrono::steady_clock::duration::zero();

        for (int i = 0; i < cyclesPerCase; ++i)
        {
            const auto destructorTime = runCycle (makeCycle (i), withEditor, random);
            slowestDestructor = std::max (slowestDestructor, destructorTime);
            ASSERT_LT (destructorTime, std::chrono::milliseconds (2000)) << description << ", cycle " << i << ": the destructor's bound";

            if (::testing::Test::HasFailure())
                FAIL() << description << ", cycle " << i;
        }

        // A thread has left its loop when its owner's destructor returns; the system
        // may take a moment longer to retire it.
        EXPECT_TRUE (TestHelpers::waitUntil ([&]
                                             { return TestHelpers::countThreads() <= before.threads; }))
            << description << ": " << TestHelpers::countThreads() << " threads, " << before.threads << " before";

        const auto after = ProcessResources::now();
        EXPECT_EQ (after.handles, before.handles) << description;

        std::cout << description << ": " << cyclesPerCase << " cycles, slowest destructor "
                  << std::chrono::duration<double, std::milli> (slowestDestructor).count() << " ms, "
                  << after.threads << " threads (" << before.threads << " before), "
                  << after.handles << " handles (" << before.handles << " before)";

#if MISTWRIGHT_HEAP_IS_GLIBCS
        // One instance holds hundreds of kilobytes (its responses, the convolution's
        // partitions): leaking even a fraction of one per cycle would pass this bound
        // many times over.
        const auto growth = (double) after.heapBytes - (double) before.heapBytes;
        std::cout << ", heap " << before.heapBytes << " -> " << after.heapBytes << " bytes";
        EXPECT_LT (growth, 256.0 * 1024.0) << description;
#endif
        std::cout << std::endl;
    }
}
