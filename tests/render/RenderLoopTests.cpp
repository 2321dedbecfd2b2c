#include "RenderTestSupport.h"
#include "run/LoopRegion.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <numeric>
#include <optional>
#include <tuple>

using namespace RenderTestSupport;

namespace
{
constexpr double sampleRate = 48000.0;

/** Where a test file says it loops, written as the format holds it. */
struct LoopPoints
{
    int start = 0, end = 0; // samples [start, end)
};

/** A 32-bit floating-point WAV file or a 24-bit AIFF file (JUCE writes no deeper one) with the loop, if any,
    in a WAV smpl chunk (last sample inclusive) or an AIFF INST sustain loop
    between two MARK markers.
*/
void writeLooped (const juce::File& file, const juce::AudioBuffer<float>& samples, std::optional<LoopPoints> loop)
{
    juce::StringPairArray metadata;
    const auto isWav = file.hasFileExtension ("wav");

    if (loop.has_value() && isWav)
    {
        metadata.set ("NumSampleLoops", "1");
        metadata.set ("Loop0Type", "0");
        metadata.set ("Loop0Start", juce::String (loop->start));
        metadata.set ("Loop0End", juce::String (loop->end - 1));
    }
    else if (loop.has_value())
    {
        metadata.set ("NumCuePoints", "2");
        metadata.set ("Cue0Identifier", "1");
        metadata.set ("Cue0Offset", juce::String (loop->start));
        metadata.set ("Cue1Identifier", "2");
        metadata.set ("Cue1Offset", juce::String (loop->end));
        metadata.set ("MidiUnityNote", "60");
        metadata.set ("Loop0Type", "1");
        metadata.set ("Loop0StartIdentifier", "1");
        metadata.set ("Loop0EndIdentifier", "2");
    }

    std::unique_ptr<juce::AudioFormat> format;

    if (isWav)
        format = std::make_unique<juce::WavAudioFormat>();
    else
        format = std::make_unique<juce::AiffAudioFormat>();

    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk()) << file.getFullPathName();
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate, (unsigned int) samples.getNumChannels(), isWav ? 32 : 24, metadata, 0));
    ASSERT_NE (writer, nullptr) << file.getFullPathName();
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()));
}

juce::AudioBuffer<float> slice (const juce::AudioBuffer<float>& source, int start, int length)
{
    juce::AudioBuffer<float> part (source.getNumChannels(), length);

    for (int channel = 0; channel < source.getNumChannels(); ++channel)
        part.copyFrom (channel, 0, source, channel, start, length);

    return part;
}

juce::AudioBuffer<float> repeated (const juce::AudioBuffer<float>& period, int times)
{
    juce::AudioBuffer<float> result (period.getNumChannels(), period.getNumSamples() * times);

    for (int i = 0; i < times; ++i)
        for (int channel = 0; channel < period.getNumChannels(); ++channel)
            result.copyFrom (channel, i * period.getNumSamples(), period, channel, 0, period.getNumSamples());

    return result;
}

/** Renders a file (32-bit float WAV output) and returns the output; fails the test if the renderer does. */
juce::AudioBuffer<float> render (const ScratchFolder& folder, const juce::File& input, juce::StringArray options, juce::String* err = nullptr, const char* outputName = nullptr)
{
    static int numRendered = 0;
    const auto output = outputName != nullptr ? folder / outputName : folder / (input.getFileNameWithoutExtension() + "-out" + juce::String (++numRendered) + ".wav");
    options.addArray (juce::StringArray { "--quiet", input.getFullPathName(), output.getFullPathName() });
    const auto result = run (options);
    EXPECT_EQ (result.exitCode, 0) << result.err;

    if (err != nullptr)
        *err = result.err;

    return readAudio (output).samples;
}

/** The steady state of a loop through the plug-in, the slow way: a one-shot render
    of the loop repeated until the filter's history is the loop's, cut to its last period.
*/
juce::AudioBuffer<float> steadyState (const ScratchFolder& folder, const juce::AudioBuffer<float>& period, const juce::StringArray& values)
{
    const auto times = 4096 / period.getNumSamples() + 2;
    const auto long_ = folder / "repeated.wav";
    writeLooped (long_, repeated (period, times), std::nullopt);
    auto options = values;
    options.add ("--no-loop");
    const auto output = render (folder, long_, options);
    return slice (output, output.getNumSamples() - period.getNumSamples(), period.getNumSamples());
}

