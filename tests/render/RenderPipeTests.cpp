/*
 * Drives the renderer through /bin/sh with real pipes and redirections, where - stands for
 * standard input or output. One test renders the same audio through pipes and between named files,
 * expects identical bytes, then checks the messages and leftover temporary files. The other gives
 * commands and inputs that must be refused, and expects the exit code, the message and no new
 * files. Each test's scratch folder is also the shell's working folder, so the short names resolve
 * there.
 */
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

using namespace RenderTestSupport;

namespace
{
/** Runs the renderer through the shell, so that files can be piped in and out. */
RunResult runPiped (const juce::String& arguments, const juce::File& folder)
{
    // The word after the command string becomes $0, so a program path with spaces needs no
    // escaping. The arguments are pasted into the command text, as the shell has to see their
    // redirections. With exec the renderer takes the shell's place, and the exit code is its own.
    return run ({ "-c", "exec \"$0\" " + arguments, rendererProgram().getFullPathName() }, juce::File ("/bin/sh"), folder);
}
} // namespace

TEST (RenderPipes, StandardInputAndOutputCarryTheBytesOfAFileRender)
{
    ScratchFolder folder;
    writeAudio (folder / "voice.wav", whiteNoise (2, 5000, 1), 48000.0, 24);
    writeAudio (folder / "door.aiff", whiteNoise (1, 3000, 2), 44100.0, 16);
    writeAudio (folder / "wind.flac", whiteNoise (2, 4000, 3), 48000.0, 24);
    ASSERT_TRUE ((folder / "voice.wav").copyFileTo (folder / "voice.data")); // a name that tells no format

    struct Case
    {
        const char* piped; // arguments, with redirections
        const char* toFile; // the same render into a file
        const char* pipedResult;
        const char* fileResult;
    };

    // Without --format, standard output takes the format of the input: door.aiff is compared with
    // file.aiff. For voice.data the contents decide, and the result has to match a .wav. The last
    // two rows ask for a format other than the input's.
    const Case cases[] = {
        { "- - < voice.wav > piped.wav", "voice.wav file.wav", "piped.wav", "file.wav" },
        { "door.aiff - > piped.aiff", "door.aiff file.aiff", "piped.aiff", "file.aiff" },
        { "- piped.flac < wind.flac", "wind.flac file.flac", "piped.flac", "file.flac" },
        { "voice.data - > piped-data.wav", "voice.data file-data.wav", "piped-data.wav", "file-data.wav" },
        { "--format flac - - < voice.wav > piped-voice.flac", "voice.wav file-voice.flac", "piped-voice.flac", "file-voice.flac" },
        { "--format aiff --tail wind.flac - > piped-wind.aiff", "--tail wind.flac file-wind.aiff", "piped-wind.aiff", "file-wind.aiff" },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.piped);
        const auto piped = runPiped ("--distance 75 " + juce::String (testCase.piped), folder.get());
        ASSERT_EQ (piped.exitCode, 0) << piped.err;
        const auto toFile = runPiped ("--distance 75 " + juce::String (testCase.toFile), folder.get());
        ASSERT_EQ (toFile.exitCode, 0) << toFile.err;

        // Two empty files would be identical as well, so the size is checked too.
        EXPECT_GT ((folder / testCase.pipedResult).getSize(), 1000);
        EXPECT_TRUE (filesAreIdentical (folder / testCase.pipedResult, folder / testCase.fileResult));
    }

    // Standard output carries the audio alone; what was done goes to standard error.
    const auto described = runPiped ("--distance 75 - - < voice.wav > piped.wav", folder.get());
    ASSERT_EQ (described.exitCode, 0) << described.err;
    EXPECT_TRUE (described.err.contains ("Rendered standard input\n      to standard output")) << described.err;
    EXPECT_TRUE (described.err.contains ("ISO 9613-1")) << described.err;

    // The temporary copies behind the pipes are removed, also when the reader stops early.
    ASSERT_TRUE ((folder / "tmp").createDirectory().wasOk());
    writeAudio (folder / "long.wav", whiteNoise (2, 96000, 5), 48000.0, 24); // more than a pipe holds
    // No exec here, as the command may go on with a pipeline. TMPDIR is set for the renderer
    // alone, relative to the working folder.
    const auto inTemporary = [&] (const juce::String& command)
    { return run ({ "-c", "TMPDIR=tmp \"$0\" --distance 75 " + command, rendererProgram().getFullPathName() }, juce::File ("/bin/sh"), folder.get()); };

    const auto whole = inTemporary ("- - < long.wav > piped.wav");
    EXPECT_EQ (whole.exitCode, 0) << whole.err;
    // head leaves after 10 bytes with most of the audio still to come, so a later write fails. The
    // shell's status is not the renderer's here, so the message is what shows the failure.
    const auto stopped = inTemporary ("- - < long.wav | head -c 10 > /dev/null; echo \"status $?\"");
    EXPECT_TRUE (stopped.err.contains ("cannot write to standard output")) << stopped.err;
    EXPECT_EQ (ScratchFolder::listNamesOf (folder / "tmp"), juce::StringArray());
}

