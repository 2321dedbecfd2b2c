#include "RenderTestSupport.h"

#include <gtest/gtest.h>

using namespace RenderTestSupport;

namespace
{
const juce::File sox ("/usr/bin/sox"); // installed by scripts/setup.sh

/** Runs sox; -V2 keeps its stderr to warnings and failures, which none may give. */
RunResult runSox (juce::StringArray arguments)
{
    arguments.insert (0, "-V2");
    return run (arguments, sox);
}

/** An AIFF-C file with the companded bytes of a WAV file sox wrote, so that sox
    (which reads no companded AIFF-C) decodes the same samples from the WAV.
*/
juce::MemoryBlock aiffCFromWav (const juce::File& wav, const char* compression)
{
    juce::MemoryBlock bytes;
    wav.loadFileAsData (bytes);
    const auto* data = static_cast<const char*> (bytes.getData());
    int channels = 0, rate = 0;
    juce::MemoryBlock samples;

    for (size_t at = 12; at + 8 <= bytes.getSize();)
    {
        const juce::String id (data + at, 4);
        const auto size = (size_t) juce::ByteOrder::littleEndianInt (data + at + 4);

        if (id == "fmt ")
        {
            channels = juce::ByteOrder::littleEndianShort (data + at + 10);
            rate = (int) juce::ByteOrder::littleEndianInt (data + at + 12);
        }
        else if (id == "data")
            samples.append (data + at + 8, juce::jmin (size, bytes.getSize() - at - 8));

        at += 8 + size + (size & 1);
    }

    EXPECT_EQ (rate, 48000);
    return makeAiffC (channels, (int) samples.getSize() / channels, 16, compression, samples);
}

struct Form
{
    const char* name; // the file's name, which names its container
    const char* soxEncoding; // what sox writes it with
    const char* decodedBy; // the file sox decodes instead (AIFF-C companded); else empty
    float tolerance; // the largest difference between the two renders
    const char* keptEncoding; // "sox --i -e" of the output that keeps the input's encoding
};
} // namespace

