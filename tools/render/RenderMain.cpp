#include "commandline/RenderOptions.h"
#include "files/AudioFiles.h"
#include "files/DefaultSignal.h"
#include "files/InterruptCleanup.h"
#include "files/StandardStreams.h"
#include "measure/AirResponse.h"
#include "measure/AttenuationPlot.h"
#include "plan/OutputRecords.h"
#include "plan/ParallelFor.h"
#include "plan/RenderPlan.h"
#include "plan/RenderReport.h"
#include "plan/ReportMerge.h"
#include "plan/TextSpool.h"
#include "run/JobProgress.h"
#include "run/JobRunner.h"
#include "run/PluginHost.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>
#include <map>
#include <optional>
#include <unistd.h>

#ifndef MISTWRIGHT_DEFAULT_PLUGIN_PATH
    #error "the build names the plug-in bundle to host by default"
#endif

namespace
{
using RenderOptions::AirState;

/** Inputs longer than this show their progress. */
constexpr double progressThresholdSeconds = 5.0;

// Flushing at each call makes a progress line without a line break appear at once.
void print (std::ostream& stream, const juce::String& text)
{
    stream << text.toStdString() << std::flush;
}

/** Where a render says what it did: standard output, unless that carries the audio. */
std::ostream* summary = &std::cout;

using RenderPlan::checkWritable;
using RenderPlan::isSameFile;
using RenderPlan::resolve;

/** Writes the built-in signal, so that the default render reads it back like any input. */
juce::Result writeDefaultSignal (const juce::File& target)
{
    const auto signal = DefaultSignal::generate();
    juce::String error;
    // The dry signal keeps its own encoding, whatever --encoding asks of the render.
    const auto encoding = SampleEncodings::fromBitDepth (AudioContainer::wav, DefaultSignal::bitsPerSample);
    auto output = OutputAudioFile::create (target, DefaultSignal::sampleRate, DefaultSignal::numChannels, encoding, true, error);

    if (output == nullptr || ! output->write (signal.getArrayOfReadPointers(), signal.getNumSamples(), error) || ! output->commit (error))
        return juce::Result::fail (error);

    return juce::Result::ok();
}

// Remembers the last percentage printed, so that the many calls falling on the same figure stay
// silent.
class ProgressReport
{
public:
    // The test is made on stderr, the stream the progress is printed to; stdout may be redirected
    // without changing the display.
    explicit ProgressReport (juce::int64 totalToUse) : total (totalToUse), isTerminal (isatty (STDERR_FILENO) != 0) {}

