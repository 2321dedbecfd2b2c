/*
 * Runs the render program on small generated sounds and judges it from outside: exit code,
 * messages, and the names, bytes and samples of the files it leaves. A typical test writes noise
 * into its own scratch folder, runs the program once as a job with --output-dir, and then
 * compares. The yardstick is either another run, such as the single-file form or a different
 * --jobs count, which has to match byte for byte, or a reference convolution, which has to match
 * within a tolerance. No state passes from one test to another, but steps within a test often
 * build on files that earlier steps left. The exit code is asserted before the outputs are read,
 * so a failed run stops the test with the program's own error text.
 */
#include "IsoReference.h"
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>

using namespace RenderTestSupport;

namespace
{
// Lets a call mix string literals and juce::String in one braced list: each element becomes a
// juce::String, and the list's contiguous storage is then copied by pointer and count.
juce::StringArray withPaths (std::initializer_list<juce::String> arguments)
{
    return juce::StringArray (arguments.begin(), (int) arguments.size());
}

/** Compares a rendered mono file with a reference, reporting the worst sample. */
void expectMatches (const std::vector<float>& expected, const juce::AudioBuffer<float>& output, float tolerance)
{
    // Guards the indexing below, which takes its count from the output but reads the reference
    // too. A failed assertion here returns from this helper only; the calling test carries on
    // after it.
    ASSERT_EQ ((size_t) output.getNumSamples(), expected.size());
    float largest = 0.0f;
    int worst = 0;

    // Only channel 0 is read, so the file has to be mono for this to cover it. The comparison is
    // strict, so among equal deviations the first sample is the one reported.
    for (int n = 0; n < output.getNumSamples(); ++n)
    {
        const auto deviation = std::abs (output.getSample (0, n) - expected[(size_t) n]);

        if (deviation > largest)
        {
            largest = deviation;
            worst = n;
        }
    }

    // Printed on success as well, so the log shows how much of the tolerance is used up and not
    // merely that it was kept.
    std::cout << "  largest deviation from the reference " << largest << " at sample " << worst << std::endl;
    EXPECT_LT (largest, tolerance) << "sample " << worst;
}
} // namespace

//==============================================================================
TEST (RenderJobs, RendersEveryInputAtEveryValueIntoTheOutputFolder)
{
    // Three inputs at two distances make six outputs. The inputs arrive in both ways a job
    // accepts, a folder and a file named directly, and each keeps its own container format because
    // no --format is given.
    ScratchFolder folder;
    const auto sounds = folder / "sounds";
    ASSERT_TRUE (sounds.createDirectory().wasOk());
    writeAudio (sounds.getChildFile ("step.wav"), whiteNoise (1, 9000, 1), 48000.0, 16);
    writeAudio (sounds.getChildFile ("door.aiff"), whiteNoise (2, 7000, 2), 44100.0, 24);
    ASSERT_TRUE (sounds.getChildFile ("notes.txt").replaceWithText ("not audio"));
    const auto voice = folder / "voice.flac";
    writeAudio (voice, whiteNoise (2, 5000, 3), 48000.0, 16);

    // Not created here: the program has to make the output folder itself.
    const auto out = folder / "baked";
    const auto result = run (withPaths ({ "--distance", "10,250", "--quiet", sounds.getFullPathName(), voice.getFullPathName(), "--output-dir", out.getFullPathName() }));
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (result.err.isEmpty()) << "--quiet: " << result.err;

    // A folder means the audio files directly in it; the names carry the value that varies.
    EXPECT_EQ (juce::StringArray (ScratchFolder::listNamesOf (out)),
               juce::StringArray ({ "door-10m.aiff", "door-250m.aiff", "step-10m.wav", "step-250m.wav", "voice-10m.flac", "voice-250m.flac" }));

    // Each is what the single-file form makes of the same input and value.
    const std::pair<juce::File, const char*> singles[] = {
        { sounds.getChildFile ("step.wav"), "step-250m.wav" },
        { sounds.getChildFile ("door.aiff"), "door-10m.aiff" },
        { voice, "voice-250m.flac" },
    };

    // The three picks cover each input and each container once, at differing distances.
    for (const auto& [input, name] : singles)
    {
        SCOPED_TRACE (name);
        const auto single = folder / (juce::String ("single-") + name);
        // Takes the value back out of the expected name: "step-250m.wav" becomes "250m.wav" after
        // the first hyphen, then "250" before "m.". This works only while distance is the one
        // value in the name and the stem has no hyphen.
        const auto distance = juce::String (name).fromFirstOccurrenceOf ("-", false, false).upToFirstOccurrenceOf ("m.", false, false);
        const auto singleResult = run ({ "--distance", distance, input.getFullPathName(), single.getFullPathName() });
        ASSERT_EQ (singleResult.exitCode, 0) << singleResult.err;
        // Byte identity also covers the file headers and the dither, so anything that varied
        // between runs, such as a random seed or a time stamp, would fail here.
        EXPECT_TRUE (filesAreIdentical (single, out.getChildFile (name)));
    }
}

