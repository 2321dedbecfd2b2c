/*
 * Runs the renderer as a program on audio files made in scratch folders, and judges it by its exit
 * status, its console text, the files it leaves and the samples read back from them. A test writes
 * an input, passes a command line to run, then looks at the result with readAudio and listNames.
 * The helpers at the top supply a reference filtered offline, and WAV bytes whose header fields
 * can contradict the data behind them. Good renders are compared with that reference or with a
 * second render; refusals must exit with status 1, say why and write no output.
 */
#include "RenderTestSupport.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <unistd.h>

using namespace RenderTestSupport;

namespace
{
/** Largest difference between the output's channels and the input's channels filtered offline. */
float largestDeviationFromDesign (const AudioFile& input, const AudioFile& output, float distance)
{
    // Only the distance varies, so the other settings must be the ones the program uses when a
    // command line gives no more than --distance. A caller that passed a temperature or humidity
    // option would be measured against the wrong response.
    const auto response = designedResponse (20.0f, 50.0f, distance, 1.0f, input.sampleRate);
    float largest = 0.0f;

    // Channels are counted on the input and samples on the output. The output therefore needs at
    // least the input's channels, and must be no longer than the convolved result, because the
    // indexes are not checked here.
    for (int channel = 0; channel < input.samples.getNumChannels(); ++channel)
    {
        const auto expected = convolve (input.samples.getReadPointer (channel), input.samples.getNumSamples(), response);

        for (int n = 0; n < output.samples.getNumSamples(); ++n)
            largest = std::max (largest, std::abs (output.samples.getSample (channel, n) - expected[(size_t) n]));
    }

    return largest;
}

// Takes its list by value, so the caller's list keeps its order. The sort is case-sensitive, and
// lets an expected listing be written in any order before it is compared with the folder's.
juce::StringArray sorted (juce::StringArray names)
{
    names.sort (false);
    return names;
}

juce::MemoryBlock contentsOf (const juce::File& file)
{
    juce::MemoryBlock block;
    // The result of the load is dropped: a file that cannot be opened gives an empty block, which
    // then differs from the non-empty original that the tests compare it with.
    file.loadFileAsData (block);
    return block;
}

/** The fields of a WAV file's format chunk, as a damaged header may have them. */
struct WavHeader
{
    // The cases fill these fields by position: { 3, 2, 48000, 64, false, true } is stereo 64-bit
    // float at 48 kHz with the extensible header. A new field belongs at the end, or the existing
    // cases change their meaning.
    int formatTag = 1; // 1 integer, 3 floating point
    int numChannels = 2;
    int sampleRate = 48000;
    int bitsPerSample = 16;
    bool dataBeforeFormat = false;
    bool extensible = false; // WAVE_FORMAT_EXTENSIBLE, the format tag in the sub-format GUID
};

/** A WAV file written byte by byte: the header as given, then the data as it is. */
juce::MemoryBlock wavBytes (const WavHeader& header, const juce::MemoryBlock& data)
{
    juce::MemoryOutputStream format, dataChunk;
    // Bytes per frame, multiplied before dividing: 2 channels of 16 bits give 4. Damaged headers
    // pass through unchecked, so no channels give 0, and one channel of 12 bits gives 12 / 8 = 1.
    const auto blockAlign = header.numChannels * header.bitsPerSample / 8;
    format.write ("fmt ", 4);
    // The plain format chunk has 16 bytes. The extensible one adds a 2-byte extension size and the
    // 22 bytes it announces: 2 of valid bits, 4 of speaker mask and the 16-byte GUID, so 16 + 2 +
    // 22 = 40.
    format.writeInt (header.extensible ? 40 : 16);
    format.writeShort ((short) (header.extensible ? 0xfffe : header.formatTag));
    format.writeShort ((short) header.numChannels);
    format.writeInt (header.sampleRate);
    format.writeInt (header.sampleRate * blockAlign);
    format.writeShort ((short) blockAlign);
    format.writeShort ((short) header.bitsPerSample);

    if (header.extensible)
    {
        // The GUID's first two bytes are the format tag itself, so these 14 follow the tag written
        // below to complete its 16 bytes.
        const unsigned char guidTail[] = { 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
        format.writeShort (22);
        format.writeShort ((short) header.bitsPerSample);
        format.writeInt (header.numChannels == 1 ? 4 : 3); // centre, or left and right
        format.writeShort ((short) header.formatTag);
        format.write (guidTail, sizeof (guidTail));
    }

    dataChunk.write ("data", 4);
    // The size declared is the true size of the data. A case that needs a false one cuts or
    // patches the finished bytes afterwards.
    dataChunk.writeInt ((int) data.getSize());
    dataChunk << data;

    juce::MemoryOutputStream file;
    file.write ("RIFF", 4);
    // The RIFF size counts what follows the size field: 4 for WAVE, then both chunks. With 19200
    // bytes of 16-bit samples that is 4 + 24 + 8 + 19200 = 19236, in a file of 19244 bytes. The
    // plain header thus takes 44 bytes, with the data chunk at byte 36; later tests patch at these
    // offsets.
    file.writeInt ((int) (4 + format.getDataSize() + dataChunk.getDataSize()));
    file.write ("WAVE", 4);
    file << (header.dataBeforeFormat ? dataChunk.getMemoryBlock() : format.getMemoryBlock());
    file << (header.dataBeforeFormat ? format.getMemoryBlock() : dataChunk.getMemoryBlock());
    return file.getMemoryBlock();
}

/** Interleaved 32-bit float samples: a quiet tone, with one sample replaced. */
juce::MemoryBlock floatSamples (int numChannels, int numFrames, int badFrame, int badChannel, float badValue)
{
    // Frames count from 0, so a badFrame of -1 matches none and leaves the tone whole. The
    // channels carry the same tone, and writeFloat stores the low byte first, as WAV needs.
    juce::MemoryOutputStream samples;

    for (int n = 0; n < numFrames; ++n)
        for (int channel = 0; channel < numChannels; ++channel)
            samples.writeFloat (n == badFrame && channel == badChannel ? badValue : 0.25f * std::sin (0.01f * (float) n));

    return samples.getMemoryBlock();
}
} // namespace

// Covers what a render must carry over from its input. Only --distance is passed, so that the
// output can be held against largestDeviationFromDesign, which fixes the other settings.
TEST (RenderFiles, KeepsRateChannelsBitDepthAndLengthInWavAndAiff)
{
    struct Case
    {
        const char* inputName;
        const char* outputName;
        int numChannels;
        double sampleRate;
        int bitsPerSample;
        // The name that JUCE's reader reports for the file, so the check goes by the bytes written
        // and not by the output's extension.
        const char* outputFormat;
    };

    const Case cases[] = {
        { "mono16.wav", "out.wav", 1, 44100.0, 16, "WAV file" },
        { "stereo24.wav", "out.wav", 2, 48000.0, 24, "WAV file" },
        { "stereo32.wav", "out.wav", 2, 96000.0, 32, "WAV file" },
        { "mono8.wav", "out.wav", 1, 22050.0, 8, "WAV file" },
        { "mono24.aiff", "out.aiff", 1, 88200.0, 24, "AIFF file" },
        { "stereo16.aif", "out.aif", 2, 44100.0, 16, "AIFF file" },
        // The output's name picks its format.
        { "stereo16.aiff", "out.wav", 2, 32000.0, 16, "WAV file" },
        { "mono24.wav", "out.aif", 1, 16000.0, 24, "AIFF file" },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (juce::String (testCase.inputName) + " -> " + testCase.outputName);
        ScratchFolder folder;
        const auto inputFile = folder / testCase.inputName;
        const auto outputFile = folder / testCase.outputName;
        // A quarter of a second, cut to whole samples: 11025 at 44100 Hz, and 5512 at 22050 Hz,
        // where the product is 5512.5.
        const auto numSamples = (int) (0.25 * testCase.sampleRate);
        writeAudio (inputFile, whiteNoise (testCase.numChannels, numSamples, 3, 0.4f), testCase.sampleRate, testCase.bitsPerSample);

        const auto result = run ({ "--distance", "100", inputFile.getFullPathName(), outputFile.getFullPathName() });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_EQ (result.err, "") << "a short file shows no progress and needs no warning";

        // The reference is computed from the input file as read back, not from the noise in
        // memory. Writing at 8 to 24 bits has already rounded the noise, and the renderer sees
        // only the rounded samples.
        const auto input = readAudio (inputFile);
        const auto output = readAudio (outputFile);
        EXPECT_EQ (output.formatName, testCase.outputFormat);
        EXPECT_EQ (output.sampleRate, testCase.sampleRate);
        EXPECT_EQ (output.samples.getNumChannels(), testCase.numChannels);
        EXPECT_EQ (output.bitsPerSample, testCase.bitsPerSample);
        EXPECT_EQ (output.samples.getNumSamples(), numSamples);

        // Each channel is its own input filtered, to the output's resolution.
        // At 8 and 16 bits, TPDF dither adds up to one step to the half step of rounding.
        const auto quantisationStep = testCase.bitsPerSample == 32 ? 0.0f : std::pow (2.0f, (float) (1 - testCase.bitsPerSample));
        // One step is 2^(1 - bits) of full scale, or 2^-15 = 0.0000305 at 16 bits, and 32-bit
        // files count as having none. The bound at 16 bits is then 1.5 * 0.0000305 + 0.0001, about
        // 0.000146; at 8 bits it is about 0.0118, nearly all of it quantisation.
        const auto stepsOfError = testCase.bitsPerSample <= 16 ? 1.5f : 1.0f;
        EXPECT_LT (largestDeviationFromDesign (input, output, 100.0f), stepsOfError * quantisationStep + 1.0e-4f);
        // Comparing the whole listing also catches a temporary file left beside the output.
        EXPECT_EQ (folder.listNames(), sorted ({ testCase.inputName, testCase.outputName }));
    }
}

TEST (RenderFiles, EachChannelOfAFileOfManyComesOutAsTheMonoRenderOfThatChannel)
{
    // The plug-in takes one or two channels; more are rendered a pair at a time
    // (and an odd last one alone), each pair by an instance of its own. Without
    // dither each channel must equal the mono render of that channel bit for bit,
    // with fixed values, ramps, the tail and a loop alike.
    struct Case
    {
        int numChannels;
        const char* name;
        int bitsPerSample;
        juce::StringArray options;
    };

    // The counts exercise the pairing: 3 is a pair and a single, 6 is three pairs, 9 is four pairs
    // and a single, and 64 is the largest count accepted. The integer cases pass --no-dither,
    // because the comparison below allows no difference at all.
    const Case cases[] {
        { 3, "three.wav", 32, { "--distance", "250" } },
        { 6, "six.flac", 24, { "--distance", "20:600", "--tail", "--no-dither" } },
        { 9, "nine.aiff", 16, { "--humidity", "10:90", "--no-dither" } },
        { 64, "sixtyfour.wav", 32, { "--distance", "80", "--temperature", "-10:30" } },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        ScratchFolder folder;
        const auto input = folder / testCase.name;
        // The mono files and both outputs take the same extension, so the two renders go through
        // the same file format and rounding.
        const auto extension = input.getFileExtension();
        const auto samples = whiteNoise (testCase.numChannels, 6000, testCase.numChannels, 0.4f);
        writeAudio (input, samples, 48000.0, testCase.bitsPerSample);

        auto arguments = testCase.options;
        arguments.addArray ({ "--quiet", input.getFullPathName(), (folder / ("out" + extension)).getFullPathName() });
        const auto result = run (arguments);
        ASSERT_EQ (result.exitCode, 0) << result.err;

        // Each channel alone, from the same samples as the file holds them, all in one job.
        const auto monoFolder = folder / "mono";
        const auto read = readAudio (input);
        ASSERT_TRUE (monoFolder.createDirectory().wasOk());

        for (int channel = 0; channel < testCase.numChannels; ++channel)
        {
            juce::AudioBuffer<float> one (1, read.samples.getNumSamples());
            one.copyFrom (0, 0, read.samples, channel, 0, read.samples.getNumSamples());
            writeAudio (monoFolder.getChildFile ("ch" + juce::String (channel) + extension), one, 48000.0, testCase.bitsPerSample);
        }

        // The folder itself is the input here, and the results keep the names of the files in it,
        // which is how ch0, ch1 and so on are found again below. The test does not create
        // mono-out; the program has to.
        arguments = testCase.options;
        arguments.addArray ({ "--quiet", monoFolder.getFullPathName(), "--output-dir", (folder / "mono-out").getFullPathName() });
        const auto monoResult = run (arguments);
        ASSERT_EQ (monoResult.exitCode, 0) << monoResult.err;

        const auto output = readAudio (folder / ("out" + extension));
        ASSERT_EQ (output.samples.getNumChannels(), testCase.numChannels);

        for (int channel = 0; channel < testCase.numChannels; ++channel)
        {
            const auto mono = readAudio ((folder / "mono-out").getChildFile ("ch" + juce::String (channel) + extension));
            // The lengths are compared with each other and not with 6000, since --tail may make a
            // render longer than its input. This must stop the test on failure: std::equal below
            // reads as many samples from the mono render as the output has.
            ASSERT_EQ (mono.samples.getNumSamples(), output.samples.getNumSamples());
            const auto* expected = mono.samples.getReadPointer (0);
            const auto* got = output.samples.getReadPointer (channel);
            EXPECT_TRUE (std::equal (got, got + output.samples.getNumSamples(), expected)) << "channel " << channel + 1;
        }
    }
}

// One channel past the limit; the 64-channel case above shows that the limit itself is accepted.
// The input is otherwise a sound file, so the channel count is the only ground for refusal.
TEST (RenderFiles, RefusesMoreThanSixtyFourChannels)
{
    ScratchFolder folder;
    const auto input = folder / "many.wav";
    writeAudio (input, whiteNoise (65, 480, 2), 48000.0, 16);

    const auto result = run ({ input.getFullPathName(), (folder / "out.wav").getFullPathName() });
    EXPECT_EQ (result.exitCode, 1);
    // A crash must not pass for a refusal, so ending by a signal is ruled out separately.
    EXPECT_FALSE (result.signalled);
    EXPECT_TRUE (result.err.contains ("has 65 channels: files of 1 to 64 channels can be rendered")) << result.err;
    EXPECT_EQ (folder.listNames(), juce::StringArray ({ "many.wav" }));
}

TEST (RenderFiles, NeverWritesOverItsInputWhateverItIsCalled)
{
    ScratchFolder folder;
    const auto input = folder / "in.wav";
    writeAudio (input, whiteNoise (2, 4800, 4), 48000.0, 24);
    const auto original = contentsOf (input);

    // The system resolves sub/.. only if sub exists, so without this folder that spelling of the
    // input's name would lead nowhere.
    ASSERT_TRUE (folder.get().getChildFile ("sub").createDirectory().wasOk());
    ASSERT_TRUE (input.createSymbolicLink (folder / "link.wav", false));
    // A hard link has a path of its own with nothing in it to resolve. Comparing names, even with
    // symbolic links followed, cannot show that it is the input; comparing the identity of the
    // files can.
    ASSERT_EQ (link (input.getFullPathName().toRawUTF8(), (folder / "hard.wav").getFullPathName().toRawUTF8()), 0);
    // Taken after the folder and the links are made, so that the comparison in the loop finds only
    // what the program adds or removes.
    const auto listing = folder.listNames();

    // Relative names are taken from the working directory, which is the folder here.
    const juce::StringArray outputs { input.getFullPathName(), folder.get().getFullPathName() + "/sub/../in.wav", "in.wav", "./in.wav", "link.wav", "hard.wav" };

    for (const auto& output : outputs)
    {
        // Leave to replace an existing output must not become leave to destroy the input, so the
        // refusal has to be the same with --force and without.
        for (const auto force : { false, true })
        {
            SCOPED_TRACE ((output + (force ? " --force" : "")).toStdString());
            juce::StringArray arguments { "--distance", "50", "in.wav", output };

            if (force)
                arguments.add ("--force");

            // The last argument sets the working directory, without which in.wav, ./in.wav and the
            // link names would not lead to this folder. The empty second argument keeps the usual
            // program; the built-in signal test passes a copy there.
            const auto result = run (arguments, {}, folder.get());
            EXPECT_EQ (result.exitCode, 1);
            EXPECT_TRUE (result.err.contains ("is the input file: choose another name")) << result.err;
            EXPECT_EQ (contentsOf (input), original);
            EXPECT_EQ (folder.listNames(), listing);
        }
    }

    // Nor with the picture: a WAV file that happens to be called .png.
    const auto disguised = folder / "sound.png";
    // This is a separate copy with the same bytes as in.wav, which is why its contents can be
    // checked against original. It serves as the input of the next run, so --plot names the very
    // file being read.
    ASSERT_TRUE (input.copyFileTo (disguised));
    const auto plot = run ({ "sound.png", "out.wav", "--plot", "sound.png", "--force" }, {}, folder.get());
    EXPECT_EQ (plot.exitCode, 1);
    EXPECT_TRUE (plot.err.contains ("the plot " + disguised.getFullPathName() + " is the input file")) << plot.err;
    EXPECT_EQ (contentsOf (disguised), original);
    EXPECT_FALSE ((folder / "out.wav").exists());
}

TEST (RenderFiles, RefusesAnExistingOutputOrPlotUnlessForced)
{
    ScratchFolder folder;
    const auto input = folder / "song.wav";
    writeAudio (input, whiteNoise (1, 4800, 5), 48000.0, 16);

    // Without an output name the result goes beside the input.
    const auto derived = run ({ input.getFullPathName() });
    ASSERT_EQ (derived.exitCode, 0) << derived.err;
    EXPECT_EQ (readAudio (folder / "song-mistwright.wav").samples.getNumSamples(), 4800);

    // The same command again: the name derived from song.wav is now taken by the first run's
    // result. An output name that the program chose itself gets no exemption from the rule.
    const auto again = run ({ input.getFullPathName() });
    EXPECT_EQ (again.exitCode, 1);
    EXPECT_TRUE (again.err.contains ("song-mistwright.wav already exists; add --force to replace it")) << again.err;

    const auto output = folder / "out.wav";
    const auto plot = folder / "curve.png";

    // Either file in the way stops the run before anything is written.
    for (const auto& existing : { output, plot })
    {
        SCOPED_TRACE (existing.getFileName().toStdString());
        // Both are cleared in each pass so that exactly one file is in the way. Otherwise the
        // out.wav of the first pass would still be there in the second, and the plot's own refusal
        // would go untested.
        output.deleteFile();
        plot.deleteFile();
        ASSERT_TRUE (existing.replaceWithText ("keep me"));

        const auto refused = run ({ input.getFullPathName(), output.getFullPathName(), "--plot", plot.getFullPathName() });
        EXPECT_EQ (refused.exitCode, 1);
        EXPECT_TRUE (refused.err.contains (existing.getFullPathName() + " already exists; add --force to replace it")) << refused.err;
        EXPECT_EQ (existing.loadFileAsString(), "keep me");
        // The file that was not in the way must be missing from the listing: a refusal over the
        // plot may not come after the audio has been written.
        EXPECT_EQ (folder.listNames(), sorted ({ existing.getFileName(), "song-mistwright.wav", "song.wav" }));
    }

    // The last pass of the loop left its text in curve.png, so with this line both files are in
    // the way, and --force has to replace the two of them.
    ASSERT_TRUE (output.replaceWithText ("keep me"));
    const auto forced = run ({ input.getFullPathName(), output.getFullPathName(), "--plot", plot.getFullPathName(), "--force" });
    ASSERT_EQ (forced.exitCode, 0) << forced.err;
    EXPECT_EQ (readAudio (output).samples.getNumSamples(), 4800);
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (plot).isValid());
}

