#include "RenderTestSupport.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>

using namespace RenderTestSupport;

namespace
{
// Installed by scripts/setup.sh.
const juce::File ffmpeg ("/usr/bin/ffmpeg"), ffprobe ("/usr/bin/ffprobe"), sox ("/usr/bin/sox");

const juce::StringArray outputFormats { "wav", "w64", "caf", "flac", "aiff" };

/** What ffprobe says of a file's stream: "6,5.1" (channels, layout), with its warnings. */
struct Probe
{
    juce::String channelsAndLayout, warnings;
};

Probe probe (const juce::File& file)
{
    const auto result = run ({ "-v", "warning", "-show_entries", "stream=channels,channel_layout", "-of", "csv=p=0", file.getFullPathName() }, ffprobe);
    EXPECT_EQ (result.exitCode, 0) << result.err;

    // ffprobe says this of every W64 and CAF file that has no packet table, its own too.
    juce::StringArray warnings;

    for (const auto& line : juce::StringArray::fromLines (result.err))
        if (line.isNotEmpty() && ! line.contains ("Estimating duration from bitrate, this may be inaccurate"))
            warnings.add (line);

    return { result.out.trim(), warnings.joinIntoString ("\n") };
}

/** The samples as ffmpeg decodes them, interleaved. */
std::vector<float> decodeWithFfmpeg (const juce::File& file)
{
    const auto raw = file.getSiblingFile (file.getFileName() + ".f32");
    const auto result = run ({ "-v", "error", "-i", file.getFullPathName(), "-f", "f32le", "-c:a", "pcm_f32le", "-y", raw.getFullPathName() }, ffmpeg);
    EXPECT_EQ (result.exitCode, 0) << result.err;
    juce::MemoryBlock bytes;
    raw.loadFileAsData (bytes);
    raw.deleteFile();
    std::vector<float> samples (bytes.getSize() / sizeof (float));
    std::memcpy (samples.data(), bytes.getData(), samples.size() * sizeof (float));
    return samples;
}

/** What libsndfile finds wrong while it reads the whole file: the lines of its log
    that say so, frames missing, or samples other than ffmpeg decodes (a reader can
    take a format for another and read noise without a word).
*/
juce::String findSndfileProblems (const juce::File& file, int numChannels)
{
    SF_INFO info {};
    auto* handle = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);

    if (handle == nullptr)
        return "libsndfile cannot open it: " + juce::String (sf_strerror (nullptr));

    char log[16384] = {};
    sf_command (handle, SFC_GET_LOG_INFO, log, sizeof (log));
    std::vector<float> samples ((size_t) std::max<sf_count_t> (0, info.frames) * (size_t) std::max (1, info.channels) + 1024);
    sf_count_t numRead = 0;

    for (sf_count_t got; numRead < info.frames && (got = sf_readf_float (handle, samples.data() + numRead * info.channels, 1024)) > 0;)
        numRead += got;

    sf_close (handle);
    juce::StringArray problems;

    for (const auto& line : juce::StringArray::fromLines (log))
    {
        // libsndfile asks for a mask that is not 0, which ambisonic and discrete
        // channels have; it says so of ffmpeg's and sox's files of them too.
        if (line.contains ("Channel Mask  : 0x0 (should not be zero)"))
            continue;

        if (line.contains ("****") || line.containsIgnoreCase ("should") || line.containsIgnoreCase ("warning") || line.containsIgnoreCase ("error"))
            problems.add (line.trim());
    }

    if (info.channels != numChannels)
        problems.add (juce::String (info.channels) + " channels");

    if (numRead != info.frames)
        problems.add ("read " + juce::String (numRead) + " of " + juce::String (info.frames) + " frames");

    const auto decoded = decodeWithFfmpeg (file);
    samples.resize ((size_t) (numRead * info.channels));

    if (decoded.size() != samples.size())
        problems.add ("ffmpeg decodes " + juce::String ((int) decoded.size()) + " samples, libsndfile " + juce::String ((int) samples.size()));
    else if (! std::equal (samples.begin(), samples.end(), decoded.begin(), [] (float a, float b)
                           { return std::abs (a - b) <= 1.0e-5f; }))
        problems.add ("libsndfile decodes other samples than ffmpeg");

