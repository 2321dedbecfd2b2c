/*
 * Walks a RIFF, RF64 or FORM file as a list of chunk places, reads the format and metadata chunks
 * found there, and writes a finished file out again with extra chunks beside its audio. scanChunks
 * comes first, since the readers and the rewrite work from the offsets in its Layout. A rewrite
 * runs in two passes: planRewrite adds up the sizes, so that the header can go out before the
 * data, and writeRewrite then copies. The two must agree on sizes and padding, or the header
 * states a wrong length.
 */
#include "ChunkFile.h"

#include "metadata/AiffChunks.h"
#include "metadata/LoopPoints.h"
#include "metadata/WavChunks.h"

#include <algorithm>
#include <cmath>

namespace Metadata
{
namespace
{
    /** An 80-bit extended float, as AIFF gives its sample rate. */
    double fromExtended (const unsigned char* p)
    {
        // The top bit of the first byte is the sign, the next 15 bits are the exponent. 44100 Hz
        // is stored as 40 0E AC 44 and six zero bytes, so its exponent is 0x400E, or 16398.
        const auto exponent = ((p[0] & 0x7f) << 8) | p[1];
        juce::uint64 mantissa = 0;

        for (int i = 2; i < 10; ++i)
            mantissa = (mantissa << 8) | p[i];

        // The mantissa's top bit stands for 1, so its 64 bits are an integer scaled down by 2^63;
        // the exponent has a bias of 16383. For 44100 that is 0xAC44 shifted up by 48 bits, times
        // 2^(16398 - 16383 - 63) = 2^-48, which gives 0xAC44 = 44100.
        const auto value = std::ldexp ((double) mantissa, exponent - 16383 - 63);
        return (p[0] & 0x80) != 0 ? -value : value;
    }

    //==============================================================================
    /** The finished file's chunks that a rewrite copies, and the size of the container's body with the extra chunks in. */
    struct Rewrite
    {
        std::vector<ChunkPlace> kept;
        // Starts at 4 for the form type (such as WAVE), which the container's size counts, while
        // the 8 bytes of the container's own header are left out.
        juce::uint64 body = 4;
        // Stays at -1 until an audio chunk is found, so that an audio chunk of size zero still
        // passes.
        juce::int64 audioSize = -1;
        bool aiff = false, rf64 = false;
    };

    // Settles all sizes before a byte is written. It fails if the scan stopped early, as the
    // chunks beyond that point would be lost from the copy.
    juce::Result planRewrite (const Layout& layout, const std::vector<FileMetadata::Chunk>& extra, Rewrite& rewrite)
    {
        rewrite.aiff = layout.container == "FORM";
        const auto audioId = rewrite.aiff ? "SSND" : "data";

        if (layout.problem.isNotEmpty())
            return juce::Result::fail ("the file written cannot be read back: " + layout.problem);

        for (const auto& chunk : layout.chunks)
        {
            // writeRewrite makes a new ds64 where one is needed; the old one would carry sizes
            // that no longer hold. JUNK is filler.
            if (chunk.id == "JUNK" || chunk.id == "ds64")
                continue;

            rewrite.kept.push_back (chunk);
            // The pad byte counts in the container's size but not in the chunk's own: a chunk of 5
            // bytes adds 8 + 5 + 1 = 14.
            rewrite.body += 8 + (juce::uint64) chunk.size + (juce::uint64) (chunk.size & 1);

            if (chunk.id == audioId)
                rewrite.audioSize = chunk.size;
        }

        if (rewrite.audioSize < 0)
            return juce::Result::fail ("the file written has no audio chunk");

        for (const auto& chunk : extra)
            rewrite.body += 8 + chunk.data.getSize() + (chunk.data.getSize() & 1);

        // Tested before the ds64 chunk's own 36 bytes are added: a body that fits into 32 bits
        // without it does not need it.
        rewrite.rf64 = ! rewrite.aiff && rewrite.body > 0xffffffffu;

        if (rewrite.aiff && rewrite.body > 0xffffffffu)
            return juce::Result::fail ("the file would be larger than AIFF can hold");

        if (rewrite.rf64)
            rewrite.body += 8 + 28;

        return juce::Result::ok();
    }

