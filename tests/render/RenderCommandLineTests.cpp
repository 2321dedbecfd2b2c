/*
 * Runs the renderer with arguments that should end it before any rendering, and checks its exit
 * status and its text. Requests for information must succeed with status 0. Values or combinations
 * that it cannot accept must give status 2, a message that names the problem, and a folder that
 * holds nothing but the input.
 */
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <regex>

using namespace RenderTestSupport;

TEST (RenderCommandLine, PrintsItsVersionAndHelp)
{
    const auto version = run ({ "--version" });
    EXPECT_EQ (version.exitCode, 0);
    // regex_match has to cover the whole output, so anything printed beside the version line and
    // its line break fails.
    EXPECT_TRUE (std::regex_match (version.out.toStdString(), std::regex (std::string (versionPattern) + "\n"))) << version.out;

    const auto help = run ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_TRUE (help.out.startsWith ("Usage: mistwright-render [options] [input] [output]")) << help.out;

    // The last entry is a heading of the help text, checked in the same way as the options.
    for (const auto* option : { "--temperature", "--humidity", "--distance", "--pressure", "--plugin", "--plot", "--force", "--no-dither", "--version", "--output-dir", "--automation", "--format", "--jobs", "--tail", "--report", "--quiet", "--loop", "--no-loop", "--strip-metadata", "--shard", "--list", "--merge-reports", "Examples:" })
        EXPECT_TRUE (help.out.contains (option)) << option;
}

TEST (RenderCommandLine, RefusesBadParameterValuesNamingTheRangeAndWritesNothing)
{
    struct Case
    {
        juce::StringArray arguments;
        // Only a part of the error text, searched for with contains, so a case can leave out what
        // another one already covers.
        const char* message;
    };

    // Numbers just past a limit, text that is no number or only starts like one, a missing value,
    // an unknown option, lists and ranges of values, and options that do not fit together. The
    // comma in 10,25 makes two values, not a decimal number.
    const Case cases[] = {
        { { "--distance", "1000.5" }, "--distance 1000.5 is out of range: the distance must be between 0 and 1000 m" },
        { { "--distance", "-1" }, "the distance must be between 0 and 1000 m" },
        { { "--temperature", "-60" }, "the temperature must be between -50 and 50 \u00b0C" },
        { { "--humidity", "101" }, "the humidity must be between 0 and 100 %" },
        { { "--pressure", "0.2" }, "the pressure must be between 0.5 and 2 atm" },
        { { "--pressure", "2.5" }, "the pressure must be between 0.5 and 2 atm" },
        { { "--humidity", "wet" }, "--humidity: 'wet' is not a number" },
        { { "--distance", "12metres" }, "not a number" },
        { { "--distance" }, "--distance needs a value" },
        { { "--loudness", "3" }, "unknown option '--loudness'" },
        { { "--distance", "10,25" }, "the values make 2 sets: rendering every input with each needs --output-dir" },
        { { "--distance", "10:1200" }, "--distance 1200 is out of range" },
        { { "--humidity", "40,40.001", "--output-dir", "o" }, "lists '40.001' twice" },
        { { "--format", "flac" }, "--format chooses the format of --output-dir jobs" },
        { { "--jobs", "0", "--output-dir", "o" }, "--jobs must be a whole number from 1 to 64" },
        { { "--report", "r.txt" }, "--report needs a file name ending in .json" },
        { { "--automation", "a.txt" }, "--automation needs a file name ending in .csv" },
        { { "--output-dir", "o", "--plot", "p.png" }, "with --output-dir, --plot takes no file name" },
    };

    ScratchFolder folder;
    const auto input = folder / "in.wav";
    writeAudio (input, whiteNoise (1, 4800, 1), 48000.0, 16);

    for (const auto& testCase : cases)
    {
        // The files first, so that a missing value is the last argument.
        juce::StringArray arguments { input.getFullPathName(), (folder / "out.wav").getFullPathName() };
        arguments.addArray (testCase.arguments);
        SCOPED_TRACE (arguments.joinIntoString (" ").toStdString());

        // The folder is the working directory, so relative names such as o or r.txt would appear
        // in the listing if the program created them.
        const auto result = run (arguments, {}, folder.get());
        // Status 2 stands for a bad command line; files that cannot be rendered give 1 in the file
        // tests.
        EXPECT_EQ (result.exitCode, 2);
        EXPECT_FALSE (result.signalled);
        // The messages hold a degree sign, so they are decoded as UTF-8 before the comparison.
        EXPECT_TRUE (result.err.contains (juce::String::fromUTF8 (testCase.message))) << result.err;
        EXPECT_EQ (folder.listNames(), juce::StringArray ({ "in.wav" }));
    }
}
