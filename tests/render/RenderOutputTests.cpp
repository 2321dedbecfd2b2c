/*
 * Runs the renderer as a separate program on noise files in a scratch folder, then judges it by
 * exit code, error text, folder contents and decoded samples. Two tests stop a render midway, by a
 * file size limit or a signal, and check that an existing output survives and no extra file
 * remains. The other three complete a render at distance 0, where the output should follow the
 * input, and compare the two files. The helpers above the tests find the partly written file and
 * express sample differences in quantisation steps.
 */
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

using namespace RenderTestSupport;

namespace
{
// Reads the raw bytes, header included, so comparing two blocks is stricter than comparing decoded
// audio.
juce::MemoryBlock contentsOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

/** The hidden temporary file the renderer writes beside its output, if there is one. */
juce::File findTemporaryFile (const ScratchFolder& folder)
{
    // Recognised only by its leading dot. With no match the result is an empty File, whose size is
    // 0, so a caller can poll the size before the file exists.
    for (const auto& name : folder.listNames())
        if (name.startsWith ("."))
            return folder / name;

    return {};
}

/** Input and output as integer steps of the given depth, channel by channel. */
struct StepDifferences
{
    // Tallies over all channels together. A sample can fall under several: a difference of 1.5
    // steps raises nonZero, beyondOneStep and notWhole.
    juce::int64 count = 0, nonZero = 0, beyondOneStep = 0, notWhole = 0;
    double sum = 0.0;
};

// Loops over the input's channels and samples, so the output must have at least as many of both.
// One step is 1 / 2^(bits - 1) of full scale, which makes the scale 128 at 8 bits and 32768 at 16.
StepDifferences differenceInSteps (const AudioFile& input, const AudioFile& output, int bitsPerSample)
{
    StepDifferences result;
    const auto scale = std::ldexp (1.0, bitsPerSample - 1);

    for (int channel = 0; channel < input.samples.getNumChannels(); ++channel)
    {
        for (int n = 0; n < input.samples.getNumSamples(); ++n)
        {
            // Signed, output minus input, so that sum shows a bias. Values on the steps subtract
            // and scale exactly in double, which allows the comparisons with 0.0 below: 3/32768
            // becoming 4/32768 gives exactly 1.
            const auto difference = ((double) output.samples.getSample (channel, n) - (double) input.samples.getSample (channel, n)) * scale;
            ++result.count;
            result.sum += difference;
            result.nonZero += std::abs (difference) > 0.0 ? 1 : 0;
            result.beyondOneStep += std::abs (difference) > 1.0 ? 1 : 0;
            result.notWhole += std::abs (difference - std::round (difference)) > 0.0 ? 1 : 0;
        }
    }

    return result;
}
} // namespace

TEST (RenderOutput, AWriteThatHitsAFileSizeLimitFailsAndKeepsTheExistingOutput)
{
    ScratchFolder folder;
    const auto input = folder / "in.wav";
    const auto good = folder / "good.wav";
    const auto output = folder / "out.wav";
    writeAudio (input, whiteNoise (2, 48000, 11), 48000.0, 16);

    // This unlimited render supplies both the file to be protected and the full size from which
    // the second limit is taken.
    const auto reference = run ({ "--distance", "10", input.getFullPathName(), good.getFullPathName() });
    ASSERT_EQ (reference.exitCode, 0) << reference.err;
    const auto goodContents = contentsOf (good);
    const auto completeSize = (juce::int64) goodContents.getSize();

    // Far into the audio, as a full disk would stop it, and one byte short of the
    // end, where only the last block is cut.
    for (const auto limit : { (juce::int64) 20480, completeSize - 1 })
    {
        for (const auto force : { false, true })
        {
            SCOPED_TRACE ("limit " + std::to_string (limit) + (force ? ", over a good file" : ", fresh output"));
            // The forced pass of the previous limit leaves out.wav behind, which would spoil the
            // next fresh pass.
            output.deleteFile();

            if (force)
            {
                ASSERT_TRUE (good.copyFileTo (output));
            }

            juce::StringArray arguments { "--distance", "10", input.getFullPathName(), output.getFullPathName() };

            if (force)
                arguments.add ("--force");

            RunningProgram program (arguments, limit);
            ASSERT_TRUE (program.hasStarted());
            const auto result = program.finish();

            // Passing a file size limit raises SIGXFSZ on POSIX systems, which by default kills
            // the process. Exit code 1 without a signal shows that the program lived on to report
            // the failed write.
            EXPECT_EQ (result.exitCode, 1) << result.out;
            EXPECT_FALSE (result.signalled);
            EXPECT_FALSE (result.out.contains ("Rendered")) << result.out;
            EXPECT_TRUE (result.err.startsWith ("mistwright-render: cannot write " + output.getFullPathName())) << result.err;
            EXPECT_TRUE (result.err.contains (force ? "the existing file was left as it was" : "no file was written")) << result.err;

            if (force)
            {
                EXPECT_EQ (contentsOf (output), goodContents);
            }

            // Compares the whole listing, so a leftover hidden temporary file fails the test too,
            // as does a partial out.wav in the fresh case.
            EXPECT_EQ (folder.listNames(), force ? juce::StringArray ({ "good.wav", "in.wav", "out.wav" }) : juce::StringArray ({ "good.wav", "in.wav" }));
        }
    }
}

