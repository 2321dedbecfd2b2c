#include "AirfadeAudioProcessor.h"
#include "AudioThreadWatch.h"
#include "ResponseHandOff.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace AudioThreadWatch
{
// It sits in the namespace of Counts, so argument-dependent lookup finds it when a failed
// expectation streams the counts.
std::ostream& operator<< (std::ostream& stream, const Counts& counts)
{
    return stream << counts.allocations << " allocations, " << counts.frees << " frees, " << counts.locks << " locks, "
                  << counts.sleeps << " sleeps";
}
} // namespace AudioThreadWatch

namespace
{
// Keeps the compiler from eliding the deliberate allocations of the control test.
void* volatile escaped = nullptr;

/** Runs the function on a thread of its own, as a host's audio thread would. */
void runOnAudioThread (const std::function<void()>& function)
{
    // The join makes this call synchronous: whatever the function wrote through captured
    // references, and the counts, can be read by the caller afterwards without further locking.
    std::thread thread (function);
    thread.join();
}
} // namespace

// The control for the other tests: a watch that missed these calls would let them pass whatever
// the plug-in did.
TEST (RealtimeSafety, TheWatchCatchesDeliberateAllocationsLocksAndSleeps)
{
    AudioThreadWatch::reset();

    runOnAudioThread ([]
                      {
                          // Declared first and so destroyed last: the block's memory and the
                          // scoped lock are released while the watch is still open.
                          AudioThreadWatch::Scope watch;
                          auto* value = new int (3);
                          escaped = value;
                          delete value;

                          // HeapBlock takes its memory from malloc rather than operator new, so
                          // this covers the other way to allocate.
                          juce::HeapBlock<float> block (100);
                          escaped = block.get();

                          std::mutex mutex;
                          mutex.lock();
                          mutex.unlock();

                          // JUCE's own lock is tried beside std::mutex, since plug-in code can use
                          // either and the watch has to notice both.
                          juce::CriticalSection section;
                          const juce::ScopedLock lock (section);

                          // Long enough that JUCE sleeps on Windows too, where it waits
                          // on an event for sleeps shorter than 10 ms.
                          juce::Thread::sleep (20);
                      });

    const auto counts = AudioThreadWatch::counts();
    // These are lower bounds, as the libraries may add calls of their own. The int and the block
    // make the two allocations, the deleted int gives one free, and the two kinds of lock give two
    // locks.
    EXPECT_GE (counts.allocations, 2) << counts;
    EXPECT_GE (counts.frees, 1) << counts;
    EXPECT_GE (counts.locks, 2) << counts;
    EXPECT_GE (counts.sleeps, 1) << counts;

    // Other threads are not watched.
    AudioThreadWatch::reset();
    // This runs on the test's thread with no Scope open, so the counts must still be zero after
    // the reset.
    delete new int (4);
    EXPECT_TRUE (AudioThreadWatch::counts().isClean());
}

