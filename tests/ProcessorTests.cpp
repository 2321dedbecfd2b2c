/*
 * Exercises the processor as a host does: fixed answers, channel layouts, preparing, processing,
 * destruction and creating editors. Much of it concerns the worker thread, which appears at the
 * first prepareToPlay, survives later calls and releaseResources, and goes with the processor.
 * Thread counts cover the whole process, so each test must let its processor go before the next
 * one counts. The audio tests compare output with a copy of the input, exactly before preparation
 * and within a small tolerance afterwards.
 */
#include "AirfadeAudioProcessor.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

using TestHelpers::countWorkerThreads;

namespace
{
// One input and one output bus. A disabled set still occupies its place in the list, which is how
// the cases without input or output are expressed.
juce::AudioProcessor::BusesLayout makeLayout (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (input);
    layout.outputBuses.add (output);
    return layout;
}

void setParameter (AirfadeAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    // The call expects a fraction from 0 to 1, so the value in real units is converted first.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
} // namespace

TEST (Processor, AnswersTheHostsFixedQuestions)
{
    AirfadeAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Mistwright");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");

    // There is a single unnamed program, so selecting another or renaming it must leave both
    // answers as they were.
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");

    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
}

TEST (Processor, AcceptsOnlyMonoToMonoAndStereoToStereo)
{
    using Set = juce::AudioChannelSet;

    // Channel counts must match and be one or two: the wider layouts match but are refused, and so
    // is any layout with a disabled side.
    const struct
    {
        const char* description;
        Set input, output;
        bool accepted;
    } cases[] = {
        { "mono to mono", Set::mono(), Set::mono(), true },
        { "stereo to stereo", Set::stereo(), Set::stereo(), true },
        { "mono to stereo", Set::mono(), Set::stereo(), false },
        { "stereo to mono", Set::stereo(), Set::mono(), false },
        { "5.1 to 5.1", Set::create5point1(), Set::create5point1(), false },
        { "quadraphonic to quadraphonic", Set::quadraphonic(), Set::quadraphonic(), false },
        { "no input to stereo", Set::disabled(), Set::stereo(), false },
        { "no input to mono", Set::disabled(), Set::mono(), false },
        { "stereo to nothing", Set::stereo(), Set::disabled(), false },
    };

    // The check only asks about a layout and does not apply it, so one processor can serve all the
    // cases.
    AirfadeAudioProcessor processor;

    for (const auto& c : cases)
        EXPECT_EQ (processor.checkBusesLayoutSupported (makeLayout (c.input, c.output)), c.accepted) << c.description;
}

TEST (Processor, StartsOneWorkerAtTheFirstPrepareAndKeepsIt)
{
    using TestHelpers::countThreads;

    AirfadeAudioProcessor processor;
    EXPECT_EQ (countWorkerThreads(), 0) << "construction must not start the worker";
    // Taken after construction, so the differences below contain only what preparing adds.
    const auto threadsBefore = countThreads();

    processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (countThreads(), threadsBefore + 1);
    // Polled, because the new thread may need a moment before it is counted as a worker, while the
    // total above is checked at once.
    EXPECT_TRUE (TestHelpers::waitUntil ([] { return countWorkerThreads() == 1; }));

    // A new rate and block size must reach the existing worker instead of starting a second one.
    processor.prepareToPlay (44100.0, 256);
    processor.prepareToPlay (96000.0, 1024);
    EXPECT_EQ (countThreads(), threadsBefore + 1);
    EXPECT_EQ (countWorkerThreads(), 1);

    // Releasing is no end of life: a host may prepare again, so the thread stays until the
    // destructor.
    processor.releaseResources();
    EXPECT_EQ (countThreads(), threadsBefore + 1);
    EXPECT_EQ (countWorkerThreads(), 1);
}