    /** Writes the container's header, then the kept chunks with the extra ones beside
    the audio chunk; false if anything could not be read or written.
*/
    bool writeRewrite (juce::InputStream& in, juce::OutputStream& out, const Layout& layout, const Rewrite& rewrite, const std::vector<FileMetadata::Chunk>& extra)
    {
        const auto aiff = rewrite.aiff;
        const auto rf64 = rewrite.rf64;
        const auto audioId = aiff ? "SSND" : "data";
        // Once a step fails, the short circuits skip the writes after it, so this one flag answers
        // for the whole run.
        auto ok = true;

        const auto writeHeader = [&] (const std::string& id, juce::uint64 size)
        {
            ok = ok && out.write (id.data(), 4);
            // Going through uint32 keeps the low 32 bits as they are, so sizes from 2 GiB up come
            // out right although the stream takes a signed int.
            ok = ok && (aiff ? out.writeIntBigEndian ((int) (juce::uint32) size) : out.writeInt ((int) (juce::uint32) size));
        };

        // RF64 marks a 32-bit size field as unused with 0xffffffff; the true size follows in ds64,
        // which has to be the first chunk.
        writeHeader (rf64 ? "RF64" : layout.container, rf64 ? 0xffffffffu : rewrite.body);
        ok = ok && out.write (layout.form.data(), 4);

        if (rf64)
        {
            writeHeader ("ds64", 28);
            // The body and audio sizes, a sample count left at zero and an empty table: 8 + 8 + 8
            // + 4 = 28 bytes.
            ok = ok && out.writeInt64 ((juce::int64) rewrite.body) && out.writeInt64 (rewrite.audioSize) && out.writeInt64 (0) && out.writeInt (0);
        }

        const auto writeExtra = [&] (bool afterAudio)
        {
            for (const auto& chunk : extra)
            {
                if (chunk.afterAudio != afterAudio)
                    continue;

                writeHeader (chunk.id, chunk.data.getSize());
                ok = ok && out.write (chunk.data.getData(), chunk.data.getSize());
                ok = ok && ((chunk.data.getSize() & 1) == 0 || out.writeByte (0));
            }
        };

        for (const auto& chunk : rewrite.kept)
        {
            const auto isAudio = chunk.id == audioId;

            if (isAudio)
                writeExtra (false);

            writeHeader (chunk.id, rf64 && isAudio ? 0xffffffffu : (juce::uint64) chunk.size);
            // A count below chunk.size means that the input ended early or the output refused
            // data; either makes the rewrite fail.
            ok = ok && in.setPosition (chunk.offset) && out.writeFromInputStream (in, chunk.size) == chunk.size;
            ok = ok && ((chunk.size & 1) == 0 || out.writeByte (0));

            if (isAudio)
                writeExtra (true);
        }

        return ok;
    }
} // namespace

juce::String describeId (const std::string& id)
{
    juce::String text;

    // Where char is signed, bytes from 128 up are negative and fail the first test; where it is
    // not, they fail the second.
    for (auto c : id)
        text += (c >= 32 && c < 127) ? juce::String::charToString ((juce::juce_wchar) c) : juce::String ("?");

    return "'" + text + "'";
}

juce::uint32 readUint32 (const char* p, bool bigEndian)
{
    return bigEndian ? juce::ByteOrder::bigEndianInt (p) : juce::ByteOrder::littleEndianInt (p);
}

juce::uint16 readUint16 (const char* p, bool bigEndian)
{
    return bigEndian ? juce::ByteOrder::bigEndianShort (p) : juce::ByteOrder::littleEndianShort (p);
}

juce::String textFrom (const char* data, size_t size)
{
    return LoopPoints::textOf (data, size);
}

// Needs the stream at the start of the file, because the offsets it stores are absolute. The
// container's name is not checked here: a file of another kind also gives a Layout, so a caller
// has to look at container before it trusts the rest.
Layout scanChunks (juce::InputStream& in)
{
    Layout layout;
    char header[12] = {};

    if (in.read (header, 12) != 12)
    {
        layout.problem = "the file is too short";
        return layout;
    }

    layout.container.assign (header, 4);
    layout.form.assign (header + 8, 4);
    const auto bigEndian = layout.container == "FORM";
    const auto fileSize = in.getTotalLength();
    // For RF64 this stands until ds64 gives the real size, since the 32-bit field in the header
    // holds no usable one.
    auto end = fileSize;

    // A file may end before its declared size (the audio reader judges that), or
    // carry bytes after it that belong to no chunk.
    if (layout.container != "RF64")
        end = std::min (fileSize, (juce::int64) readUint32 (header + 4, bigEndian) + 8);

    juce::int64 rf64DataSize = -1;

    // Fewer than 8 bytes left cannot hold a chunk header and end the walk without a problem.
    for (juce::int64 position = 12; position + 8 <= end;)
    {
        char chunkHeader[8] = {};

        if (! in.setPosition (position) || in.read (chunkHeader, 8) != 8)
        {
            layout.problem = "it cannot be read at byte " + juce::String (position);
            break;
        }

        ChunkPlace chunk { std::string (chunkHeader, 4), position + 8, (juce::int64) readUint32 (chunkHeader + 4, bigEndian) };

        // The stream is now just past the chunk header, so the two 64-bit sizes can be read
        // without a seek.
        if (layout.container == "RF64" && chunk.id == "ds64" && chunk.size >= 16)
        {
            char sizes[16] = {};

            if (in.read (sizes, 16) == 16)
            {
                end = std::min (fileSize, (juce::int64) juce::ByteOrder::littleEndianInt64 (sizes) + 8);
                rf64DataSize = (juce::int64) juce::ByteOrder::littleEndianInt64 (sizes + 8);
            }
        }

        // Takes effect only if ds64 came before the audio. Refusing a negative size keeps the walk
        // moving forwards.
        if (layout.container == "RF64" && chunk.id == "data" && chunk.size == 0xffffffff && rf64DataSize >= 0)
            chunk.size = rf64DataSize;

        // The chunk that overruns is not added, so a Layout with a problem still lists only chunks
        // that lie within the file.
        if (chunk.offset + chunk.size > end)
        {
            layout.problem = "its " + describeId (chunk.id) + " chunk at byte " + juce::String (position) + " runs past the end of the file";
            break;
        }

        layout.chunks.push_back (chunk);
        // Data starts on even offsets: a 5-byte chunk at 12 has its data at 20, and the next
        // header is at 20 + 5 + 1 = 26.
        position = chunk.offset + chunk.size + (chunk.size & 1);
    }

    return layout;
}

//==============================================================================
/** Chunks that hold the audio or its layout: the writer makes its own. */
bool isStructural (const std::string& id, bool aiff)
{
    static const std::vector<std::string> wav { "fmt ", "data", "fact", "ds64", "JUNK", "junk", "PAD ", "FLLR", "filr" };
    static const std::vector<std::string> aiffIds { "COMM", "SSND", "FVER", "CHAN" }; // CHAN: see ChannelLayout
    const auto& list = aiff ? aiffIds : wav;
    return std::find (list.begin(), list.end(), id) != list.end();
}

bool isKept (const std::string& id, bool aiff)
{
    static const std::vector<std::string> wav { "bext", "iXML", "axml", "cue ", "LIST", "smpl", "inst", "acid", "cart", "umid", "_PMX", "DISP" };
    static const std::vector<std::string> aiffIds { "MARK", "INST", "NAME", "AUTH", "(c) ", "ANNO", "COMT" };
    const auto& list = aiff ? aiffIds : wav;
    return std::find (list.begin(), list.end(), id) != list.end();
}

juce::String findDamage (const std::string& id, const juce::MemoryBlock& block, bool aiff)
{
    return aiff ? findAiffDamage (id, block) : findWavDamage (id, block);
}

// Leaves length and sampleRate as the caller set them where no usable format chunk is found.
void readFormat (juce::InputStream& in, const Layout& layout, juce::int64& length, double& sampleRate)
{
    const auto aiff = layout.container == "FORM";
    int blockAlign = 0;

    for (const auto& place : layout.chunks)
    {
        unsigned char bytes[18] = {};

        if (aiff && place.id == "COMM" && place.size >= 18 && in.setPosition (place.offset) && in.read (bytes, 18) == 18)
        {
            length = (juce::int64) readUint32 ((const char*) bytes + 2, true);
            sampleRate = fromExtended (bytes + 8);
        }
        else if (! aiff && place.id == "fmt " && place.size >= 14 && in.setPosition (place.offset) && in.read (bytes, 14) == 14)
        {
            sampleRate = (double) readUint32 ((const char*) bytes + 4, false);
            blockAlign = (int) readUint16 ((const char*) bytes + 12, false);
        }
        else if (! aiff && place.id == "data" && blockAlign > 0)
        {
            // Needs the block size from a 'fmt ' chunk earlier in the file. At 4 bytes a frame,
            // 176400 bytes of audio are 44100 samples.
            length = place.size / blockAlign;
        }
    }
}

std::optional<juce::MemoryBlock> readKeptChunk (juce::InputStream& in, const ChunkPlace& place, bool aiff, const std::function<void (const juce::String&)>& warn)
{
    // Checked before the allocation, so a false size cannot claim gigabytes; it also makes the
    // casts to int below lossless.
    if (place.size > maximumChunkSize)
    {
        warn ("its " + describeId (place.id) + " chunk is too large to be metadata (" + juce::String (place.size) + " bytes) and is not copied");
        return {};
    }

    juce::MemoryBlock data ((size_t) place.size);

    if (! in.setPosition (place.offset) || in.read (data.getData(), (int) place.size) != (int) place.size)
    {
        warn ("its " + describeId (place.id) + " chunk cannot be read and is not copied");
        return {};
    }

    if (const auto damage = findDamage (place.id, data, aiff); damage.isNotEmpty())
    {
        warn ("its " + describeId (place.id) + " chunk is damaged (" + damage + ") and is not copied");
        return {};
    }

    return data;
}

// The size field gives the data without its pad byte, as scanChunks expects when it steps to the
// next chunk.
void appendChunk (juce::MemoryOutputStream& out, const char* id, const juce::MemoryBlock& data, bool bigEndian)
{
    out.write (id, 4);

    if (bigEndian)
        out.writeIntBigEndian ((int) data.getSize());
    else
        out.writeInt ((int) data.getSize());

    out.write (data.getData(), data.getSize());

    if ((data.getSize() & 1) != 0)
        out.writeByte (0);
}

// Reads exactly four bytes from id. With afterAudio false, a rewrite puts the chunk before the
// audio.
FileMetadata::Chunk makeChunk (const char* id, const juce::MemoryBlock& data)
{
    return { std::string (id, 4), data, false };
}

juce::MemoryBlock utf8WithZero (const juce::String& text)
{
    // The byte count leaves out the terminator, hence the + 1: "abc" gives 4 bytes.
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);
}

