/*
 * Checks how the renderer reads its command line and its automation files, and that its parameter
 * table agrees with the plug-in's own. Most tests walk a table whose rows pair an input with the
 * expected options or with a piece of the error message, and a scoped trace names the row that
 * failed. Argument lists go through parse() to RenderOptions::parse, and automation goes to the
 * Automation functions as text, as raw bytes or as points. The parameter test is the one that
 * creates the plug-in's processor and compares the two conversions value by value.
 */
#include "AirfadeAudioProcessor.h"
#include "commandline/Automation.h"
#include "commandline/RenderOptions.h"

#include <gtest/gtest.h>

#include <regex>

namespace
{
using Action = RenderOptions::ParseResult::Action;

// Takes the arguments without a program name, as RenderOptions::parse gets them here. They are
// decoded as UTF-8, so a row may hold characters beyond ASCII.
RenderOptions::ParseResult parse (std::initializer_list<const char*> arguments)
{
    juce::StringArray list;

    for (auto* argument : arguments)
        list.add (juce::String::fromUTF8 (argument));

    return RenderOptions::parse (list);
}

// Puts each argument in quotes, so that a trace shows empty ones and stray spaces: the row with
// --distance and an empty value reads "--distance" "", and the one with a leading space " 5".
juce::String describe (std::initializer_list<const char*> arguments)
{
    juce::StringArray list;

    for (auto* argument : arguments)
        list.add (juce::String ("\"") + juce::String::fromUTF8 (argument) + "\"");

    return list.joinIntoString (" ");
}

struct AcceptedCase
{
    // An initializer_list does not own its items. Those written inside the tables below live as
    // long as the tables do; a list assigned to a row at run time would be left dangling.
    std::initializer_list<const char*> arguments;
    // In the order of the plug-in's parameters. Rows that give no air options expect 20, 50, 1, 1.
    std::array<float, 4> air; // temperature, humidity, distance, pressure
    const char* input;
    const char* output;
    const char* plugin;
    const char* plot;
    bool force;
    // Rows may leave this out, and then expect dither to be on.
    bool dither = true;
};

// The air values are compared exactly, which works because each one here, such as 250.5 or -10.5,
// has an exact float form. The rows also fix that the ends of the ranges are accepted, that a
// value may start with a minus sign, that extensions may be in capitals, and that everything after
// "--" is a file name, even "--no-dither", which then leaves dither on.
const AcceptedCase acceptedCases[] = {
    { {}, { 20, 50, 1, 1 }, "", "", "", "", false },
    { { "in.wav" }, { 20, 50, 1, 1 }, "in.wav", "", "", "", false },
    { { "in.aiff", "out.wav" }, { 20, 50, 1, 1 }, "in.aiff", "out.wav", "", "", false },
    { { "--distance", "100", "in.wav", "out.AIF" }, { 20, 50, 100, 1 }, "in.wav", "out.AIF", "", "", false },
    { { "in.wav", "--distance=250.5", "out.wav" }, { 20, 50, 250.5f, 1 }, "in.wav", "out.wav", "", "", false },
    { { "--temperature", "-10.5", "--humidity", "0", "--pressure", "2", "--distance", "1000" }, { -10.5f, 0, 1000, 2 }, "", "", "", "", false },
    { { "--temperature=-50", "--humidity=100", "--pressure=0.5", "--distance=0" }, { -50, 100, 0, 0.5f }, "", "", "", "", false },
    { { "--temperature", "50", "--distance", "1e2", "--pressure", "+1.25" }, { 50, 50, 100, 1.25f }, "", "", "", "", false },
    { { "--force", "--plot", "curve.PNG", "--plugin", "/opt/M.vst3", "a.wav", "b.wav" }, { 20, 50, 1, 1 }, "a.wav", "b.wav", "/opt/M.vst3", "curve.PNG", true },
    { { "--", "-odd name.wav", "--force.wav" }, { 20, 50, 1, 1 }, "-odd name.wav", "--force.wav", "", "", false },
    { { "in.wav", "--no-dither", "out.wav" }, { 20, 50, 1, 1 }, "in.wav", "out.wav", "", "", false, false },
    { { "--", "--no-dither" }, { 20, 50, 1, 1 }, "--no-dither", "", "", "", false, true },
    // "-": standard input and standard output.
    { { "-", "-" }, { 20, 50, 1, 1 }, "-", "-", "", "", false },
    { { "--distance", "30", "-", "out.flac" }, { 20, 50, 30, 1 }, "-", "out.flac", "", "", false },
    { { "--format", "flac", "in.wav", "-" }, { 20, 50, 1, 1 }, "in.wav", "-", "", "", false },
};

struct RefusedCase
{
    std::initializer_list<const char*> arguments;
    // Only this piece has to occur in the message, so the rest of the wording can change without
    // touching the table. It is decoded as UTF-8 because of the degree sign.
    const char* messageFragment;
};

// Many rows sit just outside a limit: 1000.01 m, 0.49 atm, and 0 or 65 jobs where 1 to 64 are
// allowed. Number of sets is the product of the list lengths: two distances and three humidities
// make 6. The humidities 30 and 30.001 differ as text but fall on the same step, so they count as
// a repeat, and the message quotes the second as it was typed. An option written once with a space
// and once with "=" is a repeat too.
const RefusedCase refusedCases[] = {
    // Out of range, with the range named in the parameter's unit.
    { { "--distance", "1000.01" }, "the distance must be between 0 and 1000 m" },
    { { "--distance", "-0.1" }, "the distance must be between 0 and 1000 m" },
    { { "--temperature", "-50.5" }, "the temperature must be between -50 and 50 \u00b0C" },
    { { "--temperature=51" }, "out of range" },
    { { "--humidity", "100.5" }, "the humidity must be between 0 and 100 %" },
    { { "--pressure", "0.49" }, "the pressure must be between 0.5 and 2 atm" },
    { { "--pressure", "1e3" }, "out of range" },
    // Not numbers.
    { { "--distance", "abc" }, "'abc' is not a number; the distance must be between 0 and 1000 m" },
    { { "--distance", "10m" }, "not a number" },
    { { "--distance", "1;5" }, "not a number" },
    { { "--distance", " 5" }, "not a number" },
    { { "--distance", "nan" }, "not a number" },
    { { "--distance", "inf" }, "not a number" },
    { { "--distance", "0x10" }, "not a number" },
    { { "--distance", "1e999" }, "not a number" },
    { { "--distance", "" }, "not a number" },
    { { "--distance=" }, "not a number" },
    { { "--humidity", "--force" }, "not a number" },
    // Missing values, repeats, unknown options.
    { { "--distance" }, "--distance needs a value" },
    { { "in.wav", "--plot" }, "--plot needs a value" },
    { { "--plugin", "" }, "--plugin needs the path" },
    { { "--distance", "1", "--distance", "2" }, "--distance is given twice" },
    { { "--force", "--force" }, "--force is given twice" },
    { { "--no-dither", "--no-dither" }, "--no-dither is given twice" },
    { { "--plot", "a.png", "--plot=b.png" }, "--plot is given twice" },
    { { "--distanc", "5" }, "unknown option '--distanc'" },
    { { "-f" }, "unknown option '-f'" },
    // Files.
    { { "a.wav", "b.wav", "c.wav" }, "too many file names, starting at 'c.wav'" },
    { { "a.wav", "b.mp3" }, "must end in .wav, .aif, .aiff, .flac, .w64 or .caf" },
    { { "a.wav", "b" }, "must end in .wav, .aif, .aiff, .flac, .w64 or .caf" },
    { { "a.wav", "" }, "a file name is empty" },
    { { "--plot", "curve.jpg" }, "--plot needs a file name ending in .png" },
    { { "--plot", ".png" }, "--plot needs a file name ending in .png" },
    // Lists and ramps: each item is checked, and two items the step makes one are refused.
    { { "--distance", "10,25,", "x.wav", "--output-dir", "o" }, "--distance: '' is not a number" },
    { { "--distance", "10,abc", "--output-dir", "o", "x.wav" }, "'abc' is not a number" },
    { { "--distance", "10,2000", "--output-dir", "o", "x.wav" }, "--distance 2000 is out of range" },
    { { "--distance", "10:2000", "in.wav" }, "--distance 2000 is out of range" },
    { { "--distance", "10:", "in.wav" }, "--distance: '' is not a number" },
    { { "--distance", "1:2:3", "in.wav" }, "'2:3' is not a number" },
    { { "--humidity", "30,30.001", "--output-dir", "o", "x.wav" }, "lists '30.001' twice" },
    { { "--distance", "10,10", "--output-dir", "o", "x.wav" }, "lists '10' twice" },
    // Several sets need --output-dir; the single-file form keeps its rules.
    { { "--distance", "10,25", "in.wav" }, "the values make 2 sets: rendering every input with each needs --output-dir" },
    { { "--distance", "10,25", "--humidity", "30,50,80", "in.wav", "out.wav" }, "the values make 6 sets" },
    { { "a.wav", "b.wav", "c.wav" }, "or use --output-dir" },
    { { "--format", "flac", "in.wav" }, "--format chooses the format of --output-dir jobs" },
    { { "--format", "flac", "-", "out.wav" }, "--format chooses the format of --output-dir jobs and of - (standard output)" },
    { { "-" }, "- (standard input) has no name to derive the output's from" },
    { { "--recursive", "in.wav", "out.wav" }, "--recursive walks folders given to an --output-dir job" },
    { { "--output-dir", "o", "a.wav", "-" }, "- (standard input) cannot be an input of an --output-dir job" },
    { { "--output-dir", "-", "a.wav" }, "--output-dir - cannot be" },
    { { "--tail" }, "--tail and --automation need an input file" },
    { { "--automation", "path.csv" }, "--tail and --automation need an input file" },
    // The job form.
    { { "--output-dir", "out" }, "--output-dir needs at least one input file or folder" },
    { { "--output-dir", "", "a.wav" }, "--output-dir needs the name of a folder" },
    { { "--output-dir", "o", "--output-dir", "p", "a.wav" }, "--output-dir is given twice" },
    { { "--output-dir", "o", "--plot", "c.png", "a.wav" }, "with --output-dir, --plot takes no file name" },
    { { "--output-dir", "o", "--plot=c.png", "a.wav" }, "with --output-dir, --plot takes no file name" },
    { { "--output-dir", "o", "--plot", "--plot", "a.wav" }, "--plot is given twice" },
    { { "--output-dir", "o", "--format", "mp3", "a.wav" }, "--format must be wav, aiff, flac, w64 or caf, not 'mp3'" },
    { { "--output-dir", "o", "--format" }, "--format needs a value" },
    // Encodings that the output's container cannot hold, refused before anything is opened.
    { { "--encoding", "mp3", "a.wav", "b.wav" }, "--encoding must be one of pcm8, pcm16, pcm24, float32, ulaw, alaw, not 'mp3'" },
    { { "--encoding", "ima-adpcm", "a.wav", "b.wav" }, "--encoding must be one of pcm8, pcm16, pcm24, float32, ulaw, alaw, not 'ima-adpcm'" },
    { { "--encoding", "float32", "a.wav", "b.flac" }, "FLAC files are written with pcm16 or pcm24, not float32: choose another --encoding or output format" },
    { { "--encoding", "ulaw", "a.wav", "b.aiff" }, "AIFF files are written with pcm8, pcm16, pcm24 or float32, not ulaw" },
    { { "--encoding", "alaw", "a.flac" }, "FLAC files are written with pcm16 or pcm24, not alaw" },
    { { "--encoding", "pcm8", "--format", "flac", "a.wav", "-" }, "FLAC files are written with pcm16 or pcm24, not pcm8" },
    { { "--output-dir", "o", "--encoding", "ulaw", "a.wav" }, "--encoding ulaw with --output-dir needs --format" },
    { { "--output-dir", "o", "--format", "flac", "--encoding", "float32", "a.wav" }, "FLAC files are written with pcm16 or pcm24, not float32" },
    { { "--output-dir", "o", "--update", "--force", "a.wav" }, "--update and --force contradict each other" },
    { { "--update", "a.wav", "b.wav" }, "--update keeps the outputs of an --output-dir job that are up to date: add --output-dir DIR" },
    { { "--output-dir", "o", "--jobs", "0", "a.wav" }, "--jobs must be a whole number from 1 to 64, not '0'" },
    { { "--output-dir", "o", "--jobs", "65", "a.wav" }, "--jobs must be a whole number from 1 to 64" },
    { { "--output-dir", "o", "--jobs", "1.5", "a.wav" }, "--jobs must be a whole number" },
    { { "--output-dir", "o", "--jobs", "two", "a.wav" }, "--jobs must be a whole number" },
    { { "--output-dir", "o", "--report", "r.txt", "a.wav" }, "--report needs a file name ending in .json, not 'r.txt'" },
    { { "--output-dir", "o", "--automation", "a.txt", "a.wav" }, "--automation needs a file name ending in .csv" },
    { { "--output-dir", "o", "--quiet", "--quiet", "a.wav" }, "--quiet is given twice" },
    { { "--output-dir", "o", "--tail", "--tail", "a.wav" }, "--tail is given twice" },
    { { "--automation", "f.csv", "--distance", "10:100", "in.wav" }, "--distance ramps while --automation is given" },
};

/** The form --output-dir takes, and the value lists, ramps and job options. */
struct JobFormCase
{
    std::initializer_list<const char*> arguments;
    // The separator is one that no path in the table contains, so the joined text shows where each
    // path ends.
    const char* inputs; // joined with "|"
    const char* outputDir;
    // The numbers have to be written as juce::String prints them in describeValues(), for instance
    // 20 and 0.9, since the comparison is between texts.
    const char* values; // per parameter, in the plug-in's order, "from[:to]" joined by ",", parameters by "|"
    // The product of the four list lengths, where a ramp counts as one item however far it runs.
    size_t combinations;
    // 0 in the rows that do not give --jobs.
    int jobs;
    RenderOptions::FileFormat format;
    bool tail, quiet, plotEachSet;
};

using Format = RenderOptions::FileFormat;

// Two temperatures and two humidities with one distance and one pressure ramp make 2 * 2 * 1 * 1 =
// 4 sets, and 10:500,500:10 makes 2. Inputs and options may come in any order here, with the
// inputs kept in the order given. Format names are accepted in capitals, and "aif" stands for
// AIFF. A bare --plot takes no file name in this form and shows up as plotEachSet.
const JobFormCase jobFormCases[] = {
    { { "a.wav", "--output-dir", "out" }, "a.wav", "out", "20|50|1|1", 1, 0, Format::sameAsInput, false, false, false },
    { { "--output-dir=out", "sounds", "b.flac", "c.aiff" }, "sounds|b.flac|c.aiff", "out", "20|50|1|1", 1, 0, Format::sameAsInput, false, false, false },
    { { "--distance", "10,25,50,100", "--format", "FLAC", "--jobs", "2", "sounds", "--output-dir", "baked" }, "sounds", "baked", "20|50|10,25,50,100|1", 4, 2, Format::flac, false, false, false },
    { { "--temperature", "5,30", "--humidity=30,80", "--distance", "100", "--pressure", "0.9:1.1", "--output-dir", "o", "v.wav" }, "v.wav", "o", "5,30|30,80|100|0.9:1.1", 4, 0, Format::sameAsInput, false, false, false },
    { { "--distance", "10:500,500:10", "--tail", "--quiet", "--plot", "--format", "aif", "--output-dir", "o", "a.wav", "b.wav" }, "a.wav|b.wav", "o", "20|50|10:500,500:10|1", 2, 0, Format::aiff, true, true, true },
    { { "--jobs", "64", "--format=wav", "--output-dir", "o", "--", "--odd.wav" }, "--odd.wav", "o", "20|50|1|1", 1, 64, Format::wav, false, false, false },
};

// Writes the parsed values in the notation of JobFormCase::values, so that one comparison covers
// all parameters and a failure prints both lists in full. With distances 10 and 25 and the rest at
// their defaults it gives "20|50|10,25|1".
juce::String describeValues (const RenderOptions::Options& options)
{
    juce::StringArray parameters;

    for (const auto& list : options.getValueLists())
    {
        juce::StringArray items;

        // The end is added for ramps only, so a plain 10 stays "10" and is not written as "10:10".
        for (const auto& span : list)
            items.add (juce::String (span.from) + (span.isRamp() ? ":" + juce::String (span.to) : juce::String()));

        parameters.add (items.joinIntoString (","));
    }

    return parameters.joinIntoString ("|");
}
} // namespace

