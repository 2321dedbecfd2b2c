/*
 * Turns the options into the list of outputs to render, and refuses the whole job when a check
 * fails, before the first folder is created. make runs the steps in order and they share one
 * Planning: reading the inputs, pairing every input with every set of values, planning the plots,
 * cutting the list down to this slice, then checking folders and the report. Vectors kept per job
 * are indexed by place in the whole job, so they hold good only until the slice is taken. A
 * listing stops before anything is written.
 */
#include "RenderPlan.h"

#include "metadata/FileMetadata.h"
#include "plan/FileIdentity.h"
#include "plan/InputHeaders.h"
#include "plan/InputTree.h"
#include "plan/OutputClaims.h"
#include "plan/OutputRecords.h"
#include "plan/ParallelFor.h"
#include "plan/Sharding.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <unordered_set>

namespace RenderPlan
{
namespace
{
    using namespace RenderOptions;

    /** The value without its unit, to the step: "12.5", "-5". */
    juce::String number (ParameterIndex index, float value)
    {
        // The round trip through the normalised value snaps to the parameter's step, so that file
        // names show the snapped value and not the one typed.
        const auto snapped = getParameterInfos()[(size_t) index].fromNormalised (getParameterInfos()[(size_t) index].toNormalised (value));
        // The text is cut at its first space, which drops the unit; text without a space is kept
        // whole.
        return formatValue (index, snapped).upToFirstOccurrenceOf (" ", false, false);
    }

    juce::String nameSuffix (ParameterIndex index)
    {
        switch (index)
        {
            case temperature:
                return "C";
            case humidity:
                return "pct";
            case distance:
                return "m";
            case pressure:
                return "atm";
            case numParameters:
                break;
        }

        return {};
    }

    /** Every combination, the first parameter outermost. */
    std::vector<std::array<ValueSpan, numParameters>> makeSets (const std::array<std::vector<ValueSpan>, numParameters>& lists)
    {
        // It starts with one set of default spans, since starting from none would leave nothing to
        // extend. Lists of 2, 1, 3 and 1 spans grow it to 2, 2, 6 and 6 sets. An empty list would
        // leave no sets at all, so each parameter needs at least one span.
        std::vector<std::array<ValueSpan, numParameters>> sets (1);

        for (size_t i = 0; i < lists.size(); ++i)
        {
            std::vector<std::array<ValueSpan, numParameters>> grown;

            for (const auto& set : sets)
            {
                for (const auto& span : lists[i])
                {
                    auto next = set;
                    next[i] = span;
                    grown.push_back (next);
                }
            }

            sets = std::move (grown);
        }

        return sets;
    }

    /** What is at an output's path, from one stat(). */
    /** What is at an output's path, kept for every output until its slice is known: a byte, not its identity. */
    enum class Existing : juce::uint8
    {
        nothing,
        file,
        folder
    };

    // A missing identity counts as nothing there. The folder test asks the disk again, but only
    // for paths where something was found.
    Existing lookAt (const juce::File& file, const std::optional<FileIdentity>& identity)
    {
        return ! identity.has_value() ? Existing::nothing : file.isDirectory() ? Existing::folder
                                                                               : Existing::file;
    }

    /** The folders under the output folder that a tree's outputs go to, created
        once everything has been checked; a file where one must go is refused first.
    */
    juce::Result checkOutputFolders (const PlannedJobs& jobs, const juce::File& outputDir, std::vector<juce::File>& toCreate)
    {
        std::unordered_set<juce::String> seen;

        for (size_t place = 0; place < jobs.size(); ++place)
        {
            // The outputs of one input share its folder.
            if (place > 0 && jobs.getInputIndex (place) == jobs.getInputIndex (place - 1))
                continue;

            // The walk goes up from the output's own folder to just below the output folder, which
            // createOutputFolders makes itself. An output directly in the output folder has
            // nothing to walk.
            for (auto folder = jobs.getOutput (place).getParentDirectory(); folder != outputDir && folder.isAChildOf (outputDir); folder = folder.getParentDirectory())
            {
                // A folder seen before had its parents handled then, so the walk can stop. For
                // out/a/b and then out/a/c, the second walk looks at c and ends at a.
                if (! seen.insert (folder.getFullPathName()).second)
                    break;

                if (folder.existsAsFile())
                    return juce::Result::fail ("the output folder " + folder.getFullPathName() + " is a file");

                if (! folder.isDirectory())
                    toCreate.push_back (folder);
            }
        }

        // Parents before their children.
        std::sort (toCreate.begin(), toCreate.end(), [] (const juce::File& a, const juce::File& b)
                   { return a.getFullPathName().length() < b.getFullPathName().length(); });
        return juce::Result::ok();
    }