    void update (juce::int64 done)
    {
        // Integer division rounds down: 999 of 1000 samples give 99, and 100 appears only when all
        // are done, which also ends the terminal's line. The maximum avoids dividing by zero.
        const auto percent = (int) (100 * done / std::max<juce::int64> (1, total));

        // A terminal gets one line that counts up; a log gets a line every 10 %.
        if (isTerminal && percent != lastShown)
            print (std::cerr, "\rrendering " + juce::String (percent).paddedLeft (' ', 3) + " %" + (percent == 100 ? "\n" : ""));
        else if (! isTerminal && percent / 10 != lastShown / 10)
            print (std::cerr, "rendering " + juce::String (percent / 10 * 10) + " %\n");
        else
            return;

        // Reached only after printing. In a log, a step from 29 to 37 prints "30 %", and the
        // stored 37 then keeps 38 and 39 silent.
        lastShown = percent;
    }

private:
    juce::int64 total;
    bool isTerminal;
    // On a terminal this makes 0 % count as new. In a log, -1 / 10 is 0 in integer division, so
    // figures below 10 print nothing and the first line says 10 % or more.
    int lastShown = -1;
};

/** Renders one job, printing what was done as the single-file form always has. */
juce::Result render (const RenderJob& job, const juce::File& bundle, bool quiet, RenderResult& result, const juce::String& inputShown, const juce::String& outputShown)
{
    juce::String error;
    auto jobRender = JobRender::open (job, error);

    if (jobRender == nullptr)
        return juce::Result::fail (error);

    const auto& started = jobRender->getResult();

    if (started.loop.note.isNotEmpty())
        print (std::cerr, started.loop.note + "\n");

    // FLAC keeps 24 of the bits and AIFF all 32; the other formats get floating point.
    if (started.inputBitsPerSample == 32 && ! started.inputFloatingPoint && ! job.output.hasFileExtension ("flac;aif;aiff"))
        print (std::cerr, "note: the input holds 32-bit integer samples; the output gets 32-bit floating-point samples, "
                          "as 32-bit integer files cannot be written\n");

    if (started.inputBitsPerSample == 64)
        print (std::cerr, juce::String ("note: the input holds 64-bit floating-point samples; the plug-in works in 32-bit floating point, so ") + "the output gets at most that (" + (job.output.hasFileExtension ("flac") ? "24-bit integer in FLAC" : "32-bit floating point") + "): detail finer than about 144 dB below each sample (24 bits of precision) is lost\n");

    const auto showProgress = ! quiet && (double) started.inputLength / started.sampleRate > progressThresholdSeconds;
    std::unique_ptr<ProgressReport> progress;

    // Here, on the message thread, the instance is loaded and prepared in place.
    MessageThreadCalls messageThread;
    JobHost host (bundle, messageThread);

    const auto ok = jobRender->run (
        host, [&] (juce::int64 done, juce::int64 total)
        {
                                        if (! showProgress)
                                            return;

                                        if (progress == nullptr)
                                            progress = std::make_unique<ProgressReport> (total);

                                        progress->update (done); },
        error);

    if (! ok)
        return juce::Result::fail (error);

    result = jobRender->getResult();
    const auto& air = result.startAir;
    auto airText = air.describe();

    if (job.hasMovingValues())
        airText << " at the start, " << result.endAir.describe() << " at the end";

    print (*summary, "Rendered " + inputShown + "\n" + "      to " + outputShown + "\n" + "  audio      " + result.inputDescription + "\n" + "  air        " + airText + "\n" + "  plug-in    " + result.pluginName + " (" + bundle.getFullPathName() + ")\n");
    return juce::Result::ok();
}

// A loss of -0.003 becomes -0.3, rounds to negative zero, compares equal to 0.0 and is replaced by
// the positive one; -0.127 prints as "-0.13 dB".
juce::String formatDecibels (double decibels)
{
    // Rounded to what is shown, so that a tiny loss does not print as "-0.00".
    const auto rounded = std::round (decibels * 100.0) / 100.0;
    return juce::String (juce::exactlyEqual (rounded, 0.0) ? 0.0 : rounded, 2) + " dB";
}

void printLossTable (const RenderResult& report)
{
    print (*summary, juce::String ("  level change") + juce::String ("measured").paddedLeft (' ', 13) + juce::String ("ISO 9613-1").paddedLeft (' ', 13) + "\n");
    auto belowFloor = false;

    for (auto frequency : { 1000.0, 4000.0, 10000.0 })
    {
        const auto name = (juce::String ((int) frequency / 1000) + " kHz").paddedLeft (' ', 14);

        if (frequency >= 0.5 * report.sampleRate)
        {
            print (*summary, name + "      above the file's Nyquist frequency\n");
            continue;
        }

        const auto measured = AirResponse::responseDecibels (report.measuredResponse, frequency, report.sampleRate);
        const auto iso = AirResponse::isoDecibels (report.startAir, frequency);
        belowFloor = belowFloor || iso < -100.0;
        print (*summary, name + formatDecibels (measured).paddedLeft (' ', 13) + formatDecibels (iso).paddedLeft (' ', 13) + "\n");
    }

    if (belowFloor)
        print (*summary, "  (the plug-in's response stops at -100 dB)\n");
}

/** This program's own file. JUCE works it out from the name the program was started
    by, which for a program found on the PATH is the name alone; Linux knows better.
*/
juce::File getProgramFile()
{
    // Where this link does not exist, JUCE's own answer is used.
    const juce::File self ("/proc/self/exe");
    return self.isSymbolicLink() ? self.getLinkedTarget() : juce::File::getSpecialLocation (juce::File::currentExecutableFile);
}

/** The bundle installed with this program: bin/ and lib/vst3/ under one prefix, as
    the Debian package and the Linux archive lay them out.
*/
juce::File getInstalledBundle()
{
    // For a program in /usr/bin this gives /usr/lib/vst3/Mistwright.vst3. The path is only put
    // together here; nothing tells whether the bundle is there.
    return getProgramFile().getParentDirectory().getSiblingFile ("lib").getChildFile ("vst3/Mistwright.vst3");
}

// Asks for a folder, as a VST3 bundle is one on Linux. The answer also decides where the files of
// the built-in signal go.
bool isInstalled() { return getInstalledBundle().isDirectory(); }

/** The installed bundle, else the one this build made. */
juce::File getDefaultBundle()
{
    return isInstalled() ? getInstalledBundle() : juce::File (MISTWRIGHT_DEFAULT_PLUGIN_PATH);
}

// A path from the options wins and is not tested here; a wrong one shows up when the plug-in is
// loaded.
juce::File getBundle (const RenderOptions::Options& options)
{
    return options.pluginPath.isNotEmpty() ? resolve (options.pluginPath) : getDefaultBundle();
}

/** The plug-in and its version, which the slices of one job must share. */
juce::String describePlugin (const juce::File& bundle)
{
    // Only the first plug-in found in the bundle is described, and a bundle without one gives an
    // empty text.
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    return types.isEmpty() ? juce::String() : types[0]->name + " " + types[0]->version;
}

/** What a plot draws of a render: the response measured through the plug-in at the start's values. */
struct PlotSource
{
    explicit PlotSource (const RenderResult& result)
        : air (result.startAir), sampleRate (result.sampleRate), measuredResponse (result.measuredResponse), pluginName (result.pluginName)
    {
    }

