/*
 * Starts a program as a child process with its output caught in temporary files, and writes,
 * reads, compares and predicts audio for the tests. The command line is built before fork; the
 * child redirects its streams and execs, while the parent polls through isRunning(), and finish()
 * turns the kept status and the two files into a RunResult. The predictions rest on
 * designedResponse(): convolve() applies one response to a whole input, and
 * renderMovingReference() crossfades between several, block by block. The scratch folder and the
 * child belong to objects whose destructors clear them away.
 */
#include "RenderTestSupport.h"

#include "AirAbsorption.h"
#include "MinimumPhaseDesign.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace RenderTestSupport
{
namespace
{
    /** A program's arguments and output files in the forms that exec takes, made
        before fork so that the child only makes async-signal-safe calls.
    */
    struct CommandLine
    {
        CommandLine (const juce::File& program,
                     const juce::StringArray& arguments,
                     const juce::TemporaryFile& outFile,
                     const juce::TemporaryFile& errFile,
                     const juce::File& workingDirectory)
            : outPath (outFile.getFile().getFullPathName().toStdString()),
              errPath (errFile.getFile().getFullPathName().toStdString()),
              directory (workingDirectory.getFullPathName().toStdString()),
              changeDirectory (workingDirectory != juce::File())
        {
            // argv[0] is also the path that execv opens. It is a full path, so it still holds
            // after the child has changed its directory.
            strings.push_back (program.getFullPathName().toStdString());

            for (const auto& argument : arguments)
                strings.push_back (argument.toStdString());

            // A second loop, because push_back may move the strings and leave pointers taken
            // earlier dangling: argv can only be filled once strings has its final size.
            for (auto& string : strings)
                argv.push_back (string.data());

            // execv finds the end of the arguments by this null pointer.
            argv.push_back (nullptr);
        }

        std::vector<std::string> strings;
        std::vector<char*> argv;
        const std::string outPath, errPath, directory;
        // False for a default juce::File, which leaves the child in the test's own directory.
        const bool changeDirectory;

        JUCE_DECLARE_NON_COPYABLE (CommandLine)
    };
} // namespace

namespace
{
    /** A new folder of its own under the temporary folder. Made in one step, so that
        test programs running side by side (ctest -j) never share one: a name found
        free and then created can be taken by another program in between.
    */
    juce::File makeScratchFolder()
    {
        // mkdtemp replaces the six X in this buffer with characters of its choice, so after the
        // call pattern holds the path of the real folder.
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("mistwright-render-test-XXXXXX").getFullPathName().toStdString();

        // Without it the tests' files would land in some other folder: stop here.
        if (mkdtemp (pattern.data()) == nullptr)
        {
            std::fprintf (stderr, "no scratch folder could be made from %s: %s\n", pattern.c_str(), std::strerror (errno));
            std::abort();
        }

        return juce::File (pattern);
    }
} // namespace

ScratchFolder::ScratchFolder()
    : folder (makeScratchFolder())
{
}

ScratchFolder::~ScratchFolder()
{
    folder.deleteRecursively();
}

juce::StringArray ScratchFolder::listNames() const
{
    return listNamesOf (folder);
}

juce::StringArray ScratchFolder::listNamesOf (const juce::File& folder)
{
    juce::StringArray names;

    if (! folder.isDirectory())
        return names;

    // The records that --update reads are the renderer's own bookkeeping, not an output.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        if (entry.getFile().getFileName() != ".mistwright-records")
            names.add (entry.getFile().getFileName());

    // The iterator gives the names in the file system's order; sorted, they can be compared with a
    // fixed list. The sort heeds case, so B comes before a.
    names.sort (false);
    return names;
}

//==============================================================================
juce::File rendererProgram()
{
    return juce::File (MISTWRIGHT_RENDER_PATH);
}

RunResult run (const juce::StringArray& arguments, const juce::File& program, const juce::File& workingDirectory)
{
    // The temporary object lives until the result has been made, and its destructor then removes
    // the output files. The child has been collected by then, so nothing is left to kill.
    return RunningProgram (arguments, -1, workingDirectory, program).finish();
}

//==============================================================================
RunningProgram::RunningProgram (const juce::StringArray& arguments, juce::int64 fileSizeLimit, const juce::File& workingDirectory, const juce::File& programToRun)
    : program (programToRun == juce::File() ? rendererProgram() : programToRun)
{
    const CommandLine command (program, arguments, outFile, errFile, workingDirectory);
    // In the parent this is the child's id, or -1 if fork failed, which hasStarted() reports. A
    // program that cannot be executed does not show there: its child did start, and ends with 127.
    pid = fork();

    // Each path through this branch ends in execv or _exit, so the child never returns into the
    // test. exit would flush stdio buffers copied from the test program and run its exit handlers
    // in the child as well.
    if (pid == 0)
    {
        if (fileSizeLimit >= 0)
        {
            const rlimit limit { (rlim_t) fileSizeLimit, (rlim_t) fileSizeLimit };
            // An ignored signal stays ignored across exec, whereas a handler would be reset.
            signal (SIGXFSZ, SIG_IGN);

            if (setrlimit (RLIMIT_FSIZE, &limit) != 0)
                _exit (126);
        }

        // Reading standard input gives the end of the file at once instead of waiting for a
        // terminal.
        const auto in = open ("/dev/null", O_RDONLY);
        const auto out = open (command.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const auto err = open (command.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

        if (in < 0 || out < 0 || err < 0 || dup2 (in, STDIN_FILENO) < 0 || dup2 (out, STDOUT_FILENO) < 0 || dup2 (err, STDERR_FILENO) < 0
            || (command.changeDirectory && chdir (command.directory.c_str()) != 0))
            _exit (126);

        execv (command.argv[0], command.argv.data());
        _exit (127);
    }
}

RunningProgram::~RunningProgram()
{
    // isRunning() collects a child that has just ended. One that still runs is killed and then
    // waited for, or it would stay a zombie for as long as the test program lives.
    if (hasStarted() && isRunning())
    {
        kill (pid, SIGKILL);
        waitpid (pid, &status, 0);
    }

    // A test that stopped early never read the program's output.
    if (hasStarted() && ! finished)
        expectNoSanitizerReport (errFile.getFile().loadFileAsString());
}

void RunningProgram::expectNoSanitizerReport (const juce::String& err) const
{
    // In the sanitizer builds the program is instrumented too. A report ends it with
    // the exit code of an ordinary failure, which some tests expect, so the report
    // itself fails the test.
    if (err.contains ("Sanitizer:"))
        ADD_FAILURE() << program.getFileName() << " reported a fault:\n"
                      << err;
}

bool RunningProgram::isRunning()
{
    // With WNOHANG, waitpid gives 0 while the child runs, and its id once it has ended; that call
    // collects the child and fills status. From then on the system may give the id to another
    // process, so ended keeps it from being used again.
    if (! ended && hasStarted() && waitpid (pid, &status, WNOHANG) == pid)
        ended = true;

    return hasStarted() && ! ended;
}

void RunningProgram::sendSignal (int signalNumber)
{
    // A child that ends between these two lines has not been collected yet, so its id cannot have
    // passed to another process.
    if (isRunning())
        kill (pid, signalNumber);
}

RunResult RunningProgram::finish()
{
    RunResult result;

    if (! hasStarted())
    {
        result.err = "could not start " + program.getFullPathName();
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes (2);

    while (isRunning())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            // This normally shows in the result as signalled with exitCode -1. ended is set by
            // hand because this waitpid goes past isRunning().
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
            ended = true;
            break;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    result.signalled = WIFSIGNALED (status);
    // WEXITSTATUS only has a meaning after a normal exit. Exit codes run from 0 to 255, so -1
    // cannot be mistaken for one.
    result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    result.out = outFile.getFile().loadFileAsString();
    result.err = errFile.getFile().loadFileAsString();
    // Keeps the destructor from checking the same output a second time.
    finished = true;
    expectNoSanitizerReport (result.err);
    return result;
}

//==============================================================================
void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, int bitsPerSample)
{
    std::unique_ptr<juce::AudioFormat> format;

    if (file.hasFileExtension ("wav"))
        format = std::make_unique<juce::WavAudioFormat>();
    else if (file.hasFileExtension ("flac"))
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::AiffAudioFormat>();

    auto stream = std::make_unique<juce::FileOutputStream> (file);
    // A failed ASSERT leaves this function only: the calling test goes on, with the failure
    // recorded.
    ASSERT_TRUE (stream->openedOk()) << file.getFullPathName();
    // A FileOutputStream opens an existing file at its end, so without these two calls a second
    // write would add to the first.
    stream->setPosition (0);
    stream->truncate();

    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate, (unsigned int) samples.getNumChannels(), bitsPerSample, {}, 0));
    ASSERT_NE (writer, nullptr) << file.getFullPathName();
    // The writer owns the stream only if it could be made, hence the release after the check.
    // Without it the stream would be deleted twice.
    stream.release();
    // The writer's destructor completes the header, so the file is whole only once this function
    // has returned.
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()));
}

