/*
 * Runs the render program on small audio files in scratch folders and checks what its --update
 * option renders again, keeps and reports. A test bakes a folder, disturbs it or stops the program
 * midway, runs the same arguments with --update, and reads the "Rendered " lines to see which
 * outputs were made. The final state is then held against a bake into an empty folder, so an
 * update has to end with the same names and bytes as a full run. The first two tests share
 * UpdateJob; the last builds a larger job of its own, which runs long enough to be interrupted.
 */
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <sys/stat.h>
#include <thread>

using namespace RenderTestSupport;

namespace
{
/** A small mixed library baked at two distances, and ways to bake it again. */
struct UpdateJob
{
    // Must stay declared before sounds and out: members are initialised in order of declaration,
    // and both paths are built from this one.
    ScratchFolder folder;
    juce::File sounds = folder / "sounds", out = folder / "out";
    juce::StringArray inputs { "a.wav", "b.flac", "c.aiff", "d.wav" };

    UpdateJob()
    {
        sounds.createDirectory();

        for (int i = 0; i < inputs.size(); ++i)
            write (i, 70 + i);
    }

    void write (int input, int seed) const
    {
        // Index and seed fix the file: input 1 is stereo with 6500 samples at 48 kHz, input 2 is
        // mono with 7000 samples at 44.1 kHz. Writing an input again with another seed therefore
        // changes its samples but not its format or length.
        writeAudio (sounds.getChildFile (inputs[input]), whiteNoise (1 + input % 2, 6000 + 500 * input, seed), input == 2 ? 44100.0 : 48000.0, 16);
    }

    // Extra arguments go last, after the output folder. The destination is a parameter so that the
    // reference bake differs from the tested one in nothing but its folder and the options passed.
    RunResult render (juce::StringArray extra, const juce::File& to) const
    {
        juce::StringArray arguments { "--distance", "30,300", "--jobs", "2", "--quiet", sounds.getFullPathName(), "--output-dir", to.getFullPathName() };
        arguments.addArray (extra);
        return run (arguments);
    }

    RunResult render (juce::StringArray extra = {}) const { return render (extra, out); }

    /** Outputs by name, with their inodes: an output written again is a new file
        moved into place, an output left alone keeps its inode.
    */
    std::map<juce::String, ino_t> inodes() const
    {
        std::map<juce::String, ino_t> result;

        for (const auto& name : ScratchFolder::listNamesOf (out))
        {
            // The struct keyword is needed because the function stat() hides the type of the same
            // name.
            struct stat info
            {
            };
            // A file that cannot be examined gets inode 0, so it still counts as an entry and
            // shows up as a difference in a comparison.
            result[name] = stat (out.getChildFile (name).getFullPathName().toRawUTF8(), &info) == 0 ? info.st_ino : 0;
        }

        return result;
    }

    /** Every output byte for byte what a fresh bake writes. */
    void expectSameAsFreshBake (const juce::StringArray& extra = {}) const
    {
        const auto fresh = folder / "fresh";
        // A second call within one job must not find outputs of the first, or the reference would
        // no longer be a full bake.
        fresh.deleteRecursively();
        const auto result = render (extra, fresh);
        // This ends only the helper: the calling test is marked as failed but carries on with its
        // next statement.
        ASSERT_EQ (result.exitCode, 0) << result.err;
        const auto names = ScratchFolder::listNamesOf (fresh);
        // Comparing the names first catches surplus files in the output folder, which the loop
        // below, going by the fresh names, would not visit.
        EXPECT_EQ (ScratchFolder::listNamesOf (out), names);

        for (const auto& name : names)
            EXPECT_TRUE (filesAreIdentical (out.getChildFile (name), fresh.getChildFile (name))) << name;
    }
};

// Reduces each "Rendered <path>" line to its file name and sorts the names, since two parallel
// jobs may finish in any order. Other lines are ignored.
juce::StringArray renderedLines (const RunResult& result)
{
    juce::StringArray lines;

    for (const auto& line : juce::StringArray::fromLines (result.out))
        if (line.startsWith ("Rendered "))
            lines.add (juce::File (line.fromFirstOccurrenceOf ("Rendered ", false, false)).getFileName());

    lines.sort (false);
    return lines;
}

/** A report without what depends on the time it took. */
juce::var withoutTimes (const juce::File& report)
{
    // The parsed value owns the object that root points into, so removing properties through root
    // changes what is returned.
    auto parsed = juce::JSON::parse (report);
    auto* root = parsed.getDynamicObject();

    if (root == nullptr)
        return {};

    root->removeProperty ("elapsedSeconds");
    root->removeProperty ("jobs");

    if (auto* outputs = root->getProperty ("outputs").getArray())
        for (auto& output : *outputs)
            for (const auto* key : { "elapsedSeconds", "pluginSeconds", "fileSeconds" })
                output.getDynamicObject()->removeProperty (key);

    return parsed;
}
} // namespace

