#pragma once

#include "metadata/MetadataConversion.h"

/** The chunks of WAV files that metadata is kept in: their checks, what a conversion
    takes from them, and the chunks it makes for a WAV output.
*/
namespace Metadata
{
constexpr size_t bextFixedSize = 602; // the fields before the coding history

/** What is wrong inside a kept WAV chunk; empty if it is sound. */
juce::String findWavDamage (const std::string& id, const juce::MemoryBlock& block);

/** A bext chunk with one line more in its coding history, after the old ones with
    their zero padding taken off; everything before it stays as it was.
*/
void appendCodingHistory (juce::MemoryBlock& data, const juce::String& line);

/** smpl: the pitch and the first loop that AIFF can hold; the rest are named as lost. */
void takeSampler (const FileMetadata::Chunk& chunk, Gathered& gathered);

/** inst: pitch, gain and range. */
void takeWavInstrument (const FileMetadata::Chunk& chunk, Gathered& gathered);

/** LIST INFO: the text fields the target has. */
void takeInfoList (const FileMetadata::Chunk& chunk, Gathered& gathered);

/** cue: the cue points, as markers. */
void takeCuePoints (const FileMetadata::Chunk& chunk, Gathered& gathered);

/** LIST adtl: the labels of the cue points read before them. */
void takeLabels (const FileMetadata::Chunk& chunk, Gathered& gathered);

/** The chunks of a WAV output: LIST INFO, cue and its labels, smpl and inst. */
std::vector<FileMetadata::Chunk> makeWavChunks (const Gathered& gathered, double sampleRate);
} // namespace Metadata