bool rewriteChunks (const juce::File& written, const juce::File& scratch, const std::vector<FileMetadata::Chunk>& extra, juce::String& error)
{
    juce::FileInputStream in (written);

    if (! in.openedOk())
    {
        error = in.getStatus().getErrorMessage();
        return false;
    }

    const auto layout = scanChunks (in);
    Rewrite rewrite;

    // Planned before scratch is touched, so a file that cannot be rewritten leaves scratch as it
    // was.
    if (auto planned = planRewrite (layout, extra, rewrite); planned.failed())
    {
        error = planned.getErrorMessage();
        return false;
    }

    // FileOutputStream appends to a file that exists, so an old scratch file would end up in front
    // of the new data.
    scratch.deleteFile();

    // Unbuffered, so that every write reports its own failure without a flush,
    // which would force the file onto the disk (see syncToDisk).
    juce::FileOutputStream out (scratch, 0);

    if (! out.openedOk())
    {
        error = out.getStatus().getErrorMessage();
        return false;
    }

    const auto ok = writeRewrite (in, out, layout, rewrite, extra);

    // If the stream reports no error of its own, the copy stopped for another reason, such as a
    // short read. Scratch may then hold part of a file.
    if (! ok || out.getStatus().failed())
    {
        error = out.getStatus().failed() ? out.getStatus().getErrorMessage() : juce::String ("only part of the data could be written");
        return false;
    }

    return true;
}

} // namespace Metadata