TEST (RenderFiles, BadInputGivesAClearErrorAndLeavesNothingBehind)
{
    // Three seconds, so that a truncated file fails after part of it has been rendered.
    const auto noise = whiteNoise (2, 3 * 48000, 6);

    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> make;
        const char* message;
    };

    // Makes a maker of damaged files: it writes the noise in the format that the file's name asks
    // for, then cuts the end off. A positive bytesToKeep wins, so cut (30, 0) leaves the first 30
    // bytes; with 0, bytesToDrop counts from the end, so cut (0, 1) loses the last byte. The noise
    // is captured by reference and must outlive the cases.
    const auto cut = [&noise] (int bytesToKeep, int bytesToDrop)
    {
        return [&noise, bytesToKeep, bytesToDrop] (const juce::File& file)
        {
            writeAudio (file, noise, 48000.0, 16);
            juce::MemoryBlock data;
            file.loadFileAsData (data);
            // Shrinking the block keeps its leading bytes, so the header still declares 144000
            // samples. A stereo 16-bit frame is 4 bytes: dropping 100001 takes 25000 frames and
            // one byte more, which puts the cut inside a sample.
            data.setSize (bytesToKeep > 0 ? (size_t) bytesToKeep : data.getSize() - (size_t) bytesToDrop);
            file.replaceWithData (data.getData(), data.getSize());
            };
    };

    const Case cases[] = {
        { "absent.wav", [] (const juce::File&) {}, "does not exist" },
        { "folder.wav", [] (const juce::File& file)
          { file.createDirectory(); },
          "is a folder, not an audio file" },
        { "notes.wav", [] (const juce::File& file)
          { file.replaceWithText ("These are not samples.\n"); },
          "is not a WAV, AIFF, FLAC, W64 or CAF file, or its header is damaged" },
        { "empty.aiff", [] (const juce::File& file)
          { file.create(); },
          "is not a WAV, AIFF, FLAC, W64 or CAF file, or its header is damaged" },
        { "header-only.wav", cut (30, 0), "its WAV header is damaged" },
        { "truncated.wav", cut (0, 100001), "is truncated or damaged: it ends before the 144000 samples its header declares" },
        { "truncated.aiff", cut (0, 1000), "is truncated or damaged: it ends before the 144000 samples its header declares" },
        // Inputs are read in blocks: a file that one block holds whole, and one whose
        // last block lacks only the last byte, must still be found short.
        { "truncated-in-one-block.wav", cut (200, 0), "is truncated or damaged: it ends before the 144000 samples its header declares" },
        { "truncated-in-one-block.aiff", cut (100, 0), "is truncated or damaged: it ends before the 144000 samples its header declares" },
        { "last-byte-missing.wav", cut (0, 1), "is truncated or damaged: it ends before the 144000 samples its header declares" },
        { "last-byte-missing.aiff", cut (0, 1), "is truncated or damaged: it ends before the 144000 samples its header declares" },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        ScratchFolder folder;
        const auto input = folder / testCase.name;
        testCase.make (input);
        // Taken after the input is made, since that may be a file, a folder or, for absent.wav,
        // nothing. The refusal must leave just that.
        const auto before = folder.listNames();

        // A plot is asked for as well, so that a picture drawn before the input proves bad would
        // show in the listing.
        const auto result = run ({ input.getFullPathName(), (folder / "out.wav").getFullPathName(), "--plot", (folder / "curve.png").getFullPathName() });
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_FALSE (result.signalled);
        EXPECT_TRUE (result.err.startsWith ("mistwright-render: ")) << result.err;
        EXPECT_TRUE (result.err.contains (testCase.message)) << result.err;
        EXPECT_EQ (folder.listNames(), before) << "no output, plot or temporary file may be left";
    }
}

