/*
 * Checks that an --output-dir job can be split with --shard K/N among several runs and put
 * together again. A shared fixture builds a job of 20 outputs in a scratch folder; the tests list
 * it with --list, render it whole and in slices, and compare files, lists and reports. Slices are
 * planned separately by each run, so the tests look for outputs left out, planned twice or shared
 * out unevenly. Others cover the cleaning up after a killed run, and the command lines and reports
 * that must be refused. Reports made by slices are joined with --merge-reports, which has to give
 * the report of the undivided job.
 */
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace RenderTestSupport;

namespace
{
/** A small job: inputs of several lengths and formats in nested folders, and a file given alone. */
struct ShardJob
{
    // Everything a test writes goes below this folder, which is also the renderer's working
    // folder, so each test starts without an "out" folder.
    ScratchFolder folder;
    juce::StringArray inputs;

    ShardJob()
    {
        const auto near = folder / "sounds/near";
        const auto far = folder / "sounds/far/deep";
        // EXPECT rather than ASSERT, because a fatal GoogleTest assertion returns from the
        // function, which it cannot do in a constructor.
        EXPECT_TRUE (near.createDirectory().wasOk() && far.createDirectory().wasOk());
        writeAudio (near.getChildFile ("step.wav"), whiteNoise (2, 3000, 1), 48000.0, 16);
        writeAudio (near.getChildFile ("door.aiff"), whiteNoise (1, 2000, 2), 44100.0, 24);
        writeAudio (far.getChildFile ("wind.flac"), whiteNoise (2, 6000, 3), 48000.0, 16);
        writeAudio (far.getChildFile ("bird.wav"), whiteNoise (1, 900, 4), 48000.0, 16);
        writeAudio (folder / "sounds/voice.wav", whiteNoise (1, 4500, 5), 48000.0, 16);

        // Relative to the working folder, as a scheduler gives them to every machine.
        inputs = { "sounds/near", "sounds/far/deep", "sounds/voice.wav" };
    }

    RunResult render (const juce::StringArray& extra) const
    {
        // Two distances times two humidities make four outputs of each input, so the five files
        // give 5 * 4 = 20. Tests below rely on that number; a change to these lists or to the
        // inputs must be carried into them.
        juce::StringArray arguments { "--distance", "10,100", "--humidity", "20,80", "--quiet", "--output-dir", "out" };
        arguments.addArray (inputs);
        arguments.addArray (extra);
        return run (arguments, {}, folder.get());
    }
};

juce::StringArray linesOf (const juce::String& text)
{
    // The end is trimmed first, as a closing newline would otherwise count as one more, empty
    // line.
    return juce::StringArray::fromLines (text.trimEnd());
}

/** The report without what differs from run to run: times, and files at once. */
juce::String withoutTimes (const juce::File& report)
{
    // The parsed value shares its objects by reference, so removing properties through the
    // pointers below changes root itself. The result is text, so two reports match only if their
    // entries and properties also come in the same order.
    auto root = juce::JSON::parse (report.loadFileAsString());

    if (auto* object = root.getDynamicObject())
    {
        object->removeProperty ("elapsedSeconds");
        object->removeProperty ("jobs");
    }

    if (auto* outputs = root["outputs"].getArray())
        for (auto& entry : *outputs)
            for (const auto* name : { "elapsedSeconds", "pluginSeconds", "fileSeconds" })
                entry.getDynamicObject()->removeProperty (name);

    return juce::JSON::toString (root);
}
} // namespace