// Each option's comma list multiplies the outputs, and an option given one value stays out of the
// name. In the first case distance is set to 100 but does not vary, so two temperatures and two
// humidities give four names without a distance.
TEST (RenderJobs, NamesCarryEveryValueThatVariesAndNothingElse)
{
    ScratchFolder folder;
    const auto input = folder / "voice.wav";
    writeAudio (input, whiteNoise (1, 2000, 4), 48000.0, 16);

    struct Case
    {
        juce::StringArray values;
        // In the order in which the folder is listed, which is text order and not numeric: "30C"
        // comes before "5C", and "10to500m" before "42.5m".
        juce::StringArray names;
    };

    // The edge cases of naming: a negative value follows its separating hyphen and so shows two,
    // fractions keep their point, a ramp's colon becomes "to", and a single value leaves the
    // input's name unchanged.
    const Case cases[] = {
        { { "--temperature", "5,30", "--humidity", "30,80", "--distance", "100" },
          { "voice-30C-30pct.wav", "voice-30C-80pct.wav", "voice-5C-30pct.wav", "voice-5C-80pct.wav" } },
        { { "--temperature", "-5.5,5", "--pressure", "0.9,1.25" },
          { "voice--5.5C-0.9atm.wav", "voice--5.5C-1.25atm.wav", "voice-5C-0.9atm.wav", "voice-5C-1.25atm.wav" } },
        { { "--distance", "10:500,500:10,42.5" }, { "voice-10to500m.wav", "voice-42.5m.wav", "voice-500to10m.wav" } },
        { { "--distance", "100" }, { "voice.wav" } },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.values.joinIntoString (" ").toStdString());
        const auto out = folder / "out";
        auto arguments = testCase.values;
        arguments.addArray ({ "--quiet", "--format", "wav", input.getFullPathName(), "--output-dir", out.getFullPathName() });
        const auto result = run (arguments);
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_EQ (ScratchFolder::listNamesOf (out), testCase.names);
        // The cases share one output folder, so it has to go before the next one; otherwise the
        // listing would also hold the names of the case before.
        out.deleteRecursively();
    }
}

// The cases share one set of files, which is possible only because a refused job changes nothing.
// The forced run at the end does write, so it has to stay last.
TEST (RenderJobs, RefusesAWrongJobBeforeWritingAnything)
{
    ScratchFolder folder;
    const auto a = folder / "a.wav";
    writeAudio (a, whiteNoise (1, 2000, 5), 48000.0, 16);
    // Shares its stem with a.wav. The two clash only when --format gives both outputs the same
    // extension.
    writeAudio (folder / "a.aiff", whiteNoise (1, 2000, 6), 48000.0, 16);
    ASSERT_TRUE ((folder / "damaged.wav").replaceWithText ("RIFF, but no more"));
    ASSERT_TRUE ((folder / "empty").createDirectory().wasOk());
    // The third row goes back from 1 s to 0.5 s for the same parameter, which is what the message
    // about row 3 refers to.
    ASSERT_TRUE ((folder / "bad.csv").replaceWithText ("0,distance,10\n1,distance,20\n0.5,distance,30\n"));
    const auto out = folder / "out";
    const auto existing = folder / "existing";
    ASSERT_TRUE (existing.createDirectory().wasOk());
    // Plain text and not audio, so reading it back shows whether anything touched it, and after
    // --force a readable sound proves that it was replaced.
    ASSERT_TRUE (existing.getChildFile ("a-100m.wav").replaceWithText ("keep me"));
    // The same file and folder under other names: a link, and a path through "..".
    ASSERT_TRUE (a.createSymbolicLink (folder / "alias.wav", false));
    ASSERT_TRUE (folder.get().createSymbolicLink (folder / "here", false));

    struct Case
    {
        juce::StringArray arguments;
        // Looked for anywhere in the error output, so a case can pin down as much or as little of
        // the wording as matters. The clash cases spell out both inputs and the shared output.
        juce::String messageFragment;
        // Passed as --output-dir. Most cases name a folder that does not exist yet; those about
        // overwriting an input point back at the scratch folder, directly or by a detour.
        juce::File outputDir;
    };

    const auto path = [&] (const char* name)
    { return (folder / name).getFullPathName(); };

    // The job is refused as a whole. With --distance 50,100 only a-100m.wav is taken, yet
    // a-50m.wav must not appear either. In the second clash case the inputs are given in reverse,
    // and the message keeps that order and names the first value that collides, 10 m.
    const Case cases[] = {
        { { path ("a.wav"), path ("a.aiff"), "--format", "flac" }, "the inputs " + a.getFullPathName() + " and " + path ("a.aiff") + " would both be written to " + out.getChildFile ("a.flac").getFullPathName(), out },
        { { path ("a.aiff"), path ("a.wav"), "--distance", "10,100", "--format", "wav" }, "the inputs " + path ("a.aiff") + " and " + a.getFullPathName() + " would both be written to " + out.getChildFile ("a-10m.wav").getFullPathName(), out },
        { { path ("a.wav"), path ("missing.wav") }, "does not exist", out },
        { { path ("a.wav"), path ("damaged.wav") }, "damaged.wav", out },
        { { path ("empty") }, "holds no WAV, AIFF or FLAC files", out },
        { { path ("a.wav"), path ("a.wav") }, "is given twice", out },
        { { path ("a.wav"), "--automation", path ("bad.csv") }, "row 3: the time 0.5 s comes before", out },
        { { path ("a.wav"), "--automation", path ("missing.csv") }, "does not exist", out },
        { { path ("a.wav"), "--distance", "50,100" }, "a-100m.wav already exists; add --force", existing },
        { { path ("a.wav"), "--format", "wav" }, "is the input file", folder.get() },
        { { path ("a.wav"), path ("alias.wav") }, "alias.wav is given twice", out },
        { { path ("a.wav"), path ("empty/../a.wav") }, "is given twice", out },
        { { path ("alias.wav"), "--format", "wav" }, "is the input file", folder.get() },
        { { path ("a.wav"), "--format", "wav" }, "is the input file " + a.getFullPathName(), folder / "here" },
        { { path ("a.wav"), "--format", "wav" }, "is the input file", folder / "empty/.." },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.arguments.joinIntoString (" ").toStdString());
        // Taken afresh for each case. An output folder created too early would show up as an
        // additional name in the scratch folder.
        const auto before = ScratchFolder::listNamesOf (folder.get());
        auto arguments = testCase.arguments;
        arguments.addArray ({ "--output-dir", testCase.outputDir.getFullPathName() });
        const auto result = run (arguments);

        EXPECT_EQ (result.exitCode, 1);
        EXPECT_TRUE (result.err.contains (testCase.messageFragment)) << result.err;
        EXPECT_EQ (ScratchFolder::listNamesOf (folder.get()), before) << "the output folder is made only for a job that can run";
        EXPECT_EQ (ScratchFolder::listNamesOf (existing), juce::StringArray ({ "a-100m.wav" }));
        EXPECT_EQ (existing.getChildFile ("a-100m.wav").loadFileAsString(), "keep me");
    }

    // A command line that does not parse exits with 2, as before.
    EXPECT_EQ (run ({ "--output-dir", out.getFullPathName(), "--jobs", "0", a.getFullPathName() }).exitCode, 2);
    // The folder was never made, neither by this command line nor by any of the refused jobs above
    // that named it.
    EXPECT_FALSE (out.exists());

    // With --force the existing output is replaced, and the other one made.
    const auto forced = run ({ a.getFullPathName(), "--distance", "50,100", "--force", "--output-dir", existing.getFullPathName() });
    // The same values were refused above because a-100m.wav exists, so --force is the only thing
    // that changes the outcome.
    ASSERT_EQ (forced.exitCode, 0) << forced.err;
    EXPECT_EQ (ScratchFolder::listNamesOf (existing), juce::StringArray ({ "a-100m.wav", "a-50m.wav" }));
    // The input's 2000 samples, where the text "keep me" stood before.
    EXPECT_EQ (readAudio (existing.getChildFile ("a-100m.wav")).samples.getNumSamples(), 2000);
}