TEST (RenderOptions, AcceptsTheseArgumentLists)
{
    for (const auto& testCase : acceptedCases)
    {
        SCOPED_TRACE (describe (testCase.arguments).toStdString());
        const auto result = parse (testCase.arguments);
        // ASSERT rather than EXPECT: the options are only worth comparing after a successful
        // parse. It ends the whole test, so the rows after a refused one are not tried.
        ASSERT_EQ (result.action, Action::render) << result.error;

        const auto& options = result.options;
        EXPECT_EQ (options.air.get (RenderOptions::temperature), testCase.air[0]);
        EXPECT_EQ (options.air.get (RenderOptions::humidity), testCase.air[1]);
        EXPECT_EQ (options.air.get (RenderOptions::distance), testCase.air[2]);
        EXPECT_EQ (options.air.get (RenderOptions::pressure), testCase.air[3]);
        EXPECT_EQ (options.inputPath, juce::String (testCase.input));
        EXPECT_EQ (options.outputPath, juce::String (testCase.output));
        EXPECT_EQ (options.pluginPath, juce::String (testCase.plugin));
        EXPECT_EQ (options.plotPath, juce::String (testCase.plot));
        EXPECT_EQ (options.force, testCase.force);
        EXPECT_EQ (options.dither, testCase.dither);
    }
}