    AirState air;
    double sampleRate;
    std::vector<float> measuredResponse;
    juce::String pluginName;
};

juce::Result writePlot (const juce::File& plot, const PlotSource& source)
{
    juce::String error;
    const auto image = AttenuationPlot::draw (source.air, source.sampleRate, source.measuredResponse, source.pluginName);

    if (! AttenuationPlot::writePng (image, plot, error))
        return juce::Result::fail (error);

    return juce::Result::ok();
}

/** The temporary files behind "-" as the input or the output. */
struct Pipes
{
    std::unique_ptr<juce::TemporaryFile> input, output;

    /** The file rendered into before it goes to standard output: in --format's format, else the input's. */
    juce::File makeOutput (RenderOptions::FileFormat format, const juce::File& in)
    {
        using RenderOptions::FileFormat;
        const auto extension = format == FileFormat::wav    ? ".wav"
                               : format == FileFormat::aiff ? ".aiff"
                               : format == FileFormat::flac ? ".flac"
                               : format == FileFormat::w64  ? ".w64"
                               : format == FileFormat::caf  ? ".caf"
                                                            : inputExtension (in);
        if (extension.isEmpty())
            return {};

        output = std::make_unique<juce::TemporaryFile> (extension);
        return output->getFile();
    }

    ~Pipes()
    {
        for (auto* file : { input.get(), output.get() })
            if (file != nullptr)
                InterruptCleanup::untrack (file->getFile());
    }