AudioFile readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);

    AudioFile result;
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return result;

    result.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    // Integer samples are converted to floats here; bitsPerSample and floatingPoint tell how the
    // file itself stores them.
    reader->read (&result.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    result.sampleRate = reader->sampleRate;
    result.bitsPerSample = (int) reader->bitsPerSample;
    result.floatingPoint = reader->usesFloatingPointData;
    result.formatName = reader->getFormatName();
    return result;
}

juce::AudioBuffer<float> whiteNoise (int numChannels, int numSamples, juce::int64 seed, float amplitude)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> noise (numChannels, numSamples);

    // One generator runs through the channels in turn, so the second channel starts at draw
    // numSamples + 1 and changes with the length. A draw of 0.25 at amplitude 0.5 gives 0.5 * (0.5
    // - 1) = -0.25.
    for (int channel = 0; channel < numChannels; ++channel)
        for (int n = 0; n < numSamples; ++n)
            noise.setSample (channel, n, amplitude * (2.0f * random.nextFloat() - 1.0f));

    return noise;
}

//==============================================================================
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // The early return also keeps the loops inside both buffers. Two empty buffers of the same
    // shape give 0.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return 1.0e9f;

    float largest = 0.0f;

    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        for (int n = 0; n < a.getNumSamples(); ++n)
            largest = std::max (largest, std::abs (a.getSample (channel, n) - b.getSample (channel, n)));

    return largest;
}