TEST (RenderOptions, RefusesTheseArgumentListsWithAMessageThatSaysWhy)
{
    for (const auto& testCase : refusedCases)
    {
        SCOPED_TRACE (describe (testCase.arguments).toStdString());
        const auto result = parse (testCase.arguments);
        ASSERT_EQ (result.action, Action::fail);
        // A row has to fail for its own reason: the action alone would also pass if another check
        // had refused the arguments.
        EXPECT_TRUE (result.error.contains (juce::String::fromUTF8 (testCase.messageFragment))) << result.error;
    }
}

TEST (RenderOptions, AcceptsTheJobFormWithValueListsAndRamps)
{
    for (const auto& testCase : jobFormCases)
    {
        SCOPED_TRACE (describe (testCase.arguments).toStdString());
        const auto result = parse (testCase.arguments);
        ASSERT_EQ (result.action, Action::render) << result.error;

        const auto& options = result.options;
        EXPECT_EQ (options.inputs.joinIntoString ("|"), juce::String (testCase.inputs));
        EXPECT_EQ (options.outputDir, juce::String (testCase.outputDir));
        EXPECT_EQ (describeValues (options), juce::String (testCase.values));
        EXPECT_EQ (options.getNumCombinations(), testCase.combinations);
        EXPECT_EQ (options.jobs, testCase.jobs);
        EXPECT_EQ (options.format, testCase.format);
        EXPECT_EQ (options.tail, testCase.tail);
        EXPECT_EQ (options.quiet, testCase.quiet);
        EXPECT_EQ (options.plotEachSet, testCase.plotEachSet);
        // In the job form the files are in inputs and outputDir, and the two paths of the
        // single-file form stay empty.
        EXPECT_TRUE (options.inputPath.isEmpty() && options.outputPath.isEmpty());
    }

    // The single-file form takes ramps, a tail, a report and automation for its one output.
    const auto single = parse ({ "--distance", "10:500", "--tail", "--report", "r.json", "--quiet", "in.flac", "out.flac" });
    ASSERT_EQ (single.action, Action::render) << single.error;
    EXPECT_EQ (describeValues (single.options), "20|50|10:500|1");
    // For a ramp, air holds the value it starts from: 10 of 10:500.
    EXPECT_EQ (single.options.air.get (RenderOptions::distance), 10.0f);
    EXPECT_EQ (single.options.reportPath, "r.json");
    EXPECT_TRUE (single.options.tail && single.options.quiet);
    EXPECT_EQ (single.options.outputPath, "out.flac");
}

