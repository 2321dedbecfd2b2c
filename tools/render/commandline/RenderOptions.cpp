/*
 * Reads the command line into an Options value and describes the parameters it can set. The
 * parameter table is built once from the plug-in's own layout; value parsing, range checks,
 * snapping and the help text draw on it. parse answers help and version first, then readArguments
 * stores options and collects file names, then checkForm applies the rules of the form asked for:
 * merging reports, an output folder job or a single file. The first failed juce::Result ends the
 * work and its message becomes the error. Files are judged by name here, without being opened.
 */
#include "RenderOptions.h"

#include "AirfadeAudioProcessor.h"

#include <cmath>
#include <cstdlib>

namespace RenderOptions
{
namespace
{
    // Units are held as UTF-8 bytes and decoded with fromUTF8 in withUnit, because the degree sign
    // is not ASCII.
    const auto degreesCelsius = "\u00b0C";

    /** Prints a value with at most the given decimals and no trailing zeros. */
    juce::String formatValue (double value, int maximumDecimals)
    {
        auto text = juce::String (value, maximumDecimals);

        // Trimming is limited to text with a decimal point, or 100 would shrink to 1. With one,
        // 2.500 becomes 2.5, and 3.000 becomes "3." and then 3.
        if (text.containsChar ('.'))
            text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

        // A tiny negative value rounds to -0.000, which the trimming leaves as -0; it is shown as
        // plain 0.
        return text == "-0" ? juce::String ("0") : text;
    }

    /** To the parameter's step: a snapped float such as 12.349998 prints as 12.35. */
    juce::String withUnit (double value, const ParameterInfo& info)
    {
        // The number of decimals follows from the step: 0.01 gives 2, 0.1 gives 1 and 1 gives 0.
        // Rounding is needed because a float cannot hold 0.01 exactly, so its logarithm is not
        // exactly -2. The step must be above zero.
        const auto decimals = juce::roundToInt (-std::log10 (info.step));
        return formatValue (value, decimals) + " " + juce::String::fromUTF8 (info.unit);
    }

    juce::String rangeText (const ParameterInfo& info)
    {
        // The limits are joined into one phrase that completes the messages of parseValueList; the
        // unit is printed once, after the upper limit.
        return "the " + juce::String (info.name).toLowerCase() + " must be between "
               + formatValue (info.minimum, 6) + " and " + withUnit (info.maximum, info);
    }

    // The pointer leads into the static table of getParameterInfos. setParameter depends on that,
    // as it works out the parameter's index from the address. The match is exact, so options are
    // case-sensitive and null means that the name belongs to no parameter.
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
    // Snapping first also limits the value to the range, so the result stays between 0 and 1 for a
    // real value beyond either end.
    const auto range = getRange();
    return range.convertTo0to1 (range.snapToLegalValue (realValue));
}

// Snapping comes last because the conversion from 0 to 1 can land slightly beside a step in float
// arithmetic. A value sent through toNormalised and back is therefore a legal step value, which
// snappedToSteps and the duplicate check in parseValueList count on.
float ParameterInfo::fromNormalised (float normalised) const
{
    const auto range = getRange();
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)));
}

juce::String formatValue (ParameterIndex index, float value)
{
    return withUnit (value, getParameterInfos()[(size_t) index]);
}

namespace
{
    /** Stands in for the plug-in while its parameter layout is unpacked: only the
        parameter tree can take a layout apart.
    */
    class LayoutReader final : public juce::AudioProcessor
    {
    public:
        // Constructing the tree moves the layout's parameters into this processor, where they can
        // be looked up by ID. The base class is complete by then, as it is constructed before the
        // members.
        LayoutReader() : state (*this, nullptr, "parameters", AirfadeAudioProcessor::createParameterLayout()) {}

        // The overrides from here on return neutral values: they are there because the base class
        // demands them, and the reader is used for its parameters alone.
        const juce::String getName() const override { return {}; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        using juce::AudioProcessor::processBlock;
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}

        // Public so that getParameterInfos can query it directly.
        juce::AudioProcessorValueTreeState state;
    };
} // namespace

// The table is built on the first call, and the language guarantees that this happens once even if
// several threads arrive together. Later calls return the same object, so references and pointers
// into it remain good while the program runs, and the cost of the temporary processor is paid
// once.
const std::array<ParameterInfo, numParameters>& getParameterInfos()
{
    // The renderer's own part: option names, units as the command line and file
    // names print them, help text. The option is the parameter's ID. Names, ranges,
    // steps and defaults come from the plug-in's layout, so that they cannot differ.
    static const std::array<ParameterInfo, numParameters> infos = []
    {
        // The order of the rows matters: ParameterIndex, Options::values, AirState::values and the
        // automation curves address a parameter by its position here. The zeros and empty names
        // are filled in by the loop below.
        std::array<ParameterInfo, numParameters> table { {
            { "temperature", {}, 0.0f, 0.0f, 0.0f, 0.0f, degreesCelsius, "air temperature" },
            { "humidity", {}, 0.0f, 0.0f, 0.0f, 0.0f, "%", "relative humidity" },
            { "distance", {}, 0.0f, 0.0f, 0.0f, 0.0f, "m", "length of the path through the air" },
            { "pressure", {}, 0.0f, 0.0f, 0.0f, 0.0f, "atm", "air pressure (1 atm = 101.325 kPa)" },
        } };

        // The reader must outlive the loop, since the parameters looked up below belong to it.
        // What is kept is copied into the table, so nothing points to it once the lambda returns.
        LayoutReader reader;

        for (auto& info : table)
        {
            // The cast gives null both for an unknown ID and for a parameter that is not a float
            // one; the range fields read below exist on the float type.
            const auto* parameter = dynamic_cast<const juce::AudioParameterFloat*> (reader.state.getParameter (info.option));

            // A parameter renamed or gone in the plug-in: the renderer must follow.
            jassert (parameter != nullptr);

            // The jassert does nothing in a release build, so this test is what keeps a null
            // pointer from being read there.
            if (parameter == nullptr)
                continue;

            // The argument is the longest name accepted; the generous limit keeps the host-style
            // shortening of names out of the table.
            info.name = parameter->getName (1024);
            info.minimum = parameter->range.start;
            info.maximum = parameter->range.end;
            info.step = parameter->range.interval;
            // The default is kept normalised from 0 to 1, so it is converted back to the real
            // unit. It is asked for through the base class because AudioParameterFloat does not
            // make its own override public.
            info.defaultValue = parameter->convertFrom0to1 (static_cast<const juce::AudioProcessorParameter*> (parameter)->getDefaultValue());
        }

        return table;
    }();

    return infos;
}