    return problems.joinIntoString ("; ");
}

/** The channel mask in the format chunk of a WAV, RF64 or W64 file; -1 if it has none. */
juce::int64 readWavMask (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto* data = static_cast<const char*> (bytes.getData());
    const auto isWave64 = file.hasFileExtension ("w64");

    for (size_t at = isWave64 ? 40 : 12; at + 24 <= bytes.getSize();)
    {
        const auto headerSize = isWave64 ? (size_t) 24 : (size_t) 8;
        const auto size = isWave64 ? (size_t) juce::ByteOrder::littleEndianInt64 (data + at + 16) - 24
                                   : (size_t) juce::ByteOrder::littleEndianInt (data + at + 4);
        const auto* body = data + at + headerSize;

        if (juce::String (data + at, 4) == "fmt ")
            return size >= 24 && juce::ByteOrder::littleEndianShort (body) == 0xfffe ? (juce::int64) juce::ByteOrder::littleEndianInt (body + 20) : -1;

        at += isWave64 ? (headerSize + size + 7) / 8 * 8 : headerSize + size + (size & 1);
    }

    return -1;
}

/** Gives a WAV file that sox or ffmpeg wrote with an extensible format another mask. */
void setWavMask (const juce::File& file, juce::uint32 mask)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    auto* data = static_cast<char*> (bytes.getData());

    for (size_t at = 12; at + 8 <= bytes.getSize();)
    {
        const auto size = (size_t) juce::ByteOrder::littleEndianInt (data + at + 4);

        if (juce::String (data + at, 4) == "fmt ")
        {
            ASSERT_EQ (juce::ByteOrder::littleEndianShort (data + at + 8), 0xfffe);
            const auto little = juce::ByteOrder::swapIfBigEndian (mask);
            std::memcpy (data + at + 28, &little, 4);
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
            return;
        }

        at += 8 + size + (size & 1);
    }

    FAIL() << "no format chunk in " << file.getFullPathName();
}

/** An input written by ffmpeg (a layout it names) or sox (channels it assigns to no speaker). */
struct Input
{
    const char* name;
    int numChannels;
    const char* maker; // "ffmpeg" or "sox"
    juce::StringArray arguments; // the maker's, before the output's name
    juce::int64 mask = -1; // set in the file after it is written; -1: as the maker wrote it
    bool integerSamples = true; // else floating-point or companded, which W64 keeps in a plain format
};

const std::vector<Input>& getInputs()
{
    static const juce::StringArray tone { "-v", "error", "-f", "lavfi", "-i", "sine=frequency=700:duration=0.1:sample_rate=48000" };
    const auto ffmpegLayout = [] (const char* layout, juce::StringArray more = {})
    {
        auto arguments = tone;
        arguments.addArray ({ "-af", juce::String ("aformat=channel_layouts=") + layout });
        arguments.addArray (more);
        return arguments;
    };
    const auto soxChannels = [] (int numChannels, juce::StringArray encoding)
    {
        juce::StringArray arguments { "-V2", "-n", "-r", "48000", "-c", juce::String (numChannels) };
        arguments.addArray (encoding);
        return arguments;
    };

    static const std::vector<Input> inputs {
        { "quad.wav", 4, "ffmpeg", ffmpegLayout ("quad") },
        { "fiveonewave64.w64", 6, "ffmpeg", ffmpegLayout ("5.1") },
        { "fiveonecaf.caf", 6, "ffmpeg", ffmpegLayout ("5.1") }, // a layout tag, which ffmpeg reads as 5.1(side)
        { "fiveoneback.flac", 6, "ffmpeg", ffmpegLayout ("5.1") }, // with the mask comment: FLAC's own is 5.1(side)
        { "fiveoneside.flac", 6, "ffmpeg", ffmpegLayout ("5.1(side)") },
        { "fiveonerf64.wav", 6, "ffmpeg", ffmpegLayout ("5.1", { "-rf64", "always" }) },
        { "sevenflac.flac", 8, "ffmpeg", ffmpegLayout ("7.1") },
        { "sevenaiff.aiff", 8, "ffmpeg", ffmpegLayout ("7.1") }, // with a CHAN chunk
        { "sevencaf.caf", 8, "ffmpeg", ffmpegLayout ("7.1") },
        { "sixone.wav", 7, "ffmpeg", ffmpegLayout ("6.1", { "-c:a", "pcm_s24le" }) },
        { "odd.wav", 4, "ffmpeg", ffmpegLayout ("quad"), 0x20103 }, // speakers in no named layout, one past 5.1's
        { "ambisonic.wav", 9, "sox", soxChannels (9, { "-b", "16" }) }, // mask 0
        { "discrete.wav", 16, "sox", soxChannels (16, { "-b", "24" }) },
        { "mulaw.wav", 6, "sox", soxChannels (6, { "-e", "u-law" }), -1, false }, // a plain format: no speakers
        { "float.wav", 10, "sox", soxChannels (10, { "-e", "floating-point", "-b", "32" }), -1, false },
        { "fiveonefloat.wav", 6, "ffmpeg", ffmpegLayout ("5.1", { "-c:a", "pcm_f32le" }), -1, false },
    };

    return inputs;
}

