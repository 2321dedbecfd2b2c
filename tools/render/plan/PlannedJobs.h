#pragma once

#include "plan/InputTree.h"
#include "run/JobList.h"

/** The outputs of a plan, held compactly: for each output only its input and its
    set of values (and whether --update keeps it), for each input its file, folder
    and what its header said, once for all the settings of the job. Each output's
    RenderJob, with its path, is made when it is asked for.
*/
class PlannedJobs : public JobList
{
public:
    struct Input
    {
        InputTree::Input input;
        double sampleRate = 0.0;
        int numChannels = 0;
    };

    /** What every job has in common: the values, set index, paths and header facts are left out. */
    void setShared (const RenderJob& common, RenderOptions::FileFormat format, const juce::File& outputDir);

    /** The sets of values, each with the part of an output's name that tells it apart ("-10m"). */
    void setSets (std::vector<std::array<RenderOptions::ValueSpan, RenderOptions::numParameters>> sets, std::vector<juce::String> suffixes);

    /** After setShared, which gives the output folder. */
    void setInputs (std::vector<Input> inputs);
    void reserve (size_t numOutputs) { outputs.reserve (numOutputs); }
    void add (size_t inputIndex, size_t setIndex);

    /** Keeps the outputs whose places are given, in that order (the places increasing). */
    void keepOnly (const std::vector<size_t>& places);

    size_t size() const override { return outputs.size(); }
    RenderJob at (size_t place) const override;
    Grouping groupingOf (size_t place) const override;

    juce::File getOutput (size_t place) const;
    size_t getInputIndex (size_t place) const { return outputs[place].input; }
    size_t getSetIndex (size_t place) const { return outputs[place].set; }
    const Input& getInput (size_t inputIndex) const { return inputs[inputIndex]; }
    size_t getNumInputs() const { return inputs.size(); }

    bool isUpToDate (size_t place) const { return outputs[place].upToDate; }
    void setUpToDate (size_t place, bool upToDate) { outputs[place].upToDate = upToDate; }

private:
    struct Output
    {
        juce::uint32 input = 0, set = 0;
        bool upToDate = false;
    };

    RenderJob shared;
    RenderOptions::FileFormat format = RenderOptions::FileFormat::sameAsInput;
    juce::File outputDir;
    std::vector<std::array<RenderOptions::ValueSpan, RenderOptions::numParameters>> sets;
    std::vector<juce::String> suffixes;
    std::vector<Input> inputs;
    std::vector<juce::uint32> outputFolderOf; // per input, into outputFolders
    std::vector<juce::File> outputFolders; // one per folder of the inputs, which a tree has far fewer of
    std::vector<Output> outputs;
};
