#include "AbsorptionFilter.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <memory>

using TestHelpers::waitUntil;

namespace
{
// The channel count is fixed at 2 to match the two-channel buffers used below.
juce::dsp::ProcessSpec specAt (double sampleRate, juce::uint32 blockSize = 512)
{
    return { sampleRate, blockSize, 2 };
}

/** Waits until the worker has gone round its loop a few more times. */
bool waitForIdlePasses (const AbsorptionFilter& filter, int passes = 4)
{
    // The target is relative, so with 10 passes done this waits for 14. A pass may already be
    // under way at the call; asking for several makes sure that whole passes follow it.
    const auto target = filter.getNumPasses() + passes;
    return waitUntil ([&] { return filter.getNumPasses() >= target; });
}
} // namespace

TEST (AbsorptionFilter, SetParametersTakesPressureBeforeDistance)
{
    // Observable through the worker: only the distance changes between the two
    // calls below, so the second design must not rerun the air model.
    AbsorptionFilter filter;
    filter.setParameters (20, 50, 1.5f, 300);
    filter.prepare (specAt (48000));
    ASSERT_TRUE (waitUntil ([&] { return filter.getNumDesigns() == 1; }));
    ASSERT_TRUE (waitForIdlePasses (filter));

    // Only the last argument moves, from 300 to 301. A gain count still at 1 once the designs
    // reach 2 shows that it was taken as the distance.
    filter.setParameters (20, 50, 1.5f, 301);
    ASSERT_TRUE (waitUntil ([&] { return filter.getNumDesigns() == 2; }));
    EXPECT_EQ (filter.getNumGainUpdates(), 1);
}

TEST (AbsorptionFilter, DesignsOnceAfterPrepareThenOnlyOnChange)
{
    AbsorptionFilter filter;
    EXPECT_EQ (filter.getNumPasses(), 0) << "no worker before prepare";

    // No parameters have been set, so this first design uses the filter's defaults.
    filter.prepare (specAt (44100));
    ASSERT_TRUE (waitUntil ([&] { return filter.getNumDesigns() == 1; }));
    EXPECT_EQ (filter.getNumGainUpdates(), 1);
    EXPECT_EQ (filter.getDesignSampleRate(), 44100.0f);

    // Holding still: passes go by, nothing is designed.
    ASSERT_TRUE (waitForIdlePasses (filter));
    EXPECT_EQ (filter.getNumDesigns(), 1);

    // The rows build on each other: each keeps the values of the row before except for the one it
    // names, so reordering them would change several at once. The first row relies on defaults of
    // 20, 50 and 1 with a distance other than 250.
    const struct
    {
        const char* change;
        float t, hr, p, d;
        bool airModelRuns;
    } steps[] = {
        { "distance only", 20, 50, 1, 250, false },
        { "temperature", -10, 50, 1, 250, true },
        { "humidity", -10, 5, 1, 250, true },
        { "pressure", -10, 5, 0.7f, 250, true },
        { "distance back to zero", -10, 5, 0.7f, 0, false },
    };

    for (const auto& step : steps)
    {
        // Both counts are read before the change, as the worker may finish its design at any
        // moment after it.
        const auto designs = filter.getNumDesigns();
        const auto updates = filter.getNumGainUpdates();

        filter.setParameters (step.t, step.hr, step.p, step.d);
        ASSERT_TRUE (waitUntil ([&] { return filter.getNumDesigns() > designs; })) << step.change;
        // The extra passes give a surplus design time to show up; without them the exact
        // comparisons below could pass too early.
        ASSERT_TRUE (waitForIdlePasses (filter)) << step.change;

        EXPECT_EQ (filter.getNumDesigns(), designs + 1) << step.change;
        EXPECT_EQ (filter.getNumGainUpdates(), updates + (step.airModelRuns ? 1 : 0)) << step.change;
    }
}

TEST (AbsorptionFilter, EveryPrepareForcesAFullRedesignForItsRate)
{
    AbsorptionFilter filter;
    filter.prepare (specAt (48000));
    ASSERT_TRUE (waitUntil ([&] { return filter.getNumDesigns() == 1; }));

    // 44100 comes twice in a row on purpose: preparing again at an unchanged rate must also
    // redesign and rerun the air model.
    for (auto rate : { 96000.0, 44100.0, 44100.0, 8000.0, 192000.0 })
    {
        const auto designs = filter.getNumDesigns();
        const auto updates = filter.getNumGainUpdates();

        filter.prepare (specAt (rate, 256));
        ASSERT_TRUE (waitUntil ([&] { return filter.getNumDesigns() > designs; })) << rate;
        EXPECT_GT (filter.getNumGainUpdates(), updates);
        EXPECT_EQ (filter.getDesignSampleRate(), (float) rate);
    }
}

