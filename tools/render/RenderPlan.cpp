/*
 * Turns parsed options into a checked list of render jobs. The make function expands the inputs,
 * loads the automation once, builds the combinations of values and pairs each with each input,
 * claiming one output path per pair. These steps cover the whole job even when one slice is
 * wanted, because a slice works out the division for itself and has to number the outputs as the
 * others do; only afterwards is the list cut down to the slice's own jobs. Failures come back as a
 * juce::Result with a message, and creating the output folder is the last step.
 */
#include "RenderPlan.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

namespace RenderPlan
{
namespace
{
    using namespace RenderOptions;

    /** The value without its unit, to the step: "12.5", "-5". */
    juce::String number (ParameterIndex index, float value)
    {
        // The round trip through the normalised value does the snapping, so a file name shows the
        // parameter's own step and not the digits typed.
        const auto snapped = getParameterInfos()[(size_t) index].fromNormalised (getParameterInfos()[(size_t) index].toNormalised (value));
        // The unit follows a space in the formatted text; text without a space is kept whole.
        return formatValue (index, snapped).upToFirstOccurrenceOf (" ", false, false);
    }

    // Units spelled with letters alone, so that they can stand in a file name: 30 % becomes
    // "30pct".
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
            // The count is no parameter; it falls through to the empty suffix.
            case numParameters:
                break;
        }

        return {};
    }

    // The result includes the dot. With sameAsInput the input's own spelling is kept, so "a.aif"
    // stays ".aif" and does not become ".aiff".
    juce::String extensionFor (FileFormat format, const juce::File& input)
    {
        switch (format)
        {
            case FileFormat::wav:
                return ".wav";
            case FileFormat::aiff:
                return ".aiff";
            case FileFormat::flac:
                return ".flac";
            case FileFormat::sameAsInput:
                break;
        }

        return input.getFileExtension();
    }

    // Appends to inputs in command-line order, a folder's files taking the folder's place. After a
    // failure the array may be partly filled.
    juce::Result expandInputs (const juce::StringArray& paths, juce::Array<juce::File>& inputs)
    {
        for (const auto& path : paths)
        {
            const auto file = resolve (path);

            if (file.isDirectory())
            {
                // The audio files directly in it, in name order, so that every run plans alike.
                auto found = file.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::yes);
                juce::Array<juce::File> audio;

                for (const auto& child : found)
                    if (child.hasFileExtension (audioExtensions) && ! child.isHidden())
                        audio.add (child);

                // A folder without audio is an error, so that a mistyped folder does not pass as a
                // job with nothing to do.
                if (audio.isEmpty())
                    return juce::Result::fail ("the folder " + file.getFullPathName() + " holds no WAV, AIFF or FLAC files");

                // The comparison is case-sensitive: "B.wav" comes before "a.wav". The order also
                // fixes each output's position, by which the reports of slices are merged.
                std::sort (audio.begin(), audio.end(), [] (const juce::File& a, const juce::File& b)
                           { return a.getFileName().compare (b.getFileName()) < 0; });
                inputs.addArray (audio);
            }
            else if (! file.existsAsFile())
            {
                return juce::Result::fail ("the input " + file.getFullPathName() + " does not exist");
            }
            else
            {
                inputs.add (file);
            }
        }

        // Compares each input with those before it, as files and not as text, so it also catches a
        // file named next to its own folder, or reached through a link.
        for (int i = 0; i < inputs.size(); ++i)
            for (int j = 0; j < i; ++j)
                if (isSameFile (inputs[j], inputs[i]))
                    return juce::Result::fail ("the input " + inputs[i].getFullPathName() + " is given twice");

        return juce::Result::ok();
    }
} // namespace

// Without a path this succeeds and leaves the pointer as the caller set it, which in make is null.
juce::Result loadAutomation (const Options& options, std::shared_ptr<const Automation::Curves>& automation)
{
    if (options.automationPath.isEmpty())
        return juce::Result::ok();

    const auto file = resolve (options.automationPath);

    if (! file.existsAsFile())
        return juce::Result::fail ("the automation file " + file.getFullPathName() + " does not exist");

    juce::MemoryBlock bytes;
    juce::String error;
    // A file that cannot be loaded is never parsed, so error stays empty and the general message
    // below fills it in. A parser message is passed on as it is.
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

    // Shared and const: the jobs of a plan all point to this one set of curves.
    automation = std::make_shared<const Automation::Curves> (std::move (*curves));
    return juce::Result::ok();
}

