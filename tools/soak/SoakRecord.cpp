#include "SoakRecord.h"

#include <algorithm>
#include <functional>

namespace
{
juce::String megabytes (size_t bytes)
{
    return juce::String ((double) bytes / (1024.0 * 1024.0), 1) + " MB";
}

// Memory moves with what is prepared at the moment a sample is taken: each
// instance's convolution holds buffers for its current block size (1 to 4096)
// and rate, and glibc keeps freed blocks of several threads' arenas mapped.
// A leak of one allocation per block, preparation, parameter change, state
// check or editor would pass these bounds within minutes (hundreds of thousands
// of each in an hour); the bounds only absorb which sizes happen to be live.
// Threads and handles have no such excuse: none may be added.
// Resident memory also holds the editors' window images (up to 1600 x 900
// pixels, 5.5 MB each, shared with the X server), so a single sample depends on
// which editors are open at what size: one hour's run saw one sample 9 MB above
// the warm-up peak and the next back below it. It is judged by the median of the
// run's last tenth, which a leak raises as surely as it raises every sample.
struct GrowthCheck
{
    const char* what;
    std::function<double (const ProcessSample&)> read;
    double tolerance;
    bool inMegabytes;
    bool byLastTenth = false;
};

const std::vector<GrowthCheck>& getGrowthChecks()
{
    static const std::vector<GrowthCheck> checks {
        { "resident memory", [] (const ProcessSample& p)
          { return (double) p.residentBytes; },
          (double) SoakRecord::residentTolerance,
          true,
          true },
        { "heap", [] (const ProcessSample& p)
          { return (double) p.heapBytes; },
          (double) SoakRecord::heapTolerance,
          true },
        { "threads", [] (const ProcessSample& p)
          { return (double) p.threads; },
          0.0,
          false },
        { "handles", [] (const ProcessSample& p)
          { return (double) p.handles; },
          0.0,
          false },
        // The server keeps what a client does not free (an editor window's colormap
        // was one): what the open editors hold varies as resident memory does, and
        // is judged the same way.
        { "X server windows", [] (const ProcessSample& p)
          { return (double) p.xWindows; },
          (double) SoakRecord::xResourceTolerance,
          false,
          true },
        { "X server pixmaps", [] (const ProcessSample& p)
          { return (double) p.xPixmaps; },
          (double) SoakRecord::xResourceTolerance,
          false,
          true },
        { "X server colormaps", [] (const ProcessSample& p)
          { return (double) p.xColormaps; },
          (double) SoakRecord::xResourceTolerance,
          false,
          true },
    };

    return checks;
}

juce::String formatFigure (double value, bool inMegabytes)
{
    return inMegabytes ? megabytes ((size_t) value) : juce::String ((juce::int64) value);
}

/** The median of the run's last tenth against the bar; empty if it stays below. */
juce::String judgeLastTenth (const GrowthCheck& check, const std::vector<SoakRecord::Sample>& samples, size_t numWarmUp, double bar)
{
    const auto from = samples.back().seconds * 0.9;
    std::vector<double> values;

    for (size_t i = numWarmUp; i < samples.size(); ++i)
        if (samples[i].seconds >= from || i + 1 == samples.size())
            values.push_back (check.read (samples[i].process));

    std::sort (values.begin(), values.end());
    const auto median = values[values.size() / 2];

    if (median <= bar + check.tolerance)
        return {};

    return juce::String (check.what) + " grew: median " + formatFigure (median, check.inMegabytes) + " over the last "
           + juce::String ((int) values.size()) + " samples, warm-up peak " + formatFigure (bar, check.inMegabytes) + " (allowed "
           + formatFigure (bar + check.tolerance, check.inMegabytes) + ")";
}

/** Every sample after the warm-up against the bar; empty if none is above it. */
juce::String judgeEverySample (const GrowthCheck& check, const std::vector<SoakRecord::Sample>& samples, size_t numWarmUp, double bar)
{
    const SoakRecord::Sample* highest = nullptr;
    int numAbove = 0;

    for (size_t i = numWarmUp; i < samples.size(); ++i)
    {
        const auto value = check.read (samples[i].process);

        if (value > bar + check.tolerance)
            ++numAbove;

        if (highest == nullptr || value > check.read (highest->process))
            highest = &samples[i];
    }

    if (numAbove == 0)
        return {};

    return juce::String (check.what) + " grew: up to " + formatFigure (check.read (highest->process), check.inMegabytes) + " at "
           + juce::String (highest->seconds, 1) + " s, warm-up peak " + formatFigure (bar, check.inMegabytes) + " (allowed "
           + formatFigure (bar + check.tolerance, check.inMegabytes) + "); " + juce::String (numAbove) + " of "
           + juce::String ((int) (samples.size() - numWarmUp)) + " later samples above it";
}
} // namespace

juce::Result SoakRecord::startReport (const juce::File& file)
{
    if (file == juce::File())
        return juce::Result::ok();

    report = std::make_unique<juce::FileOutputStream> (file);

    if (report->failedToOpen())
        return juce::Result::fail ("cannot write the report " + file.getFullPathName() + ": " + report->getStatus().getErrorMessage());

    *report << "seconds,resident_bytes,heap_bytes,threads,handles,blocks,audio_samples,preparations,mode_switches,parameter_changes,state_checks,editors_opened,x_windows,x_pixmaps,x_colormaps\n";
    report->flush();
    return juce::Result::ok();
}

