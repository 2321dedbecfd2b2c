/*
 * Joins the JSON reports of a job's slices into one report of the whole job, and makes the part of
 * a slice's report that this relies on. That part is written when a slice is rendered and read
 * back at the merge, so its field names and the pairing of positions with outputs must stay the
 * same on both sides. A merge reads the reports, checks that together they are one complete job,
 * then orders their outputs by place. Later steps use arrays and numbers untested because earlier
 * ones checked them, so the order matters. The first failure ends the merge before the target is
 * written.
 */
#include "ReportMerge.h"

#include "plan/RenderReport.h"

#include <map>

namespace ReportMerge
{
// Drops the options that may differ between slices of one job, so that checkSameJob can compare
// the rest. For example "--shard 2/3 --jobs=4 --force --plot" leaves only "--plot".
juce::StringArray getJobArguments (const juce::StringArray& arguments)
{
    const auto valued = juce::StringArray { "--shard", "--report", "--jobs" };
    const auto flags = juce::StringArray { "--quiet", "--force", "--update" };
    juce::StringArray kept;
    auto optionsEnded = false;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        if (! optionsEnded)
        {
            // The "--" itself is kept, and so is whatever follows it, even an argument spelled
            // "--quiet".
            optionsEnded = argument == "--";

            if (flags.contains (argument) || valued.contains (argument.upToFirstOccurrenceOf ("=", false, false)))
            {
                // Only the form without "=" has its value in the next argument: "--jobs 4" drops
                // two arguments, "--jobs=4" one.
                if (valued.contains (argument))
                    ++i; // and its value

                continue;
            }
        }

        kept.add (argument);
    }

    return kept;
}

// Needs a plan made with --shard, as plan.positions is empty otherwise. The indices in rendered
// count within this slice and must be in the order of the report's outputs, because combine pairs
// the two lists by index.
juce::var describeSlice (const RenderOptions::Options& options,
                         const RenderPlan::Plan& plan,
                         const std::vector<size_t>& rendered,
                         const juce::String& pluginVersion)
{
    auto* slice = new juce::DynamicObject();
    slice->setProperty ("index", options.shard.index);
    slice->setProperty ("count", options.shard.count);

    juce::Array<juce::var> arguments;

    for (const auto& argument : getJobArguments (options.arguments))
        arguments.add (argument);

    slice->setProperty ("arguments", arguments);
    slice->setProperty ("pluginVersion", pluginVersion);
    slice->setProperty ("plannedOutputs", (juce::int64) plan.numPlanned);
    slice->setProperty ("sliceOutputs", (juce::int64) plan.jobs.size());

    juce::Array<juce::var> positions;

    // Turns places in the slice into places in the whole job: with plan.positions 1, 4, 7 and
    // rendered 0, 2, the report gets 1, 7.
    for (const auto index : rendered)
        positions.add ((juce::int64) plan.positions[index]);

    slice->setProperty ("positions", positions);
    return juce::var (slice);
}

namespace
{
    // One report as read. The slice is the "shard" object inside root, and index runs from 1 to
    // count; both numbers are 0 until read has filled them.
    struct SliceReport
    {
        juce::File file;
        juce::var root, slice;
        int index = 0, count = 0;
    };

    // For messages only: the words are joined without quotes, so an argument holding a space looks
    // like two. Anything but an array gives an empty text.
    juce::String describeArguments (const juce::var& arguments)
    {
        juce::StringArray words;

        if (const auto* array = arguments.getArray())
            for (const auto& word : *array)
                words.add (word.toString());

        return words.joinIntoString (" ");
    }