TEST (RenderUpdate, AnUnchangedJobRendersNothingAndReportsEveryOutput)
{
    UpdateJob job;
    const auto bake = job.render ({ "--report", (job.folder / "bake.json").getFullPathName() });
    ASSERT_EQ (bake.exitCode, 0) << bake.err;
    const auto before = job.inodes();
    // Four inputs at two distances make 8 outputs. The exact count also means that the folder of
    // records is not among the listed names.
    ASSERT_EQ (before.size(), 8u);

    const auto update = job.render ({ "--update", "--report", (job.folder / "update.json").getFullPathName() });
    ASSERT_EQ (update.exitCode, 0) << update.err;

    EXPECT_TRUE (renderedLines (update).isEmpty()) << update.out;
    EXPECT_EQ (job.inodes(), before);
    // The update rendered nothing, yet its report has to describe the outputs just as the bake's
    // report did, times and job count aside.
    EXPECT_EQ (juce::JSON::toString (withoutTimes (job.folder / "update.json")), juce::JSON::toString (withoutTimes (job.folder / "bake.json")));

    // Listing an update names what it would render: nothing.
    const auto listed = job.render ({ "--update", "--list" });
    ASSERT_EQ (listed.exitCode, 0) << listed.err;
    EXPECT_TRUE (listed.out.trim().isEmpty()) << listed.out;
}