TEST (AbsorptionFilter, APrepareDuringADesignForcesTheNextPass)
{
    // Prepares land at arbitrary points of the worker's passes, some of them while
    // it designs; each one must still be followed by a design that started after it.
    AbsorptionFilter filter;
    filter.prepare (specAt (48000));

    for (int i = 0; i < 40; ++i)
    {
        const auto before = filter.getNumDesigns();
        // The rates run 44100, 48000, 48000, 44100 and so on, so both a changed and a repeated
        // rate meet the worker. No idle passes are awaited, which keeps the next prepare close to
        // the end of a design.
        filter.prepare (specAt (i % 3 == 0 ? 44100.0 : 48000.0, 128));
        ASSERT_TRUE (waitUntil ([&] { return filter.getNumDesigns() >= before + 1; })) << "prepare " << i;
    }
}

TEST (AbsorptionFilter, ProcessBeforePrepareLeavesTheBlockAlone)
{
    AbsorptionFilter filter;
    juce::AudioBuffer<float> buffer (2, 64);
    juce::Random random (3);
    TestHelpers::fillWithNoise (buffer, random);
    // A deep copy, needed because the block refers to the buffer's own samples and is processed in
    // place.
    const juce::AudioBuffer<float> original (buffer);

    juce::dsp::AudioBlock<float> block (buffer);
    // A distance of 500 asks for real absorption, so an unchanged block cannot be put down to a
    // setting that has nothing to do.
    filter.setParameters (20, 50, 1, 500);
    filter.process (juce::dsp::ProcessContextReplacing<float> (block));

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (buffer.getSample (channel, i), original.getSample (channel, i));
}

TEST (AbsorptionFilter, DestroyingARunningFilterStopsItsWorker)
{
    auto filter = std::make_unique<AbsorptionFilter>();
    filter->prepare (specAt (48000));
    ASSERT_TRUE (waitUntil ([&] { return filter->getNumDesigns() == 1; }));
    EXPECT_TRUE (waitUntil ([] { return TestHelpers::countWorkerThreads() == 1; })) << "the worker names itself once it runs";

    // Only the destructor is timed: it reaches its 2000 ms only when the worker did
    // not leave its loop and had to be ended by force.
    const auto start = std::chrono::steady_clock::now();
    filter.reset();
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_TRUE (waitUntil ([] { return TestHelpers::countWorkerThreads() == 0; }));
    EXPECT_LT (elapsed, std::chrono::milliseconds (2000)) << "the destructor's bound";
}

TEST (AbsorptionFilter, NonRealtimeBlocksDesignForThemselvesThenHandBackToTheWorker)
{
    // Offline, each change is designed within the block that brings it, whatever the
    // worker is doing; back in real time, the worker designs the next change itself.
    AbsorptionFilter filter;
    filter.prepare (specAt (48000, 256));
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::dsp::AudioBlock<float> block (buffer);
    const juce::dsp::ProcessContextReplacing<float> context (block);

    for (int round = 0; round < 20; ++round)
    {
        for (int i = 0; i < 5; ++i)
        {
            // The distances run 10, 20 and so on up to 1000 in the last round, so each call brings
            // a new value and calls for a design.
            filter.setParameters (20, 50, 1, 10.0f * (float) (round * 5 + i + 1));
            filter.processNonRealtime (context);
            // Read without waiting, since the design has to be complete when the call above
            // returns.
            const auto designs = filter.getNumDesigns();
            const auto loaded = filter.getNumResponsesLoaded();

            // Nothing changed: no design, nothing new to load.
            filter.processNonRealtime (context);
            EXPECT_EQ (filter.getNumDesigns(), designs) << "round " << round;
            EXPECT_EQ (filter.getNumResponsesLoaded(), loaded) << "round " << round;
        }

        EXPECT_EQ (filter.getDesignSampleRate(), 48000.0f);

        const auto designs = filter.getNumDesigns();
        // These distances run from 5 to 24 and differ from the offline one just before, which is
        // 50 in round 0 and 1000 in round 19.
        filter.setParameters (20, 50, 1, 5.0f + (float) round);
        // Each poll also processes a real-time block, so the filter learns that it has left
        // offline mode while the wait goes on.
        ASSERT_TRUE (waitUntil ([&]
                                {
                                    filter.process (context);
                                    return filter.getNumDesigns() > designs;
                                }))
            << "round " << round << ": the worker did not take over again";
    }
}