// Sends every value to 0..1 and back, the same trip a value makes on its way through a plug-in
// parameter, and returns a new state; this one is left as it was.
AirState AirState::snappedToSteps() const
{
    AirState snapped;

    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto& info = getParameterInfos()[i];
        snapped.values[i] = info.fromNormalised (info.toNormalised (values[i]));
    }

    return snapped;
}

// Values are printed to the decimals of their step, in the order temperature, humidity, pressure,
// distance, which differs from the table's. Steps of 1 would give, for example, "20 °C, 50 %
// humidity, 1 atm, 100 m".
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

    // The copy needs a name: end points into its characters and is compared with them after the
    // call.
    const auto utf8 = text.toStdString();
    char* end = nullptr;
    const auto value = std::strtod (utf8.c_str(), &end);

    // The whole text must have been used. "1-2" passes the character test, but strtod stops after
    // the 1, and "-" or "e5" is not read at all. A number too large for a double, such as 1e999,
    // comes back infinite and is refused too.
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return {};

    return value;
}

// A parameter that was not given gets one span that stays at its default. After this no list is
// empty, so combining the lists always gives at least one set of values. The options themselves
// are not changed.
std::array<std::vector<ValueSpan>, numParameters> Options::getValueLists() const
{
    auto lists = values;

    for (size_t i = 0; i < lists.size(); ++i)
        if (lists[i].empty())
            lists[i].push_back ({ getParameterInfos()[i].defaultValue, getParameterInfos()[i].defaultValue });

    return lists;
}

// The product of the list lengths: two temperatures, two humidities, one distance and the default
// pressure make 2 * 2 * 1 * 1 = 4. A ramp counts as one entry, as it is one span.
size_t Options::getNumCombinations() const
{
    size_t count = 1;

    for (const auto& list : getValueLists())
        count *= list.size();

    return count;
}

namespace
{
    /** A comma-separated list of values or FROM:TO ramps, in range; distinct after snapping to the step. */
    juce::Result parseValueList (const ParameterInfo& info, const juce::String& name, const juce::String& text, std::vector<ValueSpan>& list)
    {
        // Used for a single value and for both ends of a ramp, so each gets the same checks. The
        // range is tested on the double before it is narrowed to float. An empty item fails as not
        // being a number, because parseNumber refuses empty text.
        const auto parseOne = [&] (const juce::String& item, float& result)
        {
            const auto number = parseNumber (item);

            if (! number.has_value())
                return juce::Result::fail (name + ": '" + item + "' is not a number; " + rangeText (info));

            if (*number < info.minimum || *number > info.maximum)
                return juce::Result::fail (name + " " + item + " is out of range: " + rangeText (info));

            result = (float) *number;
            return juce::Result::ok();
        };

        auto items = juce::StringArray::fromTokens (text, ",", "");

        // Splitting an empty text gives no items at all. One empty item is added so that
        // "--distance=" fails in parseOne; otherwise the list would stay empty and setParameter
        // would read the front of an empty list.
        if (items.isEmpty())
            items.add ({});

        for (const auto& item : items)
        {
            ValueSpan span;
            const auto isRamp = item.containsChar (':');

            // The split is at the first colon: 10:500 gives 10 and 500. With 1:2:3 the second part
            // is 2:3, which parseNumber refuses because a colon is not among its characters.
            if (auto result = parseOne (isRamp ? item.upToFirstOccurrenceOf (":", false, false) : item, span.from); result.failed())
                return result;

            // A single value is a span with equal ends; for a ramp this is overwritten just below.
            span.to = span.from;

            if (isRamp)
                if (auto result = parseOne (item.fromFirstOccurrenceOf (":", false, false), span.to); result.failed())
                    return result;

            // Two values that the knob's step makes one would give two outputs of the same sound.
            const auto snapped = ValueSpan { info.fromNormalised (info.toNormalised (span.from)), info.fromNormalised (info.toNormalised (span.to)) };

            // Earlier entries are snapped again for the comparison, as the list holds them
            // unsnapped. With a step of 1, 10.2 and 10.4 both become 10 and the second is refused.
            // Ramps count as the same when both ends agree.
            for (const auto& earlier : list)
                if (ValueSpan { info.fromNormalised (info.toNormalised (earlier.from)), info.fromNormalised (info.toNormalised (earlier.to)) } == snapped)
                    return juce::Result::fail (name + " lists '" + item + "' twice (values are the same once snapped to the step of " + formatValue (info.step, 6) + ")");

            // The span is stored as it was typed; the snapped copy served the comparison.
            list.push_back (span);
        }

        return juce::Result::ok();
    }

