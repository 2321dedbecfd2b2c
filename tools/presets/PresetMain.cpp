// mistwright-presets --plugin BUNDLE --table FILE.csv --output-dir DIR
//
// Writes one .vstpreset file per row of the table: a new instance of the plug-in
// gets the row's values as a host's automation sets them, processes a block so that
// its audio component takes them over, and is saved through the VST3 interfaces in
// the preset file format every VST3 host reads (the component's and the
// controller's state, and the component's class ID).

#include "PresetTable.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Receives the saved state from getExtensions, which calls visitVST3Client back for a VST3
// instance. If that call doesn't come, the block stays empty, and writePreset treats that as a
// failure.
struct PresetGrabber final : juce::ExtensionsVisitor
{
    void visitVST3Client (const VST3Client& client) override { preset = client.getPreset(); }

    juce::MemoryBlock preset;
};

// Matches parameters by exact name rather than by position, so the plug-in may list them in
// another order or have more of them. The first missing name ends the loop with the earlier values
// already set, and writePreset then drops the instance.
juce::Result setValues (juce::AudioPluginInstance& instance, const RenderOptions::AirState& air)
{
    const auto& infos = RenderOptions::getParameterInfos();

    for (size_t i = 0; i < infos.size(); ++i)
    {
        juce::AudioProcessorParameter* parameter = nullptr;

        for (auto* candidate : instance.getParameters())
            if (candidate->getName (64) == infos[i].name)
                parameter = candidate;

        if (parameter == nullptr)
            return juce::Result::fail ("the plug-in has no parameter named \"" + juce::String (infos[i].name) + "\"");

        // A JUCE parameter takes values from 0 to 1, so the value in its own unit is converted
        // first.
        parameter->setValue (infos[i].toNormalised (air.values[i]));
    }

    return juce::Result::ok();
}

// Loads a new instance for each preset, so nothing set for one row can carry over into the next.
// The order matters: values first, then a processed block, and only then is the state taken.
juce::Result writePreset (const juce::PluginDescription& description,
                          const PresetTable::Preset& preset,
                          const juce::File& target)
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);

    if (instance == nullptr)
        return juce::Result::fail ("cannot load the plug-in: " + error);

    if (auto result = setValues (*instance, preset.air); result.failed())
        return result;

    // Parameter changes reach the audio component with the next block, as in a host.
    instance->setPlayConfigDetails (2, 2, sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> silence (2, blockSize);
    silence.clear();
    juce::MidiBuffer midi;
    instance->processBlock (silence, midi);
    instance->releaseResources();

    PresetGrabber grabber;
    instance->getExtensions (grabber);

    // Checked before writing, because replaceWithData deletes the target when it is given zero
    // bytes and can report that as a success.
    if (grabber.preset.isEmpty())
        return juce::Result::fail ("the plug-in gave no preset data");

    if (! target.replaceWithData (grabber.preset.getData(), grabber.preset.getSize()))
        return juce::Result::fail ("cannot write " + target.getFullPathName());

    return juce::Result::ok();
}

// Hands the status back so that main can print and return in one statement: 2 for a wrong command
// line, 1 for work that failed.
int fail (const juce::String& message, int status)
{
    std::cerr << "mistwright-presets: " << message.toStdString() << "\n";
    return status;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::String pluginPath, tablePath, outputPath;

    // Takes options and values in pairs. With "--plugin X --table", argc is 4: the loop reads the
    // first pair and stops at i = 3, and the parity test below catches the option left without a
    // value.
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option (argv[i]), value = juce::String::fromUTF8 (argv[i + 1]);

        if (option == "--plugin")          pluginPath = value;
        else if (option == "--table")      tablePath = value;
        else if (option == "--output-dir") outputPath = value;
        else return fail ("unknown option " + option, 2);
    }

    // argc counts the program's name too, so complete pairs make it odd: three pairs give 7.
    if (argc % 2 != 1 || pluginPath.isEmpty() || tablePath.isEmpty() || outputPath.isEmpty())
        return fail ("usage: mistwright-presets --plugin BUNDLE --table FILE.csv --output-dir DIR", 2);

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto bundle = cwd.getChildFile (pluginPath);
    const auto table = cwd.getChildFile (tablePath);
    const auto outputDir = cwd.getChildFile (outputPath);

    if (! table.existsAsFile())
        return fail ("no table at " + table.getFullPathName(), 1);

    std::vector<PresetTable::Preset> presets;

    // The whole table is checked before any plug-in is loaded, so a bad row ends the run with no
    // preset written.
    if (auto result = PresetTable::read (table.loadFileAsString(), presets); result.failed())
        return fail (table.getFullPathName() + ", " + result.getErrorMessage(), 1);

    // Declared before the format and the descriptions, so JUCE is shut down only after they are
    // destroyed.
    juce::ScopedJuceInitialiser_GUI initialiser;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    if (types.isEmpty())
        return fail (bundle.getFullPathName() + " holds no VST3 plug-in that could be loaded", 1);

    if (! outputDir.createDirectory())
        return fail ("cannot create " + outputDir.getFullPathName(), 1);

    for (const auto& preset : presets)
    {
        const auto target = outputDir.getChildFile (preset.name + ".vstpreset");

        // Uses the first plug-in type found in the bundle. A failure stops the run, and the
        // presets written before it stay in the folder.
        if (auto result = writePreset (*types[0], preset, target); result.failed())
            return fail (preset.name + ": " + result.getErrorMessage(), 1);

        std::cout << "Wrote " << target.getFullPathName() << "\n";
    }

    return 0;
}
