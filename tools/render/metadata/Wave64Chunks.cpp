/*
 * Lists the chunks of a Wave64 file and makes a copy of one with further chunks put in. The scan
 * turns 16-byte identifiers into text ids and stops at the first problem, which it leaves in the
 * layout. The rewrite scans the written file first and works out the total size before writing,
 * since the header holds it. It then copies the old chunks raw, headers included, and builds
 * headers only for the extra ones. The result stays in scratch; the written file is only read.
 */
#include "Wave64Chunks.h"

#include <cstring>

namespace Metadata
{
namespace
{
    const unsigned char riffIdentifier[16] = { 'r', 'i', 'f', 'f', 0x2e, 0x91, 0xcf, 0x11, 0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00 };
    const unsigned char listIdentifier[16] = { 'l', 'i', 's', 't', 0x2f, 0x91, 0xcf, 0x11, 0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00 };

    // What follows the RIFF code in the identifier of 'fmt ', 'data', 'bext' and the like.
    const unsigned char codeSuffix[12] = { 0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a };

    constexpr juce::int64 headerSize = 24;

    // Rounds up to a multiple of 8: 34 gives 40, and 40 stays 40.
    juce::int64 padded (juce::int64 size) { return (size + 7) / 8 * 8; }

    std::string idOf (const char* identifier)
    {
        if (std::memcmp (identifier, listIdentifier, 16) == 0)
            return "LIST";

        if (std::memcmp (identifier + 4, codeSuffix, 12) == 0)
            return std::string (identifier, 4);

        // Thirty-two hex digits without spaces, so an id from here cannot be mistaken for a
        // four-letter code.
        return juce::String::toHexString (identifier, 16, 0).toStdString();
    }

    void writeIdentifier (juce::OutputStream& out, const std::string& id)
    {
        if (id == "LIST")
        {
            out.write (listIdentifier, 16);
            return;
        }

        out.write (id.data(), 4);
        out.write (codeSuffix, 12);
    }
} // namespace

Layout scanWave64Chunks (juce::InputStream& in)
{
    Layout layout;
    char header[40] = {};

    if (in.read (header, 40) != 40 || std::memcmp (header, riffIdentifier, 16) != 0)
    {
        layout.problem = "it is not a Wave64 file";
        return layout;
    }

    layout.container = "W64";
    layout.form.assign (header + 24, 4);
    const auto fileSize = in.getTotalLength();
    // The smaller of the two lengths bounds the walk, so a chunk cut off in a shortened file is
    // reported below.
    const auto end = std::min (fileSize, (juce::int64) juce::ByteOrder::littleEndianInt64 (header + 16));

    // The file header takes 40 bytes: a 16-byte identifier, the 8-byte size and the 16-byte form.
    // Fewer than 24 bytes left at the end cannot hold a chunk header and end the walk without a
    // problem.
    for (juce::int64 position = 40; position + headerSize <= end;)
    {
        char chunkHeader[24] = {};

        if (! in.setPosition (position) || in.read (chunkHeader, 24) != 24)
        {
            layout.problem = "it cannot be read at byte " + juce::String (position);
            break;
        }

        const auto size = (juce::int64) juce::ByteOrder::littleEndianInt64 (chunkHeader + 16);
        const auto id = idOf (chunkHeader);

        // A size is unsigned and counts its header: one below that is damage, not a chunk.
        if (size < headerSize || size > end - position)
        {
            layout.problem = "its " + describeId (id) + " chunk at byte " + juce::String (position) + " runs past the end of the file";
            break;
        }

        // A size field of 42 at byte 40 gives 18 bytes of data at byte 64, and the next chunk at
        // 40 + 48 = 88.
        layout.chunks.push_back ({ id, position + headerSize, size - headerSize });
        position += padded (size);
    }

    return layout;
}

bool isHeldByWave64 (const FileMetadata::Chunk& chunk)
{
    return chunk.id == "LIST" && chunk.data.getSize() >= 4 && std::memcmp (chunk.data.getData(), "INFO", 4) == 0;
}

bool rewriteWave64Chunks (const juce::File& written, const juce::File& scratch, const std::vector<FileMetadata::Chunk>& extra, juce::String& error)
{
    juce::FileInputStream in (written);

    if (! in.openedOk())
    {
        error = in.getStatus().getErrorMessage();
        return false;
    }

    const auto layout = scanWave64Chunks (in);

    if (layout.problem.isNotEmpty())
    {
        error = "the file written cannot be read back: " + layout.problem;
        return false;
    }

    // Each chunk is copied with the padding it has: libsndfile leaves the last one
    // unpadded, and takes padding after the audio for more of it.
    const auto fileSize = in.getTotalLength();
    // For 10 bytes of data, 34 with the header, this is 40, or 34 where the file ends right there.
    const auto copiedLength = [&] (const ChunkPlace& chunk)
    { return std::min (padded (headerSize + chunk.size), fileSize - (chunk.offset - headerSize)); };
    juce::int64 total = 40;

    for (const auto& chunk : layout.chunks)
        total += copiedLength (chunk);

    for (const auto& chunk : extra)
        total += padded (headerSize + (juce::int64) chunk.data.getSize());

    // juce::FileOutputStream appends to a file that exists, which would leave old bytes in front
    // of the new header.
    scratch.deleteFile();

    // Unbuffered, as in rewriteChunks().
    juce::FileOutputStream out (scratch, 0);

    if (! out.openedOk())
    {
        error = out.getStatus().getErrorMessage();
        return false;
    }

    const auto writeChunk = [&] (const std::string& id, juce::int64 size, const std::function<bool()>& writeData)
    {
        writeIdentifier (out, id);
        // The header is itself a multiple of 8, so padding the data alone pads the chunk: 10 bytes
        // get 6 zeros, 40 in all, as counted in total.
        return out.writeInt64 (headerSize + size) && writeData() && out.writeRepeatedByte (0, (size_t) (padded (size) - size));
    };

    auto ok = out.write (riffIdentifier, 16) && out.writeInt64 (total) && out.write (layout.form.data(), 4) && out.write (codeSuffix, 12);
    auto hasAudio = false;

    for (const auto& chunk : layout.chunks)
    {
        if (chunk.id == "data")
        {
            hasAudio = true;

            for (const auto& e : extra)
                ok = ok && writeChunk (e.id, (juce::int64) e.data.getSize(), [&]
                                       { return out.write (e.data.getData(), e.data.getSize()); });
        }

        // The written file's chunks go across with their own identifiers and headers.
        const auto length = copiedLength (chunk);
        ok = ok && in.setPosition (chunk.offset - headerSize) && out.writeFromInputStream (in, length) == length;
    }

    if (! hasAudio)
    {
        error = "the file written has no audio chunk";
        return false;
    }

    // The position must match the size already written into the header. This also catches a short
    // write of an identifier, as writeIdentifier() returns no result.
    if (! ok || out.getStatus().failed() || out.getPosition() != total)
    {
        error = out.getStatus().failed() ? out.getStatus().getErrorMessage() : juce::String ("only part of the data could be written");
        return false;
    }

    return true;
}
} // namespace Metadata