// Runs the same job on one thread and on three and compares the two folders file by file.
TEST (RenderJobs, ParallelJobsWriteTheSameBytesAsOneAtATime)
{
    ScratchFolder folder;
    const auto sounds = folder / "sounds";
    ASSERT_TRUE (sounds.createDirectory().wasOk());

    // Even numbers are mono WAV files and odd ones stereo FLAC files, 20000 to 29000 samples long.
    // s2 alone has 24 bits and s3 alone runs at 44100 Hz, so the threads meet changes of rate,
    // channel count and depth.
    for (int i = 0; i < 4; ++i)
        writeAudio (sounds.getChildFile ("s" + juce::String (i) + (i % 2 == 0 ? ".wav" : ".flac")), whiteNoise (1 + i % 2, 20000 + 3000 * i, 20 + i), i == 3 ? 44100.0 : 48000.0, i == 2 ? 24 : 16);

    // Fixed values and ramps, dithered 16-bit and 24-bit output.
    const juce::StringArray values { "--distance", "30,600:20", "--humidity", "20,70" };
    juce::StringArray names;

    for (const auto* jobs : { "1", "3" })
    {
        auto arguments = values;
        // The two runs differ only in --jobs and in the output folder. Separate folders keep both
        // results for the comparison and avoid the refusal to overwrite.
        arguments.addArray ({ "--jobs", jobs, "--quiet", sounds.getFullPathName(), "--output-dir", (folder / (juce::String ("jobs") + jobs)).getFullPathName() });
        const auto result = run (arguments);
        ASSERT_EQ (result.exitCode, 0) << result.err;
    }

    names = ScratchFolder::listNamesOf (folder / "jobs1");
    // Four files at two distances and two humidities make 16. Without this count, two empty
    // folders would also pass as equal.
    ASSERT_EQ (names.size(), 16);
    EXPECT_EQ (ScratchFolder::listNamesOf (folder / "jobs3"), names);

    for (const auto& name : names)
        EXPECT_TRUE (filesAreIdentical ((folder / "jobs1").getChildFile (name), (folder / "jobs3").getChildFile (name))) << name;
}