/** Power in each of the 256 bins of a Hann-windowed 512-sample segment. */
std::vector<float> shortSpectrum (const float* samples)
{
    constexpr int order = 9, size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> data (2 * size);

    for (int n = 0; n < size; ++n)
        data[(size_t) n] = samples[n] * 0.5f * (1.0f - std::cos (juce::MathConstants<float>::twoPi * (float) n / (float) size));

    fft.performFrequencyOnlyForwardTransform (data.data());
    data.resize (size / 2);

    for (auto& bin : data)
        bin *= bin;

    return data;
}

/** How a loop played twice looks across its seam, against everywhere else in it. */
struct SeamMeasure
{
    float stepRatio = 0.0f; // the seam's sample-to-sample step over the largest step elsewhere
    float spectrumRatio = 0.0f; // the largest ratio, over eight bands, of the seam window's power to the most of any other window
    float levelRatio = 0.0f; // the seam window's level over the mean level of the others
    float lowestLevel = 0.0f, highestLevel = 0.0f; // the others' over their mean
};

SeamMeasure measureSeam (const float* period, int length)
{
    std::vector<float> twice ((size_t) (2 * length));
    std::copy (period, period + length, twice.begin());
    std::copy (period, period + length, twice.begin() + length);

    SeamMeasure measure;
    float largestStep = 0.0f;

    for (int n = 1; n < 2 * length; ++n)
        if (std::abs (n - length) > 8)
            largestStep = std::max (largestStep, std::abs (twice[(size_t) n] - twice[(size_t) n - 1]));

    measure.stepRatio = std::abs (twice[(size_t) length] - twice[(size_t) length - 1]) / largestStep;

    constexpr int window = 512, numBands = 8;
    const auto bandsOf = [&] (int start)
    {
        const auto spectrum = shortSpectrum (twice.data() + start);
        std::array<float, numBands> bands {};

        for (size_t bin = 1; bin < spectrum.size(); ++bin)
            bands[bin * numBands / spectrum.size()] += spectrum[bin];

        return bands;
    };

    const auto seam = bandsOf (length - window / 2);
    std::array<float, numBands> most {};
    std::vector<float> levels;

    for (int start = 0; start + window <= 2 * length; start += window / 2)
    {
        if (std::abs (start + window / 2 - length) < window)
            continue;

        const auto bands = bandsOf (start);

        for (size_t b = 0; b < bands.size(); ++b)
            most[b] = std::max (most[b], bands[b]);

        levels.push_back (std::accumulate (bands.begin(), bands.end(), 0.0f));
    }

    for (size_t b = 0; b < seam.size(); ++b)
        measure.spectrumRatio = std::max (measure.spectrumRatio, seam[b] / most[b]);

    const auto mean = std::accumulate (levels.begin(), levels.end(), 0.0f) / (float) levels.size();
    measure.levelRatio = std::accumulate (seam.begin(), seam.end(), 0.0f) / mean;
    measure.lowestLevel = *std::min_element (levels.begin(), levels.end()) / mean;
    measure.highestLevel = *std::max_element (levels.begin(), levels.end()) / mean;
    return measure;
}
} // namespace