TEST (RenderEncodings, EveryEncodingAndContainerRendersAsSoxDecodesItAndSoxReadsTheOutputWithoutAWarning)
{
    ASSERT_TRUE (sox.existsAsFile()) << "sox comes with scripts/setup.sh";

    // Each form is rendered to 32-bit float and compared with the render of sox's own
    // decode of it to 32-bit float: the same samples, to the codec decoders' rounding
    // (libsndfile's and sox's ADPCM decoders may differ by a step of 16 bits).
    const Form forms[] = {
        { "ulaw.wav", "u-law", "", 1.0e-6f, "u-law" },
        { "alaw.wav", "a-law", "", 1.0e-6f, "A-law" },
        { "ima.wav", "ima-adpcm", "", 1.0e-4f, "Signed Integer PCM" },
        { "ms.wav", "ms-adpcm", "", 1.0e-4f, "Signed Integer PCM" },
        { "float64.wav", "floating-point -b 64", "", 1.0e-6f, "Floating Point PCM" },
        { "ulaw.aiff", "u-law", "ulaw.wav", 1.0e-6f, "Signed Integer PCM" },
        { "alaw.aiff", "a-law", "alaw.wav", 1.0e-6f, "Signed Integer PCM" },
        { "pcm16.w64", "signed-integer -b 16", "", 1.0e-6f, "Signed Integer PCM" },
        { "pcm24.w64", "signed-integer -b 24", "", 1.0e-6f, "Signed Integer PCM" },
        { "float32.w64", "floating-point -b 32", "", 1.0e-6f, "Floating Point PCM" },
        { "ulaw.w64", "u-law", "", 1.0e-6f, "u-law" },
        { "ima.w64", "ima-adpcm", "", 1.0e-4f, "Signed Integer PCM" },
        { "pcm16.caf", "signed-integer -b 16", "", 1.0e-6f, "Signed Integer PCM" },
        { "pcm24.caf", "signed-integer -b 24", "", 1.0e-6f, "Signed Integer PCM" },
        { "float32.caf", "floating-point -b 32", "", 1.0e-6f, "Floating Point PCM" },
        { "alaw.caf", "a-law", "", 1.0e-6f, "A-law" },
        { "pcm16.wav", "signed-integer -b 16", "", 1.0e-6f, "Signed Integer PCM" },
        { "float32.wav", "floating-point -b 32", "", 1.0e-6f, "Floating Point PCM" },
        { "pcm24.aiff", "signed-integer -b 24", "", 1.0e-6f, "Signed Integer PCM" },
        { "pcm32.aiff", "signed-integer -b 32", "", 1.0e-6f, "Signed Integer PCM" },
        { "pcm16.flac", "signed-integer -b 16", "", 1.0e-6f, "FLAC" },
    };

    // Mono, stereo, a 5.1 bed and a third-order ambisonic recording.
    for (const auto numChannels : { 1, 2, 6, 16 })
    {
        ScratchFolder folder;

        for (const auto& form : forms)
        {
            // FLAC holds 8 channels at most, and sox writes no ADPCM Wave64 of more than two.
            const auto isAdpcm = juce::String (form.soxEncoding).endsWith ("adpcm");

            if ((numChannels > 8 && juce::String (form.name).endsWith (".flac")) || (numChannels > 2 && isAdpcm && juce::String (form.name).endsWith (".w64")))
                continue;

            SCOPED_TRACE (juce::String (numChannels) + " channel(s), " + form.name);
            const auto input = folder / (juce::String (numChannels) + "-" + form.name);
            const juce::String written (juce::String (*form.decodedBy != 0 ? form.decodedBy : form.name));
            const auto soxFile = folder / (juce::String (numChannels) + "-sox-" + written);

            // A fifth of a second: a tone and a sweep in turn in the channels, well below full scale.
            auto args = juce::StringArray::fromTokens ("-n -D -r 48000 -c " + juce::String (numChannels) + " -e " + form.soxEncoding, " ", "");
            args.addArray ({ soxFile.getFullPathName(), "synth", "0.2", "sine", "440", "sine", "300-6000" });

            for (int channel = 2; channel < numChannels; ++channel)
                args.addArray ({ "sine", juce::String (500 + 300 * channel) });

            args.addArray ({ "gain", "-8" });
            const auto made = runSox (args);
            ASSERT_EQ (made.exitCode, 0) << made.err;

            if (*form.decodedBy != 0)
            {
                const auto aiff = aiffCFromWav (soxFile, juce::String (form.name).startsWith ("ulaw") ? "ulaw" : "alaw");
                ASSERT_TRUE (input.replaceWithData (aiff.getData(), aiff.getSize()));
            }
            else
                ASSERT_TRUE (soxFile.copyFileTo (input));

            const auto stem = input.getFileName().replaceCharacter ('.', '-');
            const auto decoded = folder / (stem + "-decoded.wav");
            const auto decode = runSox ({ soxFile.getFullPathName(), "-e", "floating-point", "-b", "32", decoded.getFullPathName() });
            ASSERT_EQ (decode.exitCode, 0) << decode.err;

            const auto rendered = folder / (stem + "-out.wav");
            const auto reference = folder / (stem + "-reference-out.wav");
            const auto result = run ({ "--distance", "50", "--encoding", "float32", input.getFullPathName(), rendered.getFullPathName() });

            // libsndfile decodes ADPCM of one or two channels only; what it cannot is named.
            if (numChannels > 2 && isAdpcm)
            {
                EXPECT_EQ (result.exitCode, 1);
                EXPECT_TRUE (result.err.contains ("ADPCM samples in " + juce::String (numChannels) + " channels, which cannot be read")) << result.err;
                continue;
            }

            ASSERT_EQ (result.exitCode, 0) << result.err;
            ASSERT_EQ (run ({ "--distance", "50", decoded.getFullPathName(), reference.getFullPathName() }).exitCode, 0);

            // ADPCM fills its last block; sox decodes it whole, the renderer to the fact
            // chunk's length, which sox writes in WAV; in Wave64 it writes the whole blocks'.
            const auto ours = readAudio (rendered), theirs = readAudio (reference);
            const auto wholeBlocks = juce::String (form.name) == "ima.w64";
            ASSERT_EQ (ours.samples.getNumChannels(), numChannels);
            ASSERT_EQ (ours.samples.getNumSamples(), wholeBlocks ? theirs.samples.getNumSamples() : 9600);
            ASSERT_GE (theirs.samples.getNumSamples(), 9600);
            juce::AudioBuffer<float> head (numChannels, 9600), mine (numChannels, 9600);

            for (int channel = 0; channel < numChannels; ++channel)
            {
                head.copyFrom (channel, 0, theirs.samples, channel, 0, 9600);
                mine.copyFrom (channel, 0, ours.samples, channel, 0, 9600);
            }

            // sox reads floating point through libsndfile in W64 and CAF scaled to full scale
            // by the file's peak; the filter is linear, so the reference is scaled back.
            if (juce::String (form.soxEncoding).startsWith ("floating") && ! input.hasFileExtension ("wav"))
                head.applyGain (mine.getMagnitude (0, 9600) / head.getMagnitude (0, 9600));

            EXPECT_LE (largestDifference (mine, head), form.tolerance);
            EXPECT_GT (mine.getMagnitude (0, 9600), 0.05f);

            // The output in the input's own format keeps its encoding where it can, and sox
            // reads it without a word.
            const auto kept = folder / (stem + "-kept" + input.getFileExtension());
            const auto keptRender = run ({ "--distance", "50", input.getFullPathName(), kept.getFullPathName() });
            ASSERT_EQ (keptRender.exitCode, 0) << keptRender.err;
            const auto info = run ({ "--i", "-e", kept.getFullPathName() }, sox);
            EXPECT_EQ (info.exitCode, 0);
            EXPECT_EQ (info.err, "");
            EXPECT_EQ (info.out.trim(), form.keptEncoding);
            const auto readBack = runSox ({ kept.getFullPathName(), "-n" });
            EXPECT_EQ (readBack.exitCode, 0);
            EXPECT_EQ (readBack.err, "");
        }
    }
}

