#include "HostSession.h"
#include "PluginFacts.h"

#include "pluginterfaces/vst/vstspeaker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ostream>
#include <random>
#include <thread>

using namespace Steinberg;

namespace
{
using Channels = PluginInstance::Channels;

// The generator is passed by reference so that successive blocks continue its sequence and differ.
// Uniform noise in this range has an RMS of about 0.29.
Channels makeNoise (std::size_t numChannels, std::size_t numSamples, std::mt19937& random)
{
    std::uniform_real_distribution<float> distribution (-0.5f, 0.5f);
    Channels channels (numChannels, std::vector<float> (numSamples));

    for (auto& channel : channels)
        for (auto& sample : channel)
            sample = distribution (random);

    return channels;
}

// Needs at least one sample, as the sum is divided by the count. Summing in double keeps rounding
// small over long blocks.
double rms (const std::vector<float>& samples)
{
    double sum = 0.0;

    for (auto s : samples)
        sum += double (s) * double (s);

    return std::sqrt (sum / double (samples.size()));
}

// The length of a decides, so b must be at least as long.
double rmsOfDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    std::vector<float> difference (a.size());

    for (std::size_t i = 0; i < a.size(); ++i)
        difference[i] = a[i] - b[i];

    return rms (difference);
}

// Compares sample by sample without any shift, so an output that is merely delayed counts as
// different. The shape of a decides, and b must cover it.
float largestDifference (const Channels& a, const Channels& b)
{
    float largest = 0.0f;

    for (std::size_t channel = 0; channel < a.size(); ++channel)
        for (std::size_t i = 0; i < a[channel].size(); ++i)
            largest = std::max (largest, std::abs (a[channel][i] - b[channel][i]));

    return largest;
}

/** True when every channel of the output has clearly left the input behind, far
    beyond what the nearly transparent default filter (1 m of air) does.
*/
bool isClearlyFiltered (const Channels& input, const Channels& output)
{
    // For noise with an RMS of 0.29 the difference must reach about 0.07. Silence passes this test
    // too, since the difference is then the input itself, so callers check the output level
    // separately.
    for (std::size_t channel = 0; channel < input.size(); ++channel)
        if (rmsOfDifference (input[channel], output[channel]) < 0.25 * rms (input[channel]))
            return false;

    return true;
}

//==============================================================================
struct Arrangement
{
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    Vst::SpeakerArrangement input, output;
    tresult expected;
};