void makeInput (const Input& input, const juce::File& file)
{
    auto arguments = input.arguments;
    const auto isSox = juce::String (input.maker) == "sox";
    arguments.addArray (isSox ? juce::StringArray { file.getFullPathName(), "synth", "0.1", "sine", "700", "vol", "0.5" }
                              : juce::StringArray { "-y", file.getFullPathName() });
    const auto result = run (arguments, isSox ? sox : ffmpeg);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    ASSERT_TRUE (result.err.trim().isEmpty()) << result.err;

    if (input.mask >= 0)
        setWavMask (file, (juce::uint32) input.mask);
}

/** The channel layout ffprobe reports for an output of the input: the input's own, but
    where the output's format cannot say it.
*/
juce::String expectedLayout (const Input& input, const juce::String& inputProbe, const juce::String& format)
{
    // FLAC cannot say "no speakers"; its fixed layout for the count applies.
    if (format == "flac" && (input.numChannels == 6 && juce::String (input.maker) == "sox"))
        return "6,5.1(side)";

    // Floating-point W64 keeps a plain format, as libsndfile takes an extensible one's
    // samples for integers (see RenderChannels.WhatALayoutCannotCarry...).
    if (format == "w64" && ! input.integerSamples)
        return juce::String (input.numChannels) + ",unknown";

    return inputProbe;
}
} // namespace

TEST (RenderChannels, EveryOutputKeepsItsInputsLayoutAndTheReferenceReadersWarnOfNothing)
{
    ASSERT_TRUE (ffmpeg.existsAsFile() && ffprobe.existsAsFile() && sox.existsAsFile()) << "ffmpeg and sox come with scripts/setup.sh";

    // Every input to every format, one job a format (FLAC holds at most 8 channels).
    ScratchFolder folder;
    const auto inputs = folder / "in";
    ASSERT_TRUE (inputs.createDirectory().wasOk());

    for (const auto& input : getInputs())
        makeInput (input, inputs.getChildFile (input.name));

    ASSERT_FALSE (HasFatalFailure());

    for (const auto& format : outputFormats)
    {
        SCOPED_TRACE (format.toStdString());
        const auto outputs = folder / ("out-" + format);
        juce::StringArray arguments { "--quiet", "--distance", "40", "--format", format };

        for (const auto& input : getInputs())
        {
            if (format != "flac" || input.numChannels <= 8)
                arguments.add (inputs.getChildFile (input.name).getFullPathName());
        }

        arguments.addArray ({ "--output-dir", outputs.getFullPathName() });
        const auto result = run (arguments);
        ASSERT_EQ (result.exitCode, 0) << result.err;

        for (const auto& input : getInputs())
        {
            if (format == "flac" && input.numChannels > 8)
                continue;

            SCOPED_TRACE (input.name);
            const auto inputFile = inputs.getChildFile (input.name);
            const auto output = outputs.getChildFile (inputFile.getFileNameWithoutExtension() + "." + format);
            ASSERT_TRUE (output.existsAsFile()) << result.err;

            const auto before = probe (inputFile), after = probe (output);
            EXPECT_EQ (before.channelsAndLayout.upToFirstOccurrenceOf (",", false, false), juce::String (input.numChannels));
            EXPECT_EQ (after.channelsAndLayout, expectedLayout (input, before.channelsAndLayout, format));
            EXPECT_EQ (after.warnings, juce::String());

            const auto soxResult = run ({ "-V2", output.getFullPathName(), "-n" }, sox);
            EXPECT_EQ (soxResult.exitCode, 0);
            EXPECT_EQ (soxResult.err.trim(), juce::String());

            EXPECT_EQ (findSndfileProblems (output, input.numChannels), juce::String());

            // The mask goes across bit for bit, 0 and bits of no named layout too.
            if (format == "w64" && ! input.integerSamples)
            {
                EXPECT_EQ (readWavMask (output), -1);
            }
            else if ((format == "wav" || format == "w64") && inputFile.hasFileExtension ("wav;w64"))
            {
                EXPECT_EQ (readWavMask (output), readWavMask (inputFile) >= 0 ? readWavMask (inputFile) : 0);
            }
        }
    }
}