TEST (RenderEncodings, EveryOutputFormatAndEncodingIsReadBySoxWithoutAWarning)
{
    ASSERT_TRUE (sox.existsAsFile()) << "sox comes with scripts/setup.sh";
    ScratchFolder folder;
    const std::pair<const char*, const char*> writable[] = {
        { "wav", "pcm8 pcm16 pcm24 float32 ulaw alaw" },
        { "aiff", "pcm8 pcm16 pcm24 float32" },
        { "w64", "pcm8 pcm16 pcm24 float32 ulaw alaw" },
        { "caf", "pcm8 pcm16 pcm24 float32 ulaw alaw" },
        { "flac", "pcm16 pcm24" },
    };

    for (const auto numChannels : { 2, 6 })
    {
        const auto input = folder / ("in" + juce::String (numChannels) + ".wav");
        writeAudio (input, whiteNoise (numChannels, 4800, 11, 0.3f), 48000.0, 24);

        for (const auto& [extension, encodings] : writable)
        {
            for (const auto& encoding : juce::StringArray::fromTokens (encodings, " ", ""))
            {
                SCOPED_TRACE (juce::String (numChannels) + " channels, " + encoding + " in " + extension);
                const auto output = folder / (juce::String (numChannels) + encoding + "." + extension);
                const auto result = run ({ "--distance", "20", "--encoding", encoding, input.getFullPathName(), output.getFullPathName() });
                ASSERT_EQ (result.exitCode, 0) << result.err;

                const auto info = run ({ "--i", output.getFullPathName() }, sox);
                EXPECT_EQ (info.exitCode, 0);
                EXPECT_EQ (info.err, "");
                EXPECT_TRUE (info.out.contains ("Channels       : " + juce::String (numChannels))) << info.out;
                EXPECT_TRUE (info.out.contains ("4800 samples")) << info.out;
                const auto readBack = runSox ({ output.getFullPathName(), "-n" });
                EXPECT_EQ (readBack.exitCode, 0);
                EXPECT_EQ (readBack.err, "");
            }
        }
    }
}

TEST (RenderEncodings, TruncatedFilesThatLibsndfileWouldShortenAreRefusedWithTheirOwnFigures)
{
    ASSERT_TRUE (sox.existsAsFile()) << "sox comes with scripts/setup.sh";

    for (const auto* form : { "u-law wav", "ima-adpcm wav", "signed-integer w64", "floating-point caf" })
    {
        SCOPED_TRACE (form);
        ScratchFolder folder;
        const auto tokens = juce::StringArray::fromTokens (form, " ", "");
        const auto input = folder / ("in." + tokens[1]);
        ASSERT_EQ (runSox ({ "-n", "-D", "-r", "48000", "-c", "1", "-e", tokens[0], input.getFullPathName(), "synth", "0.5", "sine", "440" }).exitCode, 0);

        juce::MemoryBlock bytes;
        input.loadFileAsData (bytes);
        bytes.setSize (bytes.getSize() - 2000);
        input.replaceWithData (bytes.getData(), bytes.getSize());

        const auto result = run ({ input.getFullPathName(), (folder / "out.wav").getFullPathName() });
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_TRUE (result.err.contains ("the input " + input.getFullPathName() + " is truncated or damaged: it ends before the")) << result.err;
        EXPECT_FALSE ((folder / "out.wav").exists());
    }
}

