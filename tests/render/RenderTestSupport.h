#pragma once

#include "files/FlacCodec.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

/** What the tests of mistwright-render share: a scratch folder, running the
    program, and writing, reading and predicting audio files.
*/
namespace RenderTestSupport
{
/** What --version prints and the report names as the program: the project's
    version, with the commit as build part unless it was built from a release tag.
*/
constexpr const char* versionPattern = R"(mistwright-render 1\.0\.0(\+(g[0-9a-f]{7}|unknown)(\.dirty)?)?)";

/** A fresh folder under the system's temporary folder, removed with everything in it. */
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();

    const juce::File& get() const { return folder; }
    juce::File operator/ (const juce::String& name) const { return folder.getChildFile (name); }

    /** Names of everything in the folder, hidden files included, sorted; but the
        renderer's records of its outputs (.mistwright-records).
    */
    juce::StringArray listNames() const;

    /** The same for any folder; empty if it does not exist. */
    static juce::StringArray listNamesOf (const juce::File& folder);

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (ScratchFolder)
};

struct RunResult
{
    int exitCode = -1;
    bool signalled = false; // killed by a signal: a crash, or the deadline ran out
    juce::String out, err;
};

/** Runs the renderer (or another program) with these arguments and waits for it,
    at most two minutes. The working directory is the test's unless one is given.
*/
RunResult run (const juce::StringArray& arguments, const juce::File& program = {}, const juce::File& workingDirectory = {});

/** The renderer (or another program) started in the background, for tests that act
    on it while it runs. A file size limit, if given, applies to the child alone (setrlimit
    RLIMIT_FSIZE, with SIGXFSZ ignored so that writes past it fail instead of
    killing the program, as on a full disk).
*/
class RunningProgram
{
public:
    explicit RunningProgram (const juce::StringArray& arguments,
                             juce::int64 fileSizeLimit = -1,
                             const juce::File& workingDirectory = {},
                             const juce::File& program = {});

    /** Kills the program if it still runs. */
    ~RunningProgram();

    bool hasStarted() const { return pid > 0; }
    bool isRunning();
    void sendSignal (int signalNumber);

    /** Waits for the program to end, at most two minutes. */
    RunResult finish();

private:
    void expectNoSanitizerReport (const juce::String& err) const;

    const juce::File program;
    int pid = -1;
    int status = 0;
    bool ended = false, finished = false;
    juce::TemporaryFile outFile { ".txt" }, errFile { ".txt" };

    JUCE_DECLARE_NON_COPYABLE (RunningProgram)
};

/** The renderer as built. */
juce::File rendererProgram();

struct AudioFile
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    bool floatingPoint = false;
    juce::String formatName;
};

/** Writes a WAV, AIFF or FLAC file, chosen by the file's extension. */
void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, int bitsPerSample);

/** Reads a WAV, AIFF or FLAC file; an empty buffer and a zero rate if it cannot. */
AudioFile readAudio (const juce::File& file);

/** Deterministic white noise in [-amplitude, amplitude], different in each channel. */
juce::AudioBuffer<float> whiteNoise (int numChannels, int numSamples, juce::int64 seed, float amplitude = 0.5f);

/** The largest sample difference between two buffers of the same shape, or a huge value if they differ in shape. */
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

/** True if both files can be read and hold the same bytes. */
bool filesAreIdentical (const juce::File& a, const juce::File& b);

/** The response the plug-in designs for this air, designed here from the shared code. */
std::vector<float> designedResponse (float temperature, float humidity, float distance, float pressure, double sampleRate);

/** Direct convolution in double precision, starting from silence; as long as the input. */
std::vector<float> convolve (const float* input, int numSamples, const std::vector<float>& response);

/** The four values, in the plug-in's order: temperature, humidity, distance, pressure. */
using AirValues = std::array<float, 4>;

/** What a host playing automation into the plug-in gets, worked out offline from
    the design code: the values at each 512-sample block's first sample (snapped
    to the knobs' steps) select the response; the convolution engine changes over
    to the newest response with its 50 ms linear crossfade from a fresh history,
    and a change that comes during a crossfade waits for it to end. In double
    precision, as long as the input.
*/
std::vector<float> renderMovingReference (const float* input,
                                          int numSamples,
                                          double sampleRate,
                                          const std::function<AirValues (juce::int64 blockStart)>& valuesAt);
/** The bytes of a 48 kHz AIFF-C file: a COMM chunk declaring the channels, frames,
    sample size and compression ("ulaw", "ima4", ...), and the samples as given.
*/
juce::MemoryBlock makeAiffC (int numChannels, int numFrames, int sampleSize, const char* compression, const juce::MemoryBlock& samples);
} // namespace RenderTestSupport