TEST (RenderChannels, WhatALayoutCannotCarryIntoFlacIsNamedAndMoreThanEightChannelsAreRefused)
{
    ASSERT_TRUE (ffmpeg.existsAsFile() && sox.existsAsFile()) << "ffmpeg and sox come with scripts/setup.sh";
    ScratchFolder folder;

    // Six channels for no speakers: FLAC's fixed layout is all a FLAC file can say.
    const auto discrete = folder / "discrete.wav";
    ASSERT_EQ (run ({ "-V2", "-n", "-r", "48000", "-c", "6", "-b", "24", discrete.getFullPathName(), "synth", "0.1", "sine", "700" }, sox).exitCode, 0);
    setWavMask (discrete, 0); // sox gives six channels 5.1's
    const auto toFlac = run ({ discrete.getFullPathName(), (folder / "discrete.flac").getFullPathName() });
    ASSERT_EQ (toFlac.exitCode, 0) << toFlac.err;
    EXPECT_TRUE (toFlac.err.contains ("note: the FLAC output cannot hold the input's channel layout, channel mask 0x0")) << toFlac.err;

    // Nine channels: refused before anything is written (in a job, before the files
    // that FLAC can hold), naming the limit and the way out.
    const auto nine = folder / "nine.wav";
    ASSERT_EQ (run ({ "-V2", "-n", "-r", "48000", "-c", "9", "-b", "16", nine.getFullPathName(), "synth", "0.1", "sine", "700" }, sox).exitCode, 0);
    for (const auto& arguments : { juce::StringArray { nine.getFullPathName(), (folder / "nine.flac").getFullPathName() },
                                   juce::StringArray { discrete.getFullPathName(), nine.getFullPathName(), "--format", "flac", "--output-dir", (folder / "out").getFullPathName() } })
    {
        const auto result = run (arguments);
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_TRUE (result.err.contains ("FLAC holds 1 to 8 channels, and the input has 9; choose another format, such as --format wav")) << result.err;
        EXPECT_FALSE ((folder / "nine.flac").exists());
        EXPECT_EQ (ScratchFolder::listNamesOf (folder / "out"), juce::StringArray());
    }
}