TEST (RenderUpdate, RendersExactlyWhatChangedAndWhatIsNotTheOutputItsRecordDescribes)
{
    struct Case
    {
        const char* what;
        // Applied between the first bake and the update, to the job's files on disk.
        std::function<void (UpdateJob&)> change;
        juce::StringArray expected; // outputs rendered again
        // Given to the listing, the updates and the fresh bake, but not to the first bake. That
        // difference is what makes the outputs stale in the case of a changed setting.
        juce::StringArray extra = {};
    };

    // A changed input makes both of its outputs stale, while a damaged output or record affects
    // that one alone. The modification time is moved a whole hour so that it differs from the
    // earlier one even where file times are coarse.
    const std::vector<Case> cases {
        { "an input's contents", [] (UpdateJob& job)
          { job.write (1, 99); },
          { "b-30m.flac", "b-300m.flac" } },
        { "an input's modification time alone", [] (UpdateJob& job)
          { job.sounds.getChildFile ("c.aiff").setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::hours (1)); },
          { "c-30m.aiff", "c-300m.aiff" } },
        { "an output changed by someone else", [] (UpdateJob& job)
          { job.out.getChildFile ("a-30m.wav").appendData ("x", 1); },
          { "a-30m.wav" } },
        { "an output removed", [] (UpdateJob& job)
          { job.out.getChildFile ("d-300m.wav").deleteFile(); },
          { "d-300m.wav" } },
        { "an output without its record", [] (UpdateJob& job)
          { job.out.getChildFile (".mistwright-records/a-300m.wav.record").deleteFile(); },
          { "a-300m.wav" } },
        { "a damaged record", [] (UpdateJob& job)
          { job.out.getChildFile (".mistwright-records/c-30m.aiff.record").replaceWithText ("mistwright-render output record 1\noutput "); },
          { "c-30m.aiff" } },
        { "a setting that changes the bytes", [] (UpdateJob&) {}, { "a-30m.wav", "a-300m.wav", "b-30m.flac", "b-300m.flac", "c-30m.aiff", "c-300m.aiff", "d-30m.wav", "d-300m.wav" }, { "--no-dither" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts from a new folder, so no change carries over into the next.
        UpdateJob job;
        const auto bake = job.render();
        ASSERT_EQ (bake.exitCode, 0) << bake.err;
        c.change (job);

        auto arguments = c.extra;
        arguments.add ("--update");
        auto listArguments = arguments;
        listArguments.add ("--list");
        // Listing comes before the update, while there is still something to do. It must leave the
        // job as it found it, or the update below would render less than expected.
        const auto listed = job.render (listArguments);
        ASSERT_EQ (listed.exitCode, 0) << listed.err;

        juce::StringArray listedNames;

        for (const auto& line : juce::StringArray::fromLines (listed.out.trim()))
            listedNames.add (juce::File (line).getFileName());

        auto expected = c.expected;
        // Both sides need the same order: in a case-sensitive sort "a-300m.wav" comes before
        // "a-30m.wav", because '0' sorts before 'm', unlike the order written in the cases.
        expected.sort (false);
        listedNames.sort (false);
        // Joined strings show both lists whole on failure, and a name that appears twice counts as
        // a difference.
        EXPECT_EQ (listedNames.joinIntoString (" "), expected.joinIntoString (" "));

        const auto update = job.render (arguments);
        ASSERT_EQ (update.exitCode, 0) << update.err;
        EXPECT_EQ (renderedLines (update).joinIntoString (" "), expected.joinIntoString (" "));
        job.expectSameAsFreshBake (c.extra);

        // Once updated, up to date.
        const auto again = job.render (arguments);
        ASSERT_EQ (again.exitCode, 0) << again.err;
        EXPECT_TRUE (renderedLines (again).isEmpty()) << again.out;
    }
}

namespace
{
// At least, not exactly: the folder is polled while the program writes to it, so an exact count
// could be missed.
bool hasNames (const juce::File& out, int count) { return ScratchFolder::listNamesOf (out).size() >= count; }

// True when a dot-named file with "_temp" in its name is present and the folder lists five names
// or more. The folder is listed a second time for the count, so the two answers can come from
// slightly different moments.
bool isCommitting (const juce::File& out)
{
    for (const auto& name : ScratchFolder::listNamesOf (out))
        if (name.startsWith (".") && name.contains ("_temp"))
            return hasNames (out, 5);

    return false;
}
} // namespace

TEST (RenderUpdate, AJobStoppedAtAnyPointCompletesWithUpdateAsIfNeverStopped)
{
    // Killed without a chance to clean up (SIGKILL, as a cluster kills a task or a
    // machine is lost) while planning, while rendering and while outputs are being
    // committed; stopped with its clean-up (SIGTERM); out of disk space. Whatever it
    // left, --update finishes the job and removes its leftovers.
    struct Point
    {
        const char* name;
        int signal; // 0: none, the job ends by itself
        // -1 where a signal is to stop the job. The 200000 of the full disk case is well below the
        // 576000 bytes that three seconds of 16-bit stereo at 48 kHz take (144000 x 2 x 2).
        juce::int64 fileSizeLimit;
        // Polled until it returns true, but only when there is a signal to send; the full disk
        // case never calls it.
        std::function<bool (const juce::File& out)> reached;
    };

    const std::vector<Point> points {
        { "SIGKILL while planning", SIGKILL, -1, [] (const juce::File&)
          { return true; } },
        { "SIGKILL while rendering", SIGKILL, -1, [] (const juce::File& out)
          { return hasNames (out, 3); } },
        { "SIGKILL while committing", SIGKILL, -1, isCommitting },
        { "SIGTERM while rendering", SIGTERM, -1, [] (const juce::File& out)
          { return hasNames (out, 3); } },
        { "a full disk", 0, 200000, [] (const juce::File&)
          { return false; } },
    };

    for (const auto& point : points)
    {
        SCOPED_TRACE (point.name);
        ScratchFolder folder;
        const auto sounds = folder / "sounds";
        ASSERT_TRUE (sounds.createDirectory().wasOk());

        // Every third input is FLAC: s00.flac, s01.wav, s02.wav, s03.flac and so on. With 144000
        // samples each they keep the program busy long enough to be caught at work.
        for (int i = 0; i < 12; ++i)
            writeAudio (sounds.getChildFile ("s" + juce::String (i).paddedLeft ('0', 2) + (i % 3 == 0 ? ".flac" : ".wav")), whiteNoise (2, 48000 * 3, 80 + i), 48000.0, 16);

        const auto out = folder / "out";
        // One list serves the stopped run, the update and the fresh bake; only --update or the
        // output folder is changed, so their outputs must agree.
        const juce::StringArray arguments { "--distance", "20,200", "--jobs", "1", "--quiet", sounds.getFullPathName(), "--output-dir", out.getFullPathName() };
        RunningProgram program (arguments, point.fileSizeLimit);
        ASSERT_TRUE (program.hasStarted());

        if (point.signal != 0)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes (1);

            // Polls every 200 microseconds because a stage may be brief. The deadline keeps a
            // stage that never comes from hanging the test.
            while (program.isRunning() && std::chrono::steady_clock::now() < deadline && ! point.reached (out))
                std::this_thread::sleep_for (std::chrono::microseconds (200));

            ASSERT_TRUE (program.isRunning()) << "the job ended before it could be stopped";
            program.sendSignal (point.signal);
        }

        const auto stopped = program.finish();
        // SIGKILL cannot be caught, so the process must be seen to die from it. The other cases
        // only have to end with a failing exit code.
        EXPECT_TRUE (point.signal == SIGKILL ? stopped.signalled : stopped.exitCode != 0) << stopped.err;

        // What had its record when the job was killed is kept, the rest rendered: one bake's work in all.
        juce::StringArray recorded;

        // Has to be read before the update, which adds the records still lacking. Dropping the 7
        // characters of ".record" turns "s01-20m.wav.record" into "s01-20m.wav"; names with a
        // leading dot are temporary and stand for no finished output.
        for (const auto& name : ScratchFolder::listNamesOf (out.getChildFile (".mistwright-records")))
            if (! name.startsWith ("."))
                recorded.add (name.dropLastCharacters (7));

        auto updateArguments = arguments;
        updateArguments.add ("--update");
        const auto update = run (updateArguments);
        ASSERT_EQ (update.exitCode, 0) << update.err;

        for (const auto& name : renderedLines (update))
            EXPECT_FALSE (recorded.contains (name)) << name << " was complete and recorded, and rendered again";

        // 12 inputs at two distances make 24 outputs, each either recorded before the stop or
        // rendered by the update. With 10 records, for instance, exactly 14 must be rendered.
        EXPECT_EQ (renderedLines (update).size() + recorded.size(), 24);

        const auto fresh = folder / "fresh";
        auto freshArguments = arguments;
        freshArguments.set (freshArguments.indexOf (out.getFullPathName()), fresh.getFullPathName());
        ASSERT_EQ (run (freshArguments).exitCode, 0);

        const auto names = ScratchFolder::listNamesOf (fresh);
        // Checks the reference itself, so that an incomplete fresh bake cannot agree with an
        // equally incomplete update.
        EXPECT_EQ (names.size(), 24);
        EXPECT_EQ (ScratchFolder::listNamesOf (out), names) << "no temporary file is left";
        EXPECT_EQ (ScratchFolder::listNamesOf (out.getChildFile (".mistwright-records")).size(), 24) << "every output has its record, and no temporary one is left";

        for (const auto& name : names)
            EXPECT_TRUE (filesAreIdentical (out.getChildFile (name), fresh.getChildFile (name))) << name;
    }
}
