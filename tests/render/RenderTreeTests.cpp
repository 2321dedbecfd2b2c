/*
 * Runs the renderer on whole folder trees and checks which files it writes, what it lists and
 * reports, and which trees it refuses. Each test builds its own Library in a scratch folder,
 * starts the program from there so that relative arguments resolve inside it, and compares the
 * result with expectedOutputs() or with another run. The helpers turn listings, folders and
 * reports into relative names, so the checks do not depend on where the scratch folder lies. Steps
 * within a test share that folder, so their order matters.
 */
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

using namespace RenderTestSupport;

namespace
{
/** A small sound library as a tree, with what trees hold besides sounds: a hidden
    folder, a link back up the tree, a link to a file already in it, and a link to a
    folder outside it.
*/
struct Library
{
    ScratchFolder folder;

    // Uses EXPECT rather than ASSERT because GoogleTest's fatal assertions return from the
    // function, which a constructor does not allow. A failed setup step is therefore recorded and
    // the test goes on.
    Library()
    {
        for (const auto* name : { "lib/foley/steps/grass", "lib/foley/steps/gravel", "lib/amb", "lib/.cache", "extra" })
            EXPECT_TRUE ((folder / name).createDirectory().wasOk());

        writeAudio (folder / "lib/foley/steps/grass/step.wav", whiteNoise (2, 3000, 1), 48000.0, 24);
        writeAudio (folder / "lib/foley/steps/gravel/step.wav", whiteNoise (2, 2500, 2), 48000.0, 24);
        writeAudio (folder / "lib/amb/wind.flac", whiteNoise (1, 4000, 3), 44100.0, 16);
        writeAudio (folder / "lib/top.wav", whiteNoise (1, 1000, 4), 48000.0, 16);
        // Must never turn up in an output: expectedOutputs() has no name for it.
        writeAudio (folder / "lib/.cache/stale.wav", whiteNoise (1, 1000, 5), 48000.0, 16);
        writeAudio (folder / "extra/bird.aiff", whiteNoise (1, 1500, 6), 48000.0, 24);

        // createSymbolicLink() is called on the target and takes the link's path. This first link
        // makes a cycle, foley/steps/up leading back to foley, so a walk that kept following it
        // would not end.
        EXPECT_TRUE ((folder / "lib/foley").createSymbolicLink (folder / "lib/foley/steps/up", false));
        // The link's folder, amb, sorts before foley, so a walk by name meets the link before the
        // real file. The outputs are still expected under foley/steps/grass, with none for a-step.
        EXPECT_TRUE ((folder / "lib/foley/steps/grass/step.wav").createSymbolicLink (folder / "lib/amb/a-step.wav", false));
        EXPECT_TRUE ((folder / "extra").createSymbolicLink (folder / "lib/outside", false));
    }

    // The extra arguments go last, so callers can end them with the input folder. Two distances
    // mean two outputs for each input.
    RunResult render (const juce::StringArray& extra) const
    {
        juce::StringArray arguments { "--distance", "10,100", "--quiet", "--output-dir", "out" };
        arguments.addArray (extra);
        return run (arguments, {}, folder.get());
    }

