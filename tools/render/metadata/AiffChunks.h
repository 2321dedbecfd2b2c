#pragma once

#include "metadata/MetadataConversion.h"

/** The chunks of AIFF files that metadata is kept in: their checks, what a conversion
    takes from them, and the chunks it makes for an AIFF output.
*/
namespace Metadata
{
/** What is wrong inside a kept AIFF chunk; empty if it is sound. */
juce::String findAiffDamage (const std::string& id, const juce::MemoryBlock& block);

/** MARK: the markers. */
void takeMarkers (const FileMetadata::Chunk& chunk, Gathered& gathered);

/** INST: kept for takeAiffInstrument(), as its loop names markers that may come later. */
void rememberAiffInstrument (const FileMetadata::Chunk& chunk, Gathered& gathered);

/** NAME, AUTH, (c) and ANNO: text fields. */
void takeAiffText (const FileMetadata::Chunk& chunk, Gathered& gathered);

/** An INST chunk, whose sustain loop names two of the markers gathered. */
void takeAiffInstrument (const char* data, Gathered& gathered);

/** The chunks of an AIFF output: text fields, MARK and INST. */
std::vector<FileMetadata::Chunk> makeAiffChunks (const Gathered& gathered);
} // namespace Metadata
