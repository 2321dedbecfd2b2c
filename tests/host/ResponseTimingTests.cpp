#include "HostSession.h"
#include "IsoReference.h"
#include "PluginFacts.h"

#include "pluginterfaces/vst/vstspeaker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <thread>

using namespace Steinberg;

// When the host's values reach the sound. In a reopened project, from the first
// block after activation. In an offline bounce (setupProcessing with kOffline, then
// blocks as fast as the plug-in returns them), every stretch of the output is
// filtered with the response for the values in force, however fast the host calls.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr std::size_t blockSize = 512;
constexpr double tones[] { 1000.0, 4000.0, 10000.0 };

// After a change the engine crossfades over 50 ms of audio; a little more lets the
// new response's history fill in behind it.
constexpr std::size_t settleSamples = 4800;

std::vector<float> makeTones (std::size_t length, double rate = sampleRate)
{
    std::vector<float> signal (length);

    for (std::size_t n = 0; n < length; ++n)
        for (std::size_t i = 0; i < std::size (tones); ++i)
            signal[n] += 0.2f * (float) std::sin (2.0 * M_PI * tones[i] * (double) n / rate + (double) i);

    return signal;
}

/** Gain from input to output at one frequency over [from, to), in dB: the ratio of
    Hann-windowed single-bin transforms of the two.
*/
double gainDecibels (const std::vector<float>& input, const std::vector<float>& output, std::size_t from, std::size_t to, double frequency, double rate = sampleRate)
{
    const auto bin = [&] (const std::vector<float>& signal)
    {
        double re = 0.0, im = 0.0;

        for (auto n = from; n < to; ++n)
        {
            const auto w = 0.5 - 0.5 * std::cos (2.0 * M_PI * double (n - from) / double (to - from));
            const auto phase = 2.0 * M_PI * frequency * (double) n / rate;
            re += w * signal[n] * std::cos (phase);
            im -= w * signal[n] * std::sin (phase);
        }

        return std::hypot (re, im);
    };

    return 20.0 * std::log10 (bin (output) / bin (input));
}

double isoDecibels (double distance, double frequency)
{
    return -IsoReference::decibelsPerMetre ({ 20.0, 50.0, 1.0 }, frequency) * distance;
}

/** Whether the output over [from, to) shows the standard's loss for the distance at
    every tone, to the end-to-end accuracy of the filter design.
*/
bool isFilteredFor (double distance, const std::vector<float>& input, const std::vector<float>& output, std::size_t from, std::size_t to)
{
    for (auto frequency : tones)
        if (std::abs (gainDecibels (input, output, from, to, frequency) - isoDecibels (distance, frequency)) > 0.05)
            return false;

    return true;
}

/** Expects the output over [from, to) to show the standard's loss for the distance at
    every tone, to the end-to-end accuracy of the filter design.
*/
void expectFilteredFor (double distance, const std::vector<float>& input, const std::vector<float>& output, std::size_t from, std::size_t to)
{
    for (auto frequency : tones)
        EXPECT_NEAR (gainDecibels (input, output, from, to, frequency), isoDecibels (distance, frequency), 0.05)
            << distance << " m at " << frequency << " Hz, samples " << from << " to " << to;
}

ComPtr<ParameterChanges> distanceChange (double metres)
{
    const auto& distance = PluginFacts::parameter (U"distance");
    auto changes = makeHostObject<ParameterChanges>();
    changes->set (distance.getId(), distance.toNormalised (metres));
    return changes;
}

/** What the host does at each block of a run. */
struct BlockPlan
{
    std::map<std::size_t, double> distanceAt; // block index -> new distance
    std::map<std::size_t, int32> modeFrom; // block index -> process mode from there on
    std::function<void (std::size_t)> beforeBlock;
    // Asked after every block with the output so far: true ends the run there.
    std::function<bool (const std::vector<float>&)> done;
};

