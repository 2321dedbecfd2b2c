// FLAC streams whose frames contradict their STREAMINFO block: read in the block's
// format they came out at the wrong level, silent or at the wrong speed, and with
// no MD5 signature nothing else shows it. The tests write each stream themselves:
// parts encoded by libFLAC in different formats, their frames put one after the
// other behind the first part's STREAMINFO, which may declare something else again.

#include "RenderTestSupport.h"

#include <FLAC/stream_encoder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace RenderTestSupport;

namespace
{
struct Part
{
    unsigned sampleRate, numChannels, bitsPerSample;
    int numSamples = 8192;
};

/** One part, encoded in memory: "fLaC", its metadata and its frames. */
std::vector<FLAC__byte> encode (const Part& part)
{
    std::vector<FLAC__byte> bytes;
    auto* encoder = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels (encoder, part.numChannels);
    FLAC__stream_encoder_set_bits_per_sample (encoder, part.bitsPerSample);
    FLAC__stream_encoder_set_sample_rate (encoder, part.sampleRate);
    FLAC__stream_encoder_set_blocksize (encoder, 4096);
    FLAC__stream_encoder_set_total_samples_estimate (encoder, (FLAC__uint64) part.numSamples);

    const auto onWrite = [] (const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t numBytes, uint32_t, uint32_t, void* data)
    {
        auto& out = *static_cast<std::vector<FLAC__byte>*> (data);
        out.insert (out.end(), buffer, buffer + numBytes);
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    };

    EXPECT_EQ (FLAC__stream_encoder_init_stream (encoder, onWrite, nullptr, nullptr, nullptr, &bytes), FLAC__STREAM_ENCODER_INIT_STATUS_OK);

    // Half of full scale, a tone: at any depth the same level.
    const auto scale = 0.5 * std::ldexp (1.0, (int) part.bitsPerSample - 1);
    std::vector<FLAC__int32> samples ((size_t) part.numSamples * part.numChannels);

    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (FLAC__int32) std::lround (scale * std::sin (0.05 * (double) (i / part.numChannels)));

    EXPECT_TRUE (FLAC__stream_encoder_process_interleaved (encoder, samples.data(), (uint32_t) part.numSamples));
    EXPECT_TRUE (FLAC__stream_encoder_finish (encoder));
    FLAC__stream_encoder_delete (encoder);
    return bytes;
}

/** Where the frames start: after the metadata blocks that follow "fLaC". */
size_t framesStart (const std::vector<FLAC__byte>& stream)
{
    size_t position = 4;

    for (bool last = false; ! last;)
    {
        last = (stream[position] & 0x80) != 0;
        position += 4 + ((size_t) stream[position + 1] << 16 | (size_t) stream[position + 2] << 8 | stream[position + 3]);
    }

    return position;
}

/** The parts' frames behind a STREAMINFO block declaring the given format (and the
    parts' total length), with no MD5 signature and frame sizes left unknown.
*/
juce::MemoryBlock splice (const std::vector<Part>& parts, const Part& declared)
{
    std::vector<FLAC__byte> frames;
    juce::uint64 total = 0;

    for (const auto& part : parts)
    {
        const auto stream = encode (part);
        frames.insert (frames.end(), stream.begin() + (std::ptrdiff_t) framesStart (stream), stream.end());
        total += (juce::uint64) part.numSamples;
    }

    FLAC__byte info[34] = {};
    info[0] = 0x10; // block sizes 4096
    info[2] = 0x10;
    const auto fields = (juce::uint64) declared.sampleRate << 44 | (juce::uint64) (declared.numChannels - 1) << 41
                        | (juce::uint64) (declared.bitsPerSample - 1) << 36 | total;

    for (int i = 0; i < 8; ++i)
        info[10 + i] = (FLAC__byte) (fields >> (56 - 8 * i));

    juce::MemoryOutputStream out;
    out.write ("fLaC", 4);
    const FLAC__byte header[] = { 0x80, 0, 0, 34 }; // the last block, STREAMINFO
    out.write (header, sizeof (header));
    out.write (info, sizeof (info));
    out.write (frames.data(), frames.size());
    return out.getMemoryBlock();
}
} // namespace

TEST (RenderFlacStreams, FramesThatContradictTheStreamAreRefusedNamingWhereAndWhat)
{
    struct Case
    {
        const char* name;
        std::vector<Part> parts;
        Part declared;
        const char* message;
    };

    const Case cases[] = {
        { "depths-16-8-24.flac", { { 48000, 1, 16 }, { 48000, 1, 8 }, { 48000, 1, 24 } }, { 48000, 1, 16 }, "frame at sample 8192 has 8 bits per sample; the stream declares 16" },
        { "declares-24-holds-16.flac", { { 48000, 2, 16 } }, { 48000, 2, 24 }, "frame at sample 0 has 16 bits per sample; the stream declares 24" },
        { "channels-1-2-6.flac", { { 44100, 1, 16 }, { 44100, 2, 16 }, { 44100, 6, 16 } }, { 44100, 1, 16 }, "frame at sample 8192 has 2 channels; the stream declares 1" },
        { "rates-32-24-16-48.flac", { { 32000, 1, 16 }, { 24000, 1, 16 }, { 16000, 1, 16 }, { 48000, 1, 16 } }, { 32000, 1, 16 }, "frame at sample 8192 has a sample rate of 24000 Hz; the stream declares 32000 Hz" },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        ScratchFolder folder;
        const auto input = folder / testCase.name;
        const auto bytes = splice (testCase.parts, testCase.declared);
        ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto result = run ({ input.getFullPathName(), (folder / "out.wav").getFullPathName() });
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_FALSE (result.signalled);
        EXPECT_TRUE (result.err.contains ("the input " + input.getFullPathName() + " is truncated or damaged: " + testCase.message)) << result.err;
        EXPECT_EQ (folder.listNames(), juce::StringArray (testCase.name)) << "no output or temporary file may be left";

        // The reader that renders stops at that frame too, also without the check
        // before it (the file could change in between).
        std::unique_ptr<juce::AudioFormatReader> reader (juce::FlacAudioFormat().createReaderFor (new juce::MemoryInputStream (bytes, false), true));
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> samples ((int) reader->numChannels, (int) reader->lengthInSamples);
        EXPECT_FALSE (reader->read (&samples, 0, samples.getNumSamples(), 0, true, true));
    }

    // Parts that agree with each other and with the block render: the splicing
    // itself makes no damage.
    ScratchFolder folder;
    const auto input = folder / "agreeing.flac";
    const auto bytes = splice ({ { 48000, 2, 16 }, { 48000, 2, 16 } }, { 48000, 2, 16 });
    ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto result = run ({ input.getFullPathName(), (folder / "out.wav").getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (readAudio (folder / "out.wav").samples.getNumSamples(), 16384);
}