    // Zero jobs, or fewer, means one thread per CPU.
    int numPlanningThreads (const Options& options)
    {
        return options.jobs > 0 ? options.jobs : juce::SystemStats::getNumCpus();
    }
} // namespace

// Without an automation file this succeeds and leaves the pointer as it was, so in planning it
// stays null and readInputs can test it for that.
juce::Result loadAutomation (const Options& options, std::shared_ptr<const Automation::Curves>& automation)
{
    if (options.automationPath.isEmpty())
        return juce::Result::ok();

    const auto file = resolve (options.automationPath);

    if (! file.existsAsFile())
        return juce::Result::fail ("the automation file " + file.getFullPathName() + " does not exist");

    juce::MemoryBlock bytes;
    juce::String error;
    // An unreadable file and a failed parse both end in no curves. The parser is given error to
    // fill in, so an empty error is reported as a file that cannot be read.
    auto curves = file.loadFileAsData (bytes) ? Automation::parseFileContents (bytes, error) : std::nullopt;

    if (! curves.has_value() && error.isEmpty())
        error = "it cannot be read";

    if (! curves.has_value())
        return juce::Result::fail ("the automation file " + file.getFullPathName() + ", " + error);

    // A parameter drawn in the file has its path there; a value for it as well is a contradiction.
    for (size_t i = 0; i < curves->size(); ++i)
        if (! (*curves)[i].empty() && ! options.values[i].empty())
            return juce::Result::fail (juce::String ("--") + getParameterInfos()[i].option
                                       + " is given while the automation file draws it: give it in one place");

    // The curves become shared and constant, so that all the jobs of the plan can point to one
    // copy.
    automation = std::make_shared<const Automation::Curves> (std::move (*curves));
    return juce::Result::ok();
}

// A relative path is taken from the current working directory; an absolute one is used as it is.
juce::File resolve (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// Two ways are needed. When other exists, the file system compares the files themselves, so a hard
// or symbolic link to the same file counts. Failing that, the paths are compared with their
// existing part resolved, so a path through a linked folder matches the direct one even before the
// file is there.
bool isSameFile (const juce::File& existing, const juce::File& other)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path a (existing.getFullPathName().toStdString()), b (other.getFullPathName().toStdString());

    if (fs::exists (b, error) && fs::equivalent (a, b, error))
        return true;

    const auto canonicalA = fs::weakly_canonical (a, error);
    const auto canonicalB = fs::weakly_canonical (b, error);
    return ! error && canonicalA == canonicalB;
}

// mayReplace lifts only the refusal of an existing file. The input itself, a folder at the path
// and a missing parent folder are refused whatever it says.
juce::Result checkWritable (const juce::File& target, const juce::String& what, const juce::File& input, bool mayReplace)
{
    const auto name = "the " + what + " " + target.getFullPathName();

    if (isSameFile (input, target))
        return juce::Result::fail (name + " is the input file: choose another name");

    if (target.isDirectory())
        return juce::Result::fail (name + " is a folder");

    if (! mayReplace && target.exists())
        return juce::Result::fail (name + " already exists; add --force to replace it");

    if (! target.getParentDirectory().isDirectory())
        return juce::Result::fail ("the folder of " + name + " does not exist");

    return juce::Result::ok();
}

// Names only the parameters marked in varies, in index order. A distance that ramps from 10 to 50
// gives a part such as "10to50m", a constant one "10m". If nothing is marked the result is empty.
juce::String describeSet (const std::array<ValueSpan, numParameters>& values, const std::array<bool, numParameters>& varies)
{
    juce::StringArray parts;

    for (size_t i = 0; i < values.size(); ++i)
    {
        if (! varies[i])
            continue;

        const auto index = (ParameterIndex) i;
        const auto& span = values[i];
        parts.add (number (index, span.from) + (span.isRamp() ? "to" + number (index, span.to) : juce::String()) + nameSuffix (index));
    }

    return parts.joinIntoString ("-");
}

namespace
{
    /** What planning works out on its way to the plan. */
    struct Planning
    {
        Planning (const Options& optionsToUse, Plan& planToMake) : options (optionsToUse), plan (planToMake) {}