// Both options win over errors that stand before them, such as a distance that is not a number or
// a third file name. The version pattern is also written out in RenderTestSupport.h, so a new
// version number has to go into both places.
TEST (RenderOptions, HelpAndVersionAnswerWhateverElseIsGiven)
{
    EXPECT_EQ (parse ({ "--help" }).action, Action::showHelp);
    EXPECT_EQ (parse ({ "-h" }).action, Action::showHelp);
    EXPECT_EQ (parse ({ "--distance", "abc", "--help" }).action, Action::showHelp);
    EXPECT_EQ (parse ({ "--version" }).action, Action::showVersion);
    EXPECT_EQ (parse ({ "a.wav", "b.wav", "c.wav", "--version" }).action, Action::showVersion);

    // After "--" they are file names.
    EXPECT_EQ (parse ({ "--", "--help" }).options.inputPath, "--help");
    // The project's version, with the commit as build part unless built from a release tag.
    EXPECT_TRUE (std::regex_match (RenderOptions::versionText, std::regex (R"(mistwright-render 1\.0\.0(\+(g[0-9a-f]{7}|unknown)(\.dirty)?)?)"))) << RenderOptions::versionText;
}

TEST (RenderOptions, ParameterTableIsThePluginsOwn)
{
    // The renderer works out the value the plug-in will use from this table, read
    // from the plug-in's layout: it has to find every parameter by its ID, in the
    // plug-in's order, agree in name, range, step and default, and its conversion
    // has to land where the plug-in's own does.
    AirfadeAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    const auto& infos = RenderOptions::getParameterInfos();
    // The loop below indexes both lists with the same i, so a difference in length has to end the
    // test here.
    ASSERT_EQ ((size_t) parameters.size(), infos.size());

    for (size_t i = 0; i < infos.size(); ++i)
    {
        const auto& info = infos[i];
        SCOPED_TRACE (info.name);
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (parameters[(int) i]);
        // A parameter of another type would give a null pointer, and the lines below use it
        // unchecked.
        ASSERT_NE (parameter, nullptr);

        EXPECT_EQ (parameter->getParameterID(), juce::String (info.option));
        EXPECT_EQ (parameter->getName (64), juce::String (info.name));
        EXPECT_EQ (parameter->range.start, info.minimum);
        EXPECT_EQ (parameter->range.end, info.maximum);
        EXPECT_EQ (parameter->range.interval, info.step);
        // A skew of 1 makes the normalised scale linear. The ranges in renderMovingReference() are
        // linear as well, so its predictions depend on this too.
        EXPECT_EQ (parameter->range.skew, 1.0f);
        // AudioParameterFloat keeps its overrides of setValue and getDefaultValue private; through
        // the base class they can be called, as a host does.
        auto& hostView = static_cast<juce::AudioProcessorParameter&> (*parameter);
        // The plug-in gives its default on the 0 to 1 scale, the table in the parameter's own
        // unit, so it is converted before the comparison.
        EXPECT_EQ (parameter->convertFrom0to1 (hostView.getDefaultValue()), info.defaultValue);

        // A fixed seed for each parameter, so a failing value comes up again on the next run.
        juce::Random random (17 + (int) i);

        for (int trial = 0; trial < 200; ++trial)
        {
            const auto value = info.minimum + (info.maximum - info.minimum) * random.nextFloat();
            const auto normalised = info.toNormalised (value);
            hostView.setValue (normalised);

            // Exact on purpose: the two conversions have to give the same float, not merely a
            // close one.
            ASSERT_EQ (parameter->get(), info.fromNormalised (normalised)) << value;
            // Snapping moves a value by half a step at most; the second term leaves room for float
            // rounding. With a step of 0.1 and a value of 500 the limit is 0.05 + 0.0005 = 0.0505.
            ASSERT_NEAR (parameter->get(), value, 0.5f * info.step + 1.0e-6f * std::abs (value)) << value;
        }
    }
}

