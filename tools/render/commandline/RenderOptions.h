#pragma once

#include "MistwrightVersion.h"
#include "commandline/SampleEncoding.h"
#include "commandline/Shard.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

/** The renderer's command line, parsed without touching the file system, so that
    every accepted and refused argument list can be checked directly.
*/
namespace RenderOptions
{
/** One of the plug-in's four air parameters, as the command line knows it. The
    name, range, step and default are read from the plug-in's own parameter layout:
    values snap to the step exactly as the hosted parameter does, so the renderer
    knows the value the plug-in ends up with.
*/
struct ParameterInfo
{
    const char* option; // without the leading "--"; the parameter's ID in the plug-in
    juce::String name; // the parameter's name in the plug-in
    float minimum, maximum, step, defaultValue;
    const char* unit;
    const char* description; // for --help

    juce::NormalisableRange<float> getRange() const { return { minimum, maximum, step }; }

    /** The 0..1 value that sets the hosted parameter to the value nearest to realValue. */
    float toNormalised (float realValue) const;

    /** The value the plug-in takes from a normalised value: JUCE maps it linearly and snaps it to the step. */
    float fromNormalised (float normalised) const;
};

enum ParameterIndex
{
    temperature,
    humidity,
    distance,
    pressure,
    numParameters
};

/** In the plug-in's order: temperature, humidity, distance, pressure. The first
    call unpacks the plug-in's layout through a parameter tree, whose timer wants
    JUCE's message manager to exist: make the first call after creating it.
*/
const std::array<ParameterInfo, numParameters>& getParameterInfos();

/** A value with its unit, for example "100 m" or "50 %" (UTF-8: the degree sign). */
juce::String formatValue (ParameterIndex index, float value);

/** The state of the air and the length of the path, in the parameters' own units. */
struct AirState
{
    std::array<float, numParameters> values { 20.0f, 50.0f, 1.0f, 1.0f };

    float get (ParameterIndex index) const { return values[(size_t) index]; }

    /** The values the plug-in will actually use: each snapped to its parameter's step. */
    AirState snappedToSteps() const;

    /** For example "20 °C, 50 % humidity, 1 atm, 100 m". */
    juce::String describe() const;
};

/** One value of a parameter: fixed, or a ramp from one value to another over the
    input's duration (from == to for a fixed value).
*/
struct ValueSpan
{
    float from = 0.0f, to = 0.0f;

    bool isRamp() const { return ! juce::exactlyEqual (from, to); }
    bool operator== (const ValueSpan& other) const { return juce::exactlyEqual (from, other.from) && juce::exactlyEqual (to, other.to); }
};

/** Output formats that --format can choose. */
enum class FileFormat
{
    sameAsInput,
    wav,
    aiff,
    flac,
    w64,
    caf
};

/** What --loop and --no-loop ask for. */
enum class LoopMode
{
    automatic, // loop what the file's own loop points mark
    on, // --loop: the file's loop, or else the whole file
    off // --no-loop: one-shot, whatever the file says
};

struct Options
{
    AirState air; // the first value of each parameter: all there is in the single-file form
    std::array<std::vector<ValueSpan>, numParameters> values; // empty: not given, the default

    juce::String inputPath; // empty: render the built-in default signal
    juce::String outputPath; // empty: derived from the input's name
    juce::StringArray inputs; // with --output-dir: files and folders
    juce::String outputDir; // empty: the single-file form
    juce::String pluginPath; // empty: the bundle built beside the renderer
    juce::String plotPath; // empty: no picture (or, with --output-dir, see plotEachSet)
    juce::String automationPath;
    juce::String reportPath;
    FileFormat format = FileFormat::sameAsInput;
    std::optional<SampleEncoding> encoding; // --encoding; empty: the input's where the output holds it
    int jobs = 0; // 0: one per core
    bool plotEachSet = false; // --output-dir --plot: one picture per set of values
    bool force = false;
    bool update = false; // --update: only outputs that are missing or out of date
    bool dither = true; // TPDF dither when writing 8- or 16-bit samples
    bool quiet = false;
    bool tail = false;
    bool keepMetadata = true; // false: --strip-metadata
    Shard shard; // --shard K/N: only that slice of an --output-dir job
    bool listOnly = false; // --list: print the planned outputs, render nothing
    bool mergeReports = false; // --merge-reports: inputs are the slices' reports
    bool recursive = false; // --recursive: folders are walked into their subfolders
    juce::StringArray arguments; // as given: a slice's report names the job it belongs to
    LoopMode loop = LoopMode::automatic;

    /** The value lists of all four parameters, the defaults filled in. */
    std::array<std::vector<ValueSpan>, numParameters> getValueLists() const;

    /** How many combinations of values every input is rendered with. */
    size_t getNumCombinations() const;
};

struct ParseResult
{
    enum class Action
    {
        render,
        showHelp,
        showVersion,
        fail
    };

    Action action = Action::fail;
    Options options;
    juce::String error; // set when action is fail
};

/** Parses the arguments after the program name. */
ParseResult parse (const juce::StringArray& arguments);

/** Reads a number the way the command line accepts it: plain decimal or
    scientific notation, nothing after it, finite. Empty if the text is not one.
*/
std::optional<double> parseNumber (const juce::String& text);

/** The file name extensions of the formats that can be read and written. */
constexpr const char* audioExtensions = "wav;aif;aiff;flac;w64;caf";

/** The container that --format names; none for sameAsInput. */
AudioContainer containerOf (FileFormat format);

/** Largest --jobs: every job keeps a plug-in instance and a file open. */
constexpr int maximumJobs = 64;

juce::String getUsage (const juce::String& defaultPluginPath);

constexpr const char* versionText = "mistwright-render " MISTWRIGHT_FULL_VERSION;
} // namespace RenderOptions
