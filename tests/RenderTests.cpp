/*
 * Exercises the renderer's command line parsing and the parameter table behind it. Two tables hold
 * argument lists with the outcome expected of them; the tests loop over a table, run a row through
 * parse() and use describe() to name that row when a check fails. Further tests cover the help and
 * version switches, compare the table's ranges and conversions with those of a live processor, and
 * check how air values are rounded to steps. The tests share only constant tables, so they can run
 * in any order.
 */
#include "../tools/render/RenderOptions.h"
#include "AirfadeAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
using Action = RenderOptions::ParseResult::Action;

RenderOptions::ParseResult parse (std::initializer_list<const char*> arguments)
{
    juce::StringArray list;

    for (auto* argument : arguments)
        list.add (juce::String::fromUTF8 (argument));

    return RenderOptions::parse (list);
}

// Builds the trace text for a failing row. The quotes keep empty arguments and stray spaces
// visible: { "--distance", " 5" } reads "--distance" " 5", and an empty argument still shows as
// "".
juce::String describe (std::initializer_list<const char*> arguments)
{
    juce::StringArray list;

    for (auto* argument : arguments)
        list.add (juce::String ("\"") + juce::String::fromUTF8 (argument) + "\"");

    return list.joinIntoString (" ");
}

struct AcceptedCase
{
    // The characters and the array behind this list live as long as the table does. Copying an
    // initializer_list does not copy its array, so a row built in a temporary must not be kept.
    std::initializer_list<const char*> arguments;
    std::array<float, 4> air; // temperature, humidity, distance, pressure
    const char* input;
    const char* output;
    const char* plugin;
    const char* plot;
    bool force;
    // Rows that stop after force expect dithering to stay on; only those about --no-dither spell
    // the value out.
    bool dither = true;
};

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
};

struct RefusedCase
{
    std::initializer_list<const char*> arguments;
    // Needs to be only a part of the error, so the wording around it may change without breaking
    // the row.
    const char* messageFragment;
};

// The limits apply to the number as typed: 1000.01 is refused, not pulled back to 1000. 1e3 is a
// valid number that is out of range, whereas 1e999, too large for a double, counts as no number at
// all. An option takes the next argument as its value whatever it looks like, so "--humidity
// --force" complains about the number and not about a missing value.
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
    { { "--distance", "1,5" }, "not a number" },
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
    { { "a.wav", "b.mp3" }, "must end in .wav, .aif or .aiff" },
    { { "a.wav", "b" }, "must end in .wav, .aif or .aiff" },
    { { "a.wav", "" }, "a file name is empty" },
    { { "--plot", "curve.jpg" }, "--plot needs a file name ending in .png" },
    { { "--plot", ".png" }, "--plot needs a file name ending in .png" },
};
} // namespace

TEST (RenderOptions, AcceptsTheseArgumentLists)
{
    for (const auto& testCase : acceptedCases)
    {
        SCOPED_TRACE (describe (testCase.arguments).toStdString());
        const auto result = parse (testCase.arguments);
        // Stops the whole test at the first refused row, since the options below mean something
        // only after a successful parse.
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
        EXPECT_TRUE (result.error.contains (juce::String::fromUTF8 (testCase.messageFragment))) << result.error;
    }
}

TEST (RenderOptions, HelpAndVersionAnswerWhateverElseIsGiven)
{
    // Both switches win over errors elsewhere in the list: "abc" as a distance or a third file
    // name would otherwise be refused.
    EXPECT_EQ (parse ({ "--help" }).action, Action::showHelp);
    EXPECT_EQ (parse ({ "-h" }).action, Action::showHelp);
    EXPECT_EQ (parse ({ "--distance", "abc", "--help" }).action, Action::showHelp);
    EXPECT_EQ (parse ({ "--version" }).action, Action::showVersion);
    EXPECT_EQ (parse ({ "a.wav", "b.wav", "c.wav", "--version" }).action, Action::showVersion);

    // After "--" they are file names.
    EXPECT_EQ (parse ({ "--", "--help" }).options.inputPath, "--help");
    // Compared as a juce::String, by content; EXPECT_EQ on two plain C strings would compare
    // addresses.
    EXPECT_EQ (juce::String (RenderOptions::versionText), "mistwright-render 1.0.0");
}

TEST (RenderOptions, ParameterTableIsThePluginsOwn)
{
    // The renderer works out the value the plug-in will use from this table: it
    // has to agree with the plug-in's parameters in name, range, step and default,
    // and its conversion has to land where the plug-in's own does.
    AirfadeAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    const auto& infos = RenderOptions::getParameterInfos();
    // The loop pairs entries by index, so the order has to agree as well as the count. A mismatch
    // in count ends the test before any index can run past the shorter list.
    ASSERT_EQ ((size_t) parameters.size(), infos.size());

    for (size_t i = 0; i < infos.size(); ++i)
    {
        const auto& info = infos[i];
        SCOPED_TRACE (info.name);
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (parameters[(int) i]);
        ASSERT_NE (parameter, nullptr);

        EXPECT_EQ (parameter->getName (64), juce::String (info.name));
        EXPECT_EQ (parameter->range.start, info.minimum);
        EXPECT_EQ (parameter->range.end, info.maximum);
        EXPECT_EQ (parameter->range.interval, info.step);
        EXPECT_EQ (parameter->range.skew, 1.0f);
        // AudioParameterFloat makes its overrides of getDefaultValue() and setValue() private;
        // they can be reached through the base class, which is also how a host sees them.
        auto& hostView = static_cast<juce::AudioProcessorParameter&> (*parameter);
        EXPECT_EQ (parameter->convertFrom0to1 (hostView.getDefaultValue()), info.defaultValue);

        // A fixed seed for each parameter repeats the same 200 values on every run, so a failure
        // can be reproduced.
        juce::Random random (17 + (int) i);

        for (int trial = 0; trial < 200; ++trial)
        {
            const auto value = info.minimum + (info.maximum - info.minimum) * random.nextFloat();
            const auto normalised = info.toNormalised (value);
            hostView.setValue (normalised);

            ASSERT_EQ (parameter->get(), info.fromNormalised (normalised)) << value;
            // Rounding to the nearest step moves a value by half a step at most. The second term
            // allows for float rounding, which grows with the value: 0.0005 at 500.
            ASSERT_NEAR (parameter->get(), value, 0.5f * info.step + 1.0e-6f * std::abs (value)) << value;
        }
    }
}

TEST (RenderOptions, AirStateSnapsToTheKnobsSteps)
{
    RenderOptions::AirState air;
    // In the order temperature, humidity, distance, pressure. 12.346 has to go up to 12.35 and
    // 33.333 down to 33.33, which tells rounding to the nearest step from mere truncation.
    air.values = { 12.346f, 33.333f, 12.34f, 0.904f };
    const auto snapped = air.snappedToSteps();

    EXPECT_NEAR (snapped.get (RenderOptions::temperature), 12.35f, 1.0e-4f);
    EXPECT_NEAR (snapped.get (RenderOptions::humidity), 33.33f, 1.0e-4f);
    EXPECT_NEAR (snapped.get (RenderOptions::distance), 12.3f, 1.0e-4f);
    EXPECT_NEAR (snapped.get (RenderOptions::pressure), 0.9f, 1.0e-6f);
    // The text puts pressure before distance, unlike the values array, and shows 0.9 without
    // padding zeros.
    EXPECT_EQ (snapped.describe(), juce::String::fromUTF8 ("12.35 \u00b0C, 33.33 % humidity, 0.9 atm, 12.3 m"));
}
