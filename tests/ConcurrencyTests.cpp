#include "AbsorptionFilter.h"
#include "AirfadeAudioProcessor.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using TestHelpers::waitUntil;

namespace
{
constexpr auto loadDuration = std::chrono::seconds (3);

int countNonFinite (const juce::AudioBuffer<float>& buffer)
{
    int count = 0;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            count += std::isfinite (buffer.getSample (channel, i)) ? 0 : 1;

    return count;
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float difference = 0.0f;

    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        for (int i = 0; i < a.getNumSamples(); ++i)
            difference = std::max (difference, std::abs (a.getSample (channel, i) - b.getSample (channel, i)));

    return difference;
}

/** One plug-in instance with its own host settings, driven by whichever audio thread owns it. */
struct Instance
{
    Instance (double rate, int blockSizeIn, int channelsIn)
        : sampleRate (rate), blockSize (blockSizeIn), channels (channelsIn), buffer (channels, blockSize)
    {
        EXPECT_TRUE (processor.setBusesLayout (TestHelpers::monoOrStereoLayout (channels)));
        processor.prepareToPlay (sampleRate, blockSize);
    }

    /** One block of noise; returns the input it was given. */
    juce::AudioBuffer<float> processNoise (juce::Random& random)
    {
        TestHelpers::fillWithNoise (buffer, random, 1.0f);
        juce::AudioBuffer<float> input (buffer);
        processor.processBlock (buffer, midi);
        nonFinite += countNonFinite (buffer);
        ++blocks;
        return input;
    }

    AirfadeAudioProcessor processor;
    const double sampleRate;
    const int blockSize, channels;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int blocks = 0, nonFinite = 0;
    bool settled = false;
};
} // namespace

TEST (Concurrency, ManyInstancesOnSeveralThreadsUnderRandomAutomation)
{
    // Eight instances on four audio threads, every parameter moved to a random value
    // before every block, as a host plays back dense automation. Afterwards each
    // instance is sent to distance 0, whose design passes audio unchanged: once that
    // is heard, the newest design has been loaded and nothing older came after it.
    const struct
    {
        double rate;
        int blockSize, channels;
    } settings[] = {
        { 44100.0, 64, 2 },
        { 48000.0, 480, 1 },
        { 96000.0, 1024, 2 },
        { 48000.0, 128, 2 },
        { 32000.0, 256, 1 },
        { 88200.0, 512, 2 },
        { 22050.0, 100, 1 },
        { 192000.0, 2048, 2 },
    };

    std::vector<std::unique_ptr<Instance>> instances;

    for (const auto& s : settings)
        instances.push_back (std::make_unique<Instance> (s.rate, s.blockSize, s.channels));

    constexpr int numThreads = 4;
    const auto end = std::chrono::steady_clock::now() + loadDuration;
    std::vector<std::thread> audioThreads;

    for (int t = 0; t < numThreads; ++t)
    {
        audioThreads.emplace_back ([&, t]
                                   {
                                       juce::Random random (t + 1);
                                       std::vector<Instance*> mine;

                                       for (size_t i = (size_t) t; i < instances.size(); i += numThreads)
                                           mine.push_back (instances[i].get());

                                       while (std::chrono::steady_clock::now() < end)
                                       {
                                           for (auto* instance : mine)
                                           {
                                               for (auto* parameter : instance->processor.getParameters())
                                                   parameter->setValueNotifyingHost (random.nextFloat());

                                               instance->processNoise (random);
                                           }
                                       }

                                       for (auto* instance : mine)
                                       {
                                           auto* distance = instance->processor.apvts.getParameter ("distance");
                                           distance->setValueNotifyingHost (0.0f);

                                           instance->settled = waitUntil ([&]
                                                                          {
                                                                              const auto input = instance->processNoise (random);
                                                                              return largestDifference (input, instance->buffer) < 1.0e-4f;
                                                                          });
                                       }
                                   });
    }

    for (auto& thread : audioThreads)
        thread.join();

    int totalBlocks = 0;

    for (size_t i = 0; i < instances.size(); ++i)
    {
        const auto& instance = *instances[i];
        EXPECT_EQ (instance.nonFinite, 0) << "instance " << i;
        EXPECT_TRUE (instance.settled) << "instance " << i << " never loaded its last design";
        totalBlocks += instance.blocks;
    }

    std::cout << instances.size() << " instances x " << std::chrono::seconds (loadDuration).count() << " s on "
              << numThreads << " threads: " << totalBlocks << " blocks" << std::endl;
}

namespace
{
/** Runs the filter's worker until it has gone round its loop a few times without designing. */
bool waitForIdleWorker (const AbsorptionFilter& filter)
{
    auto designs = filter.getNumDesigns();
    auto passes = filter.getNumPasses();

    return waitUntil ([&]
                      {
                          if (filter.getNumDesigns() != designs)
                          {
                              designs = filter.getNumDesigns();
                              passes = filter.getNumPasses();
                          }

                          return filter.getNumPasses() >= passes + 3; });
}

/** Filters one block of noise in place; returns the input it was given. */
juce::AudioBuffer<float> processNoise (AbsorptionFilter& filter, juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    TestHelpers::fillWithNoise (buffer, random, 1.0f);
    juce::AudioBuffer<float> input (buffer);
    juce::dsp::AudioBlock<float> block (buffer);
    filter.process (juce::dsp::ProcessContextReplacing<float> (block));
    return input;
}
} // namespace