    juce::Result read (const juce::File& file, SliceReport& report)
    {
        const auto name = file.getFullPathName();

        if (! file.existsAsFile())
            return juce::Result::fail ("the report " + name + " does not exist");

        report.file = file;

        if (const auto parsed = juce::JSON::parse (file.loadFileAsString(), report.root); parsed.failed())
            return juce::Result::fail (name + " is not a JSON report: " + parsed.getErrorMessage());

        report.slice = report.root.getProperty ("shard", {});
        // The pointer stays valid after the temporary var is gone: copies of a var share one
        // reference-counted array, which report.root keeps alive.
        const auto* outputs = report.root.getProperty ("outputs", {}).getArray();

        if (! report.slice.isObject())
            return juce::Result::fail (name + " is not the report of a slice: make each with --shard K/N --report FILE.json");

        report.index = (int) report.slice.getProperty ("index", 0);
        report.count = (int) report.slice.getProperty ("count", 0);
        const auto* positions = report.slice.getProperty ("positions", {}).getArray();

        // combine dereferences both arrays and pairs them by index without further tests, and
        // indexSlices counts on an index within 1 to count. A missing index or count was read as 0
        // and so is refused here too.
        if (outputs == nullptr || positions == nullptr || outputs->size() != positions->size() || report.count < 1 || report.index < 1
            || report.index > report.count)
            return juce::Result::fail (name + " is damaged: its slice or its outputs cannot be read");

        return juce::Result::ok();
    }

    /** Reads every report; none of them may be the merged report itself. */
    juce::Result readAll (const juce::StringArray& reportPaths, const juce::File& target, std::vector<SliceReport>& reports)
    {
        for (const auto& path : reportPaths)
        {
            SliceReport report;

            if (auto result = read (RenderPlan::resolve (path), report); result.failed())
                return result;

            // Tested whatever force says, since a forced merge would otherwise replace one of its
            // own inputs.
            if (RenderPlan::isSameFile (report.file, target))
                return juce::Result::fail ("the merged report " + target.getFullPathName() + " is one of the reports to merge: choose another name");

            reports.push_back (std::move (report));
        }

        return juce::Result::ok();
    }

    /** A report that belongs to another job than the first, or to a program or plug-in of its own. */
    juce::Result checkSameJob (const SliceReport& first, const SliceReport& report)
    {
        const auto firstName = first.file.getFullPathName();
        const auto name = report.file.getFullPathName();
        // Compares values as one-line JSON text, so arrays are compared by content and order, and
        // a number differs from the same digits in a string.
        const auto differs = [&] (const juce::var& a, const juce::var& b)
        { return juce::JSON::toString (a, true) != juce::JSON::toString (b, true); };

        if (report.count != first.count)
            return juce::Result::fail (firstName + " is a slice of " + juce::String (first.count) + " and " + name + " of " + juce::String (report.count)
                                       + ": merge the slices of one job");

        if (differs (report.slice["arguments"], first.slice["arguments"]))
            return juce::Result::fail (firstName + " and " + name + " are slices of different jobs: their command lines differ\n  "
                                       + describeArguments (first.slice["arguments"]) + "\n  " + describeArguments (report.slice["arguments"]));

        if (differs (report.root["program"], first.root["program"]))
            return juce::Result::fail (firstName + " and " + name + " were made by different versions of the renderer: "
                                       + first.root["program"].toString() + ", " + report.root["program"].toString());

        if (differs (report.slice["pluginVersion"], first.slice["pluginVersion"]))
            return juce::Result::fail (firstName + " and " + name + " were made with different plug-ins: "
                                       + first.slice["pluginVersion"].toString() + ", " + report.slice["pluginVersion"].toString());

        if (differs (report.slice["plannedOutputs"], first.slice["plannedOutputs"]))
            return juce::Result::fail (firstName + " and " + name + " planned different outputs (" + first.slice["plannedOutputs"].toString() + " and "
                                       + report.slice["plannedOutputs"].toString() + "): were the input folders the same?");

        return juce::Result::ok();
    }

    /** The reports by their slice's number: every slice of one job, once. */
    juce::Result indexSlices (const std::vector<SliceReport>& reports, std::map<int, const SliceReport*>& byIndex)
    {
        const auto& first = reports.front();

        for (const auto& report : reports)
        {
            if (auto result = checkSameJob (first, report); result.failed())
                return result;

            if (const auto earlier = byIndex.find (report.index); earlier != byIndex.end())
                return juce::Result::fail (earlier->second->file.getFullPathName() + " and " + report.file.getFullPathName() + " are both slice "
                                           + juce::String (report.index) + "/" + juce::String (report.count));

            byIndex[report.index] = &report;
        }

        juce::StringArray missing;

        // Indices are in range, unique and share one count by now, so a gap can only be a slice
        // not given: 1/3 and 3/3 alone report 2/3 as missing.
        for (int index = 1; index <= first.count; ++index)
            if (byIndex.count (index) == 0)
                missing.add (juce::String (index) + "/" + juce::String (first.count));

        if (! missing.isEmpty())
            return juce::Result::fail ((missing.size() == 1 ? "the report of slice " : "the reports of slices ") + missing.joinIntoString (", ")
                                       + (missing.size() == 1 ? " is" : " are") + " missing");

        return juce::Result::ok();
    }