//==============================================================================
// The point of a looped render: played in a loop, it has no seam. A file of noise
// whose smpl loop covers it is looped by default; --no-loop renders it as before,
// from silence, and that seam must show, or the measure would prove nothing.
TEST (RenderLoops, ALoopOfNoiseHasTheSameLevelAndSpectrumAcrossItsSeamAsInside)
{
    ScratchFolder folder;
    const auto length = 24000;
    const auto input = folder / "wind.wav";
    writeLooped (input, whiteNoise (1, length, 7), LoopPoints { 0, length });

    struct Case
    {
        const char* option;
        bool seamless;
    };

    for (const auto& c : { Case { "", true }, Case { "--no-loop", false } })
    {
        SCOPED_TRACE (c.option);
        const auto report = folder / (juce::String (c.option) + "report.json");
        juce::StringArray options { "--distance", "1000", "--report", report.getFullPathName() };

        if (*c.option != 0)
            options.add (c.option);

        juce::String err;
        const auto output = render (folder, input, options, &err);
        ASSERT_EQ (output.getNumSamples(), length);
        EXPECT_EQ (err.contains ("covers the whole file: rendered as a seamless loop"), c.seamless) << err;

        const auto loop = juce::JSON::parse (report)["outputs"][0]["loop"];
        EXPECT_EQ (loop.isObject(), c.seamless);
        EXPECT_EQ ((int) loop["length"], c.seamless ? length : 0);

        const auto seam = measureSeam (output.getReadPointer (0), length);
        std::cout << "  " << (c.seamless ? "looped" : "one-shot") << ": step at the seam / largest elsewhere " << seam.stepRatio
                  << ", seam window's power / most elsewhere (worst band) " << seam.spectrumRatio
                  << ", seam window's level / mean " << seam.levelRatio << " (elsewhere " << seam.lowestLevel << " to " << seam.highestLevel << ")" << std::endl;

        if (c.seamless)
        {
            EXPECT_LE (seam.stepRatio, 1.0f);
            EXPECT_LE (seam.spectrumRatio, 2.0f);
            EXPECT_GE (seam.levelRatio, seam.lowestLevel);
            EXPECT_LE (seam.levelRatio, seam.highestLevel);
        }
        else
        {
            EXPECT_GT (seam.stepRatio, 1.0f);
            EXPECT_GT (seam.spectrumRatio, 10.0f);
        }
    }
}

// The looped render is the filter's steady state: what a one-shot render of the
// loop repeated many times gives over its last period. Loops longer and shorter
// than the response (which then wraps round them many times), a whole-file loop
// from each format's loop data, and --loop on a file without any.
TEST (RenderLoops, ALoopedRenderIsTheLastPeriodOfTheLoopRepeated)
{
    struct Case
    {
        const char* name;
        int length, channels;
        bool markLoop; // else --loop
    };

    for (const auto& c : { Case { "long.wav", 9000, 2, false },
                           Case { "thousand.wav", 1000, 1, false },
                           Case { "short.aiff", 37, 1, false },
                           Case { "marked.wav", 5000, 1, true },
                           Case { "marked.aiff", 700, 2, true } })
    {
        SCOPED_TRACE (c.name);
        ScratchFolder folder;
        const auto input = folder / c.name;
        writeLooped (input, whiteNoise (c.channels, c.length, c.length), c.markLoop ? std::optional<LoopPoints> ({ 0, c.length }) : std::nullopt);
        const auto period = readAudio (input).samples; // as the file holds it

        const juce::StringArray values { "--distance", "300", "--humidity", "20" };
        auto options = values;

        if (! c.markLoop)
            options.add ("--loop");

        const auto looped = render (folder, input, options);
        const auto expected = steadyState (folder, period, values);
        const auto difference = largestDifference (looped, expected);
        std::cout << "  " << c.name << ": largest difference from the repeated render " << difference << std::endl;
        EXPECT_LT (difference, 2.0e-6f);
    }
}