//==============================================================================
TEST (RenderShards, FourSlicesTogetherWriteTheWholeJobByteForByteEachFileOnce)
{
    ShardJob job;
    const auto out = job.folder / "out";

    // Listing plans without creating anything, not even the output folder.
    const auto wholeList = job.render ({ "--list" });
    ASSERT_EQ (wholeList.exitCode, 0) << wholeList.err;
    EXPECT_FALSE (out.exists());
    // One line for each output: five inputs times four settings.
    EXPECT_EQ (linesOf (wholeList.out).size(), 5 * 4);

    // The whole job on one machine, 16-bit outputs with dither, set aside.
    const auto whole = job.render ({ "--plot", "--report", "whole.json" });
    ASSERT_EQ (whole.exitCode, 0) << whole.err;
    const auto wholeNames = ScratchFolder::listNamesOf (out);
    ASSERT_EQ (wholeNames.size(), 5 * 4 + 4); // and a plot per set
    // Moving the folder away leaves no "out" behind, so the slices start from nothing and their
    // files can be compared with these afterwards.
    ASSERT_TRUE (out.moveFileTo (job.folder / "whole"));

    std::set<juce::String> written;
    juce::StringArray reports;

    for (int k = 1; k <= 4; ++k)
    {
        const auto slice = juce::String (k) + "/4";
        SCOPED_TRACE (slice.toStdString());
        // Taken before the slice runs, so that the files it adds can be told from those of earlier
        // slices. It also shows below that listing adds none.
        const auto before = ScratchFolder::listNamesOf (out);

        const auto listed = job.render ({ "--shard", slice, "--list" });
        ASSERT_EQ (listed.exitCode, 0) << listed.err;
        EXPECT_EQ (ScratchFolder::listNamesOf (out), before);

        const auto report = "slice-" + juce::String (k) + ".json";
        const auto rendered = job.render ({ "--shard", slice, "--plot", "--report", report });
        ASSERT_EQ (rendered.exitCode, 0) << rendered.err;
        reports.add ((job.folder / report).getFullPathName());

        juce::StringArray audio, added;

        // All slices write into the same folder; what was not there before belongs to this one.
        for (const auto& name : ScratchFolder::listNamesOf (out))
            if (! before.contains (name))
                added.add (name);

        for (const auto& name : added)
        {
            EXPECT_TRUE (written.insert (name).second) << name << " written by two slices";

            // Plots are left out, as --list names the audio outputs only.
            if (! name.endsWith (".png"))
                audio.add (out.getChildFile (name).getFullPathName());
        }

        // Balanced: equal-sized shares of the work for 20 outputs of 5 lengths.
        EXPECT_GE (audio.size(), 3);
        // An even split would be 20 / 4 = 5 files. The bounds leave two either way, since the
        // inputs differ in length and the slices share out work rather than a number of files.
        EXPECT_LE (audio.size(), 7);

        // Both are sorted, so the comparison is about which files the slice planned and wrote, not
        // about their order.
        auto listedPaths = linesOf (listed.out);
        listedPaths.sort (false);
        audio.sort (false);
        EXPECT_EQ (listedPaths, audio);
    }

    EXPECT_EQ (juce::StringArray (ScratchFolder::listNamesOf (out)), wholeNames);
    // 20 audio files and 4 plots, each name counted once across the slices.
    EXPECT_EQ (written.size(), (size_t) wholeNames.size());

    for (const auto& name : wholeNames)
        EXPECT_TRUE (filesAreIdentical (out.getChildFile (name), (job.folder / "whole").getChildFile (name))) << name;

    // The slices' reports, given in any order, merge into the whole job's.
    reports.move (3, 0);
    // The reports now stand in the order 4, 1, 2, 3, so the merge cannot lean on the order of its
    // arguments.
    juce::StringArray mergeArguments { "--merge-reports" };
    mergeArguments.addArray (reports);
    mergeArguments.addArray ({ "--report", "merged.json" });
    const auto merged = run (mergeArguments, {}, job.folder.get());
    ASSERT_EQ (merged.exitCode, 0) << merged.err;
    EXPECT_TRUE (merged.out.contains ("20 outputs")) << merged.out;
    // Holds only if merging puts the outputs back in the whole job's order and drops what
    // describes a slice, as whole.json came from a run without --shard.
    EXPECT_EQ (withoutTimes (job.folder / "merged.json"), withoutTimes (job.folder / "whole.json"));
}