    /** A file's own extension if it names a format, else the one its bytes start as. */
    static juce::String inputExtension (const juce::File& in)
    {
        if (in.hasFileExtension (RenderOptions::audioExtensions))
            return in.getFileExtension();

        char start[12] = {};
        juce::FileInputStream stream (in);
        const auto numRead = stream.openedOk() ? stream.read (start, sizeof (start)) : 0;
        return StandardStreams::detectExtension (start, (size_t) std::max (0, numRead));
    }
};

/** A render that reads standard input names it so in what it says, not by its temporary copy. */
juce::Result nameStandardInput (const juce::Result& result, const Pipes& pipes)
{
    if (result.wasOk() || pipes.input == nullptr)
        return result;

    const auto path = pipes.input->getFile().getFullPathName();
    return juce::Result::fail (result.getErrorMessage().replace ("the input " + path, "standard input").replace (path, "standard input"));
}

/** The built-in signal's files are results of the build and go next to the
    program; an installed program's folder is no place for them.
*/
juce::File getSignalFolder()
{
    return isInstalled() ? juce::File::getCurrentWorkingDirectory() : getProgramFile().getParentDirectory();
}

/** The job of the single-file form: its values, its input (standard input read into
    a file first) and its output, checked.
*/
juce::Result makeSingleJob (const RenderOptions::Options& options, Pipes& pipes, RenderJob& job)
{
    const auto fromStandardInput = options.inputPath == StandardStreams::name;
    const auto toStandardOutput = options.outputPath == StandardStreams::name;

    if (fromStandardInput)
    {
        juce::String error;

        if ((pipes.input = StandardStreams::readInput (error)) == nullptr)
            return juce::Result::fail (error);
    }

    job.dither = options.dither;
    job.encoding = options.encoding;
    job.tail = options.tail;
    job.keepMetadata = options.keepMetadata;
    job.loop = options.loop;

    for (size_t i = 0; i < job.values.size(); ++i)
        job.values[i] = options.getValueLists()[i].front();

    if (options.inputPath.isEmpty())
    {
        job.input = getSignalFolder().getChildFile ("mistwright-default-dry.wav");
        job.output = getSignalFolder().getChildFile ("mistwright-default-wet.wav");
        return juce::Result::ok();
    }

    job.input = fromStandardInput ? pipes.input->getFile() : resolve (options.inputPath);
    job.output = toStandardOutput ? pipes.makeOutput (options.format, job.input)
                 : options.outputPath.isNotEmpty()
                     ? resolve (options.outputPath)
                     : job.input.getSiblingFile (job.input.getFileNameWithoutExtension() + "-mistwright" + job.input.getFileExtension());

    if (! job.input.exists())
        return juce::Result::fail ("the input " + job.input.getFullPathName() + " does not exist");

    if (toStandardOutput && job.output == juce::File())
        return juce::Result::fail ("the format of standard output cannot be told: the input " + job.input.getFullPathName()
                                   + " is not a WAV, AIFF, FLAC, W64 or CAF file by its name or by its first bytes");

    return checkWritable (job.output, "output", job.input, options.force);
}

/** The plot and the report of the single-file form, if asked for: checked, as none of them may be another. */
juce::Result checkSideFiles (const RenderOptions::Options& options, const RenderJob& job, juce::File& plot, juce::File& report)
{
    plot = options.plotPath.isNotEmpty() ? resolve (options.plotPath) : juce::File();
    report = options.reportPath.isNotEmpty() ? resolve (options.reportPath) : juce::File();

    if (plot != juce::File())
    {
        if (auto result = checkWritable (plot, "plot", job.input, options.force); result.failed())
            return result;

        if (isSameFile (job.output, plot))
            return juce::Result::fail ("the plot and the output are the same file");
    }

    if (report != juce::File())
    {
        if (auto result = checkWritable (report, "report", job.input, options.force); result.failed())
            return result;

        if (isSameFile (job.output, report) || (plot != juce::File() && isSameFile (plot, report)))
            return juce::Result::fail ("the report and another output are the same file");
    }

    return juce::Result::ok();
}

void printSingleNotes (const RenderResult& rendered)
{
    printLossTable (rendered);

    for (const auto& note : rendered.metadataNotes)
        print (std::cerr, note + "\n");

    if (rendered.numClipped > 0)
        print (std::cerr, "warning: " + juce::String (rendered.numClipped) + " samples went beyond full scale and were clipped; lower the input's level\n");
}

/** The plot, the report and standard output, once the render is done. */
juce::Result writeSingleResults (const RenderOptions::Options& options, const RenderJob& job, const RenderResult& rendered, const juce::File& bundle, const juce::File& plot, const juce::File& report, juce::int64 startTicks)
{
    if (plot != juce::File())
    {
        if (auto result = writePlot (plot, PlotSource (rendered)); result.failed())
            return result;

        print (*summary, "  plot       " + plot.getFullPathName() + "\n");
    }

    juce::String error;

    if (report != juce::File())
    {
        const auto seconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks);

        if (! RenderReport::write (report, job, rendered, bundle.getFullPathName(), options.automationPath, seconds, error))
            return juce::Result::fail (error);

        print (*summary, "  report     " + report.getFullPathName() + "\n");
    }

    if (options.outputPath == StandardStreams::name)
    {
        InterruptCleanup::track (job.output);

        if (! StandardStreams::writeOutput (job.output, error))
            return juce::Result::fail (error);
    }

    return juce::Result::ok();
}

