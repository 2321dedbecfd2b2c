/*
 * Holds a plan's outputs as pairs of indices, one into the inputs and one into the sets of values,
 * and builds paths and full jobs from them on request. The caller fills in the shared settings,
 * the sets and the inputs first, then adds outputs by index. A place is an output's position in
 * the list, so it changes when the list is cut down.
 */
#include "PlannedJobs.h"

#include <map>

namespace
{
// The dot is part of the result. With sameAsInput the input's extension is kept as written, so
// "a.WAV" gives ".WAV".
juce::String extensionFor (RenderOptions::FileFormat format, const juce::File& input)
{
    using RenderOptions::FileFormat;

    switch (format)
    {
        case FileFormat::wav:
            return ".wav";
        case FileFormat::aiff:
            return ".aiff";
        case FileFormat::flac:
            return ".flac";
        case FileFormat::w64:
            return ".w64";
        case FileFormat::caf:
            return ".caf";
        case FileFormat::sameAsInput:
            break;
    }

    return input.getFileExtension();
}
} // namespace

void PlannedJobs::setShared (const RenderJob& common, RenderOptions::FileFormat formatToUse, const juce::File& outputDirToUse)
{
    shared = common;
    format = formatToUse;
    outputDir = outputDirToUse;
}

void PlannedJobs::setSets (std::vector<std::array<RenderOptions::ValueSpan, RenderOptions::numParameters>> setsToUse, std::vector<juce::String> suffixesToUse)
{
    sets = std::move (setsToUse);
    suffixes = std::move (suffixesToUse);
}

void PlannedJobs::setInputs (std::vector<Input> inputsToUse)
{
    inputs = std::move (inputsToUse);
    outputFolderOf.clear();
    outputFolders.clear();
    std::map<juce::String, juce::uint32> folderIndex;

    for (const auto& input : inputs)
    {
        const auto& folder = input.input.folder;
        // emplace leaves a known folder alone and returns its index, so inputs in folders "a",
        // "b", "a" get 0, 1, 0 and only two folders are stored.
        const auto [it, isNew] = folderIndex.emplace (folder, (juce::uint32) outputFolders.size());

        if (isNew)
            outputFolders.push_back (folder.isEmpty() ? outputDir : outputDir.getChildFile (folder));

        outputFolderOf.push_back (it->second);
    }
}

void PlannedJobs::add (size_t inputIndex, size_t setIndex)
{
    jassert (inputIndex < inputs.size() && setIndex < sets.size());
    outputs.push_back ({ (juce::uint32) inputIndex, (juce::uint32) setIndex, false });
}

// Places are renumbered: after keeping 1 and 4, the old place 4 is place 1. The up-to-date flag
// moves along with its output.
void PlannedJobs::keepOnly (const std::vector<size_t>& places)
{
    std::vector<Output> kept;
    kept.reserve (places.size());

    for (const auto place : places)
        kept.push_back (outputs[place]);

    outputs = std::move (kept);
}

juce::File PlannedJobs::getOutput (size_t place) const
{
    const auto& output = outputs[place];
    const auto& input = inputs[output.input].input;
    // With the suffix "-10m" and the FLAC format, take.wav becomes take-10m.flac in the output
    // folder that matches its input's.
    return outputFolders[outputFolderOf[output.input]].getChildFile (input.file.getFileNameWithoutExtension() + suffixes[output.set] + extensionFor (format, input.file));
}

RenderJob PlannedJobs::at (size_t place) const
{
    const auto& output = outputs[place];
    const auto& input = inputs[output.input];

    auto job = shared;
    job.input = input.input.file;
    job.inputName = input.input.getRelativeName();
    job.output = getOutput (place);
    job.values = sets[output.set];
    job.setIndex = (int) output.set;
    job.upToDate = output.upToDate;
    job.inputSampleRate = input.sampleRate;
    job.inputNumChannels = input.numChannels;
    return job;
}

JobList::Grouping PlannedJobs::groupingOf (size_t place) const
{
    const auto& output = outputs[place];
    const auto& input = inputs[output.input];
    return { (int) output.set, input.sampleRate, input.numChannels, output.upToDate };
}
