/*
 * Turns the command line into a checked set of render options and prints the texts that describe
 * them. One parameter table drives it: the parser finds options and limits there, and the error
 * messages, help text and value formatting read the same entries. parse() works in stages: a scan
 * for help and version, then a loop over options and file names, then checks on the collected file
 * names. It keeps numbers as typed; snappedToSteps() returns a separate copy rounded to the
 * parameter steps.
 */
#include "RenderOptions.h"

#include <cmath>
#include <cstdlib>

namespace RenderOptions
{
namespace
{
    // withUnit() decodes units as UTF-8, so this literal has to reach the program in that
    // encoding.
    const auto degreesCelsius = "\u00b0C";

    /** Prints a value with at most the given decimals and no trailing zeros. */
    juce::String formatValue (double value, int maximumDecimals)
    {
        auto text = juce::String (value, maximumDecimals);

        // Without this test the zeros of a whole number would go too, turning "100" into "1".
        if (text.containsChar ('.'))
            text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

        // A tiny negative value rounds to "-0.00", which the trimming shortens to "-0".
        return text == "-0" ? juce::String ("0") : text;
    }

    /** To the parameter's step: a snapped float such as 12.349998 prints as 12.35. */
    juce::String withUnit (double value, const ParameterInfo& info)
    {
        // A step of 0.01 gives 2 decimals and 0.1 gives 1. Rounding absorbs the float error in the
        // step; the formula expects steps that are powers of ten.
        const auto decimals = juce::roundToInt (-std::log10 (info.step));
        return formatValue (value, decimals) + " " + juce::String::fromUTF8 (info.unit);
    }

    // Only the upper limit carries the unit, as in "the pressure must be between 0.5 and 2 atm".
    juce::String rangeText (const ParameterInfo& info)
    {
        return "the " + juce::String (info.name).toLowerCase() + " must be between "
               + formatValue (info.minimum, 6) + " and " + withUnit (info.maximum, info);
    }

    // Expects the name with its leading dashes and without any "=value". The result points into
    // the static table, so parse() can derive the parameter's index from it.
    const ParameterInfo* findParameterOption (const juce::String& option)
    {
        for (const auto& info : getParameterInfos())
            if (option == juce::String ("--") + info.option)
                return &info;

        return nullptr;
    }
} // namespace

//==============================================================================
float ParameterInfo::toNormalised (float realValue) const
{
    const auto range = getRange();
    return range.convertTo0to1 (range.snapToLegalValue (realValue));
}

// A position outside 0 to 1 counts as the nearest end. Snapping comes last because the conversion
// can land slightly off a step.
float ParameterInfo::fromNormalised (float normalised) const
{
    const auto range = getRange();
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)));
}

juce::String formatValue (ParameterIndex index, float value)
{
    return withUnit (value, getParameterInfos()[(size_t) index]);
}

// The order of the rows is a contract: ParameterIndex values and the slots of AirState::values
// both index this table, so a row can't move without them. The table is built on the first call
// and stays at the same address.
const std::array<ParameterInfo, numParameters>& getParameterInfos()
{
    static const std::array<ParameterInfo, numParameters> infos { {
        { "temperature", "Temperature", -50.0f, 50.0f, 0.01f, 20.0f, degreesCelsius, "air temperature" },
        { "humidity", "Humidity", 0.0f, 100.0f, 0.01f, 50.0f, "%", "relative humidity" },
        { "distance", "Distance", 0.0f, 1000.0f, 0.1f, 1.0f, "m", "length of the path through the air" },
        { "pressure", "Pressure", 0.5f, 2.0f, 0.01f, 1.0f, "atm", "air pressure (1 atm = 101.325 kPa)" },
    } };

    return infos;
}

AirState AirState::snappedToSteps() const
{
    AirState snapped;

    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto& info = getParameterInfos()[i];
        // Going to the normalised position and back rounds to the step: a humidity of 45.678
        // becomes 45.68.
        snapped.values[i] = info.fromNormalised (info.toNormalised (values[i]));
    }

    return snapped;
}