/** [input] [output]: one file, or the built-in signal. */
juce::Result renderSingle (const RenderOptions::Options& options, Pipes& pipes)
{
    const auto startTicks = juce::Time::getHighResolutionTicks();
    const auto bundle = getBundle (options);
    const auto useDefaultSignal = options.inputPath.isEmpty();
    const auto fromStandardInput = options.inputPath == StandardStreams::name;
    const auto toStandardOutput = options.outputPath == StandardStreams::name;

    if (toStandardOutput)
        summary = &std::cerr;

    RenderJob job;
    juce::File plot, report;

    if (auto result = makeSingleJob (options, pipes, job); result.failed())
        return result;

    if (auto result = checkSideFiles (options, job, plot, report); result.failed())
        return result;

    if (auto result = RenderPlan::loadAutomation (options, job.automation); result.failed())
        return result;

    if (useDefaultSignal)
        if (auto result = writeDefaultSignal (job.input); result.failed())
            return result;

    RenderResult rendered;
    const auto inputShown = fromStandardInput ? juce::String ("standard input") : job.input.getFullPathName();
    const auto outputShown = toStandardOutput ? juce::String ("standard output") : job.output.getFullPathName();

    if (auto result = render (job, bundle, options.quiet, rendered, inputShown, outputShown); result.failed())
        return result;

    printSingleNotes (rendered);

    if (auto result = writeSingleResults (options, job, rendered, bundle, plot, report, startTicks); result.failed())
        return result;

    if (! toStandardOutput)
        if (auto result = syncToDisk (job.output); result.failed())
            return result;

    if (useDefaultSignal)
        print (*summary, "Built-in signal: listen to the dry and the processed file\n"
                         "  " + job.input.getFullPathName()
                             + "\n" + "  " + job.output.getFullPathName() + "\n");

    return juce::Result::ok();
}

juce::Result runSingle (const RenderOptions::Options& options)
{
    Pipes pipes;
    return nameStandardInput (renderSingle (options, pipes), pipes);
}

/** What the outputs of an --output-dir job came to, gathered as they finish in any
    order, in the same memory whatever the job's size: a bit per output, the loops'
    notes, the report's entries spooled to a file, and one response per set of
    values for the plots.
*/
class JobsDone
{
public:
    JobsDone (const RenderOptions::Options& optionsToUse, const RenderPlan::Plan& planToUse)
        : options (optionsToUse),
          plan (planToUse),
          rendered (plan.jobs.size(), false),
          plots (plan.plots.size())
    {
        if (plan.report != juce::File())
            entries = std::make_unique<TextSpool> (plan.report.getParentDirectory(), plan.report.getFileName(), plan.jobs.size());

        if (entries != nullptr && plan.numUpToDate > 0)
            takeKeptEntries();
    }

    juce::StringArray failures; // errors, and warnings starting "warning: "

    /** On the output's job thread, once it is in place: its report entry, and its
        record, written only now, so that a run stopped before this renders it again.
    */
    void record (JobRunner::Outcome& outcome) const
    {
        const auto job = plan.jobs.at (outcome.jobIndex);
        outcome.reportEntry = RenderReport::describeAsText (job, outcome.result, options.automationPath);
        outcome.recorded = OutputRecords::write (plan.outputDir, job, OutputRecords::describeSettings (job, plan.pluginDescription, plan.automationFingerprint), outcome.reportEntry);
    }

    void take (const JobRunner::Outcome& outcome)
    {
        if (! outcome.ok)
        {
            failures.add (outcome.error);
            return;
        }

        const auto place = outcome.jobIndex;
        const auto job = plan.jobs.at (place);
        const auto& result = outcome.result;
        rendered[place] = true;

        if (result.loop.note.isNotEmpty())
            loopNotes.emplace (place, result.loop.note);

        if (entries != nullptr)
            entries->add (place, outcome.reportEntry);

        if (outcome.recorded.failed())
            failures.add ("warning: " + outcome.recorded.getErrorMessage() + "; --update will render " + job.output.getFullPathName() + " again");

        keepForPlot (place, job, result);

        for (const auto& note : result.metadataNotes)
            failures.add ("warning: " + job.output.getFullPathName() + ": " + note.fromFirstOccurrenceOf (": ", false, false));

        if (result.numClipped > 0)
            failures.add ("warning: " + job.output.getFullPathName() + ": " + juce::String (result.numClipped)
                          + " samples went beyond full scale and were clipped; lower the input's level");
    }