    // Judged by the extension alone, in any letter case; the file need not exist.
    bool isAudioFileName (const juce::String& path, bool withFlac)
    {
        const auto lower = path.toLowerCase();
        return lower.endsWith (".wav") || lower.endsWith (".aif") || lower.endsWith (".aiff") || lower.endsWith (".w64") || lower.endsWith (".caf")
               || (withFlac && lower.endsWith (".flac"));
    }
} // namespace

namespace
{
    /** Help and version answer whatever else is on the line. */
    std::optional<ParseResult::Action> findAnswerFirst (const juce::StringArray& arguments)
    {
        for (const auto& argument : arguments)
        {
            // After "--" everything is a file name, so a file called --help can still be named.
            if (argument == "--")
                break;

            // Option values are not told apart from options here: in "--plugin --help" the second
            // word still asks for the help. The first match from the left decides between help and
            // version.
            if (argument == "--help" || argument == "-h")
                return ParseResult::Action::showHelp;

            if (argument == "--version")
                return ParseResult::Action::showVersion;
        }

        return {};
    }

    /** --output-dir changes what --plot takes, so it is looked for first. */
    bool isJobForm (const juce::StringArray& arguments)
    {
        for (const auto& argument : arguments)
        {
            if (argument == "--")
                break;

            // Both spellings count, "--output-dir DIR" and "--output-dir=DIR". The answer must be
            // known before reading starts, because --plot may stand to the left of --output-dir.
            if (argument == "--output-dir" || argument.startsWith ("--output-dir="))
                return true;
        }

        return false;
    }

    // --plot is absent because it is a flag in the job form alone; readArguments adds that case. A
    // flag added here also needs a branch in setFlag, whose last branch takes whatever is left to
    // be --plot.
    const juce::StringArray& getFlags()
    {
        static const juce::StringArray flags { "--force", "--update", "--no-dither", "--quiet", "--tail", "--loop", "--no-loop", "--strip-metadata", "--list", "--merge-reports", "--recursive" };
        return flags;
    }

    // The parameters' options are not listed, as findParameterOption finds them in the table. A
    // name added here also needs a branch in setValue, which treats whatever is left as --jobs.
    const juce::StringArray& getValuedOptions()
    {
        static const juce::StringArray valued { "--plugin", "--plot", "--output-dir", "--automation", "--report", "--format", "--encoding", "--jobs", "--shard" };
        return valued;
    }

    /** A flag; a --plot without a file name asks for one plot per set of values. */
    void setFlag (const juce::String& argument, Options& options)
    {
        // The caller has already made sure that the argument is a known flag, so there is no error
        // path. If both --loop and --no-loop are given, the later one wins here, and
        // checkCombinations then refuses the pair.
        if (argument == "--force")
            options.force = true;
        else if (argument == "--update")
            options.update = true;
        else if (argument == "--no-dither")
            options.dither = false;
        else if (argument == "--quiet")
            options.quiet = true;
        else if (argument == "--tail")
            options.tail = true;
        else if (argument == "--strip-metadata")
            options.keepMetadata = false;
        else if (argument == "--list")
            options.listOnly = true;
        else if (argument == "--merge-reports")
            options.mergeReports = true;
        else if (argument == "--recursive")
            options.recursive = true;
        else if (argument == "--loop" || argument == "--no-loop")
            options.loop = argument == "--loop" ? LoopMode::on : LoopMode::off;
        else
            options.plotEachSet = true;
    }

    /** A file name option's value: it must end in the extension given. */
    juce::Result setFileName (const juce::String& name, const juce::String& value, const char* extension, juce::String& path)
    {
        const juce::String ext (extension);

        // The length test refuses a bare extension: ".png" has 4 characters, no more than the
        // extension itself, so it names nothing. The path is written on success alone.
        if (! value.endsWithIgnoreCase (ext) || value.length() <= ext.length())
            return juce::Result::fail (name + " needs a file name ending in " + ext + ", not '" + value + "'");

        path = value;
        return juce::Result::ok();
    }

    juce::Result setFormat (const juce::String& value, Options& options)
    {
        // The name may be in either case, and aif is taken as aiff. An unknown name leaves the
        // format as it was.
        const auto lower = value.toLowerCase();

        if (lower == "wav")
            options.format = FileFormat::wav;
        else if (lower == "aiff" || lower == "aif")
            options.format = FileFormat::aiff;
        else if (lower == "flac")
            options.format = FileFormat::flac;
        else if (lower == "w64")
            options.format = FileFormat::w64;
        else if (lower == "caf")
            options.format = FileFormat::caf;
        else
            return juce::Result::fail ("--format must be wav, aiff, flac, w64 or caf, not '" + value + "'");

        return juce::Result::ok();
    }

    juce::Result setJobs (const juce::String& value, Options& options)
    {
        const auto number = parseNumber (value);

        // The tests run on the double, before the cast to int, so fractions and huge numbers never
        // reach the cast. "4.0" and "1e1" pass, as 4 and 10; "2.5" and "0" do not. The order
        // matters as well: the number is read only once it is known to exist.
        if (! number.has_value() || ! juce::exactlyEqual (*number, std::floor (*number)) || *number < 1 || *number > maximumJobs)
            return juce::Result::fail ("--jobs must be a whole number from 1 to " + juce::String (maximumJobs) + ", not '" + value + "'");

        options.jobs = (int) *number;
        return juce::Result::ok();
    }