TEST (RenderChannels, FloatingPointAndCompandedW64KeepAPlainFormatAndExtensibleOnesAreReadRight)
{
    // libsndfile takes the samples of an extensible Wave64 format for integers. Read,
    // such a file must give the samples a WAV file of them gives; written, W64 float
    // and mu-law keep a plain format, and say what they cannot keep.
    ASSERT_TRUE (ffmpeg.existsAsFile()) << "ffmpeg comes with scripts/setup.sh";

    for (const juce::String codec : { "pcm_f32le", "pcm_mulaw" })
    {
        SCOPED_TRACE (codec.toStdString());
        ScratchFolder folder;
        const auto wav = folder / "fiveone.wav", w64 = folder / "fiveone.w64";

        for (const auto& file : { wav, w64 })
        {
            ASSERT_EQ (run ({ "-v", "error", "-f", "lavfi", "-i", "sine=frequency=700:duration=0.1:sample_rate=48000", "-af", "aformat=channel_layouts=5.1", "-c:a", codec, "-y", file.getFullPathName() },
                            ffmpeg)
                           .exitCode,
                       0);
        }

        ASSERT_EQ (readWavMask (w64), 0x3f);
        const auto fromW64 = run ({ "--quiet", "--encoding", "float32", w64.getFullPathName(), (folder / "from-w64.wav").getFullPathName() });
        const auto fromWav = run ({ "--quiet", "--encoding", "float32", wav.getFullPathName(), (folder / "from-wav.wav").getFullPathName() });
        ASSERT_EQ (fromW64.exitCode, 0) << fromW64.err;
        ASSERT_EQ (fromWav.exitCode, 0) << fromWav.err;
        const auto a = readAudio (folder / "from-w64.wav"), b = readAudio (folder / "from-wav.wav");
        ASSERT_EQ (a.samples.getNumChannels(), 6);
        EXPECT_EQ (largestDifference (a.samples, b.samples), 0.0f);

        const auto written = run ({ wav.getFullPathName(), (folder / "out.w64").getFullPathName() });
        ASSERT_EQ (written.exitCode, 0) << written.err;
        EXPECT_TRUE (written.err.contains ("cannot hold the input's channel mask 0x3f (libsndfile reads W64's extensible format as integer samples)")) << written.err;
        EXPECT_EQ (readWavMask (folder / "out.w64"), -1);
    }
}

namespace
{
/** A CAF file that ffmpeg wrote, with its chan chunk's body replaced. */
void setCafLayout (const juce::File& file, const juce::MemoryBlock& body)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto* data = static_cast<const char*> (bytes.getData());
    juce::MemoryOutputStream out;
    out.write (data, 8);

    for (size_t at = 8; at + 12 <= bytes.getSize();)
    {
        const juce::String id (data + at, 4);
        const auto size = (juce::int64) juce::ByteOrder::bigEndianInt64 (data + at + 4);
        const auto end = size < 0 ? bytes.getSize() : at + 12 + (size_t) size;

        if (id == "data")
        {
            out.write ("chan", 4);
            out.writeInt64BigEndian ((juce::int64) body.getSize());
            out << body;
        }

        if (id != "chan")
            out.write (data + at, end - at);

        at = end;
    }

    ASSERT_TRUE (file.replaceWithData (out.getData(), out.getDataSize()));
}

/** A chan chunk's body that names each channel's speaker by its CAF label. */
juce::MemoryBlock describeChannels (const std::vector<int>& labels)
{
    juce::MemoryOutputStream out;
    out.writeIntBigEndian (0); // the descriptions say it
    out.writeIntBigEndian (0);
    out.writeIntBigEndian ((int) labels.size());

    for (auto label : labels)
    {
        out.writeIntBigEndian (label);
        out.writeRepeatedByte (0, 16);
    }

    return out.getMemoryBlock();
}
} // namespace

TEST (RenderChannels, CafChannelDescriptionsBecomeAMaskWhereOneSaysThemAndStayByteForByteInCaf)
{
    ASSERT_TRUE (ffmpeg.existsAsFile()) << "ffmpeg comes with scripts/setup.sh";

    struct Case
    {
        std::vector<int> labels; // CAF's: 1 left, 2 right, 3 centre, 4 LFE, 5 left surround...
        juce::int64 mask; // the WAV output's
        bool noted; // that the layout did not go across
    };

    const Case cases[] {
        { { 1, 2, 3, 4, 5, 6 }, 0x3f, false },
        { { 1, 2, 4, 13 }, 0x100b, false }, // a height channel: no named layout has it so
        { { 3, 1, 2 }, 0, true }, // the centre first: a mask's channels follow its bits
        { { 1, 2, 0x10001, 0x10002 }, 0x3, false }, // two speakers, then two channels for none, as a mask's past its bits
        { { 0x10001, 1, 2 }, 0, true }, // a channel for none before the speakers
        { { 0x20000, 0x20001, 0x20002, 0x20003 }, 0, false }, // ambisonic: no speakers
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testing::PrintToString (testCase.labels));
        ScratchFolder folder;
        const auto input = folder / "in.caf";
        const auto numChannels = (int) testCase.labels.size();
        const juce::String layout = numChannels == 6 ? "5.1" : numChannels == 4 ? "quad"
                                                                                : "3.0";
        ASSERT_EQ (run ({ "-v", "error", "-f", "lavfi", "-i", "sine=frequency=700:duration=0.1:sample_rate=48000", "-af", "aformat=channel_layouts=" + layout, "-y", input.getFullPathName() },
                        ffmpeg)
                       .exitCode,
                   0);
        setCafLayout (input, describeChannels (testCase.labels));

        const auto toWav = run ({ input.getFullPathName(), (folder / "out.wav").getFullPathName() });
        ASSERT_EQ (toWav.exitCode, 0) << toWav.err;
        EXPECT_EQ (toWav.err.contains ("which no channel mask says: its channels are for no particular speakers (mask 0)"), testCase.noted) << toWav.err;
        EXPECT_EQ (readWavMask (folder / "out.wav"), testCase.mask);

        const auto toCaf = run ({ "--quiet", input.getFullPathName(), (folder / "out.caf").getFullPathName() });
        ASSERT_EQ (toCaf.exitCode, 0) << toCaf.err;
        juce::MemoryBlock written;
        ASSERT_TRUE ((folder / "out.caf").loadFileAsData (written));
        const auto body = describeChannels (testCase.labels);
        const std::string bytes (static_cast<const char*> (written.getData()), written.getSize());
        const std::string chunk = std::string ("chan") + std::string (7, '\0') + (char) body.getSize()
                                  + std::string (static_cast<const char*> (body.getData()), body.getSize());
        EXPECT_NE (bytes.find (chunk), std::string::npos);
    }
}