juce::String AirState::describe() const
{
    const auto& infos = getParameterInfos();
    return withUnit (get (temperature), infos[temperature]) + ", "
           + withUnit (get (humidity), infos[humidity]) + " humidity, "
           + withUnit (get (pressure), infos[pressure]) + ", "
           + withUnit (get (distance), infos[distance]);
}

//==============================================================================
std::optional<double> parseNumber (const juce::String& text)
{
    // strtod alone would also take hexadecimal, "inf", "nan" and leading spaces.
    if (text.isEmpty() || ! text.containsOnly ("0123456789.+-eE"))
        return {};

    const auto utf8 = text.toStdString();
    char* end = nullptr;
    const auto value = std::strtod (utf8.c_str(), &end);

    // The character filter still lets through "1-2" or "-", where strtod stops before the end, and
    // "1e999", which overflows to infinity.
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return {};

    return value;
}

// Check the action before using the options: after a failure they may be partly filled with what
// came before the faulty argument.
ParseResult parse (const juce::StringArray& arguments)
{
    ParseResult result;

    // Help and version answer whatever else is on the line.
    for (const auto& argument : arguments)
    {
        // After "--" even "--help" is a file name.
        if (argument == "--")
            break;

        if (argument == "--help" || argument == "-h")
        {
            result.action = ParseResult::Action::showHelp;
            return result;
        }

        if (argument == "--version")
        {
            result.action = ParseResult::Action::showVersion;
            return result;
        }
    }

    // Returns a copy of the result, so each check can report and leave in one statement.
    const auto fail = [&result] (const juce::String& message)
    {
        result.action = ParseResult::Action::fail;
        result.error = message;
        return result;
    };

    auto& options = result.options;
    // Repeats are tracked apart from the values, since an option may be given with a value equal
    // to its default.
    std::array<bool, numParameters> given {};
    bool pluginGiven = false, plotGiven = false, forceGiven = false, noDitherGiven = false, optionsEnded = false;
    juce::StringArray files;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        // A lone "-" counts as a file name. Negative numbers such as the -5 in "--temperature -5"
        // don't get here, because the option consumes its value below.
        if (optionsEnded || ! argument.startsWith ("-") || argument == "-")
        {
            files.add (argument);
            continue;
        }

        if (argument == "--")
        {
            optionsEnded = true;
            continue;
        }

        if (argument == "--force")
        {
            if (forceGiven)
                return fail ("--force is given twice");

            forceGiven = options.force = true;
            continue;
        }

        if (argument == "--no-dither")
        {
            if (noDitherGiven)
                return fail ("--no-dither is given twice");

            noDitherGiven = true;
            options.dither = false;
            continue;
        }

        // Options with a value take it as "--name value" or "--name=value".
        auto name = argument.upToFirstOccurrenceOf ("=", false, false);
        juce::String value;

        const auto* parameter = findParameterOption (name);

        // Tested before a value is fetched, so a misspelt last option is called unknown rather
        // than lacking a value. "--force=yes" ends here too, as flags match only in their bare
        // form.
        if (parameter == nullptr && name != "--plugin" && name != "--plot")
            return fail ("unknown option '" + argument + "' (see --help)");

        // Splitting at the first "=" keeps later ones in the value: "--plugin=a=b" gives "a=b".
        // The separate form takes the next argument whatever it looks like, even with leading
        // dashes.
        if (argument.containsChar ('='))
            value = argument.fromFirstOccurrenceOf ("=", false, false);
        else if (i + 1 < arguments.size())
            value = arguments[++i];
        else
            return fail (name + " needs a value");

        if (parameter != nullptr)
        {
            // The distance from the table's start is the parameter's index, which is also its slot
            // in the air values.
            const auto index = (size_t) (parameter - getParameterInfos().data());

            if (given[index])
                return fail (name + " is given twice");

            given[index] = true;
            const auto number = parseNumber (value);

            if (! number.has_value())
                return fail (name + ": '" + value + "' is not a number; " + rangeText (*parameter));

            // Compared as double, before narrowing to float. Values outside the limits are refused
            // here; snapping would quietly pull them to the nearest limit.
            if (*number < parameter->minimum || *number > parameter->maximum)
                return fail (name + " " + value + " is out of range: " + rangeText (*parameter));

            options.air.values[index] = (float) *number;
        }
        else if (name == "--plugin")
        {
            if (pluginGiven)
                return fail ("--plugin is given twice");

            if (value.isEmpty())
                return fail ("--plugin needs the path of a .vst3 bundle");

            pluginGiven = true;
            options.pluginPath = value;
        }
        else
        {
            if (plotGiven)
                return fail ("--plot is given twice");

            // The length test refuses a bare ".png", which has no name before the extension.
            if (! value.endsWithIgnoreCase (".png") || value.length() <= 4)
                return fail ("--plot needs a file name ending in .png, not '" + value + "'");

            plotGiven = true;
            options.plotPath = value;
        }
    }

    if (files.size() > 2)
        return fail ("too many file names, starting at '" + files[2] + "': give at most an input and an output");

    // An empty name must be refused here, because below an empty path means that none was given.
    for (const auto& file : files)
        if (file.isEmpty())
            return fail ("a file name is empty");

    // StringArray returns an empty string for an index past its end, so missing names leave their
    // paths empty.
    options.inputPath = files[0];
    options.outputPath = files[1];

    if (options.outputPath.isNotEmpty())
    {
        // Lower case serves the comparison only; the path keeps its spelling.
        const auto lower = options.outputPath.toLowerCase();

        if (! (lower.endsWith (".wav") || lower.endsWith (".aif") || lower.endsWith (".aiff")))
            return fail ("the output '" + options.outputPath + "' must end in .wav, .aif or .aiff (the format follows the name)");
    }

    // Set last, so a render is requested only once every check has passed.
    result.action = ParseResult::Action::render;
    return result;
}