TEST (RenderOptions, AirStateSnapsToTheKnobsSteps)
{
    RenderOptions::AirState air;
    // In the plug-in's order, with the distance before the pressure. The text checked at the end
    // puts the pressure first.
    air.values = { 12.346f, 33.333f, 12.34f, 0.904f };
    const auto snapped = air.snappedToSteps();

    // Steps of 0.01 take 12.346 to 12.35, and the distance's step of 0.1 takes 12.34 to 12.3. Most
    // such values have no exact float form, hence the tolerances; the text below shows that they
    // are still printed without stray digits.
    EXPECT_NEAR (snapped.get (RenderOptions::temperature), 12.35f, 1.0e-4f);
    EXPECT_NEAR (snapped.get (RenderOptions::humidity), 33.33f, 1.0e-4f);
    EXPECT_NEAR (snapped.get (RenderOptions::distance), 12.3f, 1.0e-4f);
    EXPECT_NEAR (snapped.get (RenderOptions::pressure), 0.9f, 1.0e-6f);
    EXPECT_EQ (snapped.describe(), juce::String::fromUTF8 ("12.35 \u00b0C, 33.33 % humidity, 0.9 atm, 12.3 m"));
}

//==============================================================================
struct AutomationCase
{
    const char* text;
    // The row number is part of most fragments, so a message that names the wrong row fails as
    // well.
    const char* errorFragment; // empty: accepted
};