    /** The outputs in the whole job's order; running time is the longest slice's
        (they ran side by side), files at once the sum of the slices'. The program
        and the plug-in are those of the first report given.
    */
    juce::Result combine (const SliceReport& first, const std::map<int, const SliceReport*>& byIndex, juce::StringArray& notes, juce::var& merged)
    {
        // Keyed by place in the whole job, so the map does the sorting: places 0, 2 from one slice
        // and 1, 3 from another come out as 0, 1, 2, 3.
        std::map<juce::int64, juce::var> outputs;
        auto elapsed = 0.0;
        juce::int64 jobs = 0;

        for (const auto& [index, report] : byIndex)
        {
            const auto& entries = *report->root["outputs"].getArray();
            const auto& positions = *report->slice["positions"].getArray();

            // emplace leaves an existing entry alone and returns false, which shows that a place
            // is already taken.
            for (int i = 0; i < entries.size(); ++i)
                if (! outputs.emplace ((juce::int64) positions[i], entries[i]).second)
                    return juce::Result::fail (report->file.getFullPathName() + " lists an output that another slice lists too: "
                                               + entries[i]["output"].toString());

            // An incomplete slice is noted, not refused: 7 entries where 10 were planned still
            // merge.
            if ((juce::int64) report->slice["sliceOutputs"] != entries.size())
                notes.add ("slice " + juce::String (index) + "/" + juce::String (first.count) + " rendered " + juce::String (entries.size()) + " of its "
                           + report->slice["sliceOutputs"].toString() + " outputs; the merged report lists those rendered");

            // Slices that took 40 and 55 seconds with 4 jobs each give 55 seconds and 8 jobs.
            elapsed = std::max (elapsed, (double) report->root["elapsedSeconds"]);
            jobs += (juce::int64) report->root["jobs"];
        }

        auto* root = new juce::DynamicObject();
        // The var owns the object from here on, and the properties set through root below show up
        // in merged.
        merged = juce::var (root);
        root->setProperty ("program", first.root["program"]);
        root->setProperty ("plugin", first.root["plugin"]);
        root->setProperty ("jobs", jobs);
        root->setProperty ("elapsedSeconds", elapsed);

        juce::Array<juce::var> ordered;

        // Places serve only for the order and are not written: outputs at 0, 1 and 5 become three
        // entries in a row. Without a "shard" object, the merged report is itself refused by read
        // as a slice.
        for (const auto& entry : outputs)
            ordered.add (entry.second);

        root->setProperty ("outputs", ordered);
        return juce::Result::ok();
    }
} // namespace

juce::Result merge (const juce::StringArray& reportPaths, const juce::String& targetPath, bool force, juce::StringArray& notes, int& numOutputs)
{
    const auto target = RenderPlan::resolve (targetPath);
    std::vector<SliceReport> reports;

    if (auto result = readAll (reportPaths, target, reports); result.failed())
        return result;

    // No input is passed, as readAll has already compared the target with the reports.
    if (auto result = RenderPlan::checkWritable (target, "merged report", {}, force); result.failed())
        return result;

    std::map<int, const SliceReport*> byIndex;

    if (auto result = indexSlices (reports, byIndex); result.failed())
        return result;

    juce::var merged;

    if (auto result = combine (reports.front(), byIndex, notes, merged); result.failed())
        return result;

    // Set once everything has been combined, so it is left untouched by an earlier failure but is
    // set even if the writing below fails.
    numOutputs = merged["outputs"].getArray()->size();
    juce::String error;

    if (! RenderReport::writeText (target, merged, error))
        return juce::Result::fail (error);

    return juce::Result::ok();
}
} // namespace ReportMerge