// Runs one job with one thread and with three, then compares the reports as text, with only the
// run-dependent values blanked out, and the plots as bytes.
TEST (RenderJobs, TheReportAndThePlotsAreTheSameWhateverJobs)
{
    // Outputs finish in another order on three threads: the first input is the
    // longest. Its rate differs from the others', so a plot drawn from another
    // output of its set than the first in the plan would differ.
    ScratchFolder folder;
    // The names put the long stereo file first in the plan, while the others have 3000 samples or
    // fewer and can overtake it on the other threads.
    const auto sounds = folder / "sounds";
    ASSERT_TRUE (sounds.createDirectory().wasOk());
    writeAudio (sounds.getChildFile ("a-long.wav"), whiteNoise (2, 44100 * 3, 80), 44100.0, 16);
    writeAudio (sounds.getChildFile ("b.flac"), whiteNoise (1, 3000, 81), 48000.0, 16);
    writeAudio (sounds.getChildFile ("c.wav"), whiteNoise (1, 2000, 82), 32000.0, 24);
    writeAudio (sounds.getChildFile ("d.aiff"), whiteNoise (2, 1000, 83), 48000.0, 16);

    std::map<juce::String, juce::String> reports;

    for (const auto* jobs : { "1", "3" })
    {
        const auto out = folder / (juce::String ("jobs") + jobs);
        const auto report = folder / (juce::String ("report-") + jobs + ".json");
        const auto result = run ({ "--distance", "30,300:40", "--jobs", jobs, "--quiet", "--plot", "--report", report.getFullPathName(), sounds.getFullPathName(), "--output-dir", out.getFullPathName() });
        ASSERT_EQ (result.exitCode, 0) << result.err;

        // Streamed entry by entry, the report is the text JUCE writes of it whole.
        const auto text = report.loadFileAsString();
        // The report is parsed and written again by JUCE, with its carriage returns removed and a
        // final newline added. Comparing with that text checks the indentation, separators and
        // number format of the streamed report, which parsing alone would not notice.
        const auto whole = juce::JSON::toString (juce::JSON::parse (text), juce::JSON::FormatOptions {}.withMaxDecimalPlaces (6)).removeCharacters ("\r") + "\n";
        EXPECT_EQ (text, whole) << jobs;

        // Apart from the times, the threads and the folder.
        const std::regex times (R"re("(elapsedSeconds|pluginSeconds|fileSeconds|jobs)": [-+.e0-9]+)re");
        // The output paths are replaced first, since they contain jobs1 or jobs3. What remains has
        // to be equal to the character, including the order of the entries.
        reports[jobs] = std::regex_replace (text.replace (out.getFullPathName(), "OUT").toStdString(), times, "\"$1\": T");
        EXPECT_EQ (juce::JSON::parse (text)["outputs"].size(), 8);
    }

    EXPECT_EQ (reports["1"], reports["3"]);

    // Plot names carry all four values, varying or not. There is one plot for each of the two
    // distance settings, although four outputs share it.
    for (const auto* plot : { "attenuation-20C-50pct-30m-1atm.png", "attenuation-20C-50pct-300to40m-1atm.png" })
        EXPECT_TRUE (filesAreIdentical ((folder / "jobs1").getChildFile (plot), (folder / "jobs3").getChildFile (plot))) << plot;

    // Nothing of the spooled texts is left behind.
    EXPECT_EQ (folder.listNames(), juce::StringArray ({ "jobs1", "jobs3", "report-1.json", "report-3.json", "sounds" }));
}