    /** An option that takes a value, other than a parameter's. */
    juce::Result setValue (const juce::String& name, const juce::String& value, Options& options)
    {
        // Expects a name from getValuedOptions; readArguments has refused others by then. Each
        // branch returns, so the order of the branches has no effect, apart from --jobs coming
        // last.
        if (name == "--plugin")
        {
            if (value.isEmpty())
                return juce::Result::fail ("--plugin needs the path of a .vst3 bundle");

            options.pluginPath = value;
            return juce::Result::ok();
        }

        if (name == "--output-dir")
        {
            // An empty name must stop here. Later checks tell the job form by a non-empty
            // outputDir, so "--output-dir=" would otherwise be read by isJobForm as a job and then
            // checked as a single file.
            if (value.isEmpty())
                return juce::Result::fail ("--output-dir needs the name of a folder");

            options.outputDir = value;
            return juce::Result::ok();
        }

        if (name == "--plot")
            return setFileName (name, value, ".png", options.plotPath);

        if (name == "--automation")
            return setFileName (name, value, ".csv", options.automationPath);

        if (name == "--report")
            return setFileName (name, value, ".json", options.reportPath);

        if (name == "--format")
            return setFormat (value, options);

        if (name == "--encoding")
        {
            // An unknown name leaves the optional empty, which the next test turns into the
            // message.
            options.encoding = SampleEncodings::parse (value);

            if (! options.encoding.has_value())
                return juce::Result::fail ("--encoding must be one of " + SampleEncodings::listNames() + ", not '" + value + "'");

            return juce::Result::ok();
        }

        if (name == "--shard")
        {
            // Shard::parse supplies the reason itself, and it is passed on unchanged.
            juce::String error;
            const auto shard = Shard::parse (value, error);

            if (! shard.has_value())
                return juce::Result::fail (error);

            options.shard = *shard;
            return juce::Result::ok();
        }

        // Of the names in getValuedOptions, --jobs is the one without a branch above.
        return setJobs (value, options);
    }

    juce::Result setParameter (const ParameterInfo& parameter, const juce::String& name, const juce::String& value, Options& options)
    {
        // The distance from the start of the table is the index, so the reference must be to an
        // element of that table and not to a copy. findParameterOption returns such a pointer.
        const auto index = (size_t) (&parameter - getParameterInfos().data());
        auto& list = options.values[index];

        // The list is empty at this point, because readArguments refuses an option given twice;
        // the duplicate check therefore covers this one text.
        if (auto parsed = parseValueList (parameter, name, value, list); parsed.failed())
            return parsed;

        // air takes the first value of the list, or the start of the ramp if the first item is
        // one. front is valid because parseValueList either fails or adds at least one span.
        options.air.values[index] = list.front().from;
        return juce::Result::ok();
    }

    /** The options given, each once, and the file names (everything after "--" is one). */
    juce::Result readArguments (const juce::StringArray& arguments, bool jobForm, Options& options, juce::StringArray& seen, juce::StringArray& files)
    {
        auto optionsEnded = false;

        for (int i = 0; i < arguments.size(); ++i)
        {
            const auto& argument = arguments[i];

            // A lone "-" stands for standard input or output and is treated as a file name, not as
            // an option. Once "--" has been seen, names that begin with a dash are files too.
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

            // Options with a value take it as "--name value" or "--name=value".
            auto name = argument.upToFirstOccurrenceOf ("=", false, false);
            const auto* parameter = findParameterOption (name);
            // Flags are matched on the whole argument, so "--force=yes" is no flag and ends as an
            // unknown option. In the job form "--plot=c.png" is not a flag either: it is read as a
            // valued option and sets plotPath, which checkJobForm then refuses.
            const auto isFlag = getFlags().contains (argument) || (jobForm && argument == "--plot");

            if (parameter == nullptr && ! isFlag && ! getValuedOptions().contains (name))
                return juce::Result::fail ("unknown option '" + argument + "' (see --help)");

            // The name without its value is compared, so "--jobs 2 --jobs=4" is caught as well.
            if (seen.contains (name))
                return juce::Result::fail (name + " is given twice");

            // The names collected here are also what checkMergeReports and checkCombinations look
            // at later.
            seen.add (name);

            if (isFlag)
            {
                setFlag (argument, options);
                continue;
            }

            juce::String value;

            // The value begins after the first equals sign, so it may contain others. Without one,
            // the next argument is taken whatever it looks like: in "--temperature -5" the -5
            // becomes the value and is never tested as an option, because the index moves past it.
            if (argument.containsChar ('='))
                value = argument.fromFirstOccurrenceOf ("=", false, false);
            else if (i + 1 < arguments.size())
                value = arguments[++i];
            else
                return juce::Result::fail (name + " needs a value");

            const auto set = parameter != nullptr ? setParameter (*parameter, name, value, options) : setValue (name, value, options);

            if (set.failed())
                return set;
        }

        return juce::Result::ok();
    }

    /** An automation file drives its parameters alone. */
    juce::Result checkAutomation (const Options& options)
    {
        // Fixed values and lists may stand beside an automation file; a ramp is refused, since
        // both would describe a movement over time. The values are searched as given, so an
        // untouched parameter has an empty list and is passed over.
        if (options.automationPath.isNotEmpty())
            for (size_t i = 0; i < options.values.size(); ++i)
                for (const auto& span : options.values[i])
                    if (span.isRamp())
                        return juce::Result::fail (juce::String ("--") + getParameterInfos()[i].option + " ramps while --automation is given: "
                                                                                                         "give the whole path in the automation file");

        return juce::Result::ok();
    }

