#pragma once

#include "plan/FileIdentity.h"

#include <vector>

/** The inputs of an --output-dir job, from the files and folders on the command
    line: a folder gives the audio files in it, or with --recursive those in its
    whole tree, each with the folder it lies in relative to the one given, which its
    outputs mirror.
*/
namespace InputTree
{
struct Input
{
    juce::File file;
    juce::String folder; // relative to the folder given, "a/b"; empty for a file given directly or at the top
    FileIdentity identity;

    /** The file's name with its relative folder, "steps/grass/step1.wav". */
    juce::String getRelativeName() const;
};

/** Every input in a stable order (each folder's files by relative name), or the
    reason why not: a path that does not exist, a folder without audio, a file
    given twice. Links into a tree that lead to a folder or a file already in it
    are not followed again, and the output folder, if it lies in a tree, is not
    walked: a second run would otherwise take the first one's outputs for inputs.
*/
juce::Result expand (const juce::StringArray& paths, bool recursive, const juce::File& outputDir, std::vector<Input>& inputs);
} // namespace InputTree