void SoakRecord::add (const Sample& sample)
{
    samples.push_back (sample);

    if (report == nullptr)
        return;

    const auto& p = sample.process;
    const auto& c = sample.counters;

    // Written as it goes, so that a run that dies still leaves its figures.
    *report << juce::String (sample.seconds, 1) << "," << (juce::int64) p.residentBytes << "," << (juce::int64) p.heapBytes << ","
            << p.threads << "," << p.handles << "," << c.blocks << "," << c.audioSamples << "," << c.preparations << ","
            << c.modeSwitches << "," << c.parameterChanges << "," << c.stateChecks << "," << c.editorsOpened << "," << p.xWindows << ","
            << p.xPixmaps << "," << p.xColormaps << "\n";
    report->flush();
}

juce::String SoakRecord::describe (const Sample& sample)
{
    const auto& p = sample.process;
    const auto& c = sample.counters;

    return juce::String (sample.seconds, 1) + " s: resident " + megabytes (p.residentBytes) + ", heap " + megabytes (p.heapBytes)
           + ", " + juce::String (p.threads) + " threads, " + juce::String (p.handles) + " handles; " + juce::String (c.blocks) + " blocks, "
           + juce::String (c.preparations) + " preparations, " + juce::String (c.modeSwitches) + " mode switches, "
           + juce::String (c.parameterChanges) + " parameter changes, " + juce::String (c.stateChecks) + " states checked, "
           + juce::String (c.editorsOpened) + " editors opened; X server: " + juce::String (p.xWindows) + " windows, "
           + juce::String (p.xPixmaps) + " pixmaps, " + juce::String (p.xColormaps) + " colormaps";
}

SoakRecord::WarmUp SoakRecord::getWarmUp (double warmUpSeconds) const
{
    // At least one sample lies inside the warm-up.
    WarmUp warmUp;

    for (const auto& sample : samples)
    {
        if (sample.seconds > warmUpSeconds && warmUp.numSamples > 0)
            break;

        warmUp.peak.residentBytes = std::max (warmUp.peak.residentBytes, sample.process.residentBytes);
        warmUp.peak.heapBytes = std::max (warmUp.peak.heapBytes, sample.process.heapBytes);
        warmUp.peak.threads = std::max (warmUp.peak.threads, sample.process.threads);
        warmUp.peak.handles = std::max (warmUp.peak.handles, sample.process.handles);
        warmUp.peak.xWindows = std::max (warmUp.peak.xWindows, sample.process.xWindows);
        warmUp.peak.xPixmaps = std::max (warmUp.peak.xPixmaps, sample.process.xPixmaps);
        warmUp.peak.xColormaps = std::max (warmUp.peak.xColormaps, sample.process.xColormaps);
        ++warmUp.numSamples;
    }

    return warmUp;
}

juce::StringArray SoakRecord::findGrowth (double warmUpSeconds) const
{
    // The warm-up fills what the process keeps for good: the framework's typefaces,
    // pictures and caches of drawn text, each instance's worker and convolution
    // threads, glibc's per-thread arenas. Its peak is the bar.
    const auto warmUp = getWarmUp (warmUpSeconds);

    if (warmUp.numSamples >= samples.size())
        return { "no sample after the warm-up to compare" };

    juce::StringArray growth;

    for (const auto& check : getGrowthChecks())
    {
        const auto bar = check.read (warmUp.peak);
        const auto grown = check.byLastTenth ? judgeLastTenth (check, samples, warmUp.numSamples, bar)
                                             : judgeEverySample (check, samples, warmUp.numSamples, bar);

        if (grown.isNotEmpty())
            growth.add (grown);
    }

    return growth;
}

juce::String SoakRecord::summarise (double middleSeconds, double warmUpSeconds) const
{
    if (samples.empty())
        return "no samples\n";

    const auto* middle = &samples.front();

    for (const auto& sample : samples)
        if (std::abs (sample.seconds - middleSeconds) < std::abs (middle->seconds - middleSeconds))
            middle = &sample;

    auto text = "start:  " + describe (samples.front()) + "\n"
                + "middle: " + describe (*middle) + "\n"
                + "end:    " + describe (samples.back()) + "\n";

    const auto warmUp = getWarmUp (warmUpSeconds);

    if (warmUp.numSamples < samples.size())
    {
        auto low = samples[warmUp.numSamples].process, high = low;

        for (size_t i = warmUp.numSamples; i < samples.size(); ++i)
        {
            const auto& p = samples[i].process;
            low.residentBytes = std::min (low.residentBytes, p.residentBytes);
            high.residentBytes = std::max (high.residentBytes, p.residentBytes);
            low.heapBytes = std::min (low.heapBytes, p.heapBytes);
            high.heapBytes = std::max (high.heapBytes, p.heapBytes);
            low.threads = std::min (low.threads, p.threads);
            high.threads = std::max (high.threads, p.threads);
            low.handles = std::min (low.handles, p.handles);
            high.handles = std::max (high.handles, p.handles);
        }

        text << "warm-up peak (" << (int) warmUp.numSamples << " samples): resident " << megabytes (warmUp.peak.residentBytes)
             << ", heap " << megabytes (warmUp.peak.heapBytes) << ", " << warmUp.peak.threads << " threads, "
             << warmUp.peak.handles << " handles\n"
             << "after it (" << (int) (samples.size() - warmUp.numSamples) << " samples): resident " << megabytes (low.residentBytes)
             << " to " << megabytes (high.residentBytes) << ", heap " << megabytes (low.heapBytes) << " to " << megabytes (high.heapBytes)
             << ", " << low.threads << " to " << high.threads << " threads, " << low.handles << " to " << high.handles << " handles\n";
    }

    return text;
}