TEST (Concurrency, AWorkerOutpacingTheAudioThreadHandsOverOnlyTheNewest)
{
    // A thread moves the parameters without pause while the audio thread processes a
    // block only after the worker has published three more responses: most of them
    // are replaced while waiting, the audio thread loads at most one per block, and
    // when the parameters come to rest the last design is the one in use.
    AbsorptionFilter filter;
    filter.prepare ({ 48000.0, 256, 2 });
    juce::AudioBuffer<float> buffer (2, 256);
    juce::Random audioRandom (5);

    // prepare() loads the response for the values in force itself.
    const auto loadedByPrepare = filter.getNumResponsesLoaded();

    std::atomic<bool> automating { true };
    std::thread automation ([&]
                            {
                                juce::Random random (6);

                                while (automating)
                                {
                                    filter.setParameters (random.nextFloat() * 100.0f - 50.0f,
                                                          random.nextFloat() * 100.0f,
                                                          0.5f + random.nextFloat() * 1.5f,
                                                          random.nextFloat() * 1000.0f);
                                    std::this_thread::yield();
                                }
                            });

    constexpr int numBlocks = 40;
    int nonFinite = 0;
    bool workerKeptUp = true;

    for (int block = 0; block < numBlocks && workerKeptUp; ++block)
    {
        const auto target = filter.getNumDesigns() + 3;
        workerKeptUp = waitUntil ([&]
                                  { return filter.getNumDesigns() >= target; });
        processNoise (filter, buffer, audioRandom);
        nonFinite += countNonFinite (buffer);
    }

    automating = false;
    automation.join();
    ASSERT_TRUE (workerKeptUp);

    EXPECT_LE (filter.getNumResponsesLoaded() - loadedByPrepare, numBlocks) << "at most one load per block";
    EXPECT_GE (filter.getNumDesigns(), 3 * numBlocks);

    // At rest: one more block takes whatever is still waiting, and then nothing is left.
    filter.setParameters (20.0f, 50.0f, 1.0f, 0.0f);
    ASSERT_TRUE (waitForIdleWorker (filter));
    processNoise (filter, buffer, audioRandom);
    const auto loaded = filter.getNumResponsesLoaded();
    processNoise (filter, buffer, audioRandom);
    EXPECT_EQ (filter.getNumResponsesLoaded(), loaded) << "a response was handed over twice";

    // Distance 0 passes the audio unchanged once its design is in use.
    EXPECT_TRUE (waitUntil ([&]
                            {
                                const auto input = processNoise (filter, buffer, audioRandom);
                                nonFinite += countNonFinite (buffer);
                                return largestDifference (input, buffer) < 1.0e-4f; }))
        << "the last design never reached the audio";

    EXPECT_EQ (nonFinite, 0);
    std::cout << filter.getNumDesigns() << " designs, " << filter.getNumResponsesLoaded() << " loaded" << std::endl;
}

TEST (Concurrency, EditorsOpenAndCloseWhileAudioRuns)
{
    Instance instance (48000.0, 256, 2);
    std::atomic<bool> playing { true };
    std::atomic<int> audioBlocks { 0 };

    std::thread audio ([&]
                       {
                           juce::Random random (8);

                           while (playing)
                           {
                               for (auto* parameter : instance.processor.getParameters())
                                   parameter->setValueNotifyingHost (random.nextFloat());

                               instance.processNoise (random);
                               ++audioBlocks;
                           }
                       });

    // This thread is the message thread: it builds, draws, moves a knob's parameter
    // and closes the editor the way a host's window would, while automation arrives.
    juce::Random random (9);

    for (int round = 0; round < 30; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance.processor.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setSize (400 + 16 * (round % 4), 225 + 9 * (round % 4));

        auto* humidity = instance.processor.apvts.getParameter ("humidity");
        humidity->beginChangeGesture();
        humidity->setValueNotifyingHost (random.nextFloat());
        humidity->endChangeGesture();

        EXPECT_GT (editor->createComponentSnapshot (editor->getLocalBounds()).getWidth(), 0);

        // Each editor lives while blocks are processed, however the machine shares
        // its cores between the two threads.
        const auto blocksBefore = audioBlocks.load();
        if (! waitUntil ([&] { return audioBlocks.load() > blocksBefore; }))
        {
            ADD_FAILURE() << "no block was processed while editor " << round << " was open";
            break;
        }
    }

    playing = false;
    audio.join();

    EXPECT_EQ (instance.nonFinite, 0);
    EXPECT_GT (instance.blocks, 0);
    EXPECT_EQ (instance.processor.getActiveEditor(), nullptr);
}