// Times have to be in order for each parameter by itself: a humidity row at 0 s may follow a
// distance row at 2 s, but a distance row at 1 s may not. Equal times are allowed and make a jump.
// Names may be in any case and have spaces around them, and lines may end in CR LF. The heading is
// skipped before the first data row, also after a comment, but further down it is read as data and
// refused for its time.
const AutomationCase automationCases[] = {
    { "0,distance,10\n2.5,distance,500\n", "" },
    { "seconds,parameter,value\n# a fly-by\n\n0,distance,400\n1,distance,20\n2,distance,400\n0,humidity,30\n", "" },
    { " 0 , Distance , 10 \r\n1,DISTANCE,20\r\n", "" },
    { "0,distance,10\n1,distance,10\n1,distance,300\n", "" }, // a jump: two rows at one time
    { "", "holds no rows" },
    { "# nothing\nseconds,parameter,value\n", "holds no rows" },
    { "0,distance,10\n0.5,loudness,3\n", "row 2: unknown parameter 'loudness'" },
    { "0,distance,10\n2,distance,20\n1,distance,30\n", "row 3: the time 1 s comes before the distance's previous row" },
    { "0,distance,10\n1,distance,1001\n", "row 2: the distance 1001 is out of range: 0 m to 1000 m" },
    { "0,pressure,0.4\n", "row 1: the pressure 0.4 is out of range" },
    { "0,distance,ten\n", "row 1: the distance 'ten' is not a number" },
    { "-1,distance,10\n", "row 1: the time '-1' is not a number of seconds" },
    { "1s,distance,10\n", "row 1: the time '1s' is not a number of seconds" },
    { "0,distance\n", "row 1: '0,distance' is not seconds,parameter,value" },
    { "0,distance,10,20\n", "row 1: '0,distance,10,20' is not seconds,parameter,value" },
    { "0;distance;10\n", "row 1: '0;distance;10' is not seconds,parameter,value" },
    { "0,distance,10\nseconds,parameter,value\n", "row 2: the time 'seconds' is not a number" },
};