TEST (Processor, DestroyingLeavesNoWorkerBehind)
{
    {
        // Here the destructor runs without a worker ever having been started.
        AirfadeAudioProcessor neverPrepared;
    }
    EXPECT_EQ (countWorkerThreads(), 0);

    {
        AirfadeAudioProcessor prepared;
        prepared.prepareToPlay (44100.0, 64);
    }
    // The thread has left its loop when the destructor returns; the system may
    // take a moment longer to retire it.
    EXPECT_TRUE (TestHelpers::waitUntil ([] { return countWorkerThreads() == 0; }));
}

TEST (Processor, LeavesAudioAndMidiUntouchedBeforeItIsPrepared)
{
    AirfadeAudioProcessor processor;
    // A fixed seed gives the same noise in each run, so a failure can be repeated.
    juce::Random random (1);

    for (auto channels : { 1, 2 })
    {
        juce::AudioBuffer<float> buffer (channels, 256);
        TestHelpers::fillWithNoise (buffer, random);
        // Copies the samples, since processBlock works in place and would overwrite the only
        // record of the input.
        juce::AudioBuffer<float> original (buffer);

        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 100);
        const juce::MidiBuffer originalMidi (midi);

        processor.processBlock (buffer, midi);

        for (int channel = 0; channel < channels; ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_EQ (buffer.getSample (channel, i), original.getSample (channel, i));

        // Must come before the loop, which watches only the first iterator's end and would run
        // past the second if the counts differed.
        ASSERT_EQ (midi.getNumEvents(), originalMidi.getNumEvents());

        for (auto a = midi.begin(), b = originalMidi.begin(); a != midi.end(); ++a, ++b)
        {
            EXPECT_EQ ((*a).samplePosition, (*b).samplePosition);
            // Messages are compared through their description, a text that includes the type,
            // channel and values.
            EXPECT_EQ ((*a).getMessage().getDescription(), (*b).getMessage().getDescription());
        }
    }
}

TEST (Processor, PassesAudioUnchangedWhileTheResponseIsAUnitImpulse)
{
    // At distance 0 the design is a unit impulse: from the first block on, however
    // the loads and crossfades fall, the sound must not change.
    for (auto channels : { 1, 2 })
    {
        AirfadeAudioProcessor processor;
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        // The layout is set before prepareToPlay, which is called for the channel count then in
        // force.
        ASSERT_TRUE (processor.setBusesLayout (makeLayout (set, set)));
        // Also set before preparing: the default distance is 1 metre, and a response designed for
        // it would alter the first blocks.
        setParameter (processor, "distance", 0.0f);

        juce::Random random (2);
        juce::MidiBuffer midi;
        processor.prepareToPlay (48000.0, 480);

        // 100 blocks of 480 samples make one second of audio at 48 kHz, which leaves room for
        // responses to be loaded and faded in along the way.
        for (int block = 0; block < 100; ++block)
        {
            juce::AudioBuffer<float> buffer (channels, 480);
            TestHelpers::fillWithNoise (buffer, random);
            const juce::AudioBuffer<float> original (buffer);
            processor.processBlock (buffer, midi);

            for (int channel = 0; channel < channels; ++channel)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    ASSERT_NEAR (buffer.getSample (channel, i), original.getSample (channel, i), 2.0e-5f)
                        << channels << " channel(s), block " << block << ", sample " << i;
        }
    }
}

TEST (Processor, EveryCallCreatesANewEditorBoundToTheProcessor)
{
    AirfadeAudioProcessor processor;
    // The caller owns each editor. Both pointers are declared after the processor, so the editors
    // are destroyed while the processor they refer to still exists.
    std::unique_ptr<juce::AudioProcessorEditor> first (processor.createEditor());
    std::unique_ptr<juce::AudioProcessorEditor> second (processor.createEditor());
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_NE (first.get(), second.get());
    EXPECT_EQ (first->getAudioProcessor(), &processor);
    EXPECT_EQ (second->getAudioProcessor(), &processor);
}