TEST (RenderPipes, RefusesWhatAPipeCannotDoWritingNothing)
{
    ScratchFolder folder;
    writeAudio (folder / "voice.wav", whiteNoise (1, 2000, 4), 48000.0, 16);
    ASSERT_TRUE ((folder / "words.txt").replaceWithText ("not audio at all"));
    ASSERT_TRUE ((folder / "empty.wav").create().wasOk());
    // The length is given because the text holds null bytes, where a plain string would end.
    ASSERT_TRUE ((folder / "stub.flac").replaceWithData ("fLaC\0\0", 6)); // a FLAC marker, then nothing

    struct Case
    {
        const char* arguments;
        int exitCode;
        const char* messageFragment;
    };

    // Exit code 2 answers a command line that is refused as such, 1 an input that proves unusable.
    const Case cases[] = {
        { "--distance 10,20 - --output-dir out < voice.wav", 2, "- (standard input) cannot be an input of an --output-dir job" },
        { "--distance 10,20 voice.wav - --output-dir out < voice.wav", 2, "cannot be an input of an --output-dir job" },
        { "--distance 10 voice.wav --output-dir - > piped.wav", 2, "--output-dir - cannot be: standard output holds one file" },
        { "- < voice.wav", 2, "(standard input) has no name to derive the output's from" },
        { "--format flac voice.wav far.wav", 2, "--format chooses the format of --output-dir jobs and of - (standard output)" },
        { "- far.wav < words.txt", 1, "standard input holds no WAV, AIFF, FLAC, W64 or CAF file" },
        { "- far.wav < empty.wav", 1, "standard input is empty" },
        { "- far.wav < stub.flac", 1, "cannot read standard input: its FLAC header is damaged" },
        { "words.txt - > piped.wav", 1, "the format of standard output cannot be told: the input " },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.arguments);
        (folder / "piped.wav").deleteFile(); // made by the shell's redirection
        // The shell creates piped.wav before the renderer starts, so it is deleted ahead of this
        // listing and struck from the later one.
        const auto before = ScratchFolder::listNamesOf (folder.get());
        const auto result = runPiped (testCase.arguments, folder.get());

        EXPECT_EQ (result.exitCode, testCase.exitCode);
        EXPECT_TRUE (result.err.contains (testCase.messageFragment)) << result.err;
        auto after = ScratchFolder::listNamesOf (folder.get());
        after.removeString ("piped.wav");
        EXPECT_EQ (after, before);
        // A file that does not exist has size 0 too, so this also holds for rows without a
        // redirection.
        EXPECT_EQ ((folder / "piped.wav").getSize(), 0) << "nothing on standard output";
    }

    // A damaged input read from standard input is named as such, not by its temporary copy.
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE ((folder / "voice.wav").loadFileAsData (bytes));
        // The first half keeps the header, which now promises more samples than follow.
        ASSERT_TRUE ((folder / "cut.wav").replaceWithData (bytes.getData(), bytes.getSize() / 2));
    }
    const auto cut = runPiped ("- - < cut.wav > piped.wav", folder.get());
    EXPECT_EQ (cut.exitCode, 1);
    EXPECT_TRUE (cut.err.contains ("standard input is truncated")) << cut.err;
    EXPECT_EQ ((folder / "piped.wav").getSize(), 0);
}