    /** After the progress display, in the order of the outputs: the loops' notes, then what was rendered. */
    void printRendered()
    {
        for (const auto& note : loopNotes)
            std::cerr << note.second << '\n';

        std::cerr << std::flush;

        for (size_t i = 0; i < plan.jobs.size(); ++i)
            if (rendered[i])
                std::cout << "Rendered " << plan.jobs.getOutput (i).getFullPathName() << '\n';

        if (plan.numUpToDate > 0)
            std::cout << "Kept     " << plan.numUpToDate << (plan.numUpToDate == 1 ? " output that was" : " outputs that were") << " up to date\n";

        std::cout << std::flush;
    }

    /** One plot per set of values, from the first of its outputs that was rendered. */
    void writePlots()
    {
        for (size_t set = 0; set < plots.size(); ++set)
        {
            if (! plots[set].has_value())
                continue;

            if (auto result = writePlot (plan.plots[set], plots[set]->second); result.failed())
                failures.add (result.getErrorMessage());
            else
                print (std::cout, "Plotted  " + plan.plots[set].getFullPathName() + "\n");
        }
    }

    void writeReport (const juce::File& bundle, int numThreads, juce::int64 startTicks)
    {
        if (entries == nullptr)
            return;

        juce::String error;
        const auto slice = options.shard.isWhole() ? juce::var() : ReportMerge::describeSlice (options, plan, getReportedPlaces(), describePlugin (bundle));
        const auto seconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks);

        if (! RenderReport::write (plan.report, *entries, bundle.getFullPathName(), numThreads, seconds, error, slice))
            failures.add (error);
        else
            print (std::cout, "Report   " + plan.report.getFullPathName() + "\n");
    }

private:
    const RenderOptions::Options& options;
    const RenderPlan::Plan& plan;
    std::vector<bool> rendered; // by place in the plan
    std::map<size_t, juce::String> loopNotes; // by place: few, files with loop points
    std::unique_ptr<TextSpool> entries; // with --report
    std::vector<std::optional<std::pair<size_t, PlotSource>>> plots; // per set: the first place rendered so far, and its response

    /** What an update keeps is described as it was when it was written: the entries
        read from the records a batch at a time on several threads, spooled in order.
    */
    void takeKeptEntries()
    {
        std::vector<size_t> kept;
        std::vector<juce::String> texts;
        const auto numThreads = options.jobs > 0 ? options.jobs : juce::SystemStats::getNumCpus();

        for (size_t start = 0; start < plan.jobs.size(); start += 1024)
        {
            kept.clear();

            for (auto place = start; place < std::min (plan.jobs.size(), start + 1024); ++place)
                if (plan.jobs.isUpToDate (place))
                    kept.push_back (place);

            texts.assign (kept.size(), {});
            parallelFor (kept.size(), numThreads, [&] (size_t i)
                         { texts[i] = OutputRecords::readReportEntry (plan.outputDir, plan.jobs.at (kept[i])); });

            for (size_t i = 0; i < kept.size(); ++i)
                entries->add (kept[i], texts[i]);
        }
    }

    /** The output of the set that comes first in the plan, whichever finished first, so that the plot is the same whatever --jobs. */
    void keepForPlot (size_t place, const RenderJob& job, const RenderResult& result)
    {
        const auto set = (size_t) job.setIndex;

        if (set >= plots.size() || plan.plots[set] == juce::File())
            return; // no plot, or another slice's

        if (! plots[set].has_value() || place < plots[set]->first)
            plots[set].emplace (place, PlotSource (result));
    }

    /** The outputs the report describes: those rendered, and those an update kept. */
    std::vector<size_t> getReportedPlaces() const
    {
        std::vector<size_t> places;

        for (size_t i = 0; i < rendered.size(); ++i)
            if (rendered[i] || plan.jobs.isUpToDate (i))
                places.push_back (i);

        return places;
    }
};

/** Prints the warnings; the errors fail the job. */
juce::Result reportFailures (const juce::StringArray& failures, size_t numJobs)
{
    juce::StringArray errors;

    for (const auto& failure : failures)
    {
        if (failure.startsWith ("warning: "))
            print (std::cerr, failure + "\n");
        else
            errors.add (failure);
    }

    if (! errors.isEmpty())
        return juce::Result::fail (juce::String (errors.size()) + " of " + juce::String ((int) numJobs) + " outputs failed:\n  "
                                   + errors.joinIntoString ("\n  "));

    return juce::Result::ok();
}