    juce::Result checkMergeReports (const juce::StringArray& seen, const juce::StringArray& files, const Options& options)
    {
        // The permitted names are listed rather than the forbidden ones, so an option added to the
        // program later is refused here until it is added to the list.
        for (const auto& option : seen)
            if (! juce::StringArray { "--merge-reports", "--report", "--force", "--quiet" }.contains (option))
                return juce::Result::fail ("--merge-reports takes the reports to merge, --report OUT.json and --force, not " + option);

        // The report path has been checked for its .json ending by setFileName; what remains to be
        // tested is whether it was given.
        if (options.reportPath.isEmpty())
            return juce::Result::fail ("--merge-reports needs --report OUT.json, the file to write the merged report to");

        if (files.isEmpty())
            return juce::Result::fail ("--merge-reports needs the reports of the slices (--shard K/N --report FILE.json)");

        for (const auto& file : files)
            if (! file.endsWithIgnoreCase (".json"))
                return juce::Result::fail ("--merge-reports merges .json reports, not '" + file + "'");

        return juce::Result::ok();
    }

    /** The options that need an --output-dir job, and --loop with what moves. */
    juce::Result checkCombinations (const juce::StringArray& seen, const Options& options)
    {
        // The tests up to --update concern options that have a meaning for a folder of outputs
        // alone. An empty outputDir is the sign that no job was asked for.
        if (options.outputDir.isEmpty() && options.recursive)
            return juce::Result::fail ("--recursive walks folders given to an --output-dir job: add --output-dir DIR");

        // One test covers both options; if both were given, the message names --list.
        if (options.outputDir.isEmpty() && (options.listOnly || ! options.shard.isWhole()))
            return juce::Result::fail (juce::String (options.listOnly ? "--list" : "--shard") + " plans the outputs of an --output-dir job: add --output-dir DIR");

        if (options.outputDir.isEmpty() && options.update)
            return juce::Result::fail ("--update keeps the outputs of an --output-dir job that are up to date: add --output-dir DIR");

        if (options.update && options.force)
            return juce::Result::fail ("--update and --force contradict each other: --update keeps the outputs that are up to date, "
                                       "--force renders every output again; give one");

        // The two flags have different names, so the test for an option given twice does not catch
        // them, and options.loop holds just the later one. The list of names seen still shows
        // both.
        if (seen.contains ("--loop") && seen.contains ("--no-loop"))
            return juce::Result::fail ("--loop and --no-loop contradict each other: give one");

        // A loop sounds the same at every repeat.
        if (options.loop != LoopMode::on)
            return juce::Result::ok();

        if (options.automationPath.isNotEmpty())
            return juce::Result::fail ("--loop needs values that stay fixed: it cannot follow --automation, as a loop sounds the same at every repeat");

        // The values as given are enough here: a parameter left out stays at its default, which
        // does not move.
        for (size_t i = 0; i < options.values.size(); ++i)
            for (const auto& span : options.values[i])
                if (span.isRamp())
                    return juce::Result::fail (juce::String ("--loop needs values that stay fixed: --") + getParameterInfos()[i].option
                                               + " ramps, and a loop sounds the same at every repeat");

        return juce::Result::ok();
    }

    juce::Result checkEncoding (AudioContainer container, SampleEncoding encoding)
    {
        // whyNotWritable answers with a reason, and an empty text means that the container can
        // hold the encoding.
        const auto why = SampleEncodings::whyNotWritable (container, encoding);
        return why.isEmpty() ? juce::Result::ok() : juce::Result::fail (why + ": choose another --encoding or output format");
    }

    // Works on the names as typed, so a folder is not opened here. The count of inputs comes
    // first, then the uses of "-", then plots and encoding.
    juce::Result checkJobForm (const juce::StringArray& files, const Options& options)
    {
        if (files.isEmpty())
            return juce::Result::fail ("--output-dir needs at least one input file or folder");

        // One stream holds one file, and a job's outputs are many.
        if (options.outputDir == "-")
            return juce::Result::fail ("--output-dir - cannot be: standard output holds one file, and --output-dir writes a folder of them");

        // A "-" given after "--" is caught too, as the list no longer shows where a name stood.
        if (files.contains ("-"))
            return juce::Result::fail ("- (standard input) cannot be an input of an --output-dir job: it holds one file, and a job reads "
                                       "its inputs more than once; render it alone, as mistwright-render - OUTPUT");

        // "--plot c.png" out of habit would otherwise make the picture's name an input.
        for (const auto& file : files)
            if (options.plotPath.isNotEmpty() || file.endsWithIgnoreCase (".png"))
                return juce::Result::fail ("with --output-dir, --plot takes no file name: one plot per set of values goes next to the outputs");

        // With --format the container is the same for every output, so the pair can be settled
        // before any input is opened: --format flac with --encoding float32 ends here, while
        // --format wav with it passes.
        if (options.encoding.has_value())
        {
            if (options.format != FileFormat::sameAsInput)
                return checkEncoding (containerOf (options.format), *options.encoding);

            // Every format holds 16- and 24-bit integers; the others need the format named.
            if (*options.encoding != SampleEncoding::pcm16 && *options.encoding != SampleEncoding::pcm24)
                return juce::Result::fail ("--encoding " + SampleEncodings::getName (*options.encoding)
                                           + " with --output-dir needs --format, as not every input's format holds it (FLAC holds pcm16 and pcm24 only)");
        }

        return juce::Result::ok();
    }