namespace
{
/** Processes noise on an audio thread for at least 3000 blocks and 1.5 s, and then
    until the optional condition holds (at most a minute: a bound for a hang, not a
    speed), watching only the plug-in's own call; returns the counts.
*/
AudioThreadWatch::Counts watchBlocks (int channels,
                                      int blockSize,
                                      const std::function<void (juce::Random&)>& beforeBlock,
                                      const std::function<void (juce::AudioBuffer<float>&)>& processBlock,
                                      const std::function<bool()>& enough = {})
{
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::Random random (7);
    int blocks = 0, nonFinite = 0;

    AudioThreadWatch::reset();

    // Enough wall time for dozens of designs to be loaded and crossfaded.
    runOnAudioThread ([&]
                      {
                          const auto start = std::chrono::steady_clock::now();
                          const auto end = start + std::chrono::milliseconds (1500);
                          const auto deadline = start + std::chrono::minutes (1);
                          const auto isEnough = [&]
                          {
                              return blocks >= 3000 && std::chrono::steady_clock::now() >= end && (! enough || enough());
                          };

                          while (! isEnough() && std::chrono::steady_clock::now() < deadline)
                          {
                              TestHelpers::fillWithNoise (buffer, random);
                              beforeBlock (random);

                              {
                                  AudioThreadWatch::Scope watch;
                                  processBlock (buffer);
                              }

                              for (int channel = 0; channel < channels; ++channel)
                                  for (int i = 0; i < blockSize; ++i)
                                      nonFinite += std::isfinite (buffer.getSample (channel, i)) ? 0 : 1;

                              ++blocks;
                          }
                      });

    EXPECT_EQ (nonFinite, 0);
    std::cout << channels << " channel(s), " << blocks << " blocks of " << blockSize << std::endl;
    return AudioThreadWatch::counts();
}

/** Sets every parameter to a random value as a host's wrapper delivers automation;
    its listener bookkeeping is the framework's, outside the plug-in's call.
*/
void automateEveryParameter (juce::AudioProcessor& processor, juce::Random& random)
{
    // The value is normalised, from 0 up to but not including 1, as setValue expects. It is set
    // before the listeners are told, so a listener that reads the parameter back sees the new
    // value.
    for (auto* parameter : processor.getParameters())
    {
        const auto value = random.nextFloat();
        parameter->setValue (value);
        parameter->sendValueChangedMessageToListeners (value);
    }
}
} // namespace

TEST (RealtimeSafety, ProcessorNeverAllocatesFreesOrLocksWhileEverythingIsAutomated)
{
    for (auto channels : { 2, 1 })
    {
        AirfadeAudioProcessor processor;
        // The layout is chosen before prepareToPlay, which has to know the channel count. If it
        // were refused, the buffer of watchBlocks would not fit the processor.
        ASSERT_TRUE (processor.setBusesLayout (TestHelpers::monoOrStereoLayout (channels)));

        constexpr int blockSize = 256;
        processor.prepareToPlay (48000.0, blockSize);
        juce::MidiBuffer midi;

        const auto counts = watchBlocks (
            channels,
            blockSize,
            [&] (juce::Random& random) { automateEveryParameter (processor, random); },
            [&] (juce::AudioBuffer<float>& buffer) { processor.processBlock (buffer, midi); });

        EXPECT_TRUE (counts.isClean()) << channels << " channel(s): " << counts;
    }
}

TEST (RealtimeSafety, RealtimeBlocksAfterAnOfflineBounceStayClean)
{
    // Offline blocks may design and wait; once the host is back in real time, the
    // hand-back to the worker and everything after it must not.
    AirfadeAudioProcessor processor;
    constexpr int blockSize = 256;
    processor.prepareToPlay (48000.0, blockSize);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (5);

    // The mode changes after prepareToPlay and nothing is prepared again, so the switch itself is
    // part of what is tested.
    processor.setNonRealtime (true);

    // Each of the 50 offline blocks gets a new distance. They run on the test's thread without a
    // Scope, so their allocations and waits are not counted.
    for (int block = 0; block < 50; ++block)
    {
        processor.apvts.getParameter ("distance")->setValueNotifyingHost (random.nextFloat());
        TestHelpers::fillWithNoise (buffer, random);
        processor.processBlock (buffer, midi);
    }

    // No block is processed between this switch and watchBlocks, so the first real-time block, the
    // one that takes the hand-back, is already watched.
    processor.setNonRealtime (false);

    const auto counts = watchBlocks (
        2,
        blockSize,
        [&] (juce::Random& watchRandom) { automateEveryParameter (processor, watchRandom); },
        [&] (juce::AudioBuffer<float>& b) { processor.processBlock (b, midi); });

    EXPECT_TRUE (counts.isClean()) << counts;
}