TEST (RenderShards, ListsOfSlicesPartitionTheJobWhateverTheirNumber)
{
    ShardJob job;
    const auto whole = job.render ({ "--list" });
    ASSERT_EQ (whole.exitCode, 0) << whole.err;
    const auto all = linesOf (whole.out);

    // More slices than outputs leaves some slices empty, which is no error.
    for (const auto count : { 3, 7, 21 })
    {
        // A multiset, because a plain set would hide an output that two slices both list.
        std::multiset<juce::String> together;
        // The start value only has to exceed the longest list possible here, which is 20 lines.
        size_t smallest = 1000, largest = 0;

        for (int k = 1; k <= count; ++k)
        {
            const auto listed = job.render ({ "--list", "--shard", juce::String (k) + "/" + juce::String (count) });
            ASSERT_EQ (listed.exitCode, 0) << listed.err;
            // A slice without outputs prints nothing, and must count as no lines.
            const auto lines = listed.out.isEmpty() ? juce::StringArray() : linesOf (listed.out);
            together.insert (lines.begin(), lines.end());
            smallest = std::min (smallest, (size_t) lines.size());
            largest = std::max (largest, (size_t) lines.size());
        }

        EXPECT_EQ (together, std::multiset<juce::String> (all.begin(), all.end())) << count << " slices";

        // As even as the work allows: every slice has an output while there are enough.
        if (count < 20)
        {
            // With 3 or 7 slices there are more outputs than slices, so none may go empty.
            EXPECT_GE (smallest, 1u) << count << " slices";
        }
        else
        {
            // With 21 slices and 20 outputs, a largest slice of one means that 20 slices hold one
            // output each and a single slice holds none.
            EXPECT_EQ (largest, 1u) << count << " slices";
        }
    }

    // Every run above was a listing, and none of them may create the output folder.
    EXPECT_FALSE ((job.folder / "out").exists());
}

TEST (RenderShards, ASliceRemovesWhatAKilledRunLeftOfItsOwnFilesAlone)
{
    ShardJob job;
    // Listing first tells which outputs belong to which slice without writing anything, so the
    // test need not know how the job is divided.
    const auto mine = linesOf (job.render ({ "--list", "--shard", "1/2" }).out);
    const auto theirs = linesOf (job.render ({ "--list", "--shard", "2/2" }).out);
    ASSERT_FALSE (mine.isEmpty() || theirs.isEmpty());

    const auto out = job.folder / "out";
    // Builds a hidden sibling of the target: a.wav with "1a2b" becomes .a_temp1a2b.wav. The
    // extension stays last.
    const auto temporaryOf = [] (const juce::File& target, const char* hex)
    { return target.getSiblingFile ("." + target.getFileNameWithoutExtension() + "_temp" + hex + target.getFileExtension()); };
    // Records mirror the tree of the outputs: out/x/a.wav has its record at
    // out/.mistwright-records/x/a.wav.record. As the last extension is .record, a temporary of it
    // is named .a.wav_temp3c.record.
    const auto recordOf = [&out] (const juce::File& output)
    { return out.getChildFile (".mistwright-records/" + output.getRelativePathFrom (out) + ".record"); };

    // What a run killed without cleaning up leaves beside outputs, records and the report.
    const juce::File myOutput (mine[mine.size() - 1]), theirOutput (theirs[0]);
    // The flag says whether slice 1/2 has to remove the file. It may take only temporaries of its
    // own outputs, their records and its own report; the name must also end in hexadecimal digits,
    // which "xyz" does not.
    const std::vector<std::pair<juce::File, bool>> planted {
        { temporaryOf (myOutput, "1a2b"), true },
        { temporaryOf (recordOf (myOutput), "3c"), true },
        { temporaryOf (out.getChildFile ("slice.json"), "4d5e"), true },
        { temporaryOf (theirOutput, "1a2b"), false }, // the other slice's, perhaps being written now
        { temporaryOf (recordOf (theirOutput), "6f"), false },
        { temporaryOf (myOutput, "xyz"), false }, // not a name the renderer gives
        { temporaryOf (out.getChildFile ("other.json"), "4d5e"), false },
    };

    // The folders are created too, as nothing has been rendered yet and neither outputs nor
    // records have a place.
    for (const auto& [file, removed] : planted)
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk() && file.replaceWithText ("left over")) << file.getFullPathName();

    // The report lies in the output folder under the name planted above, which makes the
    // slice.json temporary this run's own, while that of other.json is not.
    const auto slice = job.render ({ "--shard", "1/2", "--report", "out/slice.json" });
    ASSERT_EQ (slice.exitCode, 0) << slice.err;

    for (const auto& [file, removed] : planted)
        EXPECT_EQ (file.exists(), ! removed) << file.getFullPathName();
}