    /** The single-file form: at most an input and an output, and one set of values. */
    juce::Result checkSingleEncoding (const Options& options)
    {
        if (! options.encoding.has_value())
            return juce::Result::ok();

        // For standard output there is no name to tell the container. It comes from --format, and
        // without that it follows the input's format, which is not known from the command line, so
        // no verdict is given at this point.
        if (options.outputPath == "-")
            return options.format != FileFormat::sameAsInput ? checkEncoding (containerOf (options.format), *options.encoding) : juce::Result::ok();

        // The built-in signal's output is a WAV file.
        const auto output = options.outputPath.isNotEmpty() ? options.outputPath
                            : options.inputPath.isEmpty()   ? juce::String ("out.wav")
                                                            : options.inputPath;
        // A relative name is resolved against the current folder, since juce::File needs a full
        // path; a name that is already absolute is kept by getChildFile. With no output name the
        // input's name is used, as the derived name keeps its extension.
        const auto container = SampleEncodings::containerOf (juce::File::getCurrentWorkingDirectory().getChildFile (output));
        // A name that gives no container is not judged by this check.
        return container == AudioContainer::none ? juce::Result::ok() : checkEncoding (container, *options.encoding);
    }

    juce::Result readSingleFile (const juce::StringArray& files, Options& options)
    {
        // Reading a StringArray past its end gives an empty string, so files[0] and files[1] may
        // be read however many names there are. Empty can be taken to mean "not given" because
        // checkForm has refused empty names beforehand.
        const auto toStandardOutput = files[1] == "-";

        // A named output settles the format by its extension, so a second statement of it could
        // contradict the name; "-" has no extension and needs the option.
        if (options.format != FileFormat::sameAsInput && ! toStandardOutput)
            return juce::Result::fail ("--format chooses the format of --output-dir jobs and of - (standard output); otherwise the output's name does");

        // Defaults count as one value each, so a command line with single values or ramps gives 1
        // and passes; "--distance 10,25" gives 2 and is refused.
        const auto combinations = options.getNumCombinations();

        if (combinations > 1)
            return juce::Result::fail ("the values make " + juce::String ((int) combinations) + " sets: rendering every input with each needs --output-dir");

        // The first two names are input and output, so the third, files[2], is where the surplus
        // starts.
        if (files.size() > 2)
            return juce::Result::fail ("too many file names, starting at '" + files[2] + "': give at most an input and an output, or use --output-dir");

        options.inputPath = files[0];
        options.outputPath = files[1];

        // An empty input path selects the built-in test signal, which these two options do not
        // apply to.
        if (options.inputPath.isEmpty() && (options.tail || options.automationPath.isNotEmpty()))
            return juce::Result::fail ("--tail and --automation need an input file");

        if (toStandardOutput && options.inputPath.isEmpty())
            return juce::Result::fail ("- as the output needs an input: give a file, or - for standard input, before it");

        // The first name is the input, so a lone "-" on the command line means standard input and
        // ends here for want of an output.
        if (options.inputPath == "-" && options.outputPath.isEmpty())
            return juce::Result::fail ("- (standard input) has no name to derive the output's from: give an output file, or - for standard output");

        // An empty output is left to be derived from the input, and "-" has no extension to test;
        // any other name must show its format.
        if (options.outputPath.isNotEmpty() && ! toStandardOutput && ! isAudioFileName (options.outputPath, true))
            return juce::Result::fail ("the output '" + options.outputPath + "' must end in .wav, .aif, .aiff, .flac, .w64 or .caf (the format follows the name)");

        // This has to come last: it reads the input and output paths stored above, and relies on
        // "-" as an input without an output having been refused.
        return checkSingleEncoding (options);
    }

    /** What the command line asks for once its options are read, with the checks of each form. */
    juce::Result checkForm (const juce::StringArray& seen, const juce::StringArray& files, Options& options)
    {
        // An empty argument, as an unset shell variable in quotes gives, must not get further,
        // because the checks below read an empty path as one that was not given.
        for (const auto& file : files)
            if (file.isEmpty())
                return juce::Result::fail ("a file name is empty");

        if (auto result = checkAutomation (options); result.failed())
            return result;

        // Merging has its own list of permitted options, so it is handled before checkCombinations
        // and never reaches the rules for rendering.
        if (options.mergeReports)
        {
            if (auto result = checkMergeReports (seen, files, options); result.failed())
                return result;

            options.inputs = files;
            return juce::Result::ok();
        }

        // Runs before the two rendering forms part, as it holds rules for both: what needs a job,
        // and what cannot go together in either.
        if (auto result = checkCombinations (seen, options); result.failed())
            return result;

        if (options.outputDir.isNotEmpty())
        {
            if (auto result = checkJobForm (files, options); result.failed())
                return result;

            // The names are handed on as typed; folders among them are still folders at this
            // point.
            options.inputs = files;
            return juce::Result::ok();
        }

        return readSingleFile (files, options);
    }
} // namespace

// sameAsInput has no container of its own and gives none, so callers test for it first. The switch
// has no default, which lets a compiler warn when a format is added without a case.
AudioContainer containerOf (FileFormat format)
{
    switch (format)
    {
        case FileFormat::wav:
            return AudioContainer::wav;
        case FileFormat::aiff:
            return AudioContainer::aiff;
        case FileFormat::flac:
            return AudioContainer::flac;
        case FileFormat::w64:
            return AudioContainer::w64;
        case FileFormat::caf:
            return AudioContainer::caf;
        case FileFormat::sameAsInput:
            break;
    }

    return AudioContainer::none;
}