        // Both references belong to make's caller, so a Planning must not outlive that call.
        const Options& options;
        Plan& plan;

        std::vector<InputTree::Input> inputs;
        std::vector<juce::File> files; // the inputs' files, in the same order
        // In the order of inputs too, so one index serves inputs, files and headers.
        std::vector<InputHeaders::Header> headers;
        // Lets claimOutput recognise an input by the identity of the file on the disk and not by
        // how its path is written.
        std::map<FileIdentity, size_t> inputByIdentity;
        std::shared_ptr<const Automation::Curves> automation;
        std::vector<std::array<ValueSpan, numParameters>> sets;
        std::vector<juce::String> suffixes; // of the outputs' names, one per set

        std::unique_ptr<OutputClaims> claims; // while the outputs are checked
        bool reportIsAnOutput = false;
        // Indexed by place in the whole job, as existing and slices are. keepOnly renumbers the
        // places in plan.jobs, so these three must not be combined with it afterwards.
        std::vector<juce::int64> work; // per job
        std::vector<Existing> existing; // per job
        std::vector<int> slices; // per job
        int slice = 0;

        bool isSliced() const { return ! options.shard.isWhole(); }
    };

    // A parameter varies when its list has more than one span, and only those go into the
    // suffixes. With one span for each parameter there is a single set with an empty suffix, so
    // outputs keep their inputs' base names.
    void makeSets (Planning& planning)
    {
        const auto lists = planning.options.getValueLists();
        std::array<bool, numParameters> varies {};

        for (size_t i = 0; i < lists.size(); ++i)
            varies[i] = lists[i].size() > 1;

        planning.sets = makeSets (lists);

        for (const auto& set : planning.sets)
        {
            const auto suffix = describeSet (set, varies);
            planning.suffixes.push_back (suffix.isNotEmpty() ? "-" + suffix : juce::String());
        }
    }

    /** The inputs, their headers, the automation and the sets of values. A slice reads
        every input's header, which its share of the work depends on, and only its own
        inputs through (later); a list needs the headers alone.
    */
    juce::Result readInputs (Planning& planning)
    {
        const auto& options = planning.options;
        auto& plan = planning.plan;
        // Set before the inputs are expanded, because expand is given the output folder as well.
        plan.outputDir = resolve (options.outputDir);

        if (auto result = InputTree::expand (options.inputs, options.recursive, plan.outputDir, planning.inputs); result.failed())
            return result;

        if (plan.outputDir.existsAsFile())
            return juce::Result::fail ("the output folder " + plan.outputDir.getFullPathName() + " is a file");

        if (auto result = loadAutomation (options, planning.automation); result.failed())
            return result;

        // The fingerprint goes into the settings line of each record, so outputs made with other
        // curves count as out of date.
        if (planning.automation != nullptr)
            plan.automationFingerprint = OutputRecords::fingerprintFile (resolve (options.automationPath));

        makeSets (planning);

        for (const auto& input : planning.inputs)
            planning.files.push_back (input.file);

        // A slice, and an update, read through only the inputs they render (later).
        const auto readThrough = ! planning.isSliced() && ! options.update && ! options.listOnly;

        // The empty second argument makes no choice between files, unlike the later call in
        // takeSlice, which passes one flag per file.
        if (auto result = InputHeaders::read (planning.files, {}, readThrough, numPlanningThreads (options), planning.headers); result.failed())
            return result;

        // If two inputs have the same identity, emplace keeps the first one's index.
        for (size_t i = 0; i < planning.inputs.size(); ++i)
            planning.inputByIdentity.emplace (planning.inputs[i].identity, i);

        return juce::Result::ok();
    }

    /** What every output of the job shares. */
    RenderJob makeSharedJob (const Planning& planning)
    {
        const auto& options = planning.options;

        RenderJob job;
        job.automation = planning.automation;
        job.tail = options.tail;
        job.dither = options.dither;
        job.keepMetadata = options.keepMetadata;
        job.encoding = options.encoding;
        job.inputChecked = ! options.listOnly; // read through while planning, the slice's inputs or all
        job.loop = options.loop;
        return job;
    }

    /** The plan's inputs, with what their headers said; their strings are shared with planning's. */
    std::vector<PlannedJobs::Input> makePlannedInputs (const Planning& planning)
    {
        std::vector<PlannedJobs::Input> inputs;
        inputs.reserve (planning.inputs.size());

        for (size_t n = 0; n < planning.inputs.size(); ++n)
            inputs.push_back ({ planning.inputs[n], planning.headers[n].sampleRate, planning.headers[n].numChannels });

        return inputs;
    }

