#pragma once

#include "metadata/ChunkFile.h"

/** Wave64 files as the chunks they are made of. Wave64 holds WAV's chunks under
    16-byte identifiers, with 64-bit sizes that count the 24-byte header, each chunk
    padded to 8 bytes. A chunk named by a RIFF code has that code followed by the
    same 12 bytes; LIST has an identifier of its own.
*/
namespace Metadata
{
/** The chunks of a Wave64 file, named by their RIFF codes (ChunkPlace's offset and
    size are of the data after the header); container is "W64" if it is one. A chunk
    of an identifier that names no RIFF code is listed by the identifier in hex.
*/
Layout scanWave64Chunks (juce::InputStream& in);

/** Whether the chunk goes into a Wave64 output. Of WAV's chunks, libsndfile's Wave64
    reader knows only LIST and logs every other one as an unknown chunk marker; and
    the labels of LIST adtl name cue points, which stay behind, so only LIST INFO goes.
*/
bool isHeldByWave64 (const FileMetadata::Chunk& chunk);

/** Copies the finished Wave64 file into scratch with the extra chunks put in before
    its audio chunk (where every reader looks for them: libsndfile takes anything
    after the audio for more audio), and the container's size worked out afresh.
*/
bool rewriteWave64Chunks (const juce::File& written, const juce::File& scratch, const std::vector<FileMetadata::Chunk>& extra, juce::String& error);
} // namespace Metadata