TEST (RealtimeSafety, FilterLoadsNewResponsesWithoutAllocatingFreeingOrLocking)
{
    for (auto blockSize : { 32, 512 })
    {
        AbsorptionFilter filter;
        filter.prepare ({ 48000.0, (juce::uint32) blockSize, 2 });

        const auto counts = watchBlocks (
            2,
            blockSize,
            [&] (juce::Random& random)
            {
                filter.setParameters (random.nextFloat() * 100.0f - 50.0f,
                                      random.nextFloat() * 100.0f,
                                      0.5f + random.nextFloat() * 1.5f,
                                      random.nextFloat() * 1000.0f);
            },
            [&] (juce::AudioBuffer<float>& buffer)
            {
                juce::dsp::AudioBlock<float> block (buffer);
                filter.process (juce::dsp::ProcessContextReplacing<float> (block));
            },
            // However slowly a busy machine lets the worker design.
            [&] { return filter.getNumResponsesLoaded() > 10; });

        EXPECT_TRUE (counts.isClean()) << "blocks of " << blockSize << ": " << counts;
        EXPECT_GT (filter.getNumResponsesLoaded(), 10) << "the watched blocks must include loads";
        std::cout << filter.getNumResponsesLoaded() << " responses loaded of " << filter.getNumDesigns() << " designed" << std::endl;
    }
}

TEST (RealtimeSafety, HandOffTakesWithoutAllocatingAndKeepsOnlyTheNewest)
{
    ResponseHandOff handOff;
    std::atomic<bool> producing { true };
    std::atomic<int> published { 0 }, released { 0 };
    std::vector<int> taken;
    // Room for more than the 20000 responses that can arrive, so push_back never reallocates
    // inside the watched loop.
    taken.reserve (100000);

    // The producer outpaces the consumer by far, so most responses are replaced
    // while waiting; each must be either taken or released, exactly once.
    std::thread producer ([&]
                          {
                              for (int id = 1; id <= 20000; ++id)
                              {
                                  juce::AudioBuffer<float> response (1, 16);
                                  response.clear();
                                  // The id travels as the first sample. A float holds whole
                                  // numbers up to 2^24 exactly, so 20000 comes back unchanged.
                                  response.setSample (0, 0, (float) id);

                                  // A true result is counted as a released response, one that the
                                  // consumer will not see.
                                  if (handOff.publish (std::move (response), 48000.0))
                                      released.fetch_add (1);

                                  published.fetch_add (1);
                              }

                              // Cleared only after the last publish, so a consumer that reads
                              // false and then finds nothing waiting has missed nothing.
                              producing = false;
                          });

    // The producer may already be running. It opens no Scope, so the buffers it allocates do not
    // count.
    AudioThreadWatch::reset();

    runOnAudioThread ([&]
                      {
                          // Declared before the Scope and so destroyed after it: the last
                          // response's memory is freed unwatched.
                          juce::AudioBuffer<float> sink;
                          AudioThreadWatch::Scope watch;

                          while (producing || handOff.hasWaitingResponse())
                              handOff.take ([&] (juce::AudioBuffer<float>&& response, double rate)
                                            {
                                                EXPECT_EQ (rate, 48000.0);
                                                // Swapping keeps the samples out of the holder without freeing here.
                                                std::swap (sink, response);
                                                taken.push_back ((int) sink.getSample (0, 0));
                                            });
                      });

    producer.join();

    EXPECT_TRUE (AudioThreadWatch::counts().isClean()) << AudioThreadWatch::counts();
    EXPECT_EQ (published.load(), 20000);
    // Each id must end up on exactly one side. If 300 were taken, 19700 must have been released.
    EXPECT_EQ ((int) taken.size() + released.load(), published.load());
    ASSERT_FALSE (taken.empty());
    EXPECT_EQ (taken.back(), 20000) << "the last response must always arrive";
    // Sorting alone allows equal neighbours, and in a sorted list equal ids are always neighbours,
    // so the two checks together mean strictly rising ids.
    EXPECT_TRUE (std::is_sorted (taken.begin(), taken.end()) && std::adjacent_find (taken.begin(), taken.end()) == taken.end())
        << "responses arrive newest-first, never twice";
}