// A loop inside a file (an intro, the loop, maybe a release after it): the loop
// is the steady state of itself repeating, everything else as a one-shot render
// has it. The first entry into the loop from the intro then differs from a
// one-shot render; how much is printed (docs/loops.md quotes it).
TEST (RenderLoops, ALoopInsideAFileIsSeamlessAndTheRestIsOneShot)
{
    struct Case
    {
        const char* name;
        int intro, loop, release;
        bool tone; // else noise
        const char* distance;
        bool tail;
    };

    for (const auto& c : { Case { "noise.wav", 6000, 9000, 5000, false, "100", true },
                           Case { "noise-far.wav", 6000, 9000, 5000, false, "1000", false },
                           Case { "tone.wav", 6000, 9000, 5000, true, "100", false },
                           Case { "tone-far.aiff", 6000, 9000, 5000, true, "1000", true },
                           Case { "short-loop.aiff", 3000, 1000, 0, false, "300", false } })
    {
        SCOPED_TRACE (c.name);
        ScratchFolder folder;
        const auto length = c.intro + c.loop + c.release;
        auto signal = whiteNoise (1, length, 11);

        // A recorded tone: 441 Hz, so that the loop's end and the intro's end meet the loop's start at other phases.
        if (c.tone)
            for (int n = 0; n < length; ++n)
                signal.setSample (0, n, 0.5f * std::sin (juce::MathConstants<float>::twoPi * 441.0f * (float) n / (float) sampleRate));

        const auto input = folder / c.name;
        writeLooped (input, signal, LoopPoints { c.intro, c.intro + c.loop });
        const auto stored = readAudio (input).samples;

        juce::StringArray values { "--distance", c.distance };

        if (c.tail)
            values.add ("--tail");

        juce::String err;
        const auto output = render (folder, input, values, &err, input.hasFileExtension ("wav") ? "-looped.wav" : nullptr);
        EXPECT_TRUE (err.contains ("rendered seamless at every repeat, the rest one-shot")) << err;

        // The player finds the loop where it was: the output keeps the input's loop points.
        if (input.hasFileExtension ("wav"))
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (folder / "-looped.wav"), true));
            ASSERT_NE (reader, nullptr);
            EXPECT_EQ (reader->metadataValues["Loop0Start"], juce::String (c.intro));
            EXPECT_EQ (reader->metadataValues["Loop0End"], juce::String (c.intro + c.loop - 1));
        }

        auto oneShotOptions = values;
        oneShotOptions.add ("--no-loop");
        const auto oneShot = render (folder, input, oneShotOptions);
        const auto outputLength = length + (c.tail ? 4096 : 0);
        ASSERT_EQ (output.getNumSamples(), outputLength);
        ASSERT_EQ (oneShot.getNumSamples(), outputLength);

        // The intro is the one-shot render; the loop its own steady state.
        EXPECT_LT (largestDifference (slice (output, 0, c.intro), slice (oneShot, 0, c.intro)), 2.0e-6f);
        const auto steady = steadyState (folder, slice (stored, c.intro, c.loop), { "--distance", c.distance });
        EXPECT_LT (largestDifference (slice (output, c.intro, c.loop), steady), 2.0e-6f);

        // After a loop at least as long as the response, the release (and tail) hear
        // what a one-shot render hears before them.
        if (c.loop >= 4096 && c.release > 0)
        {
            EXPECT_LT (largestDifference (slice (output, c.intro + c.loop, outputLength - c.intro - c.loop),
                                          slice (oneShot, c.intro + c.loop, outputLength - c.intro - c.loop)),
                       2.0e-6f);
        }

        // The first entry into the loop from the intro, against the one-shot render.
        const auto window = std::min (4096, c.loop);
        const auto* looped = output.getReadPointer (0, c.intro);
        const auto* plain = oneShot.getReadPointer (0, c.intro);
        double peak = 0.0, differenceEnergy = 0.0, energy = 0.0;

        for (int n = 0; n < window; ++n)
        {
            peak = std::max (peak, (double) std::abs (looped[n] - plain[n]));
            differenceEnergy += juce::square ((double) looped[n] - plain[n]);
            energy += juce::square ((double) plain[n]);
        }

        const auto rms = std::sqrt (energy / window);
        auto lasts = 0; // samples until the difference stays below -40 dB

        for (int n = 0; n < window; ++n)
            if (std::abs (looped[n] - plain[n]) > 0.01 * rms)
                lasts = n + 1;

        std::cout << "  " << c.name << " at " << c.distance << " m: first " << window << " samples of the loop against one-shot: peak difference "
                  << juce::Decibels::gainToDecibels (peak / rms, -200.0) << " dB, RMS difference "
                  << juce::Decibels::gainToDecibels (std::sqrt (differenceEnergy / window) / rms, -200.0) << " dB (relative to the one-shot's RMS), above -40 dB for "
                  << lasts << " samples" << std::endl;
    }
}