// Equal layouts alone are not enough: 5.1 on both sides is expected to be refused, like the two
// mixed pairs.
const Arrangement arrangements[]
{
    { "MonoToMono",      Vst::SpeakerArr::kMono,   Vst::SpeakerArr::kMono,   kResultTrue  },
    { "StereoToStereo",  Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kStereo, kResultTrue  },
    { "MonoToStereo",    Vst::SpeakerArr::kMono,   Vst::SpeakerArr::kStereo, kResultFalse },
    { "StereoToMono",    Vst::SpeakerArr::kStereo, Vst::SpeakerArr::kMono,   kResultFalse },
    { "SurroundToSurround", Vst::SpeakerArr::k51,  Vst::SpeakerArr::k51,     kResultFalse },
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type; otherwise failures would show the raw bytes of the struct.
void PrintTo (const Arrangement& arrangement, std::ostream* out)
{
    *out << arrangement.name;
}

class HostBusArrangement : public ::testing::TestWithParam<Arrangement>
{
};

TEST_P (HostBusArrangement, AcceptsOnlyMatchingMonoOrStereo)
{
    HostSession session;
    ASSERT_TRUE (session.factory);
    auto instance = session.createInstance();
    ASSERT_EQ (instance->getProblem(), "");

    auto& processor = instance->getProcessor();
    // Copies, because the call takes non-const pointers.
    auto input = GetParam().input, output = GetParam().output;
    EXPECT_EQ (processor.setBusArrangements (&input, 1, &output, 1), GetParam().expected);

    if (GetParam().expected == kResultTrue)
    {
        // Zero is the empty arrangement, so a getter that reports success without writing its
        // result fails the comparison below.
        Vst::SpeakerArrangement inputNow = 0, outputNow = 0;
        ASSERT_EQ (processor.getBusArrangement (Vst::kInput, 0, inputNow), kResultTrue);
        ASSERT_EQ (processor.getBusArrangement (Vst::kOutput, 0, outputNow), kResultTrue);
        EXPECT_EQ (inputNow, GetParam().input);
        EXPECT_EQ (outputNow, GetParam().output);
    }
}

INSTANTIATE_TEST_SUITE_P (Layouts, HostBusArrangement, ::testing::ValuesIn (arrangements),
                          [] (const auto& test) { return std::string (test.param.name); });

//==============================================================================
struct ProcessingCase
{
    double sampleRate;
    int numChannels;
};

void PrintTo (const ProcessingCase& processingCase, std::ostream* out)
{
    *out << processingCase.numChannels << " channel(s) at " << processingCase.sampleRate << " Hz";
}

class HostProcessing : public ::testing::TestWithParam<ProcessingCase>
{
protected:
    // Serves both as the largest block announced to the plug-in and as the length of each block
    // sent; about 11.6 ms at 44.1 kHz.
    static constexpr std::size_t blockSize = 512;

    // A fatal failure here keeps the test body from running, so the body can rely on a working
    // instance.
    void SetUp() override
    {
        ASSERT_TRUE (session.factory);
        instance = session.createInstance();
        ASSERT_EQ (instance->getProblem(), "");

        const auto arrangement = GetParam().numChannels == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo;
        ASSERT_EQ (instance->startProcessing (GetParam().sampleRate, blockSize, arrangement), kResultOk);
    }

    Channels nextNoiseBlock()
    {
        return makeNoise (static_cast<std::size_t> (GetParam().numChannels), blockSize, random);
    }

    // Declared before the instance, so it is destroyed after the instance it created.
    HostSession session;
    std::unique_ptr<PluginInstance> instance;
    // The fixed seed makes each test see the same noise on every run.
    std::mt19937 random { 1234 };
};

TEST_P (HostProcessing, FiltersFromTheFirstBlockThenFollowsAutomation)
{
    // The distance that the host set before activation (a reopened project) is in
    // force from the first block on.
    instance = session.createInstance();
    const auto& distance = PluginFacts::parameter (U"distance");
    instance->getController().setParamNormalized (distance.getId(), distance.toNormalised (300.0));
    const auto arrangement = GetParam().numChannels == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo;
    ASSERT_EQ (instance->startProcessing (GetParam().sampleRate, blockSize, arrangement), kResultOk);

    auto input = nextNoiseBlock();
    Channels output;
    ASSERT_EQ (instance->process (input, output), kResultTrue);

    // 300 m of air takes away most of the high frequencies, which carry most of the
    // power of white noise, and adds none.
    EXPECT_TRUE (isClearlyFiltered (input, output)) << "the first block was not filtered for 300 m";

    for (std::size_t channel = 0; channel < input.size(); ++channel)
    {
        SCOPED_TRACE ("channel " + std::to_string (channel));
        const auto ratio = rms (output[channel]) / rms (input[channel]);
        EXPECT_LT (ratio, 0.8);
        EXPECT_GT (ratio, 0.01);
    }

    // The host automates the distance to 0 m, where the response is a unit impulse.
    auto changes = makeHostObject<ParameterChanges>();
    changes->set (distance.getId(), 0.0);
    input = nextNoiseBlock();
    ASSERT_EQ (instance->process (input, output, changes.get()), kResultTrue);

    // The worker looks at the parameters every 30 ms and the convolution fades to a
    // new response over 50 ms, both on their own threads: keep the audio coming
    // until the change shows or the deadline passes (a bound for a lost change,
    // generous for a busy machine under Wine).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    bool transparent = largestDifference (input, output) < 1.0e-5f;

    while (! transparent && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
        input = nextNoiseBlock();
        ASSERT_EQ (instance->process (input, output), kResultTrue);
        transparent = largestDifference (input, output) < 1.0e-5f;
    }

    ASSERT_TRUE (transparent) << "the output is still filtered; the change to 0 m never arrived";

    // Back to 300 m, so that the bypass below has something to switch off.
    changes->clear();
    changes->set (distance.getId(), distance.toNormalised (300.0));
    ASSERT_EQ (instance->process (nextNoiseBlock(), output, changes.get()), kResultTrue);

    // The host's bypass switch hands the input straight through from the block it
    // arrives in.
    changes->clear();
    changes->set (PluginFacts::bypassParameterId, 1.0);
    input = nextNoiseBlock();
    ASSERT_EQ (instance->process (input, output, changes.get()), kResultTrue);
    EXPECT_LT (largestDifference (input, output), 1.0e-6f);
}

INSTANTIATE_TEST_SUITE_P (RatesAndLayouts, HostProcessing,
                          ::testing::Values (ProcessingCase { 44100.0, 1 }, ProcessingCase { 44100.0, 2 },
                                             ProcessingCase { 48000.0, 1 }, ProcessingCase { 48000.0, 2 }),
                          [] (const auto& test)
                          {
                              // Gives names such as Mono44100. The cast to int matters, as
                              // to_string of a double would add a decimal point, which GoogleTest
                              // does not allow in a name.
                              return std::string (test.param.numChannels == 1 ? "Mono" : "Stereo")
                                     + std::to_string (static_cast<int> (test.param.sampleRate));
                          });
} // namespace