/** Runs the mono input through the instance block by block as the plan says. */
std::vector<float> run (PluginInstance& instance, const std::vector<float>& input, const BlockPlan& plan = {})
{
    std::vector<float> output;
    output.reserve (input.size());

    for (std::size_t start = 0, block = 0; start < input.size(); start += blockSize, ++block)
    {
        if (auto mode = plan.modeFrom.find (block); mode != plan.modeFrom.end())
            instance.setProcessMode (mode->second);

        if (plan.beforeBlock)
            plan.beforeBlock (block);

        const auto end = std::min (input.size(), start + blockSize);
        const PluginInstance::Channels in { std::vector<float> (input.begin() + (std::ptrdiff_t) start, input.begin() + (std::ptrdiff_t) end) };
        PluginInstance::Channels out;

        auto change = plan.distanceAt.find (block);
        auto changes = change != plan.distanceAt.end() ? distanceChange (change->second) : ComPtr<ParameterChanges> {};
        EXPECT_EQ (instance.process (in, out, changes.get()), kResultTrue);
        output.insert (output.end(), out[0].begin(), out[0].end());

        if (plan.done && plan.done (output))
            break;
    }

    return output;
}

/** Blocks of real-time pace from the moment it is made, counted from block 0. */
struct RealTimePace
{
    void waitFor (std::size_t block) const
    {
        std::this_thread::sleep_until (started + std::chrono::microseconds ((std::int64_t) (1.0e6 * double (block * blockSize) / sampleRate)));
    }

    const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

// In real time the worker designs a change in its own time, which a busy machine
// stretches: runs wait for the change to be heard, up to this much audio (a bound
// for a lost update, not a speed).
constexpr std::size_t realTimeDeadlineSeconds = 15;

class HostOffline : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (session.factory); }

    /** An instance whose distance the host set through the controller before
        activation, as when a project is loaded, started in the given mode.
    */
    std::unique_ptr<PluginInstance> start (double distance, int32 mode = Vst::kOffline)
    {
        auto instance = session.createInstance();
        EXPECT_EQ (instance->getProblem(), "");

        const auto& parameter = PluginFacts::parameter (U"distance");
        instance->getController().setParamNormalized (parameter.getId(), parameter.toNormalised (distance));
        EXPECT_EQ (instance->startProcessing (sampleRate, (int32) blockSize, Vst::SpeakerArr::kMono, mode), kResultOk);
        return instance;
    }

    HostSession session;
};

//==============================================================================
TEST_F (HostOffline, EveryStretchOfABounceIsFilteredForItsValuesFromTheFirstBlock)
{
    // Four seconds at full speed: 300 m, then 30 m from two seconds on.
    auto instance = start (300.0);
    const auto input = makeTones ((std::size_t) sampleRate * 4);
    constexpr std::size_t changeBlock = 188;
    const auto output = run (*instance, input, { { { changeBlock, 30.0 } }, {}, {}, {} });

    const auto changeSample = changeBlock * blockSize;
    expectFilteredFor (300.0, input, output, 0, changeSample);
    expectFilteredFor (30.0, input, output, changeSample + settleSamples, output.size());
}

TEST_F (HostOffline, AChangeInsideABounceTakesOverWithinTheCrossfade)
{
    auto instance = start (1.0);
    const auto input = makeTones ((std::size_t) sampleRate * 2);
    const auto output = run (*instance, input, { { { 0, 300.0 }, { 60, 30.0 }, { 120, 500.0 } }, {}, {}, {} });

    // Each change lands at its own block: the first already in the first block.
    expectFilteredFor (300.0, input, output, settleSamples, 60 * blockSize);
    expectFilteredFor (30.0, input, output, 60 * blockSize + settleSamples, 120 * blockSize);
    expectFilteredFor (500.0, input, output, 120 * blockSize + settleSamples, output.size());
}

TEST_F (HostOffline, AnAutomatedBounceComesOutTheSameAtAnyHostSpeed)
{
    // The distance moves every few blocks, as a fly-by's automation does. A host
    // that calls as fast as it can and one that is slowed down (a busy machine, or
    // other plug-ins taking their time) must export the same file.
    const auto input = makeTones ((std::size_t) sampleRate * 2);
    BlockPlan plan;

    for (std::size_t block = 0; block < 150; block += 3)
        plan.distanceAt[block] = 10.0 + 2.0 * (double) block;

    auto fast = start (1.0);
    const auto fastOutput = run (*fast, input, plan);

    plan.beforeBlock = [] (std::size_t block)
    {
        if (block % 4 == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (15));
    };

    auto slow = start (1.0);
    const auto slowOutput = run (*slow, input, plan);

    ASSERT_EQ (fastOutput.size(), slowOutput.size());

    for (std::size_t n = 0; n < fastOutput.size(); ++n)
        ASSERT_EQ (fastOutput[n], slowOutput[n]) << "sample " << n;

    // The ramp ends at 304 m (block 147); the rest of the bounce is filtered for it.
    expectFilteredFor (304.0, input, fastOutput, 150 * blockSize + settleSamples, fastOutput.size());
}