// What a loop cannot do is refused before anything is written, saying what to do instead.
TEST (RenderLoops, EachChannelOfALoopedFileOfManyIsItsMonoLoop)
{
    // A loop inside a file and one shorter than the response, in five channels: each
    // pair of channels has an instance of its own, primed and started as the mono
    // instance of a channel alone is.
    for (const auto& [name, intro, loop, release] : { std::tuple { "long.wav", 6000, 9000, 5000 }, std::tuple { "short.wav", 3000, 1000, 500 } })
    {
        SCOPED_TRACE (name);
        ScratchFolder folder;
        const auto samples = whiteNoise (5, intro + loop + release, 17);
        const auto input = folder / name;
        writeLooped (input, samples, LoopPoints { intro, intro + loop });
        const auto output = render (folder, input, { "--distance", "200", "--tail" });
        ASSERT_EQ (output.getNumChannels(), 5);

        for (int channel = 0; channel < 5; ++channel)
        {
            const auto mono = folder / ("channel" + juce::String (channel) + ".wav");
            juce::AudioBuffer<float> one (1, samples.getNumSamples());
            one.copyFrom (0, 0, samples, channel, 0, samples.getNumSamples());
            writeLooped (mono, one, LoopPoints { intro, intro + loop });
            const auto expected = render (folder, mono, { "--distance", "200", "--tail" });
            ASSERT_EQ (expected.getNumSamples(), output.getNumSamples());
            EXPECT_TRUE (std::equal (expected.getReadPointer (0), expected.getReadPointer (0) + expected.getNumSamples(), output.getReadPointer (channel)))
                << "channel " << channel + 1;
        }
    }
}

TEST (RenderLoops, RefusesWhatALoopCannotDo)
{
    ScratchFolder folder;
    const auto whole = folder / "whole.wav";
    const auto plain = folder / "plain.wav";
    const auto partEnd = folder / "part-end.wav";
    writeLooped (whole, whiteNoise (1, 6000, 1), LoopPoints { 0, 6000 });
    writeLooped (plain, whiteNoise (1, 6000, 2), std::nullopt);
    writeLooped (partEnd, whiteNoise (1, 6000, 3), LoopPoints { 2000, 6000 });
    const auto automation = folder / "path.csv";
    ASSERT_TRUE (automation.replaceWithText ("0,distance,10\n0.1,distance,100\n"));
    const auto out = folder / "out.wav";
    const auto outDir = folder / "baked";

    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        const char* message;
    };

    const std::vector<Case> cases {
        { { "--loop", "--distance", "10:100", plain.getFullPathName(), out.getFullPathName() }, 2, "--loop needs values that stay fixed: --distance ramps" },
        { { "--loop", "--automation", automation.getFullPathName(), plain.getFullPathName(), out.getFullPathName() }, 2, "--loop needs values that stay fixed: it cannot follow --automation" },
        { { "--loop", "--no-loop", plain.getFullPathName(), out.getFullPathName() }, 2, "--loop and --no-loop contradict each other" },
        { { "--distance", "10:100", whole.getFullPathName(), out.getFullPathName() }, 1, "needs values that stay fixed, and ramps and --automation move them: a loop sounds the same at every repeat; --no-loop renders it one-shot" },
        { { "--automation", automation.getFullPathName(), partEnd.getFullPathName(), out.getFullPathName() }, 1, "--no-loop renders it one-shot" },
        { { "--tail", whole.getFullPathName(), out.getFullPathName() }, 1, "--tail cannot follow the loop of " },
        { { "--tail", partEnd.getFullPathName(), out.getFullPathName() }, 1, "the loop runs to the end of the file, so it never ends; --no-loop renders it one-shot" },
        { { "--loop", "--tail", plain.getFullPathName(), out.getFullPathName() }, 1, "--tail cannot follow the loop of " },
        { { "--distance", "10:100", plain.getFullPathName(), whole.getFullPathName(), "--output-dir", outDir.getFullPathName() }, 1, "the loop in " },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto result = run (c.arguments);
        EXPECT_EQ (result.exitCode, c.exitCode);
        EXPECT_TRUE (result.err.contains (c.message)) << result.err;
        EXPECT_FALSE (out.exists());
        EXPECT_FALSE (outDir.exists());
    }

    // --no-loop renders the same files one-shot, ramps and tail included.
    const auto result = run ({ "--no-loop", "--quiet", "--distance", "10:100", "--tail", whole.getFullPathName(), out.getFullPathName() });
    EXPECT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (readAudio (out).samples.getNumSamples(), 6000 + 4096);
}