TEST (RenderShards, RefusesBadSlicesAndMergeLinesWritingNothing)
{
    struct Case
    {
        juce::StringArray arguments;
        const char* message;
    };

    // Each row follows "in.wav" on the command line, which is why a merge can complain about that
    // name. The numbers in K/N must be plain digits: a sign, a point, a leading space or a third
    // part is refused as not being K/N at all, while 0/5 and 3/2 are read and then found out of
    // range.
    const Case cases[] = {
        { { "--shard", "0/5", "--output-dir", "o" }, "--shard 0/5: slices count from 1 (1/5 to 5/5)" },
        { { "--shard", "3/2", "--output-dir", "o" }, "--shard 3/2: there are only 2 slices" },
        { { "--shard", "a/b", "--output-dir", "o" }, "--shard takes K/N, the K-th of N slices" },
        { { "--shard", "1/0", "--output-dir", "o" }, "--shard 1/0: the number of slices must be from 1 to 100000" },
        { { "--shard", "2", "--output-dir", "o" }, "--shard takes K/N" },
        { { "--shard", "1/2/3", "--output-dir", "o" }, "--shard takes K/N" },
        { { "--shard", "-1/2", "--output-dir", "o" }, "--shard takes K/N" },
        { { "--shard", "1.5/2", "--output-dir", "o" }, "--shard takes K/N" },
        { { "--shard", " 1/2", "--output-dir", "o" }, "--shard takes K/N" },
        { { "--shard", "1/2" }, "--shard plans the outputs of an --output-dir job: add --output-dir DIR" },
        { { "--list" }, "--list plans the outputs of an --output-dir job" },
        { { "--merge-reports", "--report", "all.json", "--output-dir", "o" }, "--merge-reports takes the reports to merge, --report OUT.json and --force, not --output-dir" },
        { { "--merge-reports", "--report", "all.json" }, "--merge-reports merges .json reports, not 'in.wav'" },
        { { "--merge-reports", "--distance", "3" }, "--merge-reports takes the reports to merge" },
    };

    ScratchFolder folder;
    writeAudio (folder / "in.wav", whiteNoise (1, 480, 1), 48000.0, 16);

    for (const auto& testCase : cases)
    {
        juce::StringArray arguments { "in.wav" };
        arguments.addArray (testCase.arguments);
        SCOPED_TRACE (arguments.joinIntoString (" ").toStdString());

        const auto result = run (arguments, {}, folder.get());
        EXPECT_EQ (result.exitCode, 2);
        EXPECT_TRUE (result.err.contains (testCase.message)) << result.err;
        // Refusal must come before the output folder "o" is made, so the input stays alone.
        EXPECT_EQ (folder.listNames(), juce::StringArray ({ "in.wav" }));
    }

    // Merging has no default place for its result, so a report to write has to be named.
    const auto noReport = run ({ "--merge-reports", "a.json" }, {}, folder.get());
    EXPECT_EQ (noReport.exitCode, 2);
    EXPECT_TRUE (noReport.err.contains ("--merge-reports needs --report OUT.json")) << noReport.err;
}