TEST_F (HostOffline, ARampEndsOnTheSameFilterOfflineAndInRealTime)
{
    // The same automation, once offline at full speed and once at real-time pace;
    // once the ramp has ended and both have settled, they filter alike.
    const auto input = makeTones ((std::size_t) sampleRate * realTimeDeadlineSeconds);
    BlockPlan plan;

    for (std::size_t block = 0; block < 90; block += 2)
        plan.distanceAt[block] = 400.0 - 4.0 * (double) block;

    auto offline = start (1.0);
    const auto offlineOutput = run (*offline, input, plan);

    // The last change is at block 88 (48 m). The real-time run goes on, at least
    // to three seconds, until its last second is the offline one.
    const auto second = (std::size_t) sampleRate;
    const auto largestDifference = [&] (const std::vector<float>& output, std::size_t from, std::size_t to)
    {
        float largest = 0.0f;

        for (auto n = from; n < to; ++n)
            largest = std::max (largest, std::abs (offlineOutput[n] - output[n]));

        return largest;
    };

    const RealTimePace pace;
    plan.beforeBlock = [&] (std::size_t block) { pace.waitFor (block); };
    plan.done = [&] (const std::vector<float>& output)
    {
        return output.size() >= 3 * second && largestDifference (output, output.size() - second, output.size()) < 1.0e-5f;
    };

    auto realtime = start (1.0, Vst::kRealtime);
    const auto realtimeOutput = run (*realtime, input, plan);

    const auto to = realtimeOutput.size(), from = to - second;
    expectFilteredFor (48.0, input, offlineOutput, from, to);
    expectFilteredFor (48.0, input, realtimeOutput, from, to);
    EXPECT_LT (largestDifference (realtimeOutput, from, to), 1.0e-5f) << "after " << to / second << " s";
}

TEST_F (HostOffline, SwitchingModesBetweenBlocksKeepsTheFilterRight)
{
    // Hosts announce the mode with every block as well, and may switch it without
    // a new setupProcessing: realtime playback, an offline bounce, playback again.
    auto instance = start (1.0, Vst::kRealtime);
    const auto input = makeTones ((std::size_t) sampleRate * realTimeDeadlineSeconds);

    // Realtime at 1 m; at block 40 the host goes offline and moves to 300 m in the
    // same block; at block 150 it returns to realtime and then moves to 30 m.
    BlockPlan plan { { { 40, 300.0 }, { 160, 30.0 } }, { { 40, Vst::kOffline }, { 150, Vst::kRealtime } }, {}, {} };

    // The realtime part runs at real-time pace, so the worker can keep up.
    const RealTimePace pace;
    plan.beforeBlock = [&] (std::size_t block)
    {
        if (block < 40 || block >= 150)
            pace.waitFor (block);
    };

    // Back in real time the worker designs again, in its own time: the run goes on
    // until a whole second after the change is filtered for 30 m. Looked at every
    // tenth block, as the measure takes a while.
    const auto second = (std::size_t) sampleRate;
    plan.done = [&] (const std::vector<float>& output)
    {
        return output.size() / blockSize % 10 == 0 && output.size() >= 160 * blockSize + second
               && isFilteredFor (30.0, input, output, output.size() - second, output.size());
    };

    const auto output = run (*instance, input, plan);

    expectFilteredFor (1.0, input, output, 4096, 40 * blockSize);
    expectFilteredFor (300.0, input, output, 40 * blockSize + settleSamples, 150 * blockSize);
    expectFilteredFor (30.0, input, output, output.size() - second, output.size());
}
//==============================================================================
class HostActivation : public HostOffline
{
protected:
    /** The state of a project saved at 1000 m and 30 % humidity. */
    Bytes savedFarAway()
    {
        auto original = session.createInstance();
        auto& controller = original->getController();
        const auto& distance = PluginFacts::parameter (U"distance");
        const auto& humidity = PluginFacts::parameter (U"humidity");
        controller.setParamNormalized (distance.getId(), distance.toNormalised (1000.0));
        controller.setParamNormalized (humidity.getId(), humidity.toNormalised (30.0));
        return original->getState();
    }