    /** Refuses an output that another input writes too, or that is an input; whatever
        is at its path is looked at once, as an input would be there already.
    */
    juce::Result claimOutput (Planning& planning, const RenderJob& job, size_t place)
    {
        const auto& key = job.output.getFullPathName();

        // Asked by place, as the claims look paths up that way. take.wav and take.flac in one
        // folder clash when both are to be written as WAV, because only the base name is kept.
        if (const auto earlier = planning.claims->findEarlier (place))
            return juce::Result::fail ("the inputs " + planning.inputs[planning.plan.jobs.getInputIndex (*earlier)].file.getFullPathName() + " and "
                                       + job.input.getFullPathName() + " would both be written to " + key + ": render them into separate folders");

        const auto id = FileIdentity::of (job.output);
        // One entry is added per place, in order, because planJobs calls this once for each place
        // and stops at the first failure. takeSlice relies on that when it indexes existing.
        planning.existing.push_back (lookAt (job.output, id));

        // This is refused even with --force, as rendering would otherwise replace a file that is
        // itself to be read.
        if (id.has_value())
            if (const auto other = planning.inputByIdentity.find (*id); other != planning.inputByIdentity.end())
                return juce::Result::fail ("the output " + key + " is the input file " + planning.inputs[other->second].file.getFullPathName()
                                           + ": choose another --output-dir or --format");

        return juce::Result::ok();
    }

    /** Every input with every set of values, in the whole job's order. */
    juce::Result planJobs (Planning& planning)
    {
        const auto& options = planning.options;
        auto& plan = planning.plan;
        // The whole job is planned even for one slice, since dividing it needs the work of every
        // output. 4 inputs with 3 sets make 12.
        const auto numJobs = planning.inputs.size() * planning.sets.size();
        plan.jobs.setShared (makeSharedJob (planning), options.format, plan.outputDir);
        plan.jobs.setSets (planning.sets, planning.suffixes);
        plan.jobs.setInputs (makePlannedInputs (planning));
        plan.jobs.reserve (numJobs);
        planning.work.reserve (numJobs);
        planning.existing.reserve (numJobs);

        // All the sets of one input are neighbours: with 3 sets, place 7 is input 2 with set 1,
        // both counted from 0. The checking loop below counts place in the same order, and
        // checkOutputFolders compares neighbours to skip repeated folders.
        for (size_t n = 0; n < planning.inputs.size(); ++n)
            for (size_t s = 0; s < planning.sets.size(); ++s)
                plan.jobs.add (n, s);

        // Made only after all the outputs have been added, as it takes their number and gets their
        // paths through a reference to plan.jobs.
        planning.claims = std::make_unique<OutputClaims> (plan.jobs.size(), [&jobs = plan.jobs] (size_t place)
                                                          { return jobs.getOutput (place).getFullPathName(); });

        // Asked here because the claims are gone by the time checkReport runs. They cover the
        // outputs of every slice, not just this one.
        if (options.reportPath.isNotEmpty())
            planning.reportIsAnOutput = planning.claims->contains (resolve (options.reportPath).getFullPathName());

        for (size_t n = 0, place = 0; n < planning.inputs.size(); ++n)
        {
            const auto& header = planning.headers[n];
            // The estimate does not depend on the values, so it is made once per input and
            // repeated for each of its sets.
            const auto inputWork = Sharding::estimateWork (header.length, header.numChannels, options.tail);

            for (size_t s = 0; s < planning.sets.size(); ++s, ++place)
            {
                const auto job = plan.jobs.at (place);

                // A loop that cannot be rendered so is refused before anything is written.
                LoopRegion::Choice choice;

                // Only success or failure matters here; the region chosen is dropped. The check is
                // made per output because whether values move can differ from set to set.
                if (auto chosen = LoopRegion::choose (job.loop, header.loop, header.length, job.hasMovingValues(), job.tail, job.input.getFullPathName(), choice);
                    chosen.failed())
                    return chosen;

                // FLAC holds at most 8 channels: refused now rather than after other outputs.
                if (const auto why = FileMetadata::findChannelProblem (job.output, header.numChannels); why.isNotEmpty())
                    return juce::Result::fail (why);

                if (auto claimed = claimOutput (planning, job, place); claimed.failed())
                    return claimed;

                planning.work.push_back (inputWork);
            }
        }

        // The claims go by place in the whole job, which takeSlice may renumber. Letting them go
        // here also frees their memory.
        planning.claims.reset();

        // The size of the whole job, taken before a slice cuts the list down.
        plan.numPlanned = plan.jobs.size();
        // Gives each job the number of its slice. An unsliced job is all slice 0, so later code
        // compares slices[i] with slice and needs no special case.
        planning.slices = planning.isSliced() ? Sharding::assign (planning.work, options.shard.count) : std::vector<int> (plan.jobs.size(), 0);
        // The option counts slices from 1, the vector from 0: slice 2 of 4 is number 1 here.
        planning.slice = planning.isSliced() ? options.shard.index - 1 : 0;
        return juce::Result::ok();
    }