TEST (Concurrency, StatesSavedOnAnotherThreadWhileAutomationRunsHoldValuesItSet)
{
    // Some hosts ask for the state from a thread of their own (autosave) while the
    // audio thread automates and the message thread runs the parameter tree's timer.
    // Every saved state must read back whole, holding values the automation set.
    Instance instance (48000.0, 256, 2);
    auto& processor = instance.processor;
    const auto parameters = processor.getParameters();

    // The automation picks each value from a few steps of the parameter's range.
    constexpr int steps = 8;
    const auto stepValue = [] (const juce::RangedAudioParameter& parameter, int step)
    { return parameter.convertFrom0to1 ((float) step / (float) (steps - 1)); };

    std::atomic<bool> playing { true };
    std::atomic<int> audioBlocks { 0 };

    std::thread audio ([&]
                       {
                           juce::Random random (21);

                           while (playing)
                           {
                               for (auto* parameter : parameters)
                                   if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                                       ranged->setValueNotifyingHost (ranged->convertTo0to1 (stepValue (*ranged, random.nextInt (steps))));

                               instance.processNoise (random);
                               ++audioBlocks;
                           }
                       });

    std::atomic<int> saves { 0 }, bad { 0 };

    std::thread saver ([&]
                       {
                           while (playing)
                           {
                               juce::MemoryBlock block;
                               processor.getStateInformation (block);
                               const auto tree = juce::ValueTree::readFromData (block.getData(), block.getSize());
                               auto whole = tree.hasType ("parameters") && tree.getNumChildren() == 4;

                               for (const auto& child : tree)
                               {
                                   const auto* parameter = processor.apvts.getParameter (child.getProperty ("id").toString());
                                   const auto value = (float) (double) child.getProperty ("value");
                                   // Until the audio thread's first automation, the defaults are saved.
                                   auto isSet = parameter != nullptr
                                                && std::abs (value - parameter->convertFrom0to1 (parameter->getDefaultValue())) < 1.0e-3f;

                                   for (int step = 0; parameter != nullptr && step < steps; ++step)
                                       isSet = isSet || std::abs (value - stepValue (*parameter, step)) < 1.0e-3f;

                                   whole = whole && isSet;
                               }

                               bad += whole ? 0 : 1;
                               ++saves;
                           }
                       });

    // This thread is the message thread: the parameter tree's timer copies the live
    // values into the tree here while the two other threads work, for 1.5 s and
    // then until both have had their turns, however busy the machine.
    TestHelpers::runMessageLoopFor (std::chrono::milliseconds (1500));
    EXPECT_TRUE (waitUntil ([&]
                            {
                                TestHelpers::runMessageLoopFor (std::chrono::milliseconds (10));
                                return saves.load() > 0 && audioBlocks.load() > 0; }));

    playing = false;
    audio.join();
    saver.join();

    EXPECT_GT (saves.load(), 0);
    EXPECT_EQ (bad.load(), 0) << "of " << saves.load() << " saves";
    EXPECT_EQ (instance.nonFinite, 0);
}

TEST (Concurrency, AHostThatActivatesWhileProcessingWaitsForTheBlockInProgress)
{
    // Hosts must not activate a plug-in while it processes, but some do, from another
    // thread. The framework's wrapper holds the processor's callback lock around
    // every block, as this audio thread does; re-preparing must wait for the block
    // in progress, never hang and never change the engine under a block, in realtime
    // and offline blocks alike.
    AirfadeAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, nonFinite { 0 }, prepares { 0 };
    constexpr int numPrepares = 30;

    std::thread audio ([&]
                       {
                           juce::Random random (7);
                           juce::AudioBuffer<float> buffer (2, 512);
                           juce::MidiBuffer midi;

                           for (int i = 0; ! stop.load(); ++i)
                           {
                               TestHelpers::fillWithNoise (buffer, random);
                               const juce::ScopedLock lock (processor.getCallbackLock());
                               processor.setNonRealtime ((i / 8) % 2 == 1);
                               processor.processBlock (buffer, midi);
                               nonFinite += countNonFinite (buffer);
                               ++blocks;
                           }
                       });

    std::thread host ([&]
                      {
                          const double rates[] = { 44100.0, 96000.0, 48000.0 };
                          const int blockSizes[] = { 512, 2048, 1024 };

                          for (int i = 0; i < numPrepares; ++i)
                          {
                              // Lets a few blocks through between activations, as a
                              // host's audio keeps running while it re-activates.
                              const auto target = blocks.load() + 3;

                              while (blocks.load() < target && ! stop.load())
                                  std::this_thread::yield();

                              processor.prepareToPlay (rates[i % 3], blockSizes[i % 3]);
                              ++prepares;
                          }
                      });

    const auto finished = waitUntil ([&]
                                     { return prepares.load() == numPrepares; },
                                     std::chrono::seconds (60));

    if (! finished)
    {
        // A hung activation cannot be joined: end here rather than destroy the
        // processor under running threads.
        ADD_FAILURE() << "activation hung after " << prepares.load() << " of " << numPrepares;
        std::fflush (nullptr);
        std::abort();
    }

    stop = true;
    host.join();
    audio.join();

    EXPECT_GE (blocks.load(), 3 * numPrepares); // the audio ran between every two activations
    EXPECT_EQ (nonFinite.load(), 0);
}