/** INPUT... --output-dir DIR: every input with every set of values, several at once. */
juce::Result runJobs (const RenderOptions::Options& options)
{
    const auto startTicks = juce::Time::getHighResolutionTicks();
    const auto bundle = getBundle (options);
    RenderPlan::Plan plan;

    if (auto result = RenderPlan::make (options, describePlugin (bundle), plan); result.failed())
        return result;

    if (options.listOnly)
    {
        // With --update, what would be rendered.
        for (size_t place = 0; place < plan.jobs.size(); ++place)
            if (! plan.jobs.isUpToDate (place))
                std::cout << plan.jobs.getOutput (place).getFullPathName() << '\n';

        std::cout << std::flush;
        return juce::Result::ok();
    }

    const auto numToRender = (int) (plan.jobs.size() - plan.numUpToDate);
    const auto numThreads = std::min (numToRender, options.jobs > 0 ? options.jobs : juce::SystemStats::getNumCpus());
    JobsDone done (options, plan);
    JobProgress progress (numToRender, ! options.quiet);

    JobRunner::run (
        plan.jobs,
        bundle,
        std::max (1, numThreads),
        [&] (JobRunner::Outcome& outcome)
        { done.record (outcome); },
        [&] (const JobRunner::Outcome& outcome)
        { done.take (outcome); },
        [&] (int finished, double underWay)
        { progress.update (finished, underWay); });

    progress.finish();
    done.printRendered();
    done.writePlots();
    done.writeReport (bundle, numThreads, startTicks);

    if (auto synced = syncToDisk (plan.outputDir); synced.failed())
        done.failures.add (synced.getErrorMessage());

    return reportFailures (done.failures, (size_t) numToRender);
}

/** --merge-reports A.json B.json ... --report OUT.json */
juce::Result runMerge (const RenderOptions::Options& options)
{
    juce::StringArray notes;
    auto numOutputs = 0;

    // Fills in the notes and the number of outputs, which are printed only if the merge succeeds.
    if (auto result = ReportMerge::merge (options.inputs, options.reportPath, options.force, notes, numOutputs); result.failed())
        return result;

    for (const auto& note : notes)
        print (std::cerr, "note: " + note + "\n");

    print (std::cout, "Merged   " + juce::String (options.inputs.size()) + " reports, " + juce::String (numOutputs) + " outputs, into " + resolve (options.reportPath).getFullPathName() + "\n");
    return juce::Result::ok();
}

// Merging comes first because it renders nothing. After that the output folder alone decides: with
// one given, even a single input takes the route for many.
juce::Result run (const RenderOptions::Options& options)
{
    if (options.mergeReports)
        return runMerge (options);

    return options.outputDir.isNotEmpty() ? runJobs (options) : runSingle (options);
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray arguments;

    // Starts at 1 to skip the program's name. Reading the arguments as UTF-8 keeps file names with
    // accents or other scripts intact.
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    // JUCE's VST3 host needs a message manager on this thread, and so does reading
    // the parameters from the plug-in's layout, which parsing does.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const auto parsed = RenderOptions::parse (arguments);

    // Only the render action goes on past this switch. Status 2 marks a mistake in the arguments,
    // so a script can tell it from a render that failed with 1.
    switch (parsed.action)
    {
        case RenderOptions::ParseResult::Action::showHelp:
            print (std::cout, RenderOptions::getUsage (getDefaultBundle().getFullPathName()));
            return 0;

        case RenderOptions::ParseResult::Action::showVersion:
            print (std::cout, juce::String (RenderOptions::versionText) + "\n");
            return 0;

        case RenderOptions::ParseResult::Action::fail:
            print (std::cerr, "mistwright-render: " + parsed.error + "\nRun mistwright-render --help for the options.\n");
            return 2;

        case RenderOptions::ParseResult::Action::render:
            break;
    }

    // An interrupted render removes its unfinished files.
    InterruptCleanup::install();

    // The initialiser above lives until main() returns, so plug-in instances made and released
    // inside run() have their message manager throughout.
    if (const auto result = run (parsed.options); result.failed())
    {
        print (std::cerr, "mistwright-render: " + result.getErrorMessage() + "\n");
        return 1;
    }

    return 0;
}
