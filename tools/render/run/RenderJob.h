#pragma once

#include "commandline/Automation.h"
#include "commandline/RenderOptions.h"
#include "files/AudioFiles.h"
#include "run/JobHost.h"
#include "run/LoopRegion.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

/** One output to render: an input, the values (fixed, ramped or automated) and
    where the result goes.
*/
struct RenderJob
{
    juce::File input, output;
    juce::String inputName; // relative to the folder given on the command line: "steps/grass/step1.wav"
    std::array<RenderOptions::ValueSpan, RenderOptions::numParameters> values;
    std::shared_ptr<const Automation::Curves> automation; // may be null
    bool tail = false;
    bool dither = true;
    bool keepMetadata = true; // false: --strip-metadata, the audio alone
    std::optional<SampleEncoding> encoding; // --encoding; empty: the input's, where the output holds it
    RenderOptions::LoopMode loop = RenderOptions::LoopMode::automatic;
    int setIndex = 0; // which combination of values, for one plot per set
    bool inputChecked = false; // read through once already when the job was planned
    bool upToDate = false; // --update found its output up to date: kept, not rendered
    double inputSampleRate = 0.0; // as planning read them, so that jobs alike can run in a row
    int inputNumChannels = 0;

    /** The values in force at a sample of an input of the given length: ramps go
        linearly from the first sample to the last, automation follows its time.
        Past the end (the tail) everything holds its last value.
    */
    RenderOptions::AirState valuesAt (juce::int64 sample, juce::int64 length, double sampleRate) const;

    /** Whether any value changes over the file. */
    bool hasMovingValues() const;

    /** The settings as an output's coding history names them, in ASCII: the values
        (a ramp as "from..to"), a looped render, the tail, and the dither.
    */
    juce::String describeSettings (bool dithered, bool looped) const;
};

/** What a finished job reports. */
struct RenderResult
{
    RenderOptions::AirState startAir, endAir; // snapped to the steps
    std::vector<float> measuredResponse, measuredEndResponse; // the second only for moving values
    double sampleRate = 0.0;
    int numChannels = 0;
    int inputBitsPerSample = 0;
    bool inputFloatingPoint = false;
    juce::int64 inputLength = 0;
    int bitsPerSample = 0;
    juce::String inputDescription, outputFormat, pluginName;
    juce::int64 outputLength = 0;
    juce::int64 numClipped = 0;
    LoopRegion::Choice loop; // what was rendered as a loop, and the note that says so
    double elapsedSeconds = 0.0; // from opening the input to the committed output
    double pluginSeconds = 0.0; // inside the plug-in's processing of the file (and tail)
    double fileSeconds = 0.0; // reading, writing and committing the files
    juce::StringArray metadataNotes; // "warning: ..." or "note: ...", for stderr
};

/** Renders one job in two steps, both on the job's thread: open() opens the
    input and creates the output; run() then has the job thread's instance made
    ready for the file, renders and commits. An unfinished output is never left
    behind.
*/
class JobRender
{
public:
    /** Nullptr, with the reason in error, if the input cannot be rendered or the
        output cannot be created.
    */
    static std::unique_ptr<JobRender> open (const RenderJob& job, juce::String& error);

    ~JobRender();

    /** Renders and commits the output; progress receives samples done and total. */
    bool run (JobHost& jobHost, const std::function<void (juce::int64, juce::int64)>& progress, juce::String& error);

    const RenderResult& getResult() const { return result; }
    const RenderJob& getJob() const { return job; }

private:
    explicit JobRender (const RenderJob& jobToUse) : job (jobToUse) {}

    RenderJob job;
    std::unique_ptr<InputAudioFile> input;
    std::unique_ptr<OutputAudioFile> output;
    JobHost* host = nullptr; // the job thread's, while run() renders
    RenderResult result;
    juce::int64 startTicks = 0;

    /** Opens the input, chooses how it loops, and creates the output with the input's metadata. */
    bool openFiles (juce::String& error);

    /** What the result tells of the files and of the values at the start and the end. */
    void describeFiles();

    /** Renders every span of the file (and the tail), then checks the response the values end with. */
    bool renderAll (const std::function<void (juce::int64, juce::int64)>& progress, juce::String& error);

    /** Feeds the plug-in what precedes the loop in its endless repetition and
        throws the output away, then sets the input to read from the loop's start.
    */
    bool primeLoop (juce::String& error);

    /** Renders [from, to) of the output from where the input stands; past the file's end, silence. */
    bool renderSpan (juce::int64 from, juce::int64 to, const std::function<void (juce::int64, juce::int64)>& progress, juce::String& error);

    JUCE_DECLARE_NON_COPYABLE (JobRender)
};