juce::File resolve (const juce::String& path)
{
    // An absolute path is returned as it is; getChildFile joins only relative ones to the working
    // folder.
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// Works in two stages. Existing files are compared by identity, which sees through links; failing
// that, the cleaned-up paths are compared, which also works for an output not yet written.
bool isSameFile (const juce::File& existing, const juce::File& other)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path a (existing.getFullPathName().toStdString()), b (other.getFullPathName().toStdString());

    if (fs::exists (b, error) && fs::equivalent (a, b, error))
        return true;

    // Resolves the part of the path that exists and tidies the rest. If "out" links to "/data", a
    // future "out/x.wav" becomes "/data/x.wav" and matches that path.
    const auto canonicalA = fs::weakly_canonical (a, error);
    const auto canonicalB = fs::weakly_canonical (b, error);
    return ! error && canonicalA == canonicalB;
}

// Refusals come in order of severity: mayReplace lifts only the check for an existing file, not
// those for the input or a folder. The parent folder has to exist already, as nothing is created
// here.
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

// Joins the parts in parameter order. A temperature ramp from 5 to 20 and a distance of 100, both
// varying, give "5to20C-100m"; the unit is written once, after the ramp's end.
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

// Fills the plan step by step, so after a failure it may hold part of the work and should not be
// used.
juce::Result make (const Options& options, Plan& plan)
{
    juce::Array<juce::File> inputs;

    if (auto result = expandInputs (options.inputs, inputs); result.failed())
        return result;

    // The folder need not exist yet; only a file in its place is refused here.
    plan.outputDir = resolve (options.outputDir);

    if (plan.outputDir.existsAsFile())
        return juce::Result::fail ("the output folder " + plan.outputDir.getFullPathName() + " is a file");

    std::shared_ptr<const Automation::Curves> automation;

    if (auto result = loadAutomation (options, automation); result.failed())
        return result;

    // Every combination, the first parameter outermost.
    const auto lists = options.getValueLists();
    std::array<bool, numParameters> varies {};

    for (size_t i = 0; i < lists.size(); ++i)
        varies[i] = lists[i].size() > 1;

    // Starts from one blank set, which each parameter multiplies by the length of its list. Lists
    // of 2, 1, 3 and 1 values grow it from 1 to 2, 2, 6 and 6 sets. Every list needs at least one
    // entry, since an empty one would leave no sets.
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

    std::map<juce::String, juce::File> claimed; // output path -> the input that writes it

    // A slice reads every input's header, which its share of the work depends on,
    // and only its own inputs through; a list needs the headers alone.
    const auto sliced = ! options.shard.isWhole();
    // One entry per job, in the order of plan.jobs; the two are pushed together so that an index
    // means the same job in both.
    std::vector<juce::int64> work;

    for (const auto& input : inputs)
    {
        juce::String error;
        const auto file = InputAudioFile::open (input, error, ! sliced && ! options.listOnly);

        if (file == nullptr)
            return juce::Result::fail (error);

        // Estimated once per input and charged to each of its sets, since the sets render the same
        // audio length.
        const auto inputWork = Sharding::estimateWork (file->getLengthInSamples(), file->getNumChannels(), options.tail);
        const auto fileLoop = LoopRegion::read (file->getMetadata(), file->getFormatName(), file->getLengthInSamples());

        for (size_t s = 0; s < sets.size(); ++s)
        {
            RenderJob job;
            job.input = input;
            job.values = sets[s];
            job.automation = automation;
            job.tail = options.tail;
            job.dither = options.dither;
            job.keepMetadata = options.keepMetadata;
            // The index into sets, and also into plan.plots when plots are asked for.
            job.setIndex = (int) s;
            job.inputChecked = true;
            job.loop = options.loop;

            // A loop that cannot be rendered so is refused before anything is written.
            LoopRegion::Choice choice;

            // Only the refusal matters here; the choice itself is not kept. The job's values,
            // automation, tail and loop have to be filled in before this call.
            if (auto chosen = LoopRegion::choose (job.loop, fileLoop, file->getLengthInSamples(), job.hasMovingValues(), job.tail, input.getFullPathName(), choice);
                chosen.failed())
                return chosen;

            // With two temperatures and one distance, "voice.wav" becomes "voice-5C.wav" and
            // "voice-20C.wav". A single set adds no suffix, so the name stays "voice.wav".
            const auto suffix = describeSet (sets[s], varies);
            job.output = plan.outputDir.getChildFile (input.getFileNameWithoutExtension() + (suffix.isNotEmpty() ? "-" + suffix : juce::String())
                                                      + extensionFor (options.format, input));

            const auto key = job.output.getFullPathName();

            // Happens when inputs from two folders share a name, or when "a.wav" and "a.flac" are
            // both converted to one format.
            if (const auto earlier = claimed.find (key); earlier != claimed.end())
                return juce::Result::fail ("the inputs " + earlier->second.getFullPathName() + " and " + input.getFullPathName()
                                           + " would both be written to " + key + ": render them into separate folders");

            claimed[key] = input;

            // Checks against every input, not just this job's own, because an output could
            // otherwise overwrite a file that another job still has to read. The --force option
            // does not lift this.
            for (const auto& other : inputs)
                if (isSameFile (other, job.output))
                    return juce::Result::fail ("the output " + key + " is the input file " + other.getFullPathName() + ": choose another --output-dir or --format");

            plan.jobs.push_back (std::move (job));
            work.push_back (inputWork);
        }
    }

    // Counted while the list still holds the whole job; further down it shrinks to one slice.
    plan.numPlanned = plan.jobs.size();
    const auto slices = sliced ? Sharding::assign (work, options.shard.count) : std::vector<int> (plan.jobs.size(), 0);
    // Slices are numbered from 1 on the command line and from 0 here: 2/3 looks for 1. An unsliced
    // job puts everything in slice 0.
    const auto slice = sliced ? options.shard.index - 1 : 0;

    if (options.plotEachSet)
    {
        // Has to run before the jobs are cut down, since it searches the whole job to decide which
        // slice draws each plot.
        for (size_t s = 0; s < sets.size(); ++s)
        {
            // Drawn by the slice that renders the set's first output.
            const auto first = std::find_if (plan.jobs.begin(), plan.jobs.end(), [&] (const RenderJob& job)
                                             { return job.setIndex == (int) s; });

            if (first == plan.jobs.end() || slices[(size_t) std::distance (plan.jobs.begin(), first)] != slice)
            {
                // An empty file holds the place, so that plots can still be indexed by setIndex.
                plan.plots.emplace_back();
                continue;
            }

            // A plot's name gives all the values, including those that do not vary, so it is never
            // left without a description.
            std::array<bool, numParameters> all;
            all.fill (true);
            const auto plot = plan.outputDir.getChildFile ("attenuation-" + describeSet (sets[s], all) + ".png");

            if (! options.force && ! options.listOnly && plot.exists())
                return juce::Result::fail ("the plot " + plot.getFullPathName() + " already exists; add --force to replace it");

            plan.plots.push_back (plot);
        }
    }

    std::vector<RenderJob> mine;
    // Inputs this slice has already read to the end. Several sets share an input, and insert
    // reports true only the first time, so each is read through once.
    std::set<juce::String> readThrough;

    for (size_t i = 0; i < plan.jobs.size(); ++i)
    {
        if (slices[i] != slice)
            continue;

        auto& job = plan.jobs[i];
        const auto key = job.output.getFullPathName();

        // Another slice's outputs may already be there, written by a machine that started earlier.
        if (! options.force && ! options.listOnly && job.output.exists())
            return juce::Result::fail ("the output " + key + " already exists; add --force to replace it");

        // Refused even with --force or --list, as a folder cannot be replaced by a file.
        if (job.output.isDirectory())
            return juce::Result::fail ("the output " + key + " is a folder");

        if (sliced && ! options.listOnly)
        {
            juce::String error;

            if (readThrough.insert (job.input.getFullPathName()).second && InputAudioFile::open (job.input, error) == nullptr)
                return juce::Result::fail (error);
        }

        // A listing has read headers only, so the jobs must not claim that their input was
        // checked.
        job.inputChecked = ! options.listOnly;
        // Pushed together with the job, so positions[k] belongs to jobs[k]. A slice holding the
        // second and fifth outputs gets positions 1 and 4.
        plan.positions.push_back (i);
        mine.push_back (std::move (job));
    }

    // The old list now holds moved-from jobs and is replaced as a whole.
    plan.jobs = std::move (mine);

    if (options.listOnly)
        return juce::Result::ok();

    if (options.reportPath.isNotEmpty())
    {
        plan.report = resolve (options.reportPath);

        if (plan.report.isDirectory() || (! options.force && plan.report.exists()))
            return juce::Result::fail ("the report " + plan.report.getFullPathName() + (plan.report.isDirectory() ? " is a folder" : " already exists; add --force to replace it"));

        // The claimed paths cover the whole job, so a slice's report cannot take the name of
        // another slice's output either.
        if (claimed.count (plan.report.getFullPathName()) > 0)
            return juce::Result::fail ("the report and an output are the same file");

        const auto reportFolder = plan.report.getParentDirectory();

        // The report may go into the output folder before that exists, because it is created just
        // below; any other folder has to be there already.
        if (! reportFolder.isDirectory() && ! isSameFile (plan.outputDir, reportFolder))
            return juce::Result::fail ("the folder of the report " + plan.report.getFullPathName() + " does not exist");
    }

    if (! plan.outputDir.isDirectory())
        if (auto created = plan.outputDir.createDirectory(); created.failed())
            return juce::Result::fail ("cannot create the output folder " + plan.outputDir.getFullPathName() + ": " + created.getErrorMessage());

    return juce::Result::ok();
}
} // namespace RenderPlan
