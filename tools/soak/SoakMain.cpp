// mistwright-soak [--minutes M | --seconds S] [--instances N] [--report FILE.csv] [--seed N]
//
// Hosts several instances of the plug-in in this process for a set time, everything
// a host does to them at once, and watches the process for anything that grows.

#include "AutomationThread.h"
#include "HostX11.h"
#include "SoakInstance.h"
#include "SoakOptions.h"
#include "SoakRecord.h"
#include "StateThread.h"
#include "XServerResources.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <thread>

namespace juce::detail
{
// The framework's own message-loop step; its public loops are compiled out of plug-ins.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

/** Delivers what the message queue holds, then yields for a moment: the host's
    main thread between its own jobs.
*/
void runMessageLoopBriefly()
{
    for (int i = 0; i < 1000 && juce::detail::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }

    std::this_thread::sleep_for (std::chrono::milliseconds (5));
}

int countThreadsNamed (const juce::String& name)
{
    int count = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        if (entry.getFile().getChildFile ("comm").loadFileAsString().trim() == name)
            ++count;

    return count;
}

bool haveDisplay()
{
    const auto* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0 && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

/** Reads the options and sets up the windows, JUCE and the report: the exit code
    if the program ends here (after --help, or on a problem), nothing if it goes on.
*/
std::optional<int> start (const juce::StringArray& arguments, SoakOptions& options, SoakRecord& record, std::unique_ptr<juce::ScopedJuceInitialiser_GUI>& juceInitialiser)
{
    if (const auto result = SoakOptions::parse (arguments, options); result.failed())
    {
        std::cerr << "mistwright-soak: " << result.getErrorMessage() << "\n\n"
                  << SoakOptions::usage();
        return 2;
    }

    if (options.help)
    {
        std::cout << SoakOptions::usage();
        return 0;
    }

    if (options.windows && ! HostX11::setUp())
    {
        std::cerr << "mistwright-soak: cannot load Xlib for the editors' windows; give --no-windows to run without them\n";
        return 2;
    }

    juceInitialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();

    if (options.windows && ! haveDisplay())
    {
        std::cerr << "mistwright-soak: no display for the editors' windows; run it under xvfb-run, or give --no-windows\n";
        return 2;
    }

    if (const auto result = record.startReport (options.reportFile); result.failed())
    {
        std::cerr << "mistwright-soak: " << result.getErrorMessage() << "\n";
        return 2;
    }

    return {};
}

/** The instances and the threads that drive them, for one run. */
class Soak
{
public:
    Soak (const SoakOptions& optionsToUse, SoakRecord& recordToUse)
        : options (optionsToUse),
          record (recordToUse),
          instances (makeInstances (options, failure)),
          automation (instances, options.seed * 1000 + 500, failure),
          stateThread (instances, spare, options.seed * 1000 + 501, failure),
          random (options.seed * 1000 + 502)
    {
        for (size_t i = 0; i < instances.size(); ++i)
            nextEditorToggle.push_back (Clock::now() + std::chrono::milliseconds (random.nextInt (3000)));
    }

    /** Runs audio, automation and state checks until the time is up or a check fails. */
    void run()
    {
        for (auto& instance : instances)
            instance->startAudio();

        automation.start();
        stateThread.start();
        runMessageThread();
        automation.stop();
        stateThread.stop();

        for (auto& instance : instances)
            instance->stopAudio();
    }

    const SoakFailure& getFailure() const noexcept { return failure; }

    /** Closes down as a host removes its instances: every worker thread must go. */
    void closeDown (juce::StringArray& problems)
    {
        for (auto& instance : instances)
            instance->closeEditor();

        runMessageLoopBriefly();
        instances.clear();
        runMessageLoopBriefly();

        const auto deadline = Clock::now() + std::chrono::seconds (10);

        while (countThreadsNamed ("IR Generator") > 0 && Clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        // The spare instance was never prepared, so it has no worker of its own.
        if (const auto left = countThreadsNamed ("IR Generator"); left > 0)
            problems.add (juce::String (left) + " worker threads left after every instance was deleted");
    }

private:
    static std::vector<std::unique_ptr<SoakInstance>> makeInstances (const SoakOptions& options, SoakFailure& failure)
    {
        std::vector<std::unique_ptr<SoakInstance>> result;

        for (int i = 0; i < options.instances; ++i)
            result.push_back (std::make_unique<SoakInstance> (i, options.seed * 1000 + i, failure));

        return result;
    }

    /** The message thread: the editors open and close every few seconds, and the
        resources are sampled, until the time is up or a check has failed.
    */
    void runMessageThread()
    {
        const auto start = Clock::now();
        auto nextSample = start;
        int samplesTaken = 0;

        while (! failure.hasFailed())
        {
            const auto elapsed = secondsSince (start);

            if (Clock::now() >= nextSample)
            {
                takeSample (elapsed);

                // A slot missed while the loop was busy (the first editor loads its
                // pictures) is skipped, not made up with samples in a row.
                while (nextSample <= Clock::now())
                    nextSample = start + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (++samplesTaken * options.sampleSeconds));

                if (elapsed >= options.durationSeconds)
                    break;
            }

            toggleEditors();
            runMessageLoopBriefly();
        }
    }

    void toggleEditors()
    {
        for (size_t i = 0; i < instances.size(); ++i)
        {
            if (Clock::now() < nextEditorToggle[i])
                continue;

            auto& instance = *instances[i];

            if (instance.isEditorOpen())
            {
                instance.closeEditor();
            }
            else if (instance.openEditor (options.windows, random))
            {
                ++editorsOpened;
            }
            else
            {
                failure.report ("instance " + juce::String ((int) i) + ": the editor did not open" + (options.windows ? " in a window" : ""));
                break;
            }

            nextEditorToggle[i] = Clock::now() + std::chrono::milliseconds (500 + random.nextInt (4500));
        }
    }

    void takeSample (double seconds)
    {
        SoakRecord::Sample sample;
        sample.seconds = seconds;
        sample.process = ProcessSample::now();

        if (options.windows)
        {
            XServerResources x;

            if (XServerResources::count (x))
            {
                sample.process.xWindows = x.windows;
                sample.process.xPixmaps = x.pixmaps;
                sample.process.xColormaps = x.colormaps;
            }
        }

        for (auto& instance : instances)
        {
            sample.counters.blocks += instance->getBlocks();
            sample.counters.audioSamples += instance->getSamples();
            sample.counters.preparations += instance->getPreparations();
            sample.counters.modeSwitches += instance->getModeSwitches();
        }

        sample.counters.parameterChanges = automation.getChanges();
        sample.counters.stateChecks = stateThread.getChecks();
        sample.counters.editorsOpened = editorsOpened;
        record.add (sample);
        std::cout << SoakRecord::describe (sample) << std::endl;
    }

    const SoakOptions& options;
    SoakRecord& record;
    SoakFailure failure;
    std::vector<std::unique_ptr<SoakInstance>> instances;
    AirfadeAudioProcessor spare;
    AutomationThread automation;
    StateThread stateThread;
    juce::Random random;
    juce::int64 editorsOpened = 0;
    std::vector<Clock::time_point> nextEditorToggle;
};

int reportOutcome (const juce::StringArray& problems, double warmUpSeconds)
{
    if (problems.isEmpty())
    {
        std::cout << "\nPASSED: every block finite, every restored state exact, nothing grew after the warm-up ("
                  << juce::String (warmUpSeconds, 1) << " s)\n";
        return 0;
    }

    std::cout << "\nFAILED:\n";

    for (const auto& problem : problems)
        std::cout << "  " << problem << "\n";

    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInitialiser;
    SoakOptions options;
    SoakRecord record;

    if (const auto code = start (juce::StringArray (argv + 1, argc - 1), options, record, juceInitialiser))
        return *code;

    std::cout << "mistwright-soak: " << options.instances << " instances for " << options.durationSeconds << " s, seed "
              << options.seed << ", editors " << (options.windows ? "in windows" : "as components only") << ", a sample every "
              << options.sampleSeconds << " s" << std::endl;

    Soak soak (options, record);
    soak.run();

    // A tenth of the run, but at least what every instance's first preparation and
    // the first editors' pictures and caches take, unless the run is a short try.
    const auto warmUpSeconds = std::max (options.durationSeconds * options.warmUpFraction, std::min (30.0, options.durationSeconds / 2.0));
    std::cout << "\n"
              << record.summarise (std::min (600.0, options.durationSeconds / 2.0), warmUpSeconds);

    if (options.windows)
        std::cout << "X server errors ignored, as hosts do: " << HostX11::getNumErrors()
                  << (HostX11::getNumErrors() > 0 ? ", the first: " + HostX11::getFirstError() : juce::String()) << "\n";

    juce::StringArray problems;

    if (soak.getFailure().hasFailed())
        problems.add (soak.getFailure().getMessage());
    else
        problems.addArray (record.findGrowth (warmUpSeconds));

    soak.closeDown (problems);
    return reportOutcome (problems, warmUpSeconds);
}