TEST (RenderShards, RefusesReportsThatAreNotTheSlicesOfOneJob)
{
    ScratchFolder folder;

    // The reports as slices write them, cut down to what merging reads.
    const auto write = [&] (const juce::String& name, int index, int count, const juce::String& lastArgument, const juce::String& program)
    {
        // The index counts from 1 and the positions from 0: for index 2 of 3 the output is o2.wav
        // and positions is [1]. The last argument and the program name are parameters, so a report
        // can be made to differ from the others in just one of them.
        const auto text = "{\"program\": \"" + program + "\", \"plugin\": \"p\", \"jobs\": 1, \"elapsedSeconds\": 1, "
                                                         "\"outputs\": [{\"output\": \"o"
                          + juce::String (index) + ".wav\"}], "
                                                   "\"shard\": {\"index\": "
                          + juce::String (index) + ", \"count\": " + juce::String (count) + ", \"arguments\": [\"--output-dir\", \"o\", \"" + lastArgument
                          + "\"], \"pluginVersion\": \"Mistwright 1.0.0\", \"plannedOutputs\": 3, \"sliceOutputs\": 1, \"positions\": ["
                          + juce::String (index - 1) + "]}}";
        EXPECT_TRUE ((folder / name).replaceWithText (text));
    };

    write ("1.json", 1, 3, "in", "mistwright-render 1.0.0");
    write ("2.json", 2, 3, "in", "mistwright-render 1.0.0");
    write ("3.json", 3, 3, "in", "mistwright-render 1.0.0");
    write ("2-again.json", 2, 3, "in", "mistwright-render 1.0.0");
    write ("2-other-job.json", 2, 3, "other", "mistwright-render 1.0.0");
    write ("2-other-version.json", 2, 3, "in", "mistwright-render 0.9.0");
    write ("2-of-4.json", 2, 4, "in", "mistwright-render 1.0.0");
    // A valid report, but without the "shard" object that marks a slice.
    ASSERT_TRUE ((folder / "whole.json").replaceWithText ("{\"program\": \"mistwright-render 1.0.0\", \"outputs\": []}"));
    ASSERT_TRUE ((folder / "broken.json").replaceWithText ("{\"program\": "));
    // Two megabytes of brackets overflowed the JSON parser's stack.
    ASSERT_TRUE ((folder / "deep.json").replaceWithText (juce::String::repeatedString ("[", 1 << 21)));

    struct Case
    {
        juce::StringArray reports;
        const char* message;
    };

    const Case cases[] = {
        { { "1.json", "3.json" }, "the report of slice 2/3 is missing" },
        { { "1.json" }, "the reports of slices 2/3, 3/3 are missing" },
        { { "1.json", "2.json", "2-again.json", "3.json" }, "are both slice 2/3" },
        { { "1.json", "2-other-job.json", "3.json" }, "are slices of different jobs: their command lines differ" },
        { { "1.json", "2-other-version.json", "3.json" }, "were made by different versions of the renderer" },
        { { "1.json", "2-of-4.json", "3.json" }, "is a slice of 3 and" },
        { { "1.json", "whole.json" }, "is not the report of a slice: make each with --shard K/N --report FILE.json" },
        { { "1.json", "broken.json" }, "is not a JSON report" },
        { { "1.json", "deep.json" }, "is not a JSON report: 1:258: error: Objects and arrays nested too deeply" },
        { { "1.json", "missing.json" }, "missing.json does not exist" },
    };

    const auto before = folder.listNames();

    for (const auto& testCase : cases)
    {
        juce::StringArray arguments { "--merge-reports" };
        arguments.addArray (testCase.reports);
        arguments.addArray ({ "--report", "merged.json" });
        SCOPED_TRACE (arguments.joinIntoString (" ").toStdString());

        const auto result = run (arguments, {}, folder.get());
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_TRUE (result.err.contains (testCase.message)) << result.err;
        // The same listing as before also means that no merged.json was left by a failed merge.
        EXPECT_EQ (folder.listNames(), before);
    }

    // The three slices merge, in the whole job's order; an existing report needs --force.
    const auto merged = run ({ "--merge-reports", "3.json", "1.json", "2.json", "--report", "merged.json" }, {}, folder.get());
    ASSERT_EQ (merged.exitCode, 0) << merged.err;
    const auto root = juce::JSON::parse ((folder / "merged.json").loadFileAsString());
    ASSERT_EQ (root["outputs"].size(), 3);

    // Given as 3, 1, 2, the outputs must come back by position as o1.wav, o2.wav, o3.wav.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (root["outputs"][i]["output"].toString(), "o" + juce::String (i + 1) + ".wav");

    // The merged report stands for the whole job, so it must not pass for a slice.
    EXPECT_FALSE (root.hasProperty ("shard"));
    // Each slice ran with one job, and the merged report gives their sum, 1 + 1 + 1.
    EXPECT_EQ ((int) root["jobs"], 3);

    const auto again = run ({ "--merge-reports", "3.json", "1.json", "2.json", "--report", "merged.json" }, {}, folder.get());
    // Exit code 1, not 2: the command line is the one that worked above, and only the file now in
    // the way stops it.
    EXPECT_EQ (again.exitCode, 1);
    EXPECT_TRUE (again.err.contains ("already exists; add --force to replace it")) << again.err;
}