    /** One plot per set, drawn by the slice that renders the set's first output. */
    juce::Result planPlots (Planning& planning)
    {
        const auto& options = planning.options;
        auto& plan = planning.plan;
        // jobs.size() marks a set without outputs, as no place has that number.
        std::vector<size_t> firstOfSet (planning.sets.size(), plan.jobs.size());

        // Going from the last place to the first leaves each set with its earliest output. With 2
        // inputs and 3 sets, set 1 is given place 4 and then place 1.
        for (size_t i = plan.jobs.size(); i-- > 0;)
            firstOfSet[plan.jobs.getSetIndex (i)] = i;

        for (size_t s = 0; s < planning.sets.size(); ++s)
        {
            if (firstOfSet[s] == plan.jobs.size() || planning.slices[firstOfSet[s]] != planning.slice)
            {
                // An empty file keeps the plots in step with the sets, so plots[s] belongs to set
                // s whichever slice draws it.
                plan.plots.emplace_back();
                continue;
            }

            // Every parameter is named here, unlike in the outputs' suffixes, so plots of
            // different runs in one folder also show the values that were constant within each
            // run.
            std::array<bool, numParameters> all;
            all.fill (true);
            const auto plot = plan.outputDir.getChildFile ("attenuation-" + describeSet (planning.sets[s], all) + ".png");

            if (! options.force && ! options.update && ! options.listOnly && plot.exists())
                return juce::Result::fail ("the plot " + plot.getFullPathName() + " already exists; add --force to replace it");

            plan.plots.push_back (plot);
        }

        return juce::Result::ok();
    }

    /** Keeps this slice's jobs, checks their outputs, and reads their inputs through. */
    juce::Result takeSlice (Planning& planning)
    {
        const auto& options = planning.options;
        auto& plan = planning.plan;

        // One flag per input, not per output: an input is read through if at least one of its
        // outputs in this slice has to be rendered.
        std::vector<bool> readThrough (planning.files.size(), false);
        std::vector<size_t> mine;

        for (size_t i = 0; i < plan.jobs.size(); ++i)
        {
            if (planning.slices[i] != planning.slice)
                continue;

            const auto exists = planning.existing[i] != Existing::nothing;

            // Another slice's outputs may already be there, written by a machine that started earlier.
            if (! options.force && ! options.update && ! options.listOnly && exists)
                return juce::Result::fail ("the output " + plan.jobs.getOutput (i).getFullPathName() + " already exists; add --force to replace it, "
                                                                                                       "or --update to render only what is missing or out of date");

            // Neither --force nor --update gets past this, and a listing reports it too, since an
            // output file cannot take a folder's place.
            if (planning.existing[i] == Existing::folder)
                return juce::Result::fail ("the output " + plan.jobs.getOutput (i).getFullPathName() + " is a folder");

            // For a whole job mine stays empty, as there is nothing to cut down.
            if (planning.isSliced())
                mine.push_back (i);
        }

        // Looking at each output's record reads a small file: thousands of them, on every
        // thread (each writes only its own output's flag).
        if (options.update)
            parallelFor (plan.jobs.size(), numPlanningThreads (options), [&] (size_t i)
                         {
                             // With nothing at its path an output cannot be up to date, whatever
                             // its record says, so its flag stays false and no record is read.
                             if (planning.slices[i] != planning.slice || planning.existing[i] == Existing::nothing)
                                 return;

                             const auto job = plan.jobs.at (i);
                             plan.jobs.setUpToDate (i, OutputRecords::isUpToDate (plan.outputDir, job, OutputRecords::describeSettings (job, plan.pluginDescription, plan.automationFingerprint))); });

        // Back on one thread: the counter is a plain number, and vector<bool> packs its flags
        // together, so even different flags must not be written in parallel.
        for (size_t i = 0; i < plan.jobs.size(); ++i)
        {
            if (planning.slices[i] != planning.slice)
                continue;

            plan.numUpToDate += plan.jobs.isUpToDate (i) ? 1u : 0u;

            if (! plan.jobs.isUpToDate (i))
                readThrough[plan.jobs.getInputIndex (i)] = true;
        }

        if (planning.isSliced())
        {
            plan.jobs.keepOnly (mine);
            // positions[k] is the place in the whole job of this slice's job k: after taking 1, 4
            // and 7, job 2 has position 7. The list is moved only once keepOnly has read it.
            plan.positions = std::move (mine);
        }

        // A slice and an update read through only the inputs they render; a whole job
        // read them all while planning.
        if ((planning.isSliced() || options.update) && ! options.listOnly)
            return InputHeaders::read (planning.files, readThrough, true, numPlanningThreads (options), planning.headers);

        return juce::Result::ok();
    }

