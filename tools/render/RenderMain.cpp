#include "AirResponse.h"
#include "AttenuationPlot.h"
#include "AudioFiles.h"
#include "DefaultSignal.h"
#include "InterruptCleanup.h"
#include "PluginHost.h"
#include "RenderOptions.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <unistd.h>

#ifndef MISTWRIGHT_DEFAULT_PLUGIN_PATH
    #error "the build names the plug-in bundle to host by default"
#endif

namespace
{
using RenderOptions::AirState;

/** The plug-in designs on a worker thread; a loaded machine may need a while. */

/** Inputs longer than this show their progress. */
constexpr double progressThresholdSeconds = 5.0;

constexpr int chunkSize = 32768;

void print (std::ostream& stream, const juce::String& text)
{
    stream << text.toStdString() << std::flush;
}

juce::File resolve (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

/** Whether two paths name the same file, through links and "..", even if the second does not exist yet. */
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

/** Refuses to write over the input, over a folder, or over an existing file without --force. */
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

juce::String describeAudio (const InputAudioFile& input)
{
    const auto seconds = (double) input.getLengthInSamples() / input.getSampleRate();
    return input.getFormatName() + ", " + juce::String (input.getSampleRate()) + " Hz, "
           + (input.getNumChannels() == 1 ? "mono" : "stereo") + ", " + juce::String (input.getBitsPerSample()) + "-bit"
           + (input.isFloatingPoint() ? " float" : "") + ", " + juce::String (seconds, 2) + " s";
}

/** Writes the built-in signal, so that the default render reads it back like any input. */
juce::Result writeDefaultSignal (const juce::File& target)
{
    const auto signal = DefaultSignal::generate();
    juce::String error;
    auto output = OutputAudioFile::create (target, DefaultSignal::sampleRate, DefaultSignal::numChannels, DefaultSignal::bitsPerSample, true, error);

    if (output == nullptr || ! output->write (signal.getArrayOfReadPointers(), signal.getNumSamples(), error) || ! output->commit (error))
        return juce::Result::fail (error);

    return juce::Result::ok();
}

class ProgressReport
{
public:
    explicit ProgressReport (juce::int64 totalToUse) : total (totalToUse), isTerminal (isatty (STDERR_FILENO) != 0) {}

    void update (juce::int64 done)
    {
        const auto percent = (int) (100 * done / std::max<juce::int64> (1, total));

        // A terminal gets one line that counts up; a log gets a line every 10 %.
        if (isTerminal && percent != lastShown)
            print (std::cerr, "\rrendering " + juce::String (percent).paddedLeft (' ', 3) + " %" + (percent == 100 ? "\n" : ""));
        else if (! isTerminal && percent / 10 != lastShown / 10)
            print (std::cerr, "rendering " + juce::String (percent / 10 * 10) + " %\n");
        else
            return;

        lastShown = percent;
    }

private:
    juce::int64 total;
    bool isTerminal;
    int lastShown = -1;
};

struct RenderReport
{
    AirState air;
    std::vector<float> measuredResponse;
    double sampleRate = 0.0;
    juce::String pluginName;
    juce::int64 numClipped = 0;
};

juce::Result render (const juce::File& inputFile, const juce::File& outputFile, const AirState& air, bool dither, const juce::File& bundle, RenderReport& report)
{
    juce::String error;
    const auto fail = [&error]
    { return juce::Result::fail (error); };

    auto input = InputAudioFile::open (inputFile, error);

    if (input == nullptr)
        return fail();

    // Made before the plug-in is loaded, so that an unwritable output is refused at once.
    auto output = OutputAudioFile::create (outputFile, input->getSampleRate(), input->getNumChannels(), input->getBitsPerSample(), dither, error);

    if (output == nullptr)
        return fail();

    if (input->getBitsPerSample() == 32 && ! input->isFloatingPoint())
        print (std::cerr, "note: the input holds 32-bit integer samples; the output gets 32-bit floating-point samples, "
                          "as 32-bit integer files cannot be written\n");

    report.air = air.snappedToSteps();
    report.sampleRate = input->getSampleRate();

    auto host = PluginHost::load (bundle, input->getSampleRate(), input->getNumChannels(), air, error);

    if (host == nullptr)
        return fail();

    report.pluginName = host->getPluginName();

    if (! host->checkResponse (AirResponse::design (report.air, input->getSampleRate()), report.measuredResponse, error))
        return fail();

    const auto total = input->getLengthInSamples();
    const auto showProgress = (double) total / input->getSampleRate() > progressThresholdSeconds;
    ProgressReport progress (total);
    juce::AudioBuffer<float> chunk (input->getNumChannels(), chunkSize);

    for (juce::int64 done = 0; done < total;)
    {
        const auto count = (int) std::min<juce::int64> (chunkSize, total - done);

        if (! input->readNext (chunk.getArrayOfWritePointers(), count, error))
            return fail();

        host->process (chunk.getArrayOfWritePointers(), count);

        if (! output->write (chunk.getArrayOfReadPointers(), count, error))
            return fail();

        done += count;

        if (showProgress)
            progress.update (done);
    }

    if (! output->commit (error))
        return fail();

    report.numClipped = output->getNumClippedSamples();

    print (std::cout, "Rendered " + inputFile.getFullPathName() + "\n" + "      to " + outputFile.getFullPathName() + "\n" + "  audio      " + describeAudio (*input) + "\n" + "  air        " + report.air.describe() + "\n" + "  plug-in    " + report.pluginName + " (" + bundle.getFullPathName() + ")\n");
    return juce::Result::ok();
}

juce::String formatDecibels (double decibels)
{
    // Rounded to what is shown, so that a tiny loss does not print as "-0.00".
    const auto rounded = std::round (decibels * 100.0) / 100.0;
    return juce::String (juce::exactlyEqual (rounded, 0.0) ? 0.0 : rounded, 2) + " dB";
}

void printLossTable (const RenderReport& report)
{
    print (std::cout, juce::String ("  level change") + juce::String ("measured").paddedLeft (' ', 13) + juce::String ("ISO 9613-1").paddedLeft (' ', 13) + "\n");
    auto belowFloor = false;

    for (auto frequency : { 1000.0, 4000.0, 10000.0 })
    {
        const auto name = (juce::String ((int) frequency / 1000) + " kHz").paddedLeft (' ', 14);

        if (frequency >= 0.5 * report.sampleRate)
        {
            print (std::cout, name + "      above the file's Nyquist frequency\n");
            continue;
        }

        const auto measured = AirResponse::responseDecibels (report.measuredResponse, frequency, report.sampleRate);
        const auto iso = AirResponse::isoDecibels (report.air, frequency);
        belowFloor = belowFloor || iso < -100.0;
        print (std::cout, name + formatDecibels (measured).paddedLeft (' ', 13) + formatDecibels (iso).paddedLeft (' ', 13) + "\n");
    }

    if (belowFloor)
        print (std::cout, "  (the plug-in's response stops at -100 dB)\n");
}

juce::Result run (const RenderOptions::Options& options)
{
    const auto bundle = resolve (options.pluginPath.isNotEmpty() ? options.pluginPath : juce::String (MISTWRIGHT_DEFAULT_PLUGIN_PATH));
    const auto useDefaultSignal = options.inputPath.isEmpty();
    const auto buildFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();

    juce::File input, output;

    if (useDefaultSignal)
    {
        // Always the same two files next to the program: they are results of the build.
        input = buildFolder.getChildFile ("mistwright-default-dry.wav");
        output = buildFolder.getChildFile ("mistwright-default-wet.wav");
    }
    else
    {
        input = resolve (options.inputPath);
        output = options.outputPath.isNotEmpty()
                     ? resolve (options.outputPath)
                     : input.getSiblingFile (input.getFileNameWithoutExtension() + "-mistwright" + input.getFileExtension());

        if (! input.exists())
            return juce::Result::fail ("the input " + input.getFullPathName() + " does not exist");

        if (auto result = checkWritable (output, "output", input, options.force); result.failed())
            return result;
    }

    const auto plot = options.plotPath.isNotEmpty() ? resolve (options.plotPath) : juce::File();

    if (plot != juce::File())
    {
        if (auto result = checkWritable (plot, "plot", input, options.force); result.failed())
            return result;

        if (isSameFile (output, plot))
            return juce::Result::fail ("the plot and the output are the same file");
    }

    if (useDefaultSignal)
        if (auto result = writeDefaultSignal (input); result.failed())
            return result;

    RenderReport report;

    if (auto result = render (input, output, options.air, options.dither, bundle, report); result.failed())
        return result;

    printLossTable (report);

    if (report.numClipped > 0)
        print (std::cerr, "warning: " + juce::String (report.numClipped) + " samples went beyond full scale and were clipped; lower the input's level\n");

    if (plot != juce::File())
    {
        juce::String error;
        const auto image = AttenuationPlot::draw (report.air, report.sampleRate, report.measuredResponse, report.pluginName);

        if (! AttenuationPlot::writePng (image, plot, error))
            return juce::Result::fail (error);

        print (std::cout, "  plot       " + plot.getFullPathName() + "\n");
    }

    if (useDefaultSignal)
        print (std::cout, "Built-in signal: listen to the dry and the processed file\n"
                          "  " + input.getFullPathName()
                              + "\n" + "  " + output.getFullPathName() + "\n");

    return juce::Result::ok();
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = RenderOptions::parse (arguments);

    switch (parsed.action)
    {
        case RenderOptions::ParseResult::Action::showHelp:
            print (std::cout, RenderOptions::getUsage (MISTWRIGHT_DEFAULT_PLUGIN_PATH));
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

    // JUCE's VST3 host needs a message manager on this thread.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    if (const auto result = run (parsed.options); result.failed())
    {
        print (std::cerr, "mistwright-render: " + result.getErrorMessage() + "\n");
        return 1;
    }

    return 0;
}