TEST (RenderOutput, AnInterruptedRenderRemovesItsTemporaryFileAndKeepsTheExistingOutput)
{
    ScratchFolder folder;
    const auto input = folder / "long.wav";
    const auto output = folder / "out.wav";
    // Long enough that the render is still running when the test acts on it.
    writeAudio (input, whiteNoise (2, 48000 * 120, 12), 48000.0, 16);

    // The expected codes follow the shell convention of 128 plus the signal number: 128 + 2 for
    // SIGINT and 128 + 15 for SIGTERM.
    for (const auto& [signalNumber, exitCode] : { std::pair { SIGINT, 130 }, std::pair { SIGTERM, 143 } })
    {
        SCOPED_TRACE ("signal " + std::to_string (signalNumber));
        ASSERT_TRUE (output.replaceWithText ("keep me"));

        RunningProgram program ({ "--distance", "300", input.getFullPathName(), output.getFullPathName(), "--force" });
        ASSERT_TRUE (program.hasStarted());

        // Signalled once audio is going into the temporary file.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes (1);
        juce::File temporary;

        // Ends when the program exits, the minute runs out or enough has been written; the two
        // assertions after the loop tell these apart.
        while (program.isRunning() && std::chrono::steady_clock::now() < deadline)
        {
            temporary = findTemporaryFile (folder);

            if (temporary.getSize() > 65536)
                break;

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        ASSERT_TRUE (program.isRunning()) << "the render ended before it could be interrupted";
        ASSERT_GT (temporary.getSize(), 65536) << "no audio reached a temporary file in time";
        program.sendSignal (signalNumber);
        const auto result = program.finish();

        // The program has to catch the signal and exit by itself; the default action would end it
        // as signalled.
        EXPECT_FALSE (result.signalled);
        EXPECT_EQ (result.exitCode, exitCode) << result.err;
        EXPECT_EQ (output.loadFileAsString(), "keep me");
        EXPECT_EQ (folder.listNames(), juce::StringArray ({ "long.wav", "out.wav" }));
    }
}

TEST (RenderOutput, AnIdentityRenderWithoutDitherIsBitExact)
{
    // At 24 bits the plug-in's floating-point convolution itself is off by a few
    // steps; Quantiser's own tests cover rounding at that depth.
    for (const auto* name : { "in8.wav", "in16.wav", "in16.aiff" })
    {
        SCOPED_TRACE (name);
        ScratchFolder folder;
        const auto inputFile = folder / name;
        const auto outputFile = folder / (juce::String ("out") + inputFile.getFileExtension());
        // The depth comes from the digits ending the file name, 16 for in16.aiff, so each name in
        // the list must end in its depth.
        const auto bitsPerSample = inputFile.getFileNameWithoutExtension().getTrailingIntValue();

        // Full scale both ways, where rounding must clamp.
        auto samples = whiteNoise (2, 12000, 13, 1.0f);
        // At 16 bits +1.0 would be step 32768, one above the largest value, while -1.0 is exactly
        // the smallest, -32768.
        samples.setSample (0, 0, 1.0f);
        samples.setSample (1, 0, -1.0f);
        writeAudio (inputFile, samples, 48000.0, bitsPerSample);

        const auto result = run ({ "--distance", "0", "--no-dither", inputFile.getFullPathName(), outputFile.getFullPathName() });
        ASSERT_EQ (result.exitCode, 0) << result.err;

        // The input is read back from disk, so rounding done when it was written does not count as
        // a difference.
        const auto input = readAudio (inputFile);
        const auto output = readAudio (outputFile);
        ASSERT_EQ (output.bitsPerSample, bitsPerSample);
        ASSERT_EQ (output.samples.getNumSamples(), input.samples.getNumSamples());

        const auto differences = differenceInSteps (input, output, bitsPerSample);
        EXPECT_EQ (differences.nonZero, 0) << "mean difference " << differences.sum / (double) differences.count << " steps";
    }
}

TEST (RenderOutput, DitherAtEightAndSixteenBitsIsZeroMeanAndWithinOneStep)
{
    for (const auto bitsPerSample : { 8, 16 })
    {
        SCOPED_TRACE (std::to_string (bitsPerSample) + " bits");
        ScratchFolder folder;
        const auto inputFile = folder / "in.wav";
        const auto outputFile = folder / "out.wav";
        // Half-scale noise keeps away from the limits, where clamping would skew the mean.
        writeAudio (inputFile, whiteNoise (2, 12000, 14, 0.5f), 48000.0, bitsPerSample);

        const auto result = run ({ "--distance", "0", inputFile.getFullPathName(), outputFile.getFullPathName() });
        ASSERT_EQ (result.exitCode, 0) << result.err;

        const auto differences = differenceInSteps (readAudio (inputFile), readAudio (outputFile), bitsPerSample);
        ASSERT_EQ (differences.count, 24000);

        // The input lies on the steps: triangular dither of up to one step either way
        // moves a quarter of the samples by one step, evenly up and down.
        EXPECT_EQ (differences.notWhole, 0);
        EXPECT_EQ (differences.beyondOneStep, 0);
        // Moving a quarter of the samples by one step gives a standard deviation of 0.5, so the
        // mean of 24000 strays by about 0.003; 0.02 leaves ample room.
        EXPECT_NEAR (differences.sum / (double) differences.count, 0.0, 0.02);
        // A sample moves when the dither passes half a step. The triangle's tail beyond that has
        // area 0.5 * 0.5 / 2 = 0.125 on each side, 0.25 in total.
        EXPECT_NEAR ((double) differences.nonZero / (double) differences.count, 0.25, 0.03);
    }
}

TEST (RenderOutput, ThirtyTwoBitIntegerInputComesOutAsFloatWithANote)
{
    ScratchFolder folder;
    const auto inputFile = folder / "int32.wav";
    const auto outputFile = folder / "out.wav";

    // JUCE writes 32-bit WAV only as floating point, so the integer file is made by hand.
    constexpr int numFrames = 4800;
    juce::MemoryOutputStream wav;
    wav.write ("RIFF", 4);
    // Counts the bytes after this field: 4 for WAVE, 24 for the format chunk, 8 for the data
    // chunk's header, then 19200 of samples.
    wav.writeInt (36 + numFrames * 4);
    wav.write ("WAVEfmt ", 8);
    wav.writeInt (16);
    wav.writeShort (1); // integer PCM
    wav.writeShort (1);
    wav.writeInt (48000);
    wav.writeInt (48000 * 4);
    wav.writeShort (4);
    wav.writeShort (32);
    wav.write ("data", 4);
    wav.writeInt (numFrames * 4);
    juce::Random random (15);

    // Halving keeps the samples within half of full scale.
    for (int n = 0; n < numFrames; ++n)
        wav.writeInt (random.nextInt() / 2);

    ASSERT_TRUE (inputFile.replaceWithData (wav.getData(), wav.getDataSize()));
    const auto input = readAudio (inputFile);
    // Makes sure the handmade header is read as integer PCM; otherwise the conversion would go
    // untested.
    ASSERT_EQ (input.bitsPerSample, 32);
    ASSERT_FALSE (input.floatingPoint);

    const auto result = run ({ "--distance", "0", inputFile.getFullPathName(), outputFile.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (result.err.contains ("the input holds 32-bit integer samples; the output gets 32-bit floating-point samples")) << result.err;

    const auto output = readAudio (outputFile);
    EXPECT_EQ (output.bitsPerSample, 32);
    EXPECT_TRUE (output.floatingPoint);
    ASSERT_EQ (output.samples.getNumSamples(), numFrames);

    // A float has 24 significant bits and cannot hold every 32-bit integer, so the match is within
    // a tolerance.
    for (int n = 0; n < numFrames; ++n)
        ASSERT_NEAR (output.samples.getSample (0, n), input.samples.getSample (0, n), 1.0e-6f) << n;
}