    juce::Result checkReport (Planning& planning)
    {
        const auto& options = planning.options;
        auto& plan = planning.plan;

        if (options.reportPath.isEmpty())
            return juce::Result::ok();

        plan.report = resolve (options.reportPath);

        // A folder at the path is refused with any options, an existing file only without --force
        // and --update.
        if (plan.report.isDirectory() || (! options.force && ! options.update && plan.report.exists()))
            return juce::Result::fail ("the report " + plan.report.getFullPathName() + (plan.report.isDirectory() ? " is a folder" : " already exists; add --force to replace it"));

        if (planning.reportIsAnOutput)
            return juce::Result::fail ("the report and an output are the same file");

        const auto reportFolder = plan.report.getParentDirectory();

        // The output folder need not exist yet, because createOutputFolders makes it afterwards,
        // and isSameFile can compare paths that are not on the disk. Another folder has to be
        // there already.
        if (! reportFolder.isDirectory() && ! isSameFile (plan.outputDir, reportFolder))
            return juce::Result::fail ("the folder of the report " + plan.report.getFullPathName() + " does not exist");

        return juce::Result::ok();
    }

    // Expects parents before their children, so a failure names the topmost folder that cannot be
    // made. A folder that another slice has made in the meantime is no failure. Folders created
    // before a failure are left in place.
    juce::Result createOutputFolders (const juce::File& outputDir, const std::vector<juce::File>& folders)
    {
        if (! outputDir.isDirectory())
            if (auto created = outputDir.createDirectory(); created.failed())
                return juce::Result::fail ("cannot create the output folder " + outputDir.getFullPathName() + ": " + created.getErrorMessage());

        for (const auto& folder : folders)
            if (auto created = folder.createDirectory(); created.failed())
                return juce::Result::fail ("cannot create the output folder " + folder.getFullPathName() + ": " + created.getErrorMessage());

        return juce::Result::ok();
    }
} // namespace

juce::Result make (const Options& options, const juce::String& pluginDescription, Plan& plan)
{
    Planning planning (options, plan);
    plan.pluginDescription = pluginDescription;

    if (auto result = readInputs (planning); result.failed())
        return result;

    if (auto result = planJobs (planning); result.failed())
        return result;

    if (options.plotEachSet)
        if (auto result = planPlots (planning); result.failed())
            return result;

    if (auto result = takeSlice (planning); result.failed())
        return result;

    // Collected after the slice is taken, so only the folders that this slice's outputs go to are
    // looked at and created.
    std::vector<juce::File> foldersToCreate;

    if (auto result = checkOutputFolders (plan.jobs, plan.outputDir, foldersToCreate); result.failed())
        return result;

    // A listing ends here, before the first step that creates or removes something on the disk,
    // but after the checks on inputs, outputs and folders.
    if (options.listOnly)
        return juce::Result::ok();

    if (auto result = checkReport (planning); result.failed())
        return result;

    if (auto result = createOutputFolders (plan.outputDir, foldersToCreate); result.failed())
        return result;

    // This list can hold empty files, for plots that other slices draw and for a report that was
    // not asked for; removeLeftovers skips them.
    auto sideFiles = plan.plots;
    sideFiles.push_back (plan.report);
    // Done last, when no check can refuse the job any more. plan.jobs holds only this slice's
    // outputs by now, which keeps the clean-up away from files that other slices are writing.
    OutputRecords::removeLeftovers (plan.outputDir, plan.jobs, sideFiles);
    return juce::Result::ok();
}
} // namespace RenderPlan