TEST (RenderEncodings, MetadataThatWave64AndCafCannotHoldIsNamed)
{
    // An iXML chunk (one of the fixtures of the XML reader's hang) has no place in the
    // W64 output, whose readers know no chunk of WAV's but LIST, nor in CAF, which
    // keeps text alone: the note says so.
    const auto input = juce::File (MISTWRIGHT_RENDER_FIXTURES).getChildFile ("xml-pi-then-text.wav");
    const std::pair<const char*, const char*> cases[] = {
        { "w64", "note: the W64 output cannot hold the input's 'iXML' chunk: not kept" },
        { "caf", "note: the CAF output cannot hold the input's 'iXML' chunk: not kept" },
    };

    for (const auto& [extension, note] : cases)
    {
        SCOPED_TRACE (extension);
        ScratchFolder folder;
        const auto output = folder / (juce::String ("out.") + extension);
        const auto result = run ({ "--distance", "10", input.getFullPathName(), output.getFullPathName() });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_TRUE (result.err.contains (note)) << result.err;

        // Read back as a W64 or CAF input, whose chunks beside the audio would be named.
        const auto again = run ({ "--distance", "10", output.getFullPathName(), (folder / "again.wav").getFullPathName() });
        ASSERT_EQ (again.exitCode, 0) << again.err;
        EXPECT_EQ (again.err, "");
    }
}

TEST (RenderEncodings, EncodingsTheOutputCannotHoldAreNamedAndJobsTakeTheRequestedOne)
{
    ASSERT_TRUE (sox.existsAsFile()) << "sox comes with scripts/setup.sh";
    ScratchFolder folder;
    const auto ima = folder / "ima.wav", ulaw = folder / "ulaw.aiff.wav";
    ASSERT_EQ (runSox ({ "-n", "-D", "-r", "48000", "-c", "1", "-e", "ima-adpcm", ima.getFullPathName(), "synth", "0.1", "sine", "440" }).exitCode, 0);
    ASSERT_EQ (runSox ({ "-n", "-D", "-r", "48000", "-c", "2", "-e", "u-law", ulaw.getFullPathName(), "synth", "0.1", "sine", "440" }).exitCode, 0);

    // The single-file form: what the output cannot be written with is named, with what it gets.
    const auto single = run ({ ima.getFullPathName(), (folder / "ima-out.wav").getFullPathName() });
    ASSERT_EQ (single.exitCode, 0) << single.err;
    EXPECT_TRUE (single.err.contains ("note: the input holds IMA ADPCM samples, which the WAV output is not written with (ADPCM is read, not written): it gets 16-bit integer samples"))
        << single.err;
    const auto toFlac = run ({ ulaw.getFullPathName(), (folder / "ulaw-out.flac").getFullPathName() });
    ASSERT_EQ (toFlac.exitCode, 0) << toFlac.err;
    EXPECT_TRUE (toFlac.err.contains ("note: the input holds mu-law samples, which the FLAC output is not written with: it gets 16-bit integer samples")) << toFlac.err;

    // A job writes every output with the encoding asked for.
    const auto job = run ({ "--distance", "10,20", "--format", "wav", "--encoding", "alaw", ima.getFullPathName(), ulaw.getFullPathName(), "--output-dir", (folder / "baked").getFullPathName(), "--quiet" });
    ASSERT_EQ (job.exitCode, 0) << job.err;
    const auto outputs = (folder / "baked").findChildFiles (juce::File::findFiles, false, "*.wav");
    EXPECT_EQ (outputs.size(), 4);

    for (const auto& output : outputs)
    {
        SCOPED_TRACE (output.getFileName());
        const auto info = run ({ "--i", "-e", output.getFullPathName() }, sox);
        EXPECT_EQ (info.out.trim(), "A-law");
        EXPECT_EQ (info.err, "");
    }
}