// Nine outputs come from one process, and each is then made again by a process of its own. Any
// sound or setting carried over from the file before would make the two differ.
TEST (RenderJobs, AnInstanceKeptForTheSameValuesWritesWhatANewOneWrites)
{
    // One thread, files of one format: each file after the first is rendered by the
    // instance that rendered the one before, checked for these values already.
    // Lengths that are no multiple of the host's block size leave the convolution
    // part-way through a block. A ramp starts on an instance kept for its first
    // value; after it, the instance is prepared again for the next.
    ScratchFolder folder;
    const auto sounds = folder / "sounds";
    ASSERT_TRUE (sounds.createDirectory().wasOk());
    const int lengths[] = { 9001, 700, 12345 };

    for (int i = 0; i < 3; ++i)
        writeAudio (sounds.getChildFile ("f" + juce::String (i) + ".wav"), whiteNoise (1, lengths[i], 40 + i), 48000.0, 24);

    const auto out = folder / "out";
    // Three distance settings for each of three files. 80 and 80:300 start from the same value,
    // while 300:80 starts where the ramp before it ended.
    const auto result = run ({ "--distance", "80,80:300,300:80", "--jobs", "1", "--quiet", sounds.getFullPathName(), "--output-dir", out.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    for (int i = 0; i < 3; ++i)
    {
        for (const auto* distance : { "80", "80:300", "300:80" })
        {
            // Builds the name that the job gives: the second file with "80:300" is
            // "f1-80to300m.wav".
            const auto name = "f" + juce::String (i) + "-" + juce::String (distance).replace (":", "to") + "m.wav";
            SCOPED_TRACE (name);
            const auto single = folder / ("single-" + name);
            const auto singleResult = run ({ "--distance", distance, sounds.getChildFile ("f" + juce::String (i) + ".wav").getFullPathName(), single.getFullPathName() });
            ASSERT_EQ (singleResult.exitCode, 0) << singleResult.err;
            EXPECT_TRUE (filesAreIdentical (single, out.getChildFile (name)));
        }
    }
}

// Compares a job over a deliberately uneven folder with one run per file and distance, first on
// one thread and then on two.
TEST (RenderJobs, AMixedFolderRendersAsItsFilesDoOneByOne)
{
    // Two rates, one to six channels, three formats, at two distances: one thread's
    // instances are prepared again for every rate, channel count and value in turn
    // (a file of more channels than the last needs more of them), and two threads
    // share the files between them.
    ScratchFolder folder;
    const auto sounds = folder / "sounds";
    ASSERT_TRUE (sounds.createDirectory().wasOk());
    const juce::StringArray inputs { "a.wav", "b.flac", "c.aiff", "d.wav", "e.flac", "f.aiff", "g.wav", "h.flac" };
    // Matched to the inputs by position, so both lists have to keep the same length and order.
    // e.flac has the most channels, six, and follows a stereo file.
    const int channelCounts[] { 1, 2, 1, 2, 6, 2, 3, 1 };

    // The rate changes with i % 3 and the depth with i % 4, so they do not move together: files 0,
    // 3 and 6 run at 44100 Hz, and files 1 and 5 have 24 bits.
    for (int i = 0; i < inputs.size(); ++i)
        writeAudio (sounds.getChildFile (inputs[i]), whiteNoise (channelCounts[i], 7000 + 1111 * i, 60 + i), i % 3 == 0 ? 44100.0 : 48000.0, i % 4 == 1 ? 24 : 16);

    for (const auto* jobs : { "1", "2" })
    {
        SCOPED_TRACE (juce::String ("--jobs ") + jobs);
        const auto out = folder / (juce::String ("jobs") + jobs);
        const auto result = run ({ "--distance", "40,400", "--jobs", jobs, "--quiet", sounds.getFullPathName(), "--output-dir", out.getFullPathName() });
        ASSERT_EQ (result.exitCode, 0) << result.err;

        for (const auto& input : inputs)
        {
            for (const auto* distance : { "40", "400" })
            {
                const auto name = juce::File (input).getFileNameWithoutExtension() + "-" + distance + "m" + juce::File (input).getFileExtension();
                SCOPED_TRACE (name);
                const auto single = folder / ("single-" + name);

                // Made during the first pass and used again in the second: the single-file result
                // does not depend on --jobs, so 16 runs serve both passes.
                if (! single.existsAsFile())
                {
                    const auto singleResult = run ({ "--distance", distance, sounds.getChildFile (input).getFullPathName(), single.getFullPathName() });
                    ASSERT_EQ (singleResult.exitCode, 0) << singleResult.err;
                }

                EXPECT_TRUE (filesAreIdentical (single, out.getChildFile (name)));
            }
        }
    }
}

//==============================================================================
TEST (RenderJobs, ARampFollowsTheReferenceBlockByBlock)
{
    // Compares a half-second render whose distance moves with a reference that works out the same
    // movement for itself.
    constexpr double sampleRate = 44100.0;
    constexpr int length = 22050;
    ScratchFolder folder;
    const auto inputFile = folder / "noise.wav";
    const auto outputFile = folder / "leaving.wav";
    writeAudio (inputFile, whiteNoise (1, length, 30), sampleRate, 32);

    const auto result = run ({ "--distance", "10:500", "--humidity", "40", inputFile.getFullPathName(), outputFile.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    // The summary for a ramp names the values at both ends, so that a reversed ramp can be told
    // from the intended one.
    EXPECT_TRUE (result.out.contains ("10 m at the start")) << result.out;
    EXPECT_TRUE (result.out.contains ("500 m at the end")) << result.out;

    // The reference is fed the samples read back from the file and not the generated noise, so
    // both sides start from exactly what was stored.
    const auto input = readAudio (inputFile);
    const auto output = readAudio (outputFile);

    // Linear from the first sample (10 m) to the last (500 m), taken at each block's start.
    const auto expected = renderMovingReference (input.samples.getReadPointer (0), length, sampleRate, [] (juce::int64 sample)
                                                 { return AirValues { 20.0f, 40.0f, (float) (10.0 + 490.0 * (double) sample / (length - 1)), 1.0f }; });
    // A deviation of 0.0001 of full scale is 80 dB down. The reference divides by length - 1, so
    // sample 0 gets 10 m and sample 22049 exactly 500 m; dividing by length would stop just short
    // of the end.
    expectMatches (expected, output.samples, 1.0e-4f);
}

// The automation covers distance and humidity, --temperature sets a fixed value beside it, and
// pressure is left at its default of 1 atm.
TEST (RenderJobs, AnAutomationFileDrivesTheValuesOverTime)
{
    constexpr double sampleRate = 48000.0;
    constexpr int length = 24000;
    ScratchFolder folder;
    const auto inputFile = folder / "jet.wav";
    const auto outputFile = folder / "flyby.wav";
    const auto automation = folder / "flyby.csv";
    writeAudio (inputFile, whiteNoise (1, length, 31), sampleRate, 32);

    // A fly-by: far, overhead, far again, with a humidity step at the closest point.
    ASSERT_TRUE (automation.replaceWithText ("seconds,parameter,value\n0,distance,400\n0.25,distance,20\n0.5,distance,400\n0,humidity,30\n0.25,humidity,30\n0.25,humidity,80\n"));

    // The file lists the distance rows first and then starts again at 0 s for humidity, and it is
    // accepted: times have to run forward within one parameter, not across the whole file.
    const auto result = run ({ "--automation", automation.getFullPathName(), "--temperature", "12", inputFile.getFullPathName(), outputFile.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    // The CSV rows written out as a function. Distance falls to 20 m at 0.25 s and climbs back, so
    // it is 210 m at both 0.125 s and 0.375 s. Humidity has two rows at 0.25 s, which make a jump;
    // from that instant on the later row, 80, holds.
    const auto valuesAt = [] (juce::int64 sample)
    {
        const auto seconds = (double) sample / sampleRate;
        const auto distance = seconds < 0.25 ? 400.0 - 380.0 * seconds / 0.25 : 20.0 + 380.0 * (seconds - 0.25) / 0.25;
        return AirValues { 12.0f, seconds < 0.25 ? 30.0f : 80.0f, (float) distance, 1.0f };
    };

    const auto input = readAudio (inputFile);
    const auto output = readAudio (outputFile);
    expectMatches (renderMovingReference (input.samples.getReadPointer (0), length, sampleRate, valuesAt), output.samples, 1.0e-4f);
}

// Renders the same input with and without --tail and checks the longer file against the full
// convolution.
TEST (RenderJobs, ATailLetsTheResponseRingOut)
{
    constexpr double sampleRate = 48000.0;
    constexpr int length = 6000;
    // The number of samples --tail adds. The report test expects the same 4096 at 32000 Hz, so it
    // is a count of samples and not a duration.
    constexpr int responseLength = 4096;
    ScratchFolder folder;
    const auto inputFile = folder / "cut.wav";
    writeAudio (inputFile, whiteNoise (1, length, 32), sampleRate, 32);

    const auto withTail = folder / "tail.wav";
    const auto without = folder / "plain.wav";
    ASSERT_EQ (run ({ "--distance", "800", "--tail", inputFile.getFullPathName(), withTail.getFullPathName() }).exitCode, 0);
    ASSERT_EQ (run ({ "--distance", "800", inputFile.getFullPathName(), without.getFullPathName() }).exitCode, 0);

    const auto input = readAudio (inputFile);
    EXPECT_EQ (readAudio (without).samples.getNumSamples(), length);

    // The whole convolution: the input followed by a response length of silence.
    std::vector<float> padded (input.samples.getReadPointer (0), input.samples.getReadPointer (0) + length);
    // Gives the reference the same length as the file with a tail, 6000 + 4096 = 10096 samples,
    // which expectMatches checks before it compares any sample.
    padded.resize (length + responseLength, 0.0f);
    const auto expected = convolve (padded.data(), (int) padded.size(), designedResponse (20.0f, 50.0f, 800.0f, 1.0f, sampleRate));
    const auto output = readAudio (withTail);
    expectMatches (expected, output.samples, 1.0e-4f);

    // Far away the response is long: the tail holds sound that plain output cuts off.
    float tailPeak = 0.0f;

    // Starts at the first sample after the input's end, so only the added part counts towards the
    // peak.
    for (int n = length; n < output.samples.getNumSamples(); ++n)
        tailPeak = std::max (tailPeak, std::abs (output.samples.getSample (0, n)));

    // Ten times the tolerance used above, so a silent tail could not pass as a close match.
    EXPECT_GT (tailPeak, 1.0e-3f);
}

//==============================================================================
TEST (RenderJobs, FlacRoundTripsAt16And24Bits)
{
    // Renders at distance 0, where the output should equal the input, so the remaining difference
    // measures the file formats and the arithmetic. The files written here also serve the damage
    // and job checks further down.
    ScratchFolder folder;

    struct Case
    {
        const char* input;
        int inputBits;
        juce::StringArray extra;
        const char* output;
        int outputBits;
        // At 16 bits --distance 0 is exact. 24-bit steps see the float convolution's
        // error, up to about 4 steps at this level (9 float steps of 0.9), plus the
        // output's rounding.
        bool exact;
    };

    // The output depth follows the input's where FLAC output offers it here: 32 bits come down to
    // 24, and 8 bits go up to 16. The FLAC to WAV row and the WAV to FLAC rows test reading and
    // writing FLAC apart from each other.
    const Case cases[] = {
        { "in16.flac", 16, {}, "out16.flac", 16, true },
        { "in24.flac", 24, {}, "out24.flac", 24, false },
        { "in16b.flac", 16, {}, "out16.wav", 16, true },
        { "in24.wav", 24, {}, "out24b.flac", 24, false },
        { "in32.wav", 32, {}, "out32.flac", 24, false },
        { "in8.wav", 8, {}, "out8.flac", 16, false },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.input);
        const auto inputFile = folder / testCase.input;
        const auto outputFile = folder / testCase.output;
        writeAudio (inputFile, whiteNoise (2, 30000, 40, 0.9f), 44100.0, testCase.inputBits);

        // Dither would add noise around the last bit, and the rows marked exact could then never
        // reach a difference of zero.
        const auto result = run ({ "--distance", "0", "--no-dither", inputFile.getFullPathName(), outputFile.getFullPathName() });
        ASSERT_EQ (result.exitCode, 0) << result.err;

        const auto input = readAudio (inputFile);
        const auto output = readAudio (outputFile);
        EXPECT_EQ (output.bitsPerSample, testCase.outputBits);
        EXPECT_EQ (output.sampleRate, 44100.0);
        ASSERT_EQ (output.samples.getNumSamples(), input.samples.getNumSamples());

        // One step of the coarser of the two depths. For 16 bits in and out it is 1/32768; for 8
        // bits in and 16 out it is 1/128, because the input's depth limits the comparison.
        const auto step = 1.0f / (float) (1 << (std::min (testCase.inputBits, testCase.outputBits) - 1));
        const auto difference = largestDifference (input.samples, output.samples);
        EXPECT_LE (difference, testCase.exact ? 0.0f : 5.0f * step) << "steps of " << step;
    }

    // A FLAC file cut short or damaged is refused, alone or among others, before
    // anything is written: JUCE's reader alone would pad it with silence.
    juce::MemoryBlock flac;
    ASSERT_TRUE ((folder / "in16.flac").loadFileAsData (flac));
    // Written before the byte below is changed, so this file is faulty only in being short.
    ASSERT_TRUE ((folder / "cut.flac").replaceWithData (flac.getData(), flac.getSize() / 2));
    auto* bytes = static_cast<char*> (flac.getData());
    // Flipping bits with a non-zero mask always changes the byte, whatever it was. It lies in the
    // middle of the file, so the size and the header at the start stay as they were.
    bytes[flac.getSize() / 2] = (char) (bytes[flac.getSize() / 2] ^ 0x55);
    ASSERT_TRUE ((folder / "damaged.flac").replaceWithData (flac.getData(), flac.getSize()));

    for (const auto* name : { "cut.flac", "damaged.flac" })
    {
        SCOPED_TRACE (name);
        const auto single = run ({ (folder / name).getFullPathName(), (folder / "never.wav").getFullPathName() });
        EXPECT_EQ (single.exitCode, 1);
        EXPECT_TRUE (single.err.contains ("is truncated or damaged")) << single.err;
        EXPECT_FALSE ((folder / "never.wav").exists());

        // The intact file comes first. A job that checked each input only on reaching it would
        // already have written that one's output.
        const auto batch = run ({ (folder / "in16.flac").getFullPathName(), (folder / name).getFullPathName(), "--output-dir", (folder / "never").getFullPathName() });
        EXPECT_EQ (batch.exitCode, 1);
        EXPECT_TRUE (batch.err.contains ("is truncated or damaged")) << batch.err;
        EXPECT_FALSE ((folder / "never").exists());
    }

    // --format flac for a job: 16-bit WAV becomes 16-bit FLAC.
    const auto out = folder / "out";
    const auto result = run ({ "--format", "flac", "--quiet", (folder / "in24.wav").getFullPathName(), (folder / "in8.wav").getFullPathName(), "--output-dir", out.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (ScratchFolder::listNamesOf (out), juce::StringArray ({ "in24.flac", "in8.flac" }));
    EXPECT_EQ (readAudio (out.getChildFile ("in24.flac")).bitsPerSample, 24);
    // Asks the reader which format it found, so a WAV file that merely had the .flac extension
    // would not pass.
    EXPECT_EQ (readAudio (out.getChildFile ("in8.flac")).formatName, "FLAC file");
}

// Checks the report's entries against the files on disk, the arguments and the ISO 9613 reference,
// for a fixed distance and a ramp at two sample rates.
TEST (RenderJobs, TheReportDescribesEveryOutput)
{
    ScratchFolder folder;
    const auto a = folder / "a.wav";
    const auto b = folder / "b.flac";
    writeAudio (a, whiteNoise (2, 48000, 50), 48000.0, 24);
    writeAudio (b, whiteNoise (1, 20000, 51), 32000.0, 16);
    const auto out = folder / "out";
    const auto report = folder / "report.json";

    const auto result = run ({ "--distance", "100,20:300", "--humidity", "30", "--tail", "--plot", "--quiet", "--report", report.getFullPathName(), a.getFullPathName(), b.getFullPathName(), "--output-dir", out.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    const auto json = juce::JSON::parse (report.loadFileAsString());
    const auto outputs = json["outputs"];
    ASSERT_TRUE (outputs.isArray()) << report.loadFileAsString();
    ASSERT_EQ (outputs.size(), 4);
    EXPECT_TRUE (std::regex_match (json["program"].toString().toStdString(), std::regex (versionPattern))) << json["program"].toString();

    struct Expected
    {
        const char* output;
        double sampleRate;
        int channels, length;
        bool ramp;
    };

    // In the order of the plan: the inputs as given, and for each of them the distances as given.
    // The lengths include the 4096 samples of the tail.
    const Expected expected[] = {
        { "a-100m.wav", 48000.0, 2, 48000 + 4096, false },
        { "a-20to300m.wav", 48000.0, 2, 48000 + 4096, true },
        { "b-100m.flac", 32000.0, 1, 20000 + 4096, false },
        { "b-20to300m.flac", 32000.0, 1, 20000 + 4096, true },
    };

    for (int i = 0; i < 4; ++i)
    {
        const auto& entry = outputs[i];
        const auto& want = expected[i];
        SCOPED_TRACE (want.output);

        EXPECT_EQ (entry["output"].toString(), out.getChildFile (want.output).getFullPathName());
        EXPECT_EQ (entry["input"].toString(), (i < 2 ? a : b).getFullPathName());
        EXPECT_EQ ((double) entry["sampleRate"], want.sampleRate);
        EXPECT_EQ ((int) entry["channels"], want.channels);
        EXPECT_EQ ((int) entry["lengthSamples"], want.length);
        EXPECT_EQ (readAudio (out.getChildFile (want.output)).samples.getNumSamples(), want.length);
        EXPECT_EQ ((double) entry["humidity"], 30.0);
        EXPECT_EQ ((double) entry["temperature"], 20.0);
        EXPECT_EQ ((double) entry["pressure"], 1.0);

        if (want.ramp)
        {
            EXPECT_EQ ((double) entry["distance"]["from"], 20.0);
            EXPECT_EQ ((double) entry["distance"]["to"], 300.0);
            EXPECT_TRUE (entry["levelChangeAtEnd"].isArray());
        }
        else
        {
            EXPECT_EQ ((double) entry["distance"], 100.0);
            // A property that is absent reads as void, so a fixed distance must not report a
            // second set of levels.
            EXPECT_TRUE (entry["levelChangeAtEnd"].isVoid());
        }

        // Measured through the plug-in beside the standard, at the start's values
        // (and for a ramp at the end's as well); nothing above the Nyquist frequency.
        const auto startDistance = want.ramp ? 20.0 : 100.0;

        for (const auto* key : { "levelChange", "levelChangeAtEnd" })
        {
            const auto& rows = entry[key];

            if (! rows.isArray())
                continue;

            // Both the fixed distance and the ramp's first value are reported under "levelChange";
            // the other key exists for the ramp only and belongs to its end, 300 m.
            const auto distance = juce::String (key) == "levelChange" ? startDistance : 300.0;
            ASSERT_EQ (rows.size(), 3);

            const double frequencies[] = { 1000.0, 4000.0, 10000.0 };

            for (int r = 0; r < 3; ++r)
            {
                const auto frequency = (double) rows[r]["frequencyHz"];
                EXPECT_EQ (frequency, frequencies[r]);
                // The reference gives the loss per metre as a positive number, hence the minus
                // sign: a loss of 0.01 dB per metre over 300 m is reported as -3 dB.
                const auto iso = -IsoReference::decibelsPerMetre ({ 20.0, 30.0, 1.0 }, frequency) * distance;
                EXPECT_NEAR ((double) rows[r]["iso9613Db"], iso, 1.0e-2) << key << " " << frequency;

                if (frequency >= 0.5 * want.sampleRate)
                    EXPECT_TRUE (rows[r]["measuredDb"].isVoid()) << key << " " << frequency;
                else
                    EXPECT_NEAR ((double) rows[r]["measuredDb"], iso, 0.1) << key << " " << frequency;
            }
        }

        const auto elapsed = (double) entry["elapsedSeconds"];
        EXPECT_GT (elapsed, 0.0);
        EXPECT_GT ((double) entry["pluginSeconds"], 0.0);
        // Time in the plug-in and time on files are separate shares of one output's elapsed time.
        // Counting any stretch twice could push their sum above the whole.
        EXPECT_LE ((double) entry["pluginSeconds"] + (double) entry["fileSeconds"], elapsed);
    }

    // One plot per set of values, next to the outputs.
    EXPECT_TRUE (out.getChildFile ("attenuation-20C-30pct-100m-1atm.png").existsAsFile());
    EXPECT_TRUE (out.getChildFile ("attenuation-20C-30pct-20to300m-1atm.png").existsAsFile());
}

// Runs the same three-file job twice, first with progress and then with --quiet, and looks only at
// the error output.
TEST (RenderJobs, ProgressShowsFilesDoneAndTimeLeftUnlessQuiet)
{
    ScratchFolder folder;
    const auto input = folder / "a.wav";
    writeAudio (input, whiteNoise (1, 4000, 60), 48000.0, 16);

    const auto result = run ({ "--distance", "1,2,3", input.getFullPathName(), "--output-dir", (folder / "out").getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.err;

    // Not a terminal: a plain line for every finished file.
    EXPECT_TRUE (result.err.contains ("rendered 1 of 3 files, about ")) << result.err;
    EXPECT_TRUE (result.err.contains (" s left\n")) << result.err;
    // The last line ends right after the count: with nothing left to render there is no estimate.
    EXPECT_TRUE (result.err.contains ("rendered 3 of 3 files\n")) << result.err;
    // A carriage return would be the way to redraw one line on a terminal; in a captured log it
    // would run the lines together.
    EXPECT_FALSE (result.err.containsChar ('\r'));

    // The outputs of the first run are still there, so without --force this job would be refused.
    const auto quiet = run ({ "--distance", "1,2,3", "--quiet", "--force", input.getFullPathName(), "--output-dir", (folder / "out").getFullPathName() });
    ASSERT_EQ (quiet.exitCode, 0) << quiet.err;
    EXPECT_TRUE (quiet.err.isEmpty()) << quiet.err;
}

// Interrupts the program while it is known to be writing the second of two files, then checks that
// the output folder holds the first file and nothing else.
TEST (RenderJobs, AnInterruptedJobKeepsFinishedFilesAndRemovesTheUnfinishedOne)
{
    ScratchFolder folder;
    const auto sounds = folder / "sounds";
    ASSERT_TRUE (sounds.createDirectory().wasOk());
    writeAudio (sounds.getChildFile ("a-short.wav"), whiteNoise (2, 4800, 70), 48000.0, 16);
    // Two minutes of stereo, 5760000 samples per channel, so that the render lasts long enough to
    // be caught in the middle.
    writeAudio (sounds.getChildFile ("b-long.wav"), whiteNoise (2, 48000 * 120, 71), 48000.0, 16);
    const auto out = folder / "out";

    // One at a time, in name order: the short file is done before the long one starts.
    // Its report entry waits in a hidden spool beside the report, which goes too.
    RunningProgram program ({ "--jobs", "1", "--quiet", "--report", out.getChildFile ("report.json").getFullPathName(), sounds.getFullPathName(), "--output-dir", out.getFullPathName() });
    ASSERT_TRUE (program.hasStarted());

    // Limits the wait, so a program that hangs fails the test instead of blocking it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes (1);
    auto writing = false;

    while (program.isRunning() && std::chrono::steady_clock::now() < deadline && ! writing)
    {
        // Temporary files start with a dot. The short file's audio is about 4800 x 2 x 2 = 19200
        // bytes at 16 bits, so a hidden file above 65536 bytes has to belong to the long one,
        // which means that the short one is done.
        for (const auto& name : ScratchFolder::listNamesOf (out))
            writing = writing || (name.startsWith (".") && out.getChildFile (name).getSize() > 65536);

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    // The loop can end for three reasons, and these two assertions tell them apart. The signal is
    // sent only while the program is still running and has audio on disk to clean up.
    ASSERT_TRUE (program.isRunning()) << "the job ended before it could be interrupted";
    ASSERT_TRUE (writing) << "the long file's audio did not reach a temporary file in time";
    program.sendSignal (SIGINT);
    const auto result = program.finish();

    // The program has to catch the signal, tidy up and exit by itself; being killed by it would
    // leave the temporary file behind. 130 is the shell convention for this, 128 plus SIGINT's
    // number 2.
    EXPECT_FALSE (result.signalled);
    EXPECT_EQ (result.exitCode, 130) << result.err;
    // The exact list also rules out the long file under its final name, its temporary file, the
    // report and the report's spool.
    EXPECT_EQ (ScratchFolder::listNamesOf (out), juce::StringArray ({ "a-short.wav" }));
    EXPECT_EQ (readAudio (out.getChildFile ("a-short.wav")).samples.getNumSamples(), 4800);
}