TEST (RenderFiles, DamagedHeadersAndNonFiniteSamplesAreRefusedWithTheFileOwnFigures)
{
    // Each is refused with exit status 1, naming the file and what is wrong with the
    // figures that the file holds; an existing output (replaced with --force after a
    // good render) stays as it was, and nothing else is written. None may render
    // silence in place of samples, nor an empty output.
    const juce::MemoryBlock stereo16 (4800 * 4, true);
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto infinity = std::numeric_limits<float>::infinity();

    // A metadata chunk before the audio that claims a megabyte: no reader finds the audio behind it.
    auto chunkPastEnd = wavBytes ({}, stereo16);
    // A chunk name and its size, low byte first: 0x000f4240 is 1000000, far beyond the end of this
    // file of about 19 kB.
    const char iXmlHeader[] = { 'i', 'X', 'M', 'L', 0x40, 0x42, 0x0f, 0x00 };
    // Byte 36 is where the data chunk starts: 12 bytes of RIFF header and 24 of format chunk come
    // before it. The expected message quotes the same offset.
    chunkPastEnd.insert (iXmlHeader, sizeof (iXmlHeader), 36);
    // The insertion made the file 8 bytes longer, so the RIFF size at byte 4 is written anew:
    // 19244 + 8 - 8 = 19244. The iXML chunk's size is then the only false figure. The swap keeps
    // the bytes in little-endian order on any machine.
    const auto riffSize = juce::ByteOrder::swapIfBigEndian ((juce::uint32) chunkPastEnd.getSize() - 8);
    chunkPastEnd.copyFrom (&riffSize, 4, sizeof (riffSize));

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* message;
    };

    // Messages count channels from 1 but samples from 0, so frame 3 in channel index 1 is reported
    // as sample 3 of channel 2. Times come from the declared rate: 72000 / 48000 is 1.5 seconds,
    // shown as 0:01.500, while 3 / 48000 rounds to 0:00.000.
    const Case cases[] = {
        { "zero-channels.wav", wavBytes ({ 1, 0, 48000, 16 }, stereo16), "its WAV header is damaged, or declares no channels, no sample rate" },
        { "rate-4-MHz.wav", wavBytes ({ 1, 2, 4000000, 16 }, stereo16), "declares a sample rate of 4000000 Hz: its header is damaged, or the rate is outside 1 kHz to 768 kHz" },
        { "rate-500-Hz.wav", wavBytes ({ 1, 1, 500, 16 }, stereo16), "declares a sample rate of 500 Hz" },
        { "no-frames.wav", wavBytes ({}, {}), "holds no audio: its header declares no samples" },
        { "data-before-format.wav", wavBytes ({ 1, 2, 48000, 16, true }, stereo16), "holds no audio: its header declares no samples" },
        { "chunk-past-end.wav", chunkPastEnd, "holds no audio that can be found: its 'iXML' chunk at byte 36 runs past the end of the file" },
        { "data-past-end.wav", [&]
          {
        // The data chunk declares a second of audio; a tenth is there.
        auto bytes = wavBytes ({}, juce::MemoryBlock (192000, true));
        // Keeps the 44 header bytes and 19200 of the 192000 data bytes. The header is not touched
        // and still declares 192000 / 4 = 48000 frames, the figure in the message.
        bytes.setSize (44 + 19200);
        return bytes;
         }(),
          "is truncated or damaged: it ends before the 48000 samples its header declares" },
        { "12-bit.wav", wavBytes ({ 1, 1, 48000, 12 }, stereo16), "declares 12-bit samples: its header is damaged, or the depth is one that cannot be read" },
        { "float-16-bit.wav", wavBytes ({ 3, 1, 48000, 16 }, stereo16), "declares 16-bit floating-point samples" },
        { "float-64-bit-no-channels.wav", wavBytes ({ 3, 0, 48000, 64 }, stereo16), "its WAV header is damaged, or declares no channels, no sample rate" },
        { "nan.wav", wavBytes ({ 3, 2, 48000, 32 }, floatSamples (2, 4800, 3, 1, nan)), "is damaged: sample 3 of channel 2, at 0:00.000, is not a finite number (NaN or infinity)" },
        // Past the first chunk that the renderer reads, so that part of the file is
        // rendered before the refusal.
        { "infinity.wav", wavBytes ({ 3, 1, 48000, 32 }, floatSamples (1, 96000, 72000, 0, -infinity)), "is damaged: sample 72000 of channel 1, at 0:01.500, is not a finite number" },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        ScratchFolder folder;
        const auto input = folder / testCase.name;
        const auto output = folder / "out.wav";
        ASSERT_TRUE (input.replaceWithData (testCase.bytes.getData(), testCase.bytes.getSize()));
        // With --force the program may replace this file, so finding the text intact afterwards
        // shows that a failed render never reached it.
        ASSERT_TRUE (output.replaceWithText ("keep me"));

        const auto result = run ({ input.getFullPathName(), output.getFullPathName(), "--force" });
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_FALSE (result.signalled);
        EXPECT_TRUE (result.err.contains ("the input " + input.getFullPathName())) << result.err;
        EXPECT_TRUE (result.err.contains (testCase.message)) << result.err;
        EXPECT_EQ (output.loadFileAsString(), "keep me");
        EXPECT_EQ (folder.listNames(), sorted ({ testCase.name, "out.wav" })) << "no temporary file may be left";
    }

    // The same float files without the bad sample render.
    ScratchFolder folder;
    // Built by the same two helpers as the refused float files, so those refusals cannot come from
    // the way the header is written.
    const auto good = folder / "good.wav";
    const auto bytes = wavBytes ({ 3, 2, 48000, 32 }, floatSamples (2, 4800, -1, 0, 0.0f));
    ASSERT_TRUE (good.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto result = run ({ good.getFullPathName(), (folder / "out.wav").getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (readAudio (folder / "out.wav").samples.getNumSamples(), 4800);
}

TEST (RenderFiles, UnreadableInputGivesAClearError)
{
    ScratchFolder folder;
    const auto input = folder / "locked.wav";
    writeAudio (input, whiteNoise (1, 4800, 7), 48000.0, 16);
    ASSERT_EQ (chmod (input.getFullPathName().toRawUTF8(), 0), 0);

    // Root can read a file whatever its mode, so the refusal cannot be provoked for that user; the
    // test is then skipped instead of failing.
    if (access (input.getFullPathName().toRawUTF8(), R_OK) == 0)
        GTEST_SKIP() << "this user reads files without read permission (root)";

    const auto result = run ({ input.getFullPathName(), (folder / "out.wav").getFullPathName() });
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_TRUE (result.err.contains ("cannot read the input")) << result.err;
    EXPECT_FALSE ((folder / "out.wav").exists());
}

TEST (RenderFiles, WithoutAnInputRendersTheBuiltInSignalBesideTheProgram)
{
    // A copy of the program in the scratch folder writes its two files there,
    // not into the build folder; it still hosts the bundle that the build made.
    ScratchFolder folder;
    const auto program = folder / "mistwright-render";
    ASSERT_TRUE (rendererProgram().copyFileTo (program));
    ASSERT_TRUE (program.setExecutePermission (true));

    // The second pass finds the files of the first already there and must succeed all the same.
    // The checks after the loop therefore read the files of the second pass.
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE ("pass " + std::to_string (pass));
        const auto result = run ({ "--distance", "100", "--plot", (folder / "curve.png").getFullPathName(), "--force" }, program);
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_TRUE (result.out.contains ((folder / "mistwright-default-dry.wav").getFullPathName())) << result.out;
        EXPECT_TRUE (result.out.contains ((folder / "mistwright-default-wet.wav").getFullPathName())) << result.out;
    }

    const auto dry = readAudio (folder / "mistwright-default-dry.wav");
    const auto wet = readAudio (folder / "mistwright-default-wet.wav");
    EXPECT_EQ (dry.sampleRate, 48000.0);
    EXPECT_EQ (dry.samples.getNumChannels(), 2);
    EXPECT_EQ (dry.samples.getNumSamples(), 216000);
    // Guards the comparison below: if both files were silent, they would agree with the filter
    // design perfectly.
    EXPECT_GT (dry.samples.getMagnitude (0, dry.samples.getNumSamples()), 0.5f);
    EXPECT_EQ (wet.bitsPerSample, 24);
    EXPECT_EQ (wet.samples.getNumSamples(), dry.samples.getNumSamples());
    // Holds the program's own pair of files to the same reference as any other render. A 24-bit
    // step is about 0.00000012, so rounding takes up next to nothing of this tolerance.
    EXPECT_LT (largestDeviationFromDesign (dry, wet, 100.0f), 1.0e-4f);

    const auto image = juce::ImageFileFormat::loadFrom (folder / "curve.png");
    EXPECT_EQ (image.getWidth(), 2000);
    EXPECT_EQ (image.getHeight(), 1160);
    // The copied program is part of the listing, and the names are already in sorted order.
    // Anything else that the program wrote beside itself would fail here.
    EXPECT_EQ (folder.listNames(), juce::StringArray ({ "curve.png", "mistwright-default-dry.wav", "mistwright-default-wet.wav", "mistwright-render" }));
}

TEST (RenderFiles, FilesWhoseMetadataHungTheReaderRenderAndKeepIt)
{
    // Found by the audio-file fuzzer: XML in an iXML or axml chunk (a processing
    // instruction inside an element, then text) kept the reader parsing for ever.
    // Each renders at once (the test's deadline is the bound on a hang); the XML
    // chunks that are whole are copied as they are; the fuzzer's originals, whose
    // iXML chunk runs past the end of the file, render with a warning.
    const std::pair<const char*, const char*> cases[] = {
        { "xml-pi-then-text.wav", "<BWFXML><?x?>y</BWFXML>" },
        { "xml-axml-pi-then-text.wav", "<ebucore><?x?>y</ebucore>" },
        { "ixml-hang.wav", nullptr },
        { "ixml-hang-small.wav", nullptr },
    };

    // A null xml marks the files whose chunk runs past the end. There is no whole chunk to look
    // for in their output, so the warning is checked instead.
    for (const auto& [name, xml] : cases)
    {
        SCOPED_TRACE (name);
        ScratchFolder folder;
        const auto input = juce::File (MISTWRIGHT_RENDER_FIXTURES).getChildFile (name);
        const auto output = folder / "out.wav";

        const auto result = run ({ "--distance", "10", input.getFullPathName(), output.getFullPathName() });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_GT (readAudio (output).samples.getNumSamples(), 0);

        juce::MemoryBlock written;
        ASSERT_TRUE (output.loadFileAsData (written));

        if (xml != nullptr)
        {
            // The output is raw bytes with no closing zero, so it is searched between two pointers
            // and not as a C string. A result equal to end means that the text was not found.
            const auto* begin = static_cast<const char*> (written.getData());
            const auto* end = begin + written.getSize();
            EXPECT_NE (std::search (begin, end, xml, xml + std::strlen (xml)), end);
        }
        else
            EXPECT_TRUE (result.err.contains ("its 'iXML' chunk at byte 236 runs past the end of the file")) << result.err;
    }
}

TEST (RenderFiles, FilesInEncodingsThatCannotBeReadAreNamedNotCalledDamaged)
{
    // The same zero bytes serve as samples in all the cases, so only the headers tell the
    // encodings apart.
    const juce::MemoryBlock bytes (4800, true);

    // An AIFF-C file of one channel at 48 kHz, 8-bit, compressed as named.
    const auto aiffC = [&bytes] (const char* compression)
    { return makeAiffC (1, (int) bytes.getSize(), 8, compression, bytes); };

    // The same file as RF64: its sizes in a ds64 chunk, those of the RIFF form all ones.
    const auto rf64 = [] (const juce::MemoryBlock& wav)
    {
        // The offsets below hold for the layout that wavBytes gives a plain header: format chunk
        // at byte 12, data chunk at 36, samples at 44. An extensible header, or the data placed
        // first, would be copied wrongly.
        const auto* riff = static_cast<const char*> (wav.getData());
        juce::MemoryOutputStream file;
        file.write ("RF64", 4);
        file.writeInt (-1);
        file.write ("WAVEds64", 8);
        // The chunk's 28 bytes are three 64-bit numbers and a 32-bit one: RIFF size, data size,
        // sample count and the length of a table, which is 0 here as no table follows.
        file.writeInt (28);
        // The ds64 chunk adds 8 + 28 = 36 bytes, and the RIFF size leaves out the first 8. From a
        // WAV file of 4844 bytes comes an RF64 file of 4880, with 4872 written here.
        file.writeInt64 ((juce::int64) wav.getSize() + 36 - 8);
        file.writeInt64 ((juce::int64) wav.getSize() - 44); // the data chunk follows a 16-byte format
        file.writeInt64 (0);
        file.writeInt (0);
        file.write (riff + 12, 24); // the format chunk
        file.write ("data", 4);
        file.writeInt (-1);
        file.write (riff + 44, wav.getSize() - 44);
        return file.getMemoryBlock();
    };

    struct Case
    {
        const char* container;
        const char* encoding;
        juce::MemoryBlock file;
    };

    // Mu-law, A-law and ADPCM in WAV and companded AIFF-C are read (RenderEncodingTests);
    // MPEG audio, AIFF-C's IMA ADPCM and RF64 in anything but integers and 32-bit floats are not.
    const Case cases[] = {
        { "WAV", "MPEG layer 3 (MP3) audio", wavBytes ({ 0x55, 2, 44100, 0 }, bytes) },
        { "WAV", "MPEG audio", wavBytes ({ 0x50, 1, 48000, 0 }, bytes) },
        { "AIFF", "IMA ADPCM samples", aiffC ("ima4") },
        { "RF64", "64-bit floating-point samples", rf64 (wavBytes ({ 3, 1, 48000, 64 }, bytes)) },
        { "RF64", "mu-law samples", rf64 (wavBytes ({ 7, 1, 48000, 8 }, bytes)) },
    };

    for (const auto& [container, encoding, file] : cases)
    {
        SCOPED_TRACE (juce::String (container) + ": " + encoding);
        ScratchFolder folder;
        const auto input = folder / (juce::String (container) == "AIFF" ? "in.aiff" : "in.wav");
        ASSERT_TRUE (input.replaceWithData (file.getData(), file.getSize()));
        // The message ends with what can be read in the same container, and the three lists
        // differ: the RF64 one lacks 64-bit floats and mu-law, which is why those two encodings
        // are refused there though plain WAV takes them.
        const juce::String readable = juce::String (container) == "RF64" ? "RF64 files with 8-, 16-, 24- and 32-bit integer and 32-bit floating-point samples can"
                                      : juce::String (container) == "WAV"
                                          ? "WAV files with 8-, 16-, 24- and 32-bit integer, 32- and 64-bit floating-point, mu-law, A-law, IMA ADPCM and Microsoft ADPCM samples can"
                                          : "AIFF files with 8-, 16-, 24- and 32-bit integer, 32- and 64-bit floating-point, mu-law and A-law samples can";

        const auto result = run ({ input.getFullPathName(), (folder / "out.wav").getFullPathName() });
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_TRUE (result.err.contains ("cannot read the input " + input.getFullPathName() + ": it holds " + encoding + ", which cannot be read; " + readable))
            << result.err;
        // The headers are sound, so a user must not be sent looking for damage.
        EXPECT_FALSE (result.err.contains ("damaged")) << result.err;
        EXPECT_FALSE ((folder / "out.wav").exists());
    }
}

TEST (RenderFiles, SixtyFourBitFloatInputRendersAsItsThirtyTwoBitValuesWithANote)
{
    // WAV (format 3) and AIFF-C ('fl64') with 64-bit samples, as analysis tools write
    // them: the plug-in works in 32-bit floats, so the render must equal that of the
    // same samples rounded to 32 bits, and say what is lost.
    constexpr int numFrames = 4800;
    // The same values go into three streams: little-endian doubles for WAV, big-endian doubles for
    // AIFF-C, and the doubles rounded to floats for the reference.
    juce::MemoryOutputStream doubles, doublesBigEndian, floats;

    for (int n = 0; n < numFrames; ++n)
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            // The second channel runs at twice the frequency of the first, so swapped channels
            // would not match the reference. A double holds more digits than a float, so the cast
            // below really rounds.
            const auto value = 0.3 * std::sin (0.013 * n * (channel + 1)) + 1.0e-9 * n;
            doubles.writeDouble (value);
            doublesBigEndian.writeDoubleBigEndian (value);
            floats.writeFloat ((float) value);
        }
    }

    // The file is built from the inside out, since a chunk's size is written before its contents:
    // comm first, then the body that holds it, then the FORM around both. All the sizes are even,
    // so no padding bytes are needed.
    juce::MemoryOutputStream comm, body, aiffC;
    comm.writeShortBigEndian (2);
    comm.writeIntBigEndian (numFrames);
    comm.writeShortBigEndian (64);
    // AIFF keeps its sample rate as an 80-bit extended float, hence ten bytes in place of an
    // integer.
    const unsigned char rate48k[] = { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 };
    comm.write (rate48k, sizeof (rate48k));
    comm.write ("fl64", 4);
    // An empty name for the compression: a length byte of 0 and one byte to make the chunk even.
    comm.writeShort (0);
    body.write ("AIFCCOMM", 8);
    body.writeIntBigEndian ((int) comm.getDataSize());
    body << comm.getMemoryBlock();
    body.write ("SSND", 4);
    // The chunk's size includes two 32-bit fields ahead of the samples, an offset and a block
    // size, both written as 0 by the one 64-bit write below. For 4800 stereo frames that is 76800
    // + 8.
    body.writeIntBigEndian ((int) doublesBigEndian.getDataSize() + 8);
    body.writeInt64 (0);
    body << doublesBigEndian.getMemoryBlock();
    aiffC.write ("FORM", 4);
    // The size counts the whole body, whose first four bytes are the form type AIFC.
    aiffC.writeIntBigEndian ((int) body.getDataSize());
    aiffC << body.getMemoryBlock();

    ScratchFolder folder;
    const auto reference = folder / "float32.wav";
    // The reference goes through the program too, so the comparison isolates the reading of 64-bit
    // samples; the filter itself is checked by other tests.
    const auto referenceBytes = wavBytes ({ 3, 2, 48000, 32 }, floats.getMemoryBlock());
    ASSERT_TRUE (reference.replaceWithData (referenceBytes.getData(), referenceBytes.getSize()));
    ASSERT_EQ (run ({ "--distance", "50", reference.getFullPathName(), (folder / "float32-out.wav").getFullPathName() }).exitCode, 0);
    const auto expected = readAudio (folder / "float32-out.wav");

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "float64.wav", wavBytes ({ 3, 2, 48000, 64 }, doubles.getMemoryBlock()) },
        { "float64-extensible.wav", wavBytes ({ 3, 2, 48000, 64, false, true }, doubles.getMemoryBlock()) },
        { "float64.aiff", aiffC.getMemoryBlock() },
    };

    for (const auto& [name, bytes] : cases)
    {
        SCOPED_TRACE (name);
        const auto input = folder / name;
        // The AIFF-C input is written to a WAV file as well, so all three outputs are in the same
        // format as the reference.
        const auto output = folder / (juce::String ("out-") + name + ".wav");
        ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto result = run ({ "--distance", "50", input.getFullPathName(), output.getFullPathName() });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_TRUE (result.err.contains ("note: the input holds 64-bit floating-point samples; the plug-in works in 32-bit floating point")) << result.err;
        EXPECT_TRUE (result.out.contains ("48000 Hz, stereo, 64-bit float")) << result.out;

        const auto rendered = readAudio (output);
        EXPECT_EQ (rendered.bitsPerSample, 32);
        ASSERT_EQ (rendered.samples.getNumSamples(), numFrames);
        // Exactly zero, not merely close: 64-bit samples must be rounded to 32 bits before the
        // filter sees them, just as the cast did for the reference.
        EXPECT_EQ (largestDifference (rendered.samples, expected.samples), 0.0f);
    }
}