TEST (RenderAutomation, AcceptsGoodFilesAndNamesTheRowOfABadOne)
{
    for (const auto& testCase : automationCases)
    {
        SCOPED_TRACE (testCase.text);
        juce::String error;
        const auto curves = Automation::parse (testCase.text, error);

        // An empty fragment marks a row that has to be accepted. It is tested first, because every
        // message contains the empty text and the check below would prove nothing.
        if (juce::String (testCase.errorFragment).isEmpty())
            EXPECT_TRUE (curves.has_value()) << error;
        else
        {
            EXPECT_FALSE (curves.has_value());
            EXPECT_TRUE (error.contains (testCase.errorFragment)) << error;
        }
    }
}

TEST (RenderAutomation, ReadsTheFileBytesAsTextAndRefusesANulCharacterWithItsRow)
{
    // The bytes of a file as the renderer hands them over: UTF-8 with or without a
    // byte order mark, UTF-16 after its mark, and other bytes as Windows-1252 (an
    // old editor's Latin-1). A NUL would end the text there and lose the rows after
    // it. The framework took a lead byte followed by ASCII ("\xf3" before "ta,") for
    // UTF-8 and then read past the end of the text while splitting it (found by the
    // fuzzer); such bytes are Windows-1252.
    struct Case
    {
        const char* name;
        // A std::string, because it keeps its length and so can carry NUL bytes, which half of
        // each UTF-16 character here is.
        std::string bytes;
        // Counts the points of the distance curve, so text that was cut short would show as too
        // few.
        int numDistancePoints; // 0: refused
        const char* errorFragment;
    };

    // Works for ASCII only: each character becomes its own byte and a zero byte, after the mark
    // for the byte order. "0" gives 30 00 in little-endian and 00 30 in big-endian.
    const auto utf16 = [] (const std::string& ascii, bool bigEndian)
    {
        std::string bytes = bigEndian ? "\xfe\xff" : "\xff\xfe";

        // The zero byte is made with a count and a character. Written as the literal "\0" it would
        // add nothing, since a string made from a char pointer ends at the first NUL.
        for (auto c : ascii)
            bytes += bigEndian ? std::string (1, '\0') + c : std::string (1, c) + '\0';

        return bytes;
    };

    // Some literals are split after a hex escape because the escape would otherwise take in the
    // characters that follow: the C after \xb0 and the 0 after \xbf are hex digits too. The texts
    // with a NUL give their length, or they would end at it: two rows of 14 bytes, the NUL with
    // its line end and another row of 14 make 44, and one row of 14 with a NUL makes 15. Change
    // these numbers with the texts.
    const Case cases[] = {
        { "UTF-8", "# a fly-by at 20 \xc2\xb0"
                   "C\n0,distance,10\n1,distance,20\n",
          2,
          "" },
        { "UTF-8 with its mark", "\xef\xbb\xbf"
                                 "0,distance,10\n",
          1,
          "" },
        { "UTF-16 little-endian", utf16 ("0,distance,10\r\n1,distance,20\r\n", false), 2, "" },
        { "UTF-16 big-endian", utf16 ("0,distance,10\n", true), 1, "" },
        { "Windows-1252", "# temp\xe9rature\n0,distance,10\n", 1, "" },
        { "a lead byte before a comma", "0,dist\xf3ta,10\n", 0, "row 1: unknown parameter 'dist\xc3\xb3ta'" },
        { "a NUL character", std::string ("0,distance,10\n1,distance,20\n\0\n2,distance,30\n", 44), 0, "row 3 holds a NUL character" },
        { "a NUL in UTF-16", utf16 (std::string ("0,distance,10\n\0", 15), false), 0, "row 2 holds a NUL character" },
        // An empty file with a mark, as some editors save it: the framework read the
        // byte after the mark (found by the fuzzer).
        { "a byte order mark alone", "\xef\xbb\xbf", 0, "it holds no rows" },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        juce::String error;
        // The size comes from the string and not from a search for a NUL, so the parser sees every
        // byte of the row.
        const auto curves = Automation::parseFileContents (juce::MemoryBlock (testCase.bytes.data(), testCase.bytes.size()), error);

        if (testCase.numDistancePoints > 0)
        {
            ASSERT_TRUE (curves.has_value()) << error;
            EXPECT_EQ ((int) (*curves)[RenderOptions::distance].size(), testCase.numDistancePoints);
        }
        else
        {
            EXPECT_FALSE (curves.has_value());
            // The fragment has to be decoded from UTF-8: the single byte \xf3 of the input is read
            // as an accented o, which the table writes as the two bytes \xc3\xb3.
            EXPECT_TRUE (error.contains (juce::String::fromUTF8 (testCase.errorFragment))) << error;
        }
    }
}