    /** Every output the tree gives, relative to the output folder. */
    static juce::StringArray expectedOutputs()
    {
        juce::StringArray names;

        for (const auto* input : { "amb/wind.flac", "foley/steps/grass/step.wav", "foley/steps/gravel/step.wav", "outside/bird.aiff", "top.wav" })
            for (const auto* distance : { "10m", "100m" })
            {
                const juce::String name (input);
                // The distance goes between stem and extension: "amb/wind.flac" at "10m" gives
                // "amb/wind" + "-10m" + ".flac". The first call drops the dot and the second keeps
                // it.
                names.add (name.upToLastOccurrenceOf (".", false, false) + "-" + distance + name.fromLastOccurrenceOf (".", true, false));
            }

        // A plain character sort puts "-100m" before "-10m", as '0' comes before 'm'. Lists
        // compared with this one need the same sort.
        names.sort (false);
        return names;
    }
};

juce::StringArray linesOf (const juce::String& text)
{
    // Without the trim, a final newline would add an empty last line.
    return juce::StringArray::fromLines (text.trimEnd());
}

/** The audio files under a folder, relative to it, sorted. */
juce::StringArray listTree (const juce::File& root)
{
    juce::StringArray names;

    // Linked folders are not entered, so only what was really written under the root counts.
    for (const auto& file : root.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        if (file.hasFileExtension ("wav;aiff;flac"))
            names.add (file.getRelativePathFrom (root));

    names.sort (false);
    return names;
}

/** A report's outputs as "inputName -> output relative to the output folder", and without the times. */
juce::StringArray describeOutputs (const juce::File& report, const juce::File& out)
{
    // Lines keep the report's order, so comparing two reports also compares the order of their
    // outputs.
    juce::StringArray lines;
    const auto root = juce::JSON::parse (report.loadFileAsString());
    const auto* outputs = root["outputs"].getArray();

    // The path in this message keeps two reports that both lack outputs from comparing as equal.
    if (outputs == nullptr)
        return { "no outputs in " + report.getFullPathName() };

    for (const auto& entry : *outputs)
        lines.add (entry["inputName"].toString() + " -> " + juce::File (entry["output"].toString()).getRelativePathFrom (out));

    return lines;
}
} // namespace

TEST (RenderTrees, RecursiveJobMirrorsTheTreeFollowingNoLinkTwice)
{
    Library library;
    const auto out = library.folder / "out";

    // Without --recursive a folder means the files directly in it, as it always has.
    const auto flat = library.render ({ "--list", "lib" });
    ASSERT_EQ (flat.exitCode, 0) << flat.err;
    // Order counts here: the distances come as given on the command line, 10 before 100, not
    // sorted as in expectedOutputs().
    const juce::StringArray flatOutputs { out.getChildFile ("top-10m.wav").getFullPathName(), out.getChildFile ("top-100m.wav").getFullPathName() };
    EXPECT_EQ (linesOf (flat.out), flatOutputs);

    const auto listed = library.render ({ "--recursive", "--list", "lib" });
    ASSERT_EQ (listed.exitCode, 0) << listed.err;
    // Covers both listing runs, so it has to stay ahead of the first real render, which creates
    // the folder.
    EXPECT_FALSE (out.exists());
    juce::StringArray listedNames;

    for (const auto& line : linesOf (listed.out))
        listedNames.add (juce::File (line).getRelativePathFrom (out));

    listedNames.sort (false);
    EXPECT_EQ (listedNames, Library::expectedOutputs());

    const auto rendered = library.render ({ "--recursive", "--report", "tree.json", "lib" });
    ASSERT_EQ (rendered.exitCode, 0) << rendered.err;
    EXPECT_EQ (listTree (out), Library::expectedOutputs());

    // A file of the tree comes out as it does rendered on its own.
    const auto alone = run ({ "--distance", "100", "--quiet", "lib/foley/steps/gravel/step.wav", "gravel.wav" }, {}, library.folder.get());
    ASSERT_EQ (alone.exitCode, 0) << alone.err;
    EXPECT_TRUE (filesAreIdentical (library.folder / "gravel.wav", out.getChildFile ("foley/steps/gravel/step-100m.wav")));

    // The report names each input relative to the folder given.
    const auto described = describeOutputs (library.folder / "tree.json", out);
    EXPECT_TRUE (described.contains ("foley/steps/grass/step.wav -> foley/steps/grass/step-10m.wav")) << described.joinIntoString ("\n");
    EXPECT_TRUE (described.contains ("outside/bird.aiff -> outside/bird-100m.aiff")) << described.joinIntoString ("\n");
    EXPECT_TRUE (described.contains ("top.wav -> top-10m.wav")) << described.joinIntoString ("\n");

    // An output folder inside the tree is not walked: a second run renders what the first did.
    const auto inside = library.folder / "lib/baked";

    // The first pass fills lib/baked with audio, and the second finds it there. Were it walked,
    // lib/baked/top-10m.wav would add baked/top-10m-10m.wav to the outputs. This part comes last
    // because it changes the library.
    for (const auto* pass : { "first", "second" })
    {
        SCOPED_TRACE (pass);
        const auto baked = run ({ "--distance", "10,100", "--quiet", "--force", "--recursive", "lib", "--output-dir", "lib/baked" }, {}, library.folder.get());
        ASSERT_EQ (baked.exitCode, 0) << baked.err;
        EXPECT_EQ (listTree (inside), Library::expectedOutputs());
    }
}

TEST (RenderTrees, SlicesOfATreeWriteTheWholeJobAndTheirReportsMergeIntoItsReport)
{
    Library library;
    const auto out = library.folder / "out";
    const auto whole = library.render ({ "--recursive", "--report", "whole.json", "lib" });
    ASSERT_EQ (whole.exitCode, 0) << whole.err;
    // Moving the folder leaves out/ absent, so whatever is found there later came from the slices.
    ASSERT_TRUE (out.moveFileTo (library.folder / "whole"));

    juce::StringArray reports { "--merge-reports" };

    // Slices count from 1, "1/3" to "3/3", and share one output folder while each keeps its own
    // report.
    for (int k = 1; k <= 3; ++k)
    {
        const auto report = "slice-" + juce::String (k) + ".json";
        const auto slice = library.render ({ "--recursive", "--shard", juce::String (k) + "/3", "--report", report, "lib" });
        ASSERT_EQ (slice.exitCode, 0) << slice.err;
        reports.add (report);
    }

    EXPECT_EQ (listTree (out), Library::expectedOutputs());

    for (const auto& name : Library::expectedOutputs())
        EXPECT_TRUE (filesAreIdentical (out.getChildFile (name), (library.folder / "whole").getChildFile (name))) << name;

    // The merged report must list outputs in the whole job's order, not slice after slice, because
    // the lines are compared as one joined text.
    reports.addArray ({ "--report", "merged.json" });
    const auto merged = run (reports, {}, library.folder.get());
    ASSERT_EQ (merged.exitCode, 0) << merged.err;
    // The whole job wrote into out/ too, before it was moved aside.
    EXPECT_EQ (describeOutputs (library.folder / "merged.json", out).joinIntoString ("\n"), describeOutputs (library.folder / "whole.json", out).joinIntoString ("\n"));
}

TEST (RenderTrees, RefusesTreesThatCollideOrCannotBeMirroredWritingNothing)
{
    Library library;
    ASSERT_TRUE ((library.folder / "copy/foley/steps/grass").createDirectory().wasOk());
    // Shares its relative path with a file in lib, which is enough for both to claim the same
    // output.
    writeAudio (library.folder / "copy/foley/steps/grass/step.wav", whiteNoise (2, 800, 7), 48000.0, 24);
    ASSERT_TRUE ((library.folder / "blocked").createDirectory().wasOk());
    ASSERT_TRUE ((library.folder / "blocked/foley").replaceWithText ("a file where a folder must go"));
    ASSERT_TRUE ((library.folder / "empty/sub").createDirectory().wasOk());

    struct Case
    {
        juce::StringArray arguments;
        juce::String messageFragment;
        const char* outputDir;
    };

    // The second case is no clash of names: grass/step.wav would go to foley/steps/grass through
    // lib and to steps/grass through lib/foley. It is refused because the same files are reached
    // twice.
    const Case cases[] = {
        { { "lib", "copy" }, "would both be written to " + (library.folder / "out/foley/steps/grass/step-10m.wav").getFullPathName(), "out" },
        { { "lib", "lib/foley" }, "is given twice", "out" },
        { { "empty" }, "holds no WAV, AIFF or FLAC files, nor do its subfolders", "out" },
        { { "lib" }, "the output folder " + (library.folder / "blocked/foley").getFullPathName() + " is a file", "blocked" },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.arguments.joinIntoString (" ").toStdString());
        const auto before = ScratchFolder::listNamesOf (library.folder.get());
        juce::StringArray arguments { "--distance", "10,100", "--quiet", "--recursive", "--output-dir", testCase.outputDir };
        arguments.addArray (testCase.arguments);
        const auto result = run (arguments, {}, library.folder.get());

        // A refused job exits with 1, whereas the misplaced option at the end of this test gives
        // 2.
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_TRUE (result.err.contains (testCase.messageFragment)) << result.err;
        EXPECT_EQ (ScratchFolder::listNamesOf (library.folder.get()), before);
        // Checked separately because blocked is the last case's output folder, and lib's amb
        // outputs could have been written there before foley got in the way.
        EXPECT_EQ (ScratchFolder::listNamesOf (library.folder / "blocked"), juce::StringArray ({ "foley" }));
    }

    // --recursive belongs to jobs.
    EXPECT_EQ (run ({ "--recursive", "lib/top.wav", "top-far.wav" }, {}, library.folder.get()).exitCode, 2);
}
