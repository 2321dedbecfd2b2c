#pragma once

#include "metadata/FileMetadata.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

/** WAV (RIFF, RF64) and AIFF (FORM) files as the chunks they are made of: found,
    read, checked and written back with others put in. The metadata's own files
    (WavChunks, AiffChunks, FlacBlocks, MetadataConversion) build on these.
*/
namespace Metadata
{
/** Larger chunks are no metadata a renderer should hold in memory. */
constexpr juce::int64 maximumChunkSize = 64 * 1024 * 1024;

/** A four-character code as text fit for a message: other bytes become '?'. */
juce::String describeId (const std::string& id);

juce::uint32 readUint32 (const char* p, bool bigEndian);
juce::uint16 readUint16 (const char* p, bool bigEndian);

/** Text in a chunk: up to its first zero byte, UTF-8 if it is valid as such, else Latin-1. */
juce::String textFrom (const char* data, size_t size);

struct ChunkPlace
{
    std::string id;
    juce::int64 offset = 0, size = 0; // of the chunk's data, after its 8-byte header
};

/** The chunks of a RIFF, RF64 or FORM file, as far as they can be found. */
struct Layout
{
    std::string container, form;
    std::vector<ChunkPlace> chunks;
    juce::String problem; // why the walk stopped before the end, if it did
};

Layout scanChunks (juce::InputStream& in);

/** Chunks that hold the audio or its layout: the writer makes its own. */
bool isStructural (const std::string& id, bool aiff);

/** Chunks that describe the recording rather than the samples, so they stay true after filtering. */
bool isKept (const std::string& id, bool aiff);

/** Checks the inner structure of a kept chunk; empty if it is sound, else what is wrong. */
juce::String findDamage (const std::string& id, const juce::MemoryBlock& block, bool aiff);

/** The length in samples and the sample rate of a WAV or AIFF file, as its format
    chunks give them: a conversion needs them to move loops between the formats.
*/
void readFormat (juce::InputStream& in, const Layout& layout, juce::int64& length, double& sampleRate);

/** The data of a chunk that is kept, or nothing (with a warning) if it is too large,
    cannot be read or is damaged inside.
*/
std::optional<juce::MemoryBlock> readKeptChunk (juce::InputStream& in, const ChunkPlace& place, bool aiff, const std::function<void (const juce::String&)>& warn);

/** Chunk data with a header, padded to an even length. */
void appendChunk (juce::MemoryOutputStream& out, const char* id, const juce::MemoryBlock& data, bool bigEndian);

FileMetadata::Chunk makeChunk (const char* id, const juce::MemoryBlock& data);

juce::MemoryBlock utf8WithZero (const juce::String& text);

/** Copies the finished file's chunks into scratch, with the kept ones put in beside the
    audio chunk; the container's sizes are worked out afresh, RF64 where they need 64 bits.
*/
bool rewriteChunks (const juce::File& written, const juce::File& scratch, const std::vector<FileMetadata::Chunk>& extra, juce::String& error);
} // namespace Metadata