bool filesAreIdentical (const juce::File& a, const juce::File& b)
{
    juce::MemoryBlock first, second;
    return a.loadFileAsData (first) && b.loadFileAsData (second) && first == second;
}

std::vector<float> designedResponse (float temperature, float humidity, float distance, float pressure, double sampleRate)
{
    constexpr int length = 4096;
    std::vector<float> gains;
    // The pressure comes before the distance here, unlike in this function's own parameters. The
    // gains are per metre; the distance enters in the design below.
    AirAbsorption::computeGainsPerMetre (temperature, humidity, pressure, (float) sampleRate, length, gains);

    // The order has to match length: 2 to the power 12 is 4096.
    const juce::dsp::FFT fft (12);
    std::vector<std::complex<float>> frequencyBuffer ((size_t) length), timeBuffer ((size_t) length);
    std::vector<float> response ((size_t) length);
    MinimumPhaseDesign::design (gains, distance, MinimumPhaseDesign::makeTaper (length), fft, frequencyBuffer, timeBuffer, response.data());
    return response;
}

std::vector<float> convolve (const float* input, int numSamples, const std::vector<float>& response)
{
    std::vector<float> output ((size_t) numSamples);

    for (int n = 0; n < numSamples; ++n)
    {
        double sum = 0.0;
        // Sample n has only n + 1 inputs behind it: sample 0 uses one tap, and a response of 4096
        // taps is used in full from sample 4095 on.
        const auto taps = std::min ((int) response.size(), n + 1);

        for (int k = 0; k < taps; ++k)
            sum += (double) response[(size_t) k] * (double) input[n - k];

        output[(size_t) n] = (float) sum;
    }

    return output;
}
std::vector<float> renderMovingReference (const float* input,
                                          int numSamples,
                                          double sampleRate,
                                          const std::function<AirValues (juce::int64 blockStart)>& valuesAt)
{
    constexpr int blockSize = 512;
    const std::array<juce::NormalisableRange<float>, 4> ranges { { { -50.0f, 50.0f, 0.01f }, { 0.0f, 100.0f, 0.01f }, { 0.0f, 1000.0f, 0.1f }, { 0.5f, 2.0f, 0.01f } } };

    const auto snapped = [&] (juce::int64 blockStart)
    {
        auto values = valuesAt (blockStart);

        // Takes each value through the normalised 0 to 1 form and back, so the design sees the
        // same float rounding as a host's value. Snapping also clamps: a distance of 12.34 becomes
        // 12.3, and 1200 becomes 1000.
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = ranges[i].snapToLegalValue (ranges[i].convertFrom0to1 (ranges[i].convertTo0to1 (ranges[i].snapToLegalValue (values[i]))));

        return values;
    };

    const auto design = [&] (const AirValues& v)
    { return designedResponse (v[0], v[1], v[2], v[3], sampleRate); };

    struct Engine
    {
        std::vector<float> response;
        juce::int64 start = 0; // it hears the input from here on
    };

    const auto filter = [input] (const Engine& engine, juce::int64 n)
    {
        double sum = 0.0;
        // Leaves out the input before the engine's start: one started at 512 uses three taps at
        // sample 514.
        const auto taps = (juce::int64) std::min<juce::int64> ((juce::int64) engine.response.size(), n - engine.start + 1);

        for (juce::int64 k = 0; k < taps; ++k)
            sum += (double) engine.response[(size_t) k] * (double) input[n - k];

        return sum;
    };

    // juce::LinearSmoothedValue with a ramp of 50 ms, as the engine's crossfade has it.
    const auto crossfadeSteps = (int) std::floor (0.05 * sampleRate);

    // The newest values designed for, whether playing or still pending. valuesAt is asked for
    // block 0 again in the loop and has to give the same answer, or a crossfade would start at
    // once.
    auto designed = snapped (0);
    Engine current { design (designed), 0 };
    std::optional<Engine> previous, pending;
    int countdown = 0;
    std::vector<float> output ((size_t) numSamples);

    for (juce::int64 blockStart = 0; blockStart < numSamples; blockStart += blockSize)
    {
        const auto values = snapped (blockStart);

        if (values != designed)
        {
            designed = values;
            // Replaces a response that is still waiting, so values passed through during a
            // crossfade may never be heard.
            pending = Engine { design (values), 0 };
        }

        if (! previous.has_value() && pending.has_value())
        {
            previous = std::move (current);
            current = std::move (*pending);
            current.start = blockStart;
            // Moving out of an optional leaves it engaged. Without the reset the next free block
            // would change over to the moved-from engine.
            pending.reset();
            countdown = crossfadeSteps;
        }

        const auto blockEnd = std::min<juce::int64> (numSamples, blockStart + blockSize);

        for (auto n = blockStart; n < blockEnd; ++n)
        {
            if (previous.has_value() && countdown > 0)
            {
                --countdown;
                // At 2400 steps the old engine's gain starts at 1 - 1/2400 and reaches exactly 0
                // on the last step.
                const auto gain = 1.0 - (double) (crossfadeSteps - countdown) / (double) crossfadeSteps;
                output[(size_t) n] = (float) (gain * filter (*previous, n) + (1.0 - gain) * filter (current, n));
            }
            else
            {
                // Also the rest of the block in which a crossfade ended.
                output[(size_t) n] = (float) filter (current, n);
            }
        }

        // The old engine goes only at a block's end: a crossfade of 2400 samples ends 352 samples
        // into its fifth block, and a waiting response starts with the sixth.
        if (previous.has_value() && countdown == 0)
            previous.reset();
    }

    return output;
}