// Never throws for a wrong command line: the outcome is in action, with the message in error when
// it is fail. On failure the options may be partly filled, since reading stops at the first
// mistake, so action has to be looked at before them.
ParseResult parse (const juce::StringArray& arguments)
{
    ParseResult result;

    // This comes before any other check, so the help appears even if the rest of the line is
    // wrong.
    if (const auto answer = findAnswerFirst (arguments))
    {
        result.action = *answer;
        return result;
    }

    // A reference into the result, so what the functions below store is returned without a copy.
    auto& options = result.options;
    options.arguments = arguments;
    juce::StringArray seen, files;
    // The form is determined from the complete line before the first argument is read. seen and
    // files are filled along the way and then serve checkForm.
    auto checked = readArguments (arguments, isJobForm (arguments), options, seen, files);

    // The checks between options need a completely read line; after a reading error they would
    // report follow-up mistakes instead of the first one.
    if (checked.wasOk())
        checked = checkForm (seen, files, options);

    result.action = checked.wasOk() ? ParseResult::Action::render : ParseResult::Action::fail;
    result.error = checked.wasOk() ? juce::String() : checked.getErrorMessage();
    return result;
}

namespace
{
    // The table of formats is fixed text, unlike the --encoding entry in getUsage, which asks
    // SampleEncodings for its names. A change to what can be read or written needs an edit here as
    // well.
    juce::String getUsageIntroduction()
    {
        juce::String text;
        text << "Usage: mistwright-render [options] [input] [output]\n"
             << "       mistwright-render [options] INPUT... --output-dir DIR\n"
             << "       mistwright-render --merge-reports SLICE.json... --report FILE.json\n"
             << "\n"
             << "Renders WAV, AIFF, FLAC, W64 or CAF files through the Mistwright\n"
             << "plug-in, keeping their sample rate, channels and length, and their encoding\n"
             << "where the output's format holds it (32-bit integer input becomes 32-bit float,\n"
             << "64-bit float 32-bit float, the plug-in's precision; ADPCM 16-bit integer):\n"
             << "\n"
             << "  format        read                                        written (--encoding)\n"
             << "  WAV, RF64     integer 8-32, float 32/64, mu-law, A-law,   pcm8 pcm16 pcm24\n"
             << "                IMA and MS ADPCM (RF64: integer, float 32)  float32 ulaw alaw\n"
             << "  AIFF, AIFF-C  integer 8-32, float 32/64, mu-law, A-law    pcm8 pcm16 pcm24 float32\n"
             << "  FLAC          integer 4-32                                pcm16 pcm24\n"
             << "  W64           integer 8-32, float 32/64, mu-law, A-law,   pcm8 pcm16 pcm24\n"
             << "                IMA and MS ADPCM                            float32 ulaw alaw\n"
             << "  CAF           integer 8-32, float 32/64, mu-law, A-law    pcm8 pcm16 pcm24\n"
             << "                                                            float32 ulaw alaw\n"
             << "\n"
             << "  channels: 1 to 64 (FLAC 1 to 8, ADPCM 1 or 2), each rendered as if alone;\n"
             << "  the layout is kept: WAV and W64 channel mask, AIFF CHAN chunk, FLAC's own\n"
             << "  or its channel mask comment, CAF chan chunk\n"
             << "\n"
             << "The output's format follows its name (.wav, .aif, .aiff, .flac, .w64, .caf); without an\n"
             << "output name the result goes next to the input as NAME-mistwright.EXT. Without\n"
             << "an input a built-in test signal is rendered and both the dry and the processed\n"
             << "file are written next to this program (an installed one: into the current folder).\n"
             << "\n"
             << "With --output-dir, every input (a folder means the audio files directly in it,\n"
             << "with --recursive those in its subfolders too)\n"
             << "is rendered once for every combination of the values given, into DIR, several\n"
             << "files at once. The names carry the values that vary: footstep-25m.wav,\n"
             << "voice-5C-30pct-100m.flac. Every output is checked before any is written.\n"
             << "\n"
             << "\n"
             << "- as the input reads standard input (the format told by its first bytes), - as\n"
             << "the output writes standard output (in --format's format, default the input's):\n"
             << "the audio alone, as a file render writes it; the summary goes to standard error.\n"
             << "\n";
        return text;
    }

    // The line with "--plot voice.wav" depends on isJobForm: because --output-dir is on it, --plot
    // takes no value and voice.wav remains an input. Its two temperatures and two humidities make
    // 4 sets of values.
    juce::String getUsageExamples()
    {
        juce::String text;
        text << "Examples:\n"
             << "  mistwright-render --distance 100 voice.wav voice-far.wav\n"
             << "  mistwright-render --distance 10,25,50,100 --format flac --report sfx.json sounds/ --output-dir baked/\n"
             << "  mistwright-render --distance 10:500 --tail car.wav car-leaving.wav\n"
             << "  mistwright-render --automation flyby.csv --tail jet.wav jet-flyby.wav\n"
             << "  mistwright-render --temperature 5,30 --humidity 30,80 --distance 100 --plot voice.wav --output-dir out/\n"
             << "  mistwright-render --distance 10,25,50,100 --shard 3/8 --report slice-3.json sounds/ --output-dir baked/\n"
             << "  mistwright-render --merge-reports slice-*.json --report baked/report.json\n"
             << "  mistwright-render --loop --distance 200 wind-loop.wav wind-loop-far.wav\n"
             << "  mistwright-render --distance 30 --strip-metadata take.wav take-clean.wav\n"
             << "  mistwright-render --distance 10,25,50,100 --recursive library/ --output-dir baked/\n"
             << "  sox take.wav -t wav - trim 0 10 | mistwright-render --distance 80 --format flac - - > far.flac\n";
        return text;
    }
} // namespace

