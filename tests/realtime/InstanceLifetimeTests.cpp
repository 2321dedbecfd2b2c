#include "AirfadeAudioProcessor.h"
#include "AudioThreadWatch.h"

#include <gtest/gtest.h>

#include <memory>

// A host closing a project destroys its instances one after another on one thread:
// each destruction must end the instance's threads (the design worker and the
// engine's loader) without polling for them, or a project of a hundred instances
// takes seconds to close.
TEST (InstanceLifetime, DestroyingPreparedInstancesWaitsForTheirThreadsWithoutSleeping)
{
   #if JUCE_WINDOWS
    // JUCE's short sleeps on Windows wait on an event, which the watch cannot tell
    // apart from the other waits of a destruction.
    GTEST_SKIP() << "sleeps shorter than 10 ms are not seen on Windows";
   #endif

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    for (const auto nonRealtime : { false, true })
    {
        auto processor = std::make_unique<AirfadeAudioProcessor>();
        processor->setNonRealtime (nonRealtime);
        processor->prepareToPlay (48000.0, 512);
        buffer.clear();
        processor->processBlock (buffer, midi);

        AudioThreadWatch::reset();

        {
            AudioThreadWatch::Scope watch;
            processor.reset();
        }

        EXPECT_EQ (AudioThreadWatch::counts().sleeps, 0) << (nonRealtime ? "offline" : "realtime");
    }
}