juce::MemoryBlock makeAiffC (int numChannels, int numFrames, int sampleSize, const char* compression, const juce::MemoryBlock& samples)
{
    // Chunk sizes stand before their contents, so the inner parts are built first and measured.
    // Nothing compares the declared frames, sample size or compression with the sample bytes.
    juce::MemoryOutputStream comm, body, file;
    comm.writeShortBigEndian ((short) numChannels);
    comm.writeIntBigEndian (numFrames);
    comm.writeShortBigEndian ((short) sampleSize);
    const unsigned char rate48k[] = { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 };
    comm.write (rate48k, sizeof (rate48k));
    // Takes exactly four characters, so a shorter name has to be padded by the caller.
    comm.write (compression, 4);
    comm.writeShort (0); // an empty name, padded
    body.write ("AIFCFVER", 8);
    body.writeIntBigEndian (4);
    body.writeIntBigEndian ((int) 0xa2805140);
    body.write ("COMM", 4);
    // 24 bytes: 2 for channels, 4 for frames, 2 for the sample size, 10 for the rate, 4 for the
    // compression and 2 for the name.
    body.writeIntBigEndian ((int) comm.getDataSize());
    body << comm.getMemoryBlock();
    body.write ("SSND", 4);
    // The 8 are the chunk's offset and block size fields, both zero and written below as one
    // 64-bit zero.
    body.writeIntBigEndian ((int) samples.getSize() + 8);
    body.writeInt64 (0);
    body << samples;
    file.write ("FORM", 4);
    file.writeIntBigEndian ((int) body.getDataSize());
    file << body.getMemoryBlock();
    return file.getMemoryBlock();
}
} // namespace RenderTestSupport