    /** Plays a second of the tones in real time mode, as fast as the host likes, and
        checks the loss at every tone from the start, past the filter's onset.
    */
    static void expectFirstSecondFilteredFarAway (PluginInstance& instance, double rate)
    {
        const auto input = makeTones ((std::size_t) rate, rate);
        std::vector<float> output;

        for (std::size_t start = 0; start < input.size(); start += blockSize)
        {
            const PluginInstance::Channels in { std::vector<float> (input.begin() + (std::ptrdiff_t) start,
                                                                    input.begin() + (std::ptrdiff_t) std::min (input.size(), start + blockSize)) };
            PluginInstance::Channels out;
            ASSERT_EQ (instance.process (in, out), kResultTrue);
            output.insert (output.end(), out[0].begin(), out[0].end());
        }

        // The first 8192 samples after the filter's onset (its first 1024 samples).
        for (auto frequency : { 1000.0, 4000.0 })
        {
            const auto expected = -IsoReference::decibelsPerMetre ({ 20.0, 30.0, 1.0 }, frequency) * 1000.0;
            EXPECT_NEAR (gainDecibels (input, output, 1024, 1024 + 8192, frequency, rate), expected, 0.05)
                << frequency << " Hz at " << rate << " Hz";
        }
    }
};

TEST_F (HostActivation, ARestoredProjectIsFilteredFromItsFirstBlocks)
{
    const auto saved = savedFarAway();

    // Restored, then activated.
    {
        auto instance = session.createInstance();
        ASSERT_EQ (instance->restoreState (saved), kResultTrue);
        ASSERT_EQ (instance->startProcessing (sampleRate, (int32) blockSize, Vst::SpeakerArr::kMono), kResultOk);
        expectFirstSecondFilteredFarAway (*instance, sampleRate);
    }

    // Activated early, as some hosts do when they load a plug-in, then restored and
    // activated again for playback.
    {
        auto instance = session.createInstance();
        ASSERT_EQ (instance->startProcessing (sampleRate, (int32) blockSize, Vst::SpeakerArr::kMono), kResultOk);
        instance->stopProcessing();
        ASSERT_EQ (instance->restoreState (saved), kResultTrue);
        ASSERT_EQ (instance->startProcessing (sampleRate, (int32) blockSize, Vst::SpeakerArr::kMono), kResultOk);
        expectFirstSecondFilteredFarAway (*instance, sampleRate);
    }

    // Played at one rate, then the session's rate changes between activations.
    {
        auto instance = session.createInstance();
        ASSERT_EQ (instance->restoreState (saved), kResultTrue);
        ASSERT_EQ (instance->startProcessing (44100.0, (int32) blockSize, Vst::SpeakerArr::kMono), kResultOk);
        expectFirstSecondFilteredFarAway (*instance, 44100.0);
        ASSERT_EQ (instance->startProcessing (96000.0, (int32) blockSize, Vst::SpeakerArr::kMono), kResultOk);
        expectFirstSecondFilteredFarAway (*instance, 96000.0);
    }
}

TEST_F (HostOffline, ARestoreDuringABounceTakesOverAtTheNextBlock)
{
    // A host that loads a preset between blocks of a bounce.
    Bytes saved;
    {
        auto original = start (300.0);
        saved = original->getState();
    }

    auto instance = start (10.0);
    const auto input = makeTones ((std::size_t) sampleRate * 2);
    BlockPlan plan;
    plan.beforeBlock = [&] (std::size_t block)
    {
        if (block == 100)
            EXPECT_EQ (instance->restoreState (saved), kResultTrue);
    };

    const auto output = run (*instance, input, plan);
    expectFilteredFor (10.0, input, output, 4096, 100 * blockSize);
    expectFilteredFor (300.0, input, output, 100 * blockSize + settleSamples, output.size());
}
} // namespace