// Loop points as JUCE's readers hand them over: a WAV smpl loop names its last
// sample, AIFF markers lie between samples; what is not a forward loop inside the
// file is not used.
TEST (RenderLoops, ReadsLoopPointsAsEachFormatMeansThem)
{
    using Kind = LoopRegion::FileLoop::Kind;

    struct Case
    {
        const char* format;
        const char* metadata; // key=value pairs
        Kind kind;
        juce::int64 start, end;
    };

    const Case cases[] {
        { "WAV", "", Kind::none, 0, 0 },
        { "WAV", "NumSampleLoops=0", Kind::none, 0, 0 },
        { "WAV", "NumSampleLoops=1 Loop0Type=0 Loop0Start=100 Loop0End=899", Kind::forward, 100, 900 },
        { "WAV", "NumSampleLoops=2 Loop0Type=0 Loop0Start=0 Loop0End=999 Loop1Type=0 Loop1Start=5 Loop1End=6", Kind::forward, 0, 1000 },
        { "WAV", "NumSampleLoops=1 Loop0Type=0 Loop0Start=0 Loop0End=1000", Kind::forward, 0, 1000 }, // the end written as one past the last sample
        { "WAV", "NumSampleLoops=1 Loop0Type=0 Loop0Start=0 Loop0End=1001", Kind::unusable, 0, 0 },
        { "WAV", "NumSampleLoops=1 Loop0Type=0 Loop0Start=500 Loop0End=499", Kind::unusable, 0, 0 },
        { "WAV", "NumSampleLoops=1 Loop0Type=1 Loop0Start=0 Loop0End=999", Kind::unusable, 0, 0 },
        { "WAV", "NumSampleLoops=1", Kind::unusable, 0, 0 },
        { "AIFF", "NumSampleLoops=2 Loop0Type=0 Loop0StartIdentifier=1 Loop0EndIdentifier=2 NumCuePoints=2 Cue0Identifier=1 Cue0Offset=10 Cue1Identifier=2 Cue1Offset=20", Kind::none, 0, 0 },
        { "AIFF", "NumSampleLoops=2 Loop0Type=1 Loop0StartIdentifier=7 Loop0EndIdentifier=3 NumCuePoints=2 Cue0Identifier=3 Cue0Offset=1000 Cue1Identifier=7 Cue1Offset=250", Kind::forward, 250, 1000 },
        { "AIFF", "NumSampleLoops=2 Loop0Type=1 Loop0StartIdentifier=1 Loop0EndIdentifier=9 NumCuePoints=1 Cue0Identifier=1 Cue0Offset=0", Kind::unusable, 0, 0 },
        { "AIFF", "NumSampleLoops=2 Loop0Type=2 Loop0StartIdentifier=1 Loop0EndIdentifier=2 NumCuePoints=2 Cue0Identifier=1 Cue0Offset=0 Cue1Identifier=2 Cue1Offset=1000", Kind::unusable, 0, 0 },
        { "FLAC", "NumSampleLoops=1 Loop0Type=0 Loop0Start=0 Loop0End=999", Kind::none, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.format) + " " + c.metadata);
        juce::StringPairArray metadata;

        for (const auto& pair : juce::StringArray::fromTokens (c.metadata, " ", ""))
            metadata.set (pair.upToFirstOccurrenceOf ("=", false, false), pair.fromFirstOccurrenceOf ("=", false, false));

        const auto loop = LoopRegion::read (metadata, c.format, 1000);
        EXPECT_EQ (loop.kind, c.kind);

        if (c.kind == Kind::forward)
        {
            EXPECT_EQ (loop.loop.start, c.start);
            EXPECT_EQ (loop.loop.end, c.end);
        }
    }

    // Fed before a loop of 3 samples at 10: its end, wrapped round as often as needed.
    const LoopRegion::Loop shortLoop { 10, 13 };
    EXPECT_EQ (LoopRegion::primerSourceOf (shortLoop, LoopRegion::primerLength - 1), 12);
    EXPECT_EQ (LoopRegion::primerSourceOf (shortLoop, LoopRegion::primerLength - 2), 11);
    EXPECT_EQ (LoopRegion::primerSourceOf (shortLoop, LoopRegion::primerLength - 3), 10);
    EXPECT_EQ (LoopRegion::primerSourceOf (shortLoop, LoopRegion::primerLength - 4), 12);
    EXPECT_EQ (LoopRegion::primerSourceOf ({ 0, 10000 }, 0), 10000 - LoopRegion::primerLength);
}