juce::String getUsage (const juce::String& defaultPluginPath)
{
    juce::String text;
    text << "Usage: mistwright-render [options] [input] [output]\n"
         << "\n"
         << "Renders a WAV or AIFF file (mono or stereo) through the Mistwright plug-in,\n"
         << "keeping its sample rate, channels, bit depth and length (32-bit integer\n"
         << "input becomes 32-bit floating point, which is all JUCE writes at 32 bits).\n"
         << "The output's format follows its name (.wav, .aif, .aiff); without an output\n"
         << "name the result goes next to the input as NAME-mistwright.EXT. Without an\n"
         << "input a built-in test signal is rendered and both the dry and the processed\n"
         << "file are written next to this program.\n"
         << "\n"
         << "Options:\n";

    // Padding to 12 fits the longest option name, "temperature", plus a space, and lines the
    // descriptions up with the handwritten ones below. A longer name needs both adjusted.
    for (const auto& info : getParameterInfos())
        text << "  --" << juce::String (info.option).paddedRight (' ', 12) << "VALUE  "
             << info.description << ", " << formatValue (info.minimum, 6) << " to " << withUnit (info.maximum, info)
             << " (default " << formatValue (info.defaultValue, 6) << ", step " << formatValue (info.step, 6) << ")\n";

    text << "  --plugin PATH        the Mistwright.vst3 bundle to host; by default the one built\n"
         << "                       with this program: " << defaultPluginPath << "\n"
         << "  --plot FILE.png      also draw the attenuation curve: ISO 9613-1 target and measured response\n"
         << "  --force              replace an existing output or plot file\n"
         << "  --no-dither          round 8- and 16-bit output to the nearest step without\n"
         << "                       dither (by default it gets TPDF dither of up to one step)\n"
         << "  --help               show this text\n"
         << "  --version            show the version\n"
         << "\n"
         << "Values snap to the parameter's step, as they do on the plug-in's knobs.\n";
    return text;
}
} // namespace RenderOptions