TEST (RenderAutomation, IsLinearBetweenPointsAndHeldOutside)
{
    juce::String error;
    // Two ramps with a jump between them: 100 to 300 m from 1 s to 3 s, then 50 to 60 m from 3 s
    // to 4 s.
    const auto curves = Automation::parse ("1,distance,100\n3,distance,300\n3,distance,50\n4,distance,60\n", error);
    ASSERT_TRUE (curves.has_value()) << error;
    const auto& points = (*curves)[RenderOptions::distance];
    // A parameter without rows gets an empty curve and not one filled with its default.
    EXPECT_TRUE ((*curves)[RenderOptions::humidity].empty());

    // 2 s is halfway up the first ramp, so 200; 2.999 s gives 100 + 200 * 0.9995 = 299.9. At
    // exactly 3 s the later of the two rows counts, so 50. Before 1 s and after 4 s the nearest
    // point's value is held.
    const std::pair<double, float> expected[] = {
        { 0.0, 100.0f },
        { 1.0, 100.0f },
        { 2.0, 200.0f },
        { 2.999, 299.9f },
        { 3.0, 50.0f },
        { 3.5, 55.0f },
        { 4.0, 60.0f },
        { 100.0, 60.0f },
    };

    for (const auto& [seconds, value] : expected)
        EXPECT_NEAR (Automation::valueAt (points, seconds), value, 1.0e-3f) << seconds << " s";
}

TEST (RenderAutomation, NeverLeavesTheSegmentItIsOnNotEvenByRounding)
{
    // Just before the end of a ramp to 0 m the interpolation's rounding gave a
    // negative distance (found by the fuzzer, there at 5.6e17 s); the values a render
    // takes must stay between the points, and so within the parameter's range.
    const std::vector<Automation::Point> ramps[] = {
        { { 32.585, 1000.0f }, { 115.414, 0.0f } },
        { { 3.859, 50.0f }, { 26.722, 0.0f } },
        { { 5555549998500001.0, 5.0f }, { 55555499998500001.0, 5.0f }, { 555554999898500001.0, 0.0f } },
    };

    for (const auto& points : ramps)
    {
        for (size_t i = 1; i < points.size(); ++i)
        {
            const auto& a = points[i - 1];
            const auto& b = points[i];

            // The first and last double strictly inside the segment, where rounding is most likely
            // to step over an end, and the middle.
            for (const auto t : { std::nextafter (a.seconds, b.seconds), 0.5 * (a.seconds + b.seconds), std::nextafter (b.seconds, a.seconds) })
            {
                const auto value = Automation::valueAt (points, t);
                // There is no tolerance here: a result even slightly below 0 m would already be
                // outside the distance's range. min and max are needed because the ramps fall, so
                // the lower bound is the later point.
                EXPECT_GE (value, std::min (a.value, b.value)) << t << " s";
                EXPECT_LE (value, std::max (a.value, b.value)) << t << " s";
            }
        }
    }
}