// The text is put together on each call, because the limits, defaults and steps come from the
// parameter table. The plug-in path is only printed here.
juce::String getUsage (const juce::String& defaultPluginPath)
{
    juce::String text;
    text << getUsageIntroduction()
         << "Options:\n";

    // Padding to 12 characters puts the descriptions at column 23, in line with the fixed text
    // below: 2 spaces, 2 dashes, 12 for the name and 7 for "VALUES ". "temperature" has 11
    // letters, so an option of 12 or more would run into the next word.
    for (const auto& info : getParameterInfos())
        text << "  --" << juce::String (info.option).paddedRight (' ', 12) << "VALUES " << info.description << ", "
             << formatValue (info.minimum, 6) << " to " << withUnit (info.maximum, info)
             << " (default " << formatValue (info.defaultValue, 6) << ", step " << formatValue (info.step, 6) << ")\n";

    // The encoding names and the limit on jobs are inserted from SampleEncodings::listNames and
    // maximumJobs, which the error messages in setValue and setJobs use too. The rest is aligned
    // by hand, so a new option needs its entry here as well as in getFlags or getValuedOptions.
    text << "                       VALUES: one value, a list (10,25,50), or FROM:TO, a ramp\n"
         << "                       over the input's duration, set at every block\n"
         << "  --automation FILE    a .csv file of rows seconds,parameter,value (for example\n"
         << "                       2.5,distance,40): linear between points, held before the\n"
         << "                       first and after the last\n"
         << "  --output-dir DIR     render every input into DIR (created if missing)\n"
         << "  --recursive          a folder given with --output-dir means its whole tree: the\n"
         << "                       outputs mirror its subfolders under DIR (created as needed);\n"
         << "                       a link to a folder or file already in the tree is not\n"
         << "                       followed again\n"
         << "  --format FORMAT      wav, aiff, flac, w64 or caf, for --output-dir and - (default: the\n"
         << "                       input's format); FLAC holds 16 or 24 bits, deeper input gets 24\n"
         << "  --encoding ENCODING  the output's samples: " << SampleEncodings::listNames() << "\n"
         << "                       (default: the input's where the output holds it; with --output-dir\n"
         << "                       its bit depth, and other than pcm16 and pcm24 need --format)\n"
         << "  --jobs N             render N files at once (default: one per core, at most "
         << maximumJobs << ")\n"
         << "  --tail               append the filter's decay after the input's last sample\n"
         << "  --strip-metadata     write the audio alone; by default the output keeps what the\n"
         << "                       input carries beside it (WAV: bext, iXML, cue, LIST, smpl,\n"
         << "                       inst, acid; AIFF: MARK, INST, NAME, AUTH, (c), ANNO, COMT;\n"
         << "                       FLAC: Vorbis comments, cue sheet, application blocks;\n"
         << "                       W64: LIST INFO; CAF: title, artist and the like in info),\n"
         << "                       and a Broadcast WAV's coding history gets a line for the render\n"
         << "  --loop               render the input as one period of a seamless loop: the\n"
         << "                       filter's steady state while it repeats for ever, so it\n"
         << "                       plays in a loop without a seam. The loop of the file's\n"
         << "                       smpl (WAV) or INST/MARK (AIFF) data, else the whole file.\n"
         << "                       Without --loop, a file's own loop is rendered seamless:\n"
         << "                       a whole-file loop as above (with a note), a loop inside\n"
         << "                       the file seamless at every repeat, the rest one-shot\n"
         << "  --no-loop            render one-shot, from silence, whatever the file's loop\n"
         << "  --report FILE.json   write what was rendered: values, audio, measured and ISO 9613-1\n"
         << "                       level changes at 1, 4 and 10 kHz, time taken\n"
         << "  --shard K/N          render only the K-th of N slices of an --output-dir job, so\n"
         << "                       that N machines with the same command line and folders\n"
         << "                       write every output once (see docs/batch.md)\n"
         << "  --list               print the outputs an --output-dir job (or slice) would\n"
         << "                       write, one path per line; render and create nothing\n"
         << "  --merge-reports      merge the slices' reports (--shard K/N --report) into the\n"
         << "                       one the whole job writes, named by --report\n"
         << "  --plugin PATH        the Mistwright.vst3 bundle to host; by default the one\n"
         << "                       installed with this program, else the one built with it:\n"
         << "                       " << defaultPluginPath << "\n"
         << "  --plot FILE.png      also draw the attenuation curve: ISO 9613-1 target and measured\n"
         << "                       response; with --output-dir, --plot alone draws one per set\n"
         << "                       of values next to the outputs\n"
         << "  --force              replace existing output, plot or report files\n"
         << "  --update             with --output-dir: render only the outputs that are missing or\n"
         << "                       out of date (their input, values or settings changed since this\n"
         << "                       program wrote them) and keep the rest; replaces the plots and report\n"
         << "  --no-dither          round 8- and 16-bit output to the nearest step without\n"
         << "                       dither (by default it gets TPDF dither of up to one step)\n"
         << "  --quiet              no progress display\n"
         << "  --help               show this text\n"
         << "  --version            show the version\n"
         << "\n"
         << "Values snap to the parameter's step, as they do on the plug-in's knobs.\n"
         << "Ctrl-C stops: finished files stay, the unfinished ones are removed (status 130).\n"
         << "\n";
    // The examples come last, after the notes that apply to all options.
    text << getUsageExamples();
    return text;
}
} // namespace RenderOptions