TEST (RenderChannels, TheCodingHistoryNamesManyChannelsMultichannel)
{
    ScratchFolder folder;
    const auto input = folder / "bwf.wav";
    writeAudio (input, whiteNoise (6, 4800, 6), 48000.0, 24);

    // A bext chunk, so that the output gets a line of coding history.
    juce::MemoryBlock original;
    ASSERT_TRUE (input.loadFileAsData (original));
    juce::MemoryOutputStream out;
    out.write (original.getData(), 12);
    juce::MemoryBlock bext (602);
    out.write ("bext", 4);
    out.writeInt ((int) bext.getSize());
    out << bext;
    out.write (static_cast<const char*> (original.getData()) + 12, original.getSize() - 12);
    auto written = out.getMemoryBlock();
    const auto riffSize = (juce::uint32) written.getSize() - 8;
    const auto little = juce::ByteOrder::swapIfBigEndian (riffSize);
    std::memcpy (static_cast<char*> (written.getData()) + 4, &little, 4);
    ASSERT_TRUE (input.replaceWithData (written.getData(), written.getSize()));

    const auto output = folder / "out.wav";
    const auto result = run ({ "--quiet", input.getFullPathName(), output.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    juce::MemoryBlock rendered;
    ASSERT_TRUE (output.loadFileAsData (rendered));
    const std::string bytes (static_cast<const char*> (rendered.getData()), rendered.getSize());
    EXPECT_NE (bytes.find ("A=PCM,F=48000,W=24,M=multichannel,T=mistwright-render"), std::string::npos);
}

TEST (RenderChannels, TheLayoutStaysWhenTheMetadataIsStripped)
{
    // Which speaker each channel is for belongs to the audio: --strip-metadata keeps it.
    ASSERT_TRUE (ffmpeg.existsAsFile() && ffprobe.existsAsFile()) << "ffmpeg comes with scripts/setup.sh";
    ScratchFolder folder;

    for (const auto* name : { "odd.wav", "sevencaf.caf", "sevenflac.flac", "sevenaiff.aiff" })
    {
        SCOPED_TRACE (name);
        const auto& input = *std::find_if (getInputs().begin(), getInputs().end(), [&] (const Input& i)
                                           { return juce::String (i.name) == name; });
        const auto inputFile = folder / name;
        makeInput (input, inputFile);
        ASSERT_FALSE (HasFatalFailure());

        const auto output = folder / ("stripped-" + juce::String (name));
        const auto result = run ({ "--quiet", "--strip-metadata", inputFile.getFullPathName(), output.getFullPathName() });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_EQ (probe (output).channelsAndLayout, probe (inputFile).channelsAndLayout);

        if (inputFile.hasFileExtension ("wav"))
        {
            EXPECT_EQ (readWavMask (output), 0x20103);
        }
    }
}
