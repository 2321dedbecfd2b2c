/*
 * Carries the metadata of a WAV, AIFF or FLAC input over to the rendered output. read() picks the
 * way by the input's first bytes and holds its chunks, checked by findDamage(), or its FLAC
 * blocks. writeInto() adds them to the finished file: as they were if both files have the same
 * format, otherwise through Gathered, which the take functions fill from the input and the add
 * functions turn into chunks of the target. For a FLAC target, blocksFor() makes the Vorbis
 * comments instead. What a conversion names as lost ends up in a note.
 */
#include "FileMetadata.h"

#include "LoopPoints.h"
#include "RenderJob.h"

#include <FLAC/metadata.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>

namespace
{
/** Larger chunks are no metadata a renderer should hold in memory. */
constexpr juce::int64 maximumChunkSize = 64 * 1024 * 1024;

constexpr size_t bextFixedSize = 602; // the fields before the coding history

/** A four-character code as text fit for a message: other bytes become '?'. */
juce::String describeId (const std::string& id)
{
    juce::String text;

    for (auto c : id)
        text += (c >= 32 && c < 127) ? juce::String::charToString ((juce::juce_wchar) c) : juce::String ("?");

    return "'" + text + "'";
}

// The caller picks the byte order by container: big-endian for AIFF, little-endian for WAV. Four
// bytes must be readable at p; nothing is checked here.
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

//==============================================================================
struct ChunkPlace
{
    std::string id;
    juce::int64 offset = 0, size = 0; // of the chunk's data, after its 8-byte header
};

/** The chunks of a RIFF, RF64 or FORM file, as far as they can be found. */
struct Layout
{
    std::string container, form;
    // In file order, which later steps rely on: readFormat() needs the fmt chunk before the data
    // chunk, and readChunks() tells by the order which chunks follow the audio.
    std::vector<ChunkPlace> chunks;
    juce::String problem; // why the walk stopped before the end, if it did
};

// Walks from one chunk header to the next without reading the audio. At the first chunk that
// cannot be read or does not fit, it stops, with the reason in problem and the chunks found so far
// still in the list. The container's id is not judged here: a caller that may get any file has to
// compare it itself.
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
    // end is the first byte after the last chunk. The size field leaves out the 8 bytes of the id
    // and of itself: a WAV file of 44 bytes declares 36, and 36 + 8 gives 44 again.
    auto end = fileSize;

    // A file may end before its declared size (the audio reader judges that), or
    // carry bytes after it that belong to no chunk.
    if (layout.container != "RF64")
        end = std::min (fileSize, (juce::int64) readUint32 (header + 4, bigEndian) + 8);

    // Stays -1 until a ds64 chunk has been read, so that a data chunk without one before it keeps
    // the size it declares.
    juce::int64 rf64DataSize = -1;

    for (juce::int64 position = 12; position + 8 <= end;)
    {
        char chunkHeader[8] = {};

        if (! in.setPosition (position) || in.read (chunkHeader, 8) != 8)
        {
            layout.problem = "it cannot be read at byte " + juce::String (position);
            break;
        }

        ChunkPlace chunk { std::string (chunkHeader, 4), position + 8, (juce::int64) readUint32 (chunkHeader + 4, bigEndian) };

        // RF64 keeps its real sizes in ds64, as the 32-bit fields cannot hold them: first the
        // container's size, then that of the audio data. The stream stands at the chunk's data
        // here, since its header has just been read.
        if (layout.container == "RF64" && chunk.id == "ds64" && chunk.size >= 16)
        {
            char sizes[16] = {};

            if (in.read (sizes, 16) == 16)
            {
                end = std::min (fileSize, (juce::int64) juce::ByteOrder::littleEndianInt64 (sizes) + 8);
                rf64DataSize = (juce::int64) juce::ByteOrder::littleEndianInt64 (sizes + 8);
            }
        }

        // The value 0xffffffff in an RF64 data chunk says that the size is in ds64. Taken
        // literally, it would put the next chunk's header at the wrong place.
        if (layout.container == "RF64" && chunk.id == "data" && chunk.size == 0xffffffff && rf64DataSize >= 0)
            chunk.size = rf64DataSize;

        // The chunk that does not fit is left out of the list. Nothing after it can be found
        // either, because its size is what leads to the next header.
        if (chunk.offset + chunk.size > end)
        {
            layout.problem = "its " + describeId (chunk.id) + " chunk at byte " + juce::String (position) + " runs past the end of the file";
            break;
        }

        layout.chunks.push_back (chunk);
        // Chunks start at even offsets, and the pad byte is not part of the declared size: a chunk
        // at 12 with 5 bytes of data puts the next header at 12 + 8 + 5 + 1 = 26.
        position = chunk.offset + chunk.size + (chunk.size & 1);
    }

    return layout;
}

//==============================================================================
/** Chunks that hold the audio or its layout: the writer makes its own. */
bool isStructural (const std::string& id, bool aiff)
{
    // readChunks() passes over these without a note, because the output has its own. An id that is
    // missing both here and in isKept() is reported to the user as not kept.
    static const std::vector<std::string> wav { "fmt ", "data", "fact", "ds64", "JUNK", "junk", "PAD ", "FLLR", "filr" };
    static const std::vector<std::string> aiffIds { "COMM", "SSND", "FVER" };
    const auto& list = aiff ? aiffIds : wav;
    return std::find (list.begin(), list.end(), id) != list.end();
}

/** Chunks that describe the recording rather than the samples, so they stay true after filtering. */
bool isKept (const std::string& id, bool aiff)
{
    // Ids are compared with all four characters, so the blank at the end of "cue " and "(c) " is
    // part of them.
    static const std::vector<std::string> wav { "bext", "iXML", "axml", "cue ", "LIST", "smpl", "inst", "acid", "cart", "umid", "_PMX", "DISP" };
    static const std::vector<std::string> aiffIds { "MARK", "INST", "NAME", "AUTH", "(c) ", "ANNO", "COMT" };
    const auto& list = aiff ? aiffIds : wav;
    return std::find (list.begin(), list.end(), id) != list.end();
}

/** Checks the inner structure of a kept chunk; empty if it is sound, else what is wrong. */
juce::String findDamage (const std::string& id, const juce::MemoryBlock& block, bool aiff)
{
    // The take functions read at fixed offsets and follow declared counts and lengths without
    // checks of their own. A chunk kept for a new conversion therefore needs its structure checked
    // here first.
    const auto* data = static_cast<const char*> (block.getData());
    // The sums are done in 64 bits. A cue chunk that declares 0xffffffff points would need about
    // 100 GB; in 32 bits the product with 24 would wrap to a small number and might pass.
    const auto size = (juce::uint64) block.getSize();

    if (! aiff)
    {
        if (id == "bext" && size < bextFixedSize)
            return "it is shorter than its fixed fields";

        if (id == "cue ")
        {
            // A count of 4 bytes, then 24 bytes a point: two points need 4 + 48 = 52 bytes. A
            // longer chunk passes, a shorter one does not.
            if (size < 4 || 4 + 24 * (juce::uint64) readUint32 (data, false) > size)
                return "it declares more cue points than it holds";
        }
        else if (id == "smpl")
        {
            // The fixed fields take 36 bytes, with the number of loops at offset 28, and each loop
            // takes 24: one loop needs 60 bytes. The size is compared with 36 first, so that the
            // count itself can be read.
            if (size < 36 || 36 + 24 * (juce::uint64) readUint32 (data + 28, false) > size)
                return "it declares more loops than it holds";
        }
        else if ((id == "inst" && size < 7) || (id == "acid" && size < 24))
        {
            return "it is shorter than its fields";
        }
        else if (id == "LIST")
        {
            if (size < 4)
                return "it has no list type";

            // The entries start after the four bytes of the list type. If the last entry has an
            // odd size and its pad byte is missing, position ends one beyond size, which simply
            // ends the loop.
            for (juce::uint64 position = 4; position < size;)
            {
                if (position + 8 > size)
                    return "an entry's header is cut off";

                const auto entrySize = (juce::uint64) readUint32 (data + position + 4, false);

                if (position + 8 + entrySize > size)
                    return "an entry runs past the end of the list";

                position += 8 + entrySize + (entrySize & 1);
            }
        }

        return {};
    }

    // AIFF: the marker and comment lists, whose entries have lengths of their own.
    if (id == "INST" && size < 20)
        return "it is shorter than its fields";

    if (id == "MARK" || id == "COMT")
    {
        if (size < 2)
            return "it has no count";

        // The entries follow the 16-bit count. Their lengths vary, so each has to be walked to
        // find where the next begins.
        juce::uint64 position = 2;

        for (int i = 0; i < (int) readUint16 (data, true); ++i)
        {
            if (id == "MARK")
            {
                if (position + 7 > size)
                    return "a marker is cut off";

                // A marker is a 2-byte id, a 4-byte position and a name with a length byte in
                // front, which is padded so that length byte and name take an even number of
                // bytes. "loop" takes 1 + 4 + 1 = 6 and "loops" takes 1 + 5 = 6, so either marker
                // is 12 bytes long.
                const auto length = (juce::uint64) (unsigned char) data[position + 6];
                position += 6 + ((1 + length + 1) & ~(juce::uint64) 1);
            }
            else
            {
                if (position + 8 > size)
                    return "a comment is cut off";

                // A comment has 8 bytes before its text, the last two of them the text's length.
                // Here the pad depends on the text alone, unlike a marker's name, whose length
                // byte counts too.
                const auto length = (juce::uint64) readUint16 (data + position + 6, true);
                position += 8 + length + (length & 1);
            }

            if (position > size + 1) // the last entry's pad byte may be missing
                return "an entry runs past the end of the chunk";
        }
    }

    return {};
}

//==============================================================================
/** The text fields that every format can name, in Vorbis comment names. */
struct TextField
{
    // The name under which Portable keeps a field, whatever format it came from.
    const char* vorbis;
    const char* info; // WAV LIST INFO
    const char* aiff; // nullptr: AIFF has no chunk for it
};

// The same table serves reading and writing, so a field added here takes part in both directions.
// A null aiff entry makes conversions to AIFF name the field as lost.
const std::vector<TextField>& getTextFields()
{
    static const std::vector<TextField> fields {
        { "TITLE", "INAM", "NAME" },
        { "ARTIST", "IART", "AUTH" },
        { "COPYRIGHT", "ICOP", "(c) " },
        { "COMMENT", "ICMT", "ANNO" },
        { "DATE", "ICRD", nullptr },
        { "GENRE", "IGNR", nullptr },
        { "ALBUM", "IPRD", nullptr },
    };

    return fields;
}

/** The field that one format names so (format is &TextField::vorbis, info or aiff); nullptr if there is none. */
const TextField* findTextField (const char* TextField::*format, const juce::String& name)
{
    // The format is chosen by a pointer to member, so one loop searches any of the three columns.
    // The null check skips the fields that AIFF has no chunk for.
    for (const auto& field : getTextFields())
        if (field.*format != nullptr && name == field.*format)
            return &field;

    return nullptr;
}

using LoopPoints::Marker;

/** What a conversion between formats carries over: text fields and markers. */
struct Portable
{
    // A list of pairs rather than a map: the order of the input is kept, and a name may occur more
    // than once, as Vorbis comments allow.
    std::vector<std::pair<juce::String, juce::String>> text; // Vorbis name, value
    std::vector<Marker> markers;
};

/** Chunk data with a header, padded to an even length. */
void appendChunk (juce::MemoryOutputStream& out, const char* id, const juce::MemoryBlock& data, bool bigEndian)
{
    // The size written is that of the data alone. The pad byte after odd data is not counted in
    // it, but does count towards the size of the list around it.
    out.write (id, 4);

    if (bigEndian)
        out.writeIntBigEndian ((int) data.getSize());
    else
        out.writeInt ((int) data.getSize());

    out.write (data.getData(), data.getSize());

    if ((data.getSize() & 1) != 0)
        out.writeByte (0);
}

FileMetadata::Chunk makeChunk (const char* id, const juce::MemoryBlock& data)
{
    // The false stands for afterAudio: chunks made by a conversion go before the audio chunk.
    return { std::string (id, 4), data, false };
}

juce::MemoryBlock utf8WithZero (const juce::String& text)
{
    // getNumBytesAsUTF8() leaves out the terminating zero, hence the + 1: "Rain" gives 5 bytes.
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);
}

//==============================================================================
/** The finished file's chunks that a rewrite copies, and the size of the container's body with the extra chunks in. */
struct Rewrite
{
    std::vector<ChunkPlace> kept;
    // Starts at 4 for the form type, which belongs to the container's body though it is no chunk.
    juce::uint64 body = 4;
    // Stays negative if no audio chunk turns up, which makes planRewrite() fail; an audio chunk of
    // 0 bytes is still one.
    juce::int64 audioSize = -1;
    bool aiff = false, rf64 = false;
};

// Adds up the whole body before anything is written, because the container's size stands in front
// of it. What is counted here has to match what writeRewrite() writes, byte for byte: a chunk or
// pad byte added in one place needs the same in the other.
juce::Result planRewrite (const Layout& layout, const std::vector<FileMetadata::Chunk>& extra, Rewrite& rewrite)
{
    rewrite.aiff = layout.container == "FORM";
    const auto audioId = rewrite.aiff ? "SSND" : "data";

    if (layout.problem.isNotEmpty())
        return juce::Result::fail ("the file written cannot be read back: " + layout.problem);

    for (const auto& chunk : layout.chunks)
    {
        // An old ds64 would hold the sizes from before the extra chunks, so a new one is made
        // where it is needed. JUNK is only filler.
        if (chunk.id == "JUNK" || chunk.id == "ds64")
            continue;

        rewrite.kept.push_back (chunk);
        // Header, data and pad byte. A 16-byte fmt chunk and 5 bytes of audio make 4 + (8 + 16) +
        // (8 + 5 + 1) = 42.
        rewrite.body += 8 + (juce::uint64) chunk.size + (juce::uint64) (chunk.size & 1);

        if (chunk.id == audioId)
            rewrite.audioSize = chunk.size;
    }

    if (rewrite.audioSize < 0)
        return juce::Result::fail ("the file written has no audio chunk");

    for (const auto& chunk : extra)
        rewrite.body += 8 + chunk.data.getSize() + (chunk.data.getSize() & 1);

    // Decided with the extra chunks counted in: metadata can push a file that fitted RIFF over the
    // 32-bit limit. AIFF has no such way out and fails below.
    rewrite.rf64 = ! rewrite.aiff && rewrite.body > 0xffffffffu;

    if (rewrite.aiff && rewrite.body > 0xffffffffu)
        return juce::Result::fail ("the file would be larger than AIFF can hold");

    // The ds64 chunk that writeRewrite() adds has an 8-byte header and 28 bytes of data. It counts
    // towards the body, but only after the choice of RF64 has been made.
    if (rewrite.rf64)
        rewrite.body += 8 + 28;

    return juce::Result::ok();
}

/** Writes the container's header, then the kept chunks with the extra ones beside
    the audio chunk; false if anything could not be read or written.
*/
bool writeRewrite (juce::InputStream& in, juce::OutputStream& out, const Layout& layout, const Rewrite& rewrite, const std::vector<FileMetadata::Chunk>& extra)
{
    // ok gathers the result of each step. After the first failure the && chains skip the remaining
    // writes, and the loops just run out.
    const auto aiff = rewrite.aiff;
    const auto rf64 = rewrite.rf64;
    const auto audioId = aiff ? "SSND" : "data";
    auto ok = true;

    const auto writeHeader = [&] (const std::string& id, juce::uint64 size)
    {
        ok = ok && out.write (id.data(), 4);
        // The cast through uint32 keeps the bit pattern of sizes from 2 GB up, which the signed
        // integer of the stream's methods could not take as a value.
        ok = ok && (aiff ? out.writeIntBigEndian ((int) (juce::uint32) size) : out.writeInt ((int) (juce::uint32) size));
    };

    // In RF64 the 32-bit size is only a marker that points to ds64; the real one follows there.
    writeHeader (rf64 ? "RF64" : layout.container, rf64 ? 0xffffffffu : rewrite.body);
    ok = ok && out.write (layout.form.data(), 4);

    if (rf64)
    {
        writeHeader ("ds64", 28);
        // The container's size, the audio's size, a sample count left at 0 and an empty table: 8 +
        // 8 + 8 + 4 = 28 bytes, as the header above says.
        ok = ok && out.writeInt64 ((juce::int64) rewrite.body) && out.writeInt64 (rewrite.audioSize) && out.writeInt64 (0) && out.writeInt (0);
    }

    // Writes the extra chunks of one side of the audio. It is called right before and right after
    // the audio chunk, so chunks copied within a format stay on the side where the input had them,
    // in the same order.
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
        // Copying reports how many bytes went through. Anything but the full size means that the
        // source ended early or the target is full, and the sizes in the headers would be wrong.
        ok = ok && in.setPosition (chunk.offset) && out.writeFromInputStream (in, chunk.size) == chunk.size;
        ok = ok && ((chunk.size & 1) == 0 || out.writeByte (0));

        if (isAudio)
            writeExtra (true);
    }

    return ok;
}

/** Copies the finished file's chunks into scratch, with the kept ones put in beside the
    audio chunk; the container's sizes are worked out afresh, RF64 where they need 64 bits.
*/
bool rewriteChunks (const juce::File& written, const juce::File& scratch, const std::vector<FileMetadata::Chunk>& extra, juce::String& error)
{
    // The finished file is only read, and the result goes to scratch, so a failure here leaves the
    // finished file as it was.
    juce::FileInputStream in (written);

    if (! in.openedOk())
    {
        error = in.getStatus().getErrorMessage();
        return false;
    }

    const auto layout = scanChunks (in);
    Rewrite rewrite;

    if (auto planned = planRewrite (layout, extra, rewrite); planned.failed())
    {
        error = planned.getErrorMessage();
        return false;
    }

    // JUCE's FileOutputStream appends to a file that exists, so a leftover has to go before the
    // stream is opened.
    scratch.deleteFile();
    juce::FileOutputStream out (scratch);

    if (! out.openedOk())
    {
        error = out.getStatus().getErrorMessage();
        return false;
    }

    const auto ok = writeRewrite (in, out, layout, rewrite, extra);
    // The stream buffers its data, so a full disk may show only when the rest is flushed. The
    // status is therefore looked at after this and not before.
    out.flush();

    if (! ok || out.getStatus().failed())
    {
        error = out.getStatus().failed() ? out.getStatus().getErrorMessage() : juce::String ("only part of the data could be written");
        return false;
    }

    return true;
}

/** libFLAC's file I/O through stdio, so that a rewrite of a FLAC file goes into a
    file of ours (tracked like every temporary) rather than one libFLAC names itself.
*/
const FLAC__IOCallbacks fileCallbacks {
    [] (void* data, size_t size, size_t count, FLAC__IOHandle handle)
    { return std::fread (data, size, count, static_cast<FILE*> (handle)); },
    [] (const void* data, size_t size, size_t count, FLAC__IOHandle handle)
    { return std::fwrite (data, size, count, static_cast<FILE*> (handle)); },
    [] (FLAC__IOHandle handle, FLAC__int64 offset, int whence)
    { return fseeko (static_cast<FILE*> (handle), (off_t) offset, whence); },
    [] (FLAC__IOHandle handle)
    { return (FLAC__int64) ftello (static_cast<FILE*> (handle)); },
    [] (FLAC__IOHandle handle)
    { return std::feof (static_cast<FILE*> (handle)); },
    [] (FLAC__IOHandle handle)
    { return std::fclose (static_cast<FILE*> (handle)); },
};

using FileHandle = std::unique_ptr<FILE, int (*) (FILE*)>;

FileHandle openFile (const juce::File& file, const char* mode)
{
    // The handle closes itself at the end of its scope, but drops the result of fclose. A caller
    // that needs to know whether the last bytes were written has to release the pointer and close
    // the file itself.
    return { std::fopen (file.getFullPathName().toRawUTF8(), mode), &std::fclose };
}

using FlacObject = std::shared_ptr<void>;

FlacObject holdFlacObject (FLAC__StreamMetadata* object)
{
    // Held as a pointer to void, the object needs its own deleter, which knows the FLAC type.
    // Copies of the handle share one object, so blocksFor() clones it before changing anything.
    return FlacObject (object, [] (void* p)
                       { FLAC__metadata_object_delete (static_cast<FLAC__StreamMetadata*> (p)); });
}

FLAC__StreamMetadata* asFlac (const FlacObject& object)
{
    return static_cast<FLAC__StreamMetadata*> (object.get());
}

const char* describeFlacType (int type)
{
    switch (type)
    {
        case FLAC__METADATA_TYPE_VORBIS_COMMENT:
            return "Vorbis comments";
        case FLAC__METADATA_TYPE_CUESHEET:
            return "cue sheet";
        case FLAC__METADATA_TYPE_APPLICATION:
            return "application block";
        case FLAC__METADATA_TYPE_PICTURE:
            return "picture";
        default:
            return "metadata block";
    }
}

/** An 80-bit extended float, as AIFF gives its sample rate. */
double fromExtended (const unsigned char* p)
{
    // The top bit of the first byte is the sign, the next 15 are the exponent with a bias of
    // 16383, and the mantissa has 64 bits with its leading one written out, hence the further 63.
    // For 48000 Hz the exponent is 16398 and the mantissa is 0xBB80 followed by zeros: 0xBB80
    // shifted up by 48 bits and scaled by 2 to the -48 gives 48000.
    const auto exponent = ((p[0] & 0x7f) << 8) | p[1];
    juce::uint64 mantissa = 0;

    for (int i = 2; i < 10; ++i)
        mantissa = (mantissa << 8) | p[i];

    const auto value = std::ldexp ((double) mantissa, exponent - 16383 - 63);
    return (p[0] & 0x80) != 0 ? -value : value;
}

/** The length in samples and the sample rate of a WAV or AIFF file, as its format
    chunks give them: a conversion needs them to move loops between the formats.
*/
void readFormat (juce::InputStream& in, const Layout& layout, juce::int64& length, double& sampleRate)
{
    // length and sampleRate are changed only where the chunks give them, so the caller's starting
    // values stand if a chunk is missing or too short.
    const auto aiff = layout.container == "FORM";
    int blockAlign = 0;

    for (const auto& place : layout.chunks)
    {
        unsigned char bytes[18] = {};

        if (aiff && place.id == "COMM" && place.size >= 18 && in.setPosition (place.offset) && in.read (bytes, 18) == 18)
        {
            // In COMM the number of sample frames is at offset 2 and the 80-bit sample rate at
            // offset 8.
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
            // The data chunk gives only bytes, so the frame size from the fmt chunk before it is
            // needed: 288000 bytes of 24-bit stereo, 6 bytes a frame, are 48000 samples. Without a
            // frame size the length stays unset, which also avoids a division by zero.
            length = place.size / blockAlign;
        }
    }
}

/** An instrument's pitch, range and loop, as WAV's smpl and inst chunks and AIFF's INST chunk hold it. */
struct Instrument
{
    // The defaults matter for a WAV file that has only one of the two chunks: with no inst chunk,
    // the sound covers all notes and velocities at no gain.
    int baseNote = 60, detune = 0, gain = 0; // MIDI note, cents, dB
    int lowNote = 0, highNote = 127, lowVelocity = 1, highVelocity = 127;
    // Tell whether smpl has set the note and inst the detune, so that the result does not depend
    // on which of the two chunks comes first.
    bool hasNote = false, hasDetune = false;

    // AIFF's play modes; smpl calls these types 0 and 1.
    enum LoopMode
    {
        // The numbers are those that AIFF stores, so a mode can be taken from an INST chunk with a
        // cast and written into one as it is.
        noLoop = LoopPoints::noLooping,
        forward = LoopPoints::forwardLooping,
        forwardBackward = LoopPoints::forwardBackwardLooping
    };

    LoopMode loopMode = noLoop;
    juce::int64 loopStart = 0, loopEnd = 0; // [start, end) in samples
    // The id of the marker at the loop's start, if it came from AIFF. The smpl chunk writes it as
    // the loop's own id; otherwise it stays 0.
    juce::uint32 loopCueId = 0;
};

/** The data of a chunk that is kept, or nothing (with a warning) if it is too large,
    cannot be read or is damaged inside.
*/
std::optional<juce::MemoryBlock> readKeptChunk (juce::InputStream& in, const ChunkPlace& place, bool aiff, const std::function<void (const juce::String&)>& warn)
{
    // Checked before memory is set aside, since the size comes from the file. The limit also keeps
    // the casts to int below in range.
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

    // A damaged chunk is dropped whole with a warning. The result holds data only if the structure
    // has been found sound, which is what the code behind readChunks() builds on.
    if (const auto damage = findDamage (place.id, data, aiff); damage.isNotEmpty())
    {
        warn ("its " + describeId (place.id) + " chunk is damaged (" + damage + ") and is not copied");
        return {};
    }

    return data;
}
} // namespace

//==============================================================================
FileMetadata::Container FileMetadata::containerOf (const juce::File& file)
{
    // Goes by the extension only, as it names the format of a file that the renderer has written.
    // read() looks at the input's content instead.
    if (file.hasFileExtension ("wav"))
        return Container::wav;

    if (file.hasFileExtension ("aif;aiff"))
        return Container::aiff;

    if (file.hasFileExtension ("flac"))
        return Container::flac;

    return Container::none;
}

juce::String FileMetadata::findChunkDamage (const juce::File& file)
{
    // An empty result does not prove the file sound: it is also what a file gets that cannot be
    // opened or is neither WAV nor AIFF.
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return {};

    const auto layout = scanChunks (in);
    const auto isWavOrAiff = layout.container == "RIFF" || layout.container == "RF64" || layout.container == "FORM";
    return isWavOrAiff ? layout.problem : juce::String();
}

// Leaves blocks empty if libFLAC cannot read the chain. This ends in a warning rather than an
// error, so the audio can still be rendered without its metadata.
void FileMetadata::readBlocks (const juce::File& file, juce::StringArray& notes, const Warn& warn)
{
    source = Container::flac;
    std::unique_ptr<FLAC__Metadata_Chain, decltype (&FLAC__metadata_chain_delete)> chain (FLAC__metadata_chain_new(), &FLAC__metadata_chain_delete);

    if (chain == nullptr || ! FLAC__metadata_chain_read (chain.get(), file.getFullPathName().toRawUTF8()))
    {
        const auto status = chain == nullptr ? FLAC__METADATA_CHAIN_STATUS_MEMORY_ALLOCATION_ERROR : FLAC__metadata_chain_status (chain.get());
        warn ("its metadata blocks cannot be read (" + juce::String (FLAC__Metadata_ChainStatusString[status]) + ") and none is copied");
        return;
    }

    std::unique_ptr<FLAC__Metadata_Iterator, decltype (&FLAC__metadata_iterator_delete)> iterator (FLAC__metadata_iterator_new(), &FLAC__metadata_iterator_delete);

    if (iterator == nullptr)
        return;

    // A new iterator stands at the chain's first block, so the loop below handles a block before
    // it moves on. Moving first would skip STREAMINFO and with it the input's length.
    FLAC__metadata_iterator_init (iterator.get(), chain.get());

    do
    {
        // The block belongs to the chain, which is freed when this method returns, so whatever is
        // kept has to be a clone.
        const auto* block = FLAC__metadata_iterator_get_block (iterator.get());
        const auto type = (int) block->type;

        // STREAMINFO gives the length that blocksFor() compares with a cue sheet's lead-out. Seek
        // tables and padding are dropped without a note, since they describe the layout of the
        // input file and not the recording.
        if (type == FLAC__METADATA_TYPE_STREAMINFO)
            inputLength = (juce::int64) block->data.stream_info.total_samples;
        else if (type == FLAC__METADATA_TYPE_VORBIS_COMMENT || type == FLAC__METADATA_TYPE_CUESHEET
                 || type == FLAC__METADATA_TYPE_APPLICATION || type == FLAC__METADATA_TYPE_PICTURE)
            blocks.push_back ({ type, holdFlacObject (FLAC__metadata_object_clone (block)) });
        else if (type != FLAC__METADATA_TYPE_SEEKTABLE && type != FLAC__METADATA_TYPE_PADDING)
            notes.add ("note: not kept: the input's FLAC metadata block of type " + juce::String (type) + ", unknown here");
    } while (FLAC__metadata_iterator_next (iterator.get()));

    blocks.erase (std::remove_if (blocks.begin(), blocks.end(), [] (const Block& b)
                                  { return b.object == nullptr; }),
                  blocks.end());
}

void FileMetadata::readChunks (juce::InputStream& in, juce::StringArray& notes, const Warn& warn)
{
    // A file that is neither WAV nor AIFF returns below before source is set, and so adds neither
    // chunks nor notes.
    const auto layout = scanChunks (in);
    const auto aiff = layout.container == "FORM";

    if (aiff)
        source = Container::aiff;
    else if (layout.container == "RIFF" || layout.container == "RF64")
        source = Container::wav;
    else
        return;

    auto afterAudio = false;
    juce::StringArray dropped;
    // Reads the length and the sample rate ahead of the other chunks: a conversion of loops needs
    // both, wherever the chunks stand in the file.
    readFormat (in, layout, inputLength, sampleRate);

    for (const auto& place : layout.chunks)
    {
        // From the audio chunk on, each chunk is marked as following it, so that writeRewrite()
        // can put it back on that side.
        if (place.id == (aiff ? "SSND" : "data"))
            afterAudio = true;

        if (isStructural (place.id, aiff))
            continue;

        // An unknown id is named once, however often it occurs. A known chunk that turns out
        // damaged gets its own warning in readKeptChunk() and is not listed here.
        if (! isKept (place.id, aiff))
            dropped.addIfNotAlreadyThere (describeId (place.id));
        else if (auto chunk = readKeptChunk (in, place, aiff, warn))
            chunks.push_back ({ place.id, std::move (*chunk), afterAudio });
    }

    // Warns only if the audio chunk itself was found. When the walk stops at the audio chunk or
    // before it, the audio is what is cut short, and this message about later chunks would
    // mislead.
    if (layout.problem.isNotEmpty() && afterAudio)
        warn ("the chunks after its audio are damaged (" + layout.problem + "), those from there on are not copied");

    if (! dropped.isEmpty())
        notes.add ("note: not kept: the input's " + dropped.joinIntoString (", ") + " chunk" + (dropped.size() > 1 ? "s" : "")
                   + " (unknown here, or describing the audio before processing)");
}

FileMetadata FileMetadata::read (const juce::File& file, juce::StringArray& notes)
{
    FileMetadata metadata;
    // Problems with metadata become notes and never make read() fail: the caller gets whatever
    // could be read, in the worst case nothing.
    const Warn warn = [&] (const juce::String& text)
    { notes.add ("warning: the input " + file.getFullPathName() + ": " + text + "; the audio is rendered all the same"); };

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return metadata;

    // Starts as zeros, so a file of fewer than four bytes cannot match the FLAC mark.
    char start[4] = {};
    in.read (start, 4);

    if (std::string (start, 4) == "fLaC")
    {
        metadata.readBlocks (file, notes, warn);
        return metadata;
    }

    // The four bytes above have moved the stream, and scanChunks() reads the container's header
    // from where the stream stands.
    in.setPosition (0);
    metadata.readChunks (in, notes, warn);
    return metadata;
}

// Builds the line that appendCodingHistory() puts at the end of a bext chunk: the audio format
// first, then the four values of the air, then the dither. It has to end in CR LF, because the
// lines of a coding history are told apart by that.
juce::String FileMetadata::describeProcessing (const RenderJob& job, double sampleRate, int numChannels, int bitsPerSample, bool dithered, bool looped)
{
    // Coding history is ASCII: the units lose their degree sign.
    const auto ascii = [] (const juce::String& text)
    {
        juce::String result;

        // Blanks are dropped as well, since they separate the values in the line: a text such as
        // "20 °C" becomes "20C".
        for (auto c : text)
            if (c > 32 && c < 127)
                result += juce::String::charToString (c);

        return result;
    };

    RenderOptions::AirState from, to;

    for (size_t i = 0; i < job.values.size(); ++i)
    {
        from.values[i] = job.values[i].from;
        to.values[i] = job.values[i].to;
    }

    // Both ends are rounded to the steps of their parameters before they are printed. Whether a
    // value is a ramp is still judged by the values as given in the job.
    from = from.snappedToSteps();
    to = to.snappedToSteps();
    juce::StringArray values;

    for (size_t i = 0; i < job.values.size(); ++i)
    {
        const auto index = (RenderOptions::ParameterIndex) i;
        auto value = juce::String (RenderOptions::getParameterInfos()[i].option) + "=";

        // Automation is tested first and so wins over a ramp. A curve has no single pair of ends
        // to print, so only the word is written.
        if (job.automation != nullptr && ! (*job.automation)[i].empty())
            value << "automated";
        else if (job.values[i].isRamp())
            value << ascii (RenderOptions::formatValue (index, from.get (index))) << ".." << ascii (RenderOptions::formatValue (index, to.get (index)));
        else
            value << ascii (RenderOptions::formatValue (index, from.get (index)));

        values.add (value);
    }

    return juce::String ("A=PCM,F=") + juce::String ((juce::int64) sampleRate) + ",W=" + juce::String (bitsPerSample)
           + ",M=" + (numChannels == 1 ? "mono" : "stereo") + ",T=" + RenderOptions::versionText + "; "
           + values.joinIntoString (" ") + (looped ? " loop" : "") + (job.tail ? " tail" : "") + "; dither=" + (dithered ? "TPDF" : "none") + "\r\n";
}

//==============================================================================
namespace
{
/** What a conversion gathers from the input's chunks on the way to another format. */
struct Gathered
{
    Portable portable;
    std::optional<Instrument> instrument;
    const char* aiffInstrument = nullptr; // read after the markers that its loop names
    juce::int64 inputLength = 0;
    bool toFlac = false; // else to the other of WAV and AIFF
    // Refers to the list of the caller, so that what the take functions name is there when the
    // Gathered has gone.
    juce::StringArray& lost;

    // A repeated loss is listed once, so many cue labels of one kind do not fill the note.
    void addLost (const juce::String& what) { lost.addIfNotAlreadyThere (what); }
};

using Chunk = FileMetadata::Chunk;

const char* dataOf (const Chunk& chunk) { return static_cast<const char*> (chunk.data.getData()); }

/** Calls visit (id, entry, entrySize) for each entry of a LIST chunk. */
template <typename Visit>
void forEachListEntry (const Chunk& chunk, Visit&& visit)
{
    // Needs a chunk that findDamage() has passed: the entry's size is handed on without being
    // compared with what is left of the chunk.
    const auto* data = dataOf (chunk);
    const auto size = chunk.data.getSize();

    for (size_t position = 4; position + 8 <= size;)
    {
        const std::string id (data + position, 4);
        const auto entrySize = (size_t) readUint32 (data + position + 4, false);
        visit (id, data + position + 8, entrySize);
        position += 8 + entrySize + (entrySize & 1);
    }
}

Instrument& instrumentOf (Gathered& gathered)
{
    // smpl and inst both describe the instrument, and either may be missing or come first.
    // Whichever is read first creates the object, and the other adds to it.
    if (! gathered.instrument.has_value())
        gathered.instrument.emplace();

    return *gathered.instrument;
}

/** The Vorbis comments of a FLAC input that the target has a field for. */
void takeVorbisComments (const std::vector<FileMetadata::Block>& blocks, bool toAiff, Gathered& gathered)
{
    for (const auto& block : blocks)
    {
        if (block.type != FLAC__METADATA_TYPE_VORBIS_COMMENT)
        {
            // Only Vorbis comments can become text chunks. Cue sheets, pictures and application
            // blocks are named as lost.
            gathered.addLost (describeFlacType (block.type));
            continue;
        }

        const auto& comments = asFlac (block.object)->data.vorbis_comment;

        for (FLAC__uint32 i = 0; i < comments.num_comments; ++i)
        {
            const auto entry = juce::String::fromUTF8 ((const char*) comments.comments[i].entry, (int) comments.comments[i].length);
            // Field names in Vorbis comments ignore case, so they are compared in capitals:
            // "title=Rain" is found as TITLE. Only the first "=" divides name and value, so
            // "comment=a=b" keeps "a=b".
            const auto name = entry.upToFirstOccurrenceOf ("=", false, false).toUpperCase();
            const auto* field = findTextField (&TextField::vorbis, name);

            // Fields without an AIFF chunk are stopped here, because makeAiffChunks() uses the
            // chunk's name without looking for null.
            if (field != nullptr && (! toAiff || field->aiff != nullptr))
                gathered.portable.text.emplace_back (field->vorbis, entry.fromFirstOccurrenceOf ("=", false, false));
            else
                gathered.addLost ("Vorbis comment " + name);
        }
    }
}

/** A smpl chunk's pitch and its first loop that AIFF can hold; the rest are named. */
void takeSampler (const Chunk& chunk, Gathered& gathered)
{
    const auto* data = dataOf (chunk);
    auto& instrument = instrumentOf (gathered);
    // The file may hold any 32-bit number here, while MIDI notes end at 127. The minimum is taken
    // before the cast, so a huge value cannot turn negative.
    instrument.baseNote = (int) std::min<juce::uint32> (127, readUint32 (data + 12, false));
    // From here on an inst chunk leaves the note alone. For the detune it is the other way round:
    // inst always sets it, and smpl only fills it in as long as inst has not. The order of the
    // chunks thus makes no difference.
    instrument.hasNote = true;

    // The pitch fraction raises the note by part of a semitone; AIFF's detune holds up to half of one.
    const auto cents = (int) std::lround ((double) readUint32 (data + 16, false) * 100.0 / 4294967296.0);

    // The fraction is in units of 1/2^32 of a semitone: 0x40000000 is a quarter, which gives 25
    // cents.
    if (! instrument.hasDetune && cents <= 50)
        instrument.detune = cents;

    // AIFF has one sustain loop: the first that plays forwards or back and forth.
    const auto loops = LoopPoints::readSampleLoops (data, chunk.data.getSize());

    for (size_t i = 0; i < loops.size(); ++i)
    {
        const auto& loop = loops[i];
        const auto name = "smpl loop " + juce::String ((int) i + 1);

        // The first loop that passes the tests below wins; those after it are named as lost even
        // if they are sound. Loops are numbered from 1 in the note.
        if (instrument.loopMode != Instrument::noLoop)
            gathered.addLost (name + " (AIFF holds one loop)");
        else if (loop.type > 1)
            gathered.addLost (name + " (it does not play forwards or back and forth)");
        else if (loop.start > loop.last)
            gathered.addLost (name + " (its end lies before its start)");
        else
        {
            // smpl counts its types from 0 where AIFF's modes start at 1, so they are translated
            // and not cast.
            instrument.loopMode = loop.type == 0 ? Instrument::forward : Instrument::forwardBackward;
            instrument.loopStart = loop.start;
            instrument.loopEnd = loop.getEnd (gathered.inputLength);
        }
    }
}

void takeWavInstrument (const Chunk& chunk, Gathered& gathered)
{
    const auto* data = dataOf (chunk);
    auto& instrument = instrumentOf (gathered);

    if (! instrument.hasNote)
        instrument.baseNote = std::min (127, (int) (unsigned char) data[0]);

    // Detune and gain are signed bytes, the note and velocity limits unsigned ones: a detune byte
    // of 0xE2 means -30 cents and not 226.
    instrument.detune = juce::jlimit (-50, 50, (int) (signed char) data[1]);
    instrument.hasDetune = true;
    instrument.gain = (int) (signed char) data[2];
    instrument.lowNote = (unsigned char) data[3];
    instrument.highNote = (unsigned char) data[4];
    instrument.lowVelocity = (unsigned char) data[5];
    instrument.highVelocity = (unsigned char) data[6];
}

void takeInfoList (const Chunk& chunk, Gathered& gathered)
{
    forEachListEntry (chunk, [&] (const std::string& id, const char* entry, size_t entrySize)
                      {
        // Going to FLAC, any field of the table will do; otherwise the target is AIFF, and the
        // field needs a chunk there.
        const auto* field = findTextField (&TextField::info, id);

        if (field != nullptr && (gathered.toFlac || field->aiff != nullptr))
            gathered.portable.text.emplace_back (field->vorbis, textFrom (entry, entrySize));
        else
            gathered.addLost ("LIST INFO " + describeId (id)); });
}

void takeCuePoints (const Chunk& chunk, Gathered& gathered)
{
    const auto* data = dataOf (chunk);

    // Each point takes 24 bytes after the count: its id comes first and its sample position last,
    // at offset 20. For the second point (i = 1) these are at 28 and 48. The label stays empty
    // until takeLabels() finds one.
    for (juce::uint32 i = 0; i < readUint32 (data, false); ++i)
        gathered.portable.markers.push_back ({ readUint32 (data + 4 + 24 * i, false), readUint32 (data + 4 + 24 * i + 20, false), {} });
}

/** The labels of the cue points read before them. */
void takeLabels (const Chunk& chunk, Gathered& gathered)
{
    forEachListEntry (chunk, [&] (const std::string& id, const char* entry, size_t entrySize)
                      {
        // A labl entry starts with the 4-byte id of its cue point. Notes and other kinds of
        // entries have no counterpart in the conversion and are named as lost.
        if (id != "labl" || entrySize < 4)
        {
            gathered.addLost ("LIST adtl " + describeId (id));
            return;
        }

        const auto markerId = readUint32 (entry, false);

        // Goes through all the markers and does not stop at the first, so points that share an id
        // get the same label.
        for (auto& marker : gathered.portable.markers)
            if (marker.id == markerId)
                marker.label = textFrom (entry + 4, entrySize - 4); });
}

void takeMarkers (const Chunk& chunk, Gathered& gathered)
{
    for (auto& marker : LoopPoints::readMarkers (dataOf (chunk), chunk.data.getSize()))
        gathered.portable.markers.push_back (std::move (marker));
}

void rememberAiffInstrument (const Chunk& chunk, Gathered& gathered)
{
    // Keeps a pointer into the chunk's own data and not a copy. The chunk has to stay unchanged
    // until takeAiffInstrument() has read it, which chunksFor() does before it returns.
    gathered.aiffInstrument = dataOf (chunk);
}

void takeAiffText (const Chunk& chunk, Gathered& gathered)
{
    if (const auto* field = findTextField (&TextField::aiff, chunk.id))
        gathered.portable.text.emplace_back (field->vorbis, textFrom (dataOf (chunk), chunk.data.getSize()));
}

/** What each target keeps of another format's chunks; a chunk with no row here is named as lost. */
struct Conversion
{
    FileMetadata::Container source;
    const char* id;
    const char* listType; // for LIST chunks
    // Whether the row counts when the target is WAV or AIFF, and when it is FLAC. The first needs
    // no further detail: a source never goes through the table to its own format.
    bool toWavOrAiff, toFlac;
    void (*take) (const Chunk&, Gathered&);
};

const std::vector<Conversion>& getConversions()
{
    using C = FileMetadata::Container;

    // Only the text chunks go to FLAC. A chunk type added here also has to be in isKept(), or
    // readChunks() drops it before a conversion sees it, and its function may read only what
    // findDamage() has checked.
    static const std::vector<Conversion> conversions {
        { C::wav, "smpl", nullptr, true, false, takeSampler },
        { C::wav, "inst", nullptr, true, false, takeWavInstrument },
        { C::wav, "LIST", "INFO", true, true, takeInfoList },
        { C::wav, "cue ", nullptr, true, false, takeCuePoints },
        { C::wav, "LIST", "adtl", true, false, takeLabels },
        { C::aiff, "INST", nullptr, true, false, rememberAiffInstrument },
        { C::aiff, "MARK", nullptr, true, false, takeMarkers },
        { C::aiff, "NAME", nullptr, true, true, takeAiffText },
        { C::aiff, "AUTH", nullptr, true, true, takeAiffText },
        { C::aiff, "(c) ", nullptr, true, true, takeAiffText },
        { C::aiff, "ANNO", nullptr, true, true, takeAiffText },
    };

    return conversions;
}

const Conversion* findConversion (FileMetadata::Container source, const Chunk& chunk, const juce::String& listType, bool toFlac)
{
    // A null listType in a row accepts any chunk with the id. LIST has two rows, told apart by
    // their type; a LIST chunk of a third type finds none and is named as lost.
    for (const auto& conversion : getConversions())
        if (conversion.source == source && chunk.id == conversion.id && (conversion.listType == nullptr || listType == conversion.listType)
            && (toFlac ? conversion.toFlac : conversion.toWavOrAiff))
            return &conversion;

    return nullptr;
}

/** An AIFF INST chunk, whose sustain loop names two of the markers gathered. */
void takeAiffInstrument (const char* data, Gathered& gathered)
{
    auto& inst = gathered.instrument.emplace();
    // AIFF stores these as signed bytes. They are limited to the MIDI range, so a negative value
    // from the file becomes 0 instead of a large unsigned byte in the inst chunk.
    inst.baseNote = juce::jlimit (0, 127, (int) (signed char) data[0]);
    inst.detune = juce::jlimit (-50, 50, (int) (signed char) data[1]);
    inst.lowNote = juce::jlimit (0, 127, (int) (signed char) data[2]);
    inst.highNote = juce::jlimit (0, 127, (int) (signed char) data[3]);
    inst.lowVelocity = juce::jlimit (0, 127, (int) (signed char) data[4]);
    inst.highVelocity = juce::jlimit (0, 127, (int) (signed char) data[5]);
    inst.gain = (int) (juce::int16) readUint16 (data + 6, true);

    const auto loop = LoopPoints::readSustainLoop (data);
    const auto mode = loop.mode;
    // The loop holds only marker ids, so the positions have to be looked up. This works because
    // chunksFor() calls this function after all the chunks, wherever MARK stood in the file.
    const auto* begin = LoopPoints::findMarker (gathered.portable.markers, loop.beginMarker);
    const auto* end = LoopPoints::findMarker (gathered.portable.markers, loop.endMarker);

    if (mode == Instrument::forward || mode == Instrument::forwardBackward)
    {
        // Markers lie between samples; smpl names the loop's first and last sample.
        if (begin != nullptr && end != nullptr && begin->position < end->position)
        {
            // The mode has just been found to be one of the two valid ones, so the cast yields a
            // named value of the enum.
            inst.loopMode = (Instrument::LoopMode) mode;
            inst.loopStart = begin->position;
            inst.loopEnd = end->position;
            inst.loopCueId = begin->id;
        }
        else
        {
            gathered.addLost ("INST sustain loop (its markers are missing or out of order)");
        }
    }
    else if (mode != Instrument::noLoop)
    {
        gathered.addLost ("INST sustain loop (play mode " + juce::String (mode) + ")");
    }

    // The release loop's play mode is at offset 14, after the six bytes of the sustain loop that
    // start at 8. Zero means that it is off and nothing is lost.
    if (readUint16 (data + 14, true) != 0)
        gathered.addLost ("INST release loop (WAV has no release loop)");
}

//==============================================================================
/** A bext chunk with one line more in its coding history, after the old ones with
    their zero padding taken off; everything before it stays as it was.
*/
void appendCodingHistory (juce::MemoryBlock& data, const juce::String& line)
{
    auto size = data.getSize();

    // Zeros at the end are padding; text added after them would be hidden from a reader that stops
    // at the first zero. The search never goes below the fixed fields, whose own zeros are data.
    while (size > bextFixedSize && static_cast<const char*> (data.getData())[size - 1] == '\0')
        --size;

    juce::MemoryBlock history (data.getData(), size);

    // An old history that does not end its last line gets a line end first, or the new entry would
    // run on in the same line. An empty history needs none: the new line then starts right at
    // offset 602.
    if (size > bextFixedSize && static_cast<const char*> (data.getData())[size - 1] != '\n')
        history.append ("\r\n", 2);

    history.append (line.toRawUTF8(), line.getNumBytesAsUTF8());
    data = history;
}

void addInfoList (const Portable& portable, std::vector<Chunk>& result)
{
    if (portable.text.empty())
        return;

    juce::MemoryOutputStream list;
    list.write ("INFO", 4);

    // The lookup cannot fail: the take functions enter only names that come from this table.
    for (const auto& [name, value] : portable.text)
        appendChunk (list, findTextField (&TextField::vorbis, name)->info, utf8WithZero (value), false);

    result.push_back (makeChunk ("LIST", list.getMemoryBlock()));
}

void addCuePoints (const Portable& portable, std::vector<Chunk>& result)
{
    if (portable.markers.empty())
        return;

    juce::MemoryOutputStream cue, labels;
    cue.writeInt ((int) portable.markers.size());
    labels.write ("adtl", 4);

    // Both chunks are filled in one pass, so that each point and its label share an id. A marker
    // without a name gets an empty label.
    for (const auto& marker : portable.markers)
    {
        cue.writeInt ((int) marker.id);
        cue.writeInt ((int) marker.position);
        cue.write ("data", 4);
        cue.writeInt (0);
        cue.writeInt (0);
        // The position is written twice, as the place in the play order and as the offset within
        // the data chunk. takeCuePoints() reads the second.
        cue.writeInt ((int) marker.position);

        juce::MemoryOutputStream label;
        label.writeInt ((int) marker.id);
        label << utf8WithZero (marker.label);
        appendChunk (labels, "labl", label.getMemoryBlock(), false);
    }

    // The points go before their labels, which is the order that takeLabels() needs to match them.
    result.push_back (makeChunk ("cue ", cue.getMemoryBlock()));
    result.push_back (makeChunk ("LIST", labels.getMemoryBlock()));
}

void addWavInstrument (const Instrument& instrument, double sampleRate, std::vector<Chunk>& result)
{
    // smpl gives the pitch as a note raised by a fraction of a semitone.
    const auto note = instrument.detune < 0 ? instrument.baseNote - 1 : instrument.baseNote;
    // The fraction can only raise the pitch, so a detune below zero becomes the next lower note
    // plus the rest: note 60 at -25 cents is written as 59 and 75 cents, which is 0.75 * 2^32 =
    // 3221225472.
    const auto fraction = (juce::uint32) std::lround ((instrument.detune < 0 ? 100 + instrument.detune : instrument.detune) * 4294967296.0 / 100.0);
    const auto hasLoop = instrument.loopMode != Instrument::noLoop;

    juce::MemoryOutputStream sampler;
    sampler.writeInt (0); // manufacturer
    sampler.writeInt (0); // product
    // At 48000 Hz this is 20833 ns. An unknown rate gives 0 instead of a division by zero.
    sampler.writeInt (sampleRate > 0 ? (int) std::lround (1.0e9 / sampleRate) : 0); // sample period in ns
    sampler.writeInt (std::max (0, note));
    sampler.writeInt ((int) fraction);
    sampler.writeInt (0); // SMPTE format
    sampler.writeInt (0); // SMPTE offset
    sampler.writeInt (hasLoop ? 1 : 0);
    sampler.writeInt (0); // sampler data

    if (hasLoop)
    {
        sampler.writeInt ((int) instrument.loopCueId);
        sampler.writeInt (instrument.loopMode == Instrument::forward ? 0 : 1);
        sampler.writeInt ((int) instrument.loopStart);
        // loopEnd lies one past the loop, while smpl names the last sample that is played: a loop
        // of [1000, 2000) is written as 1000 and 1999.
        sampler.writeInt ((int) instrument.loopEnd - 1);
        sampler.writeInt (0); // fraction
        sampler.writeInt (0); // play count: for ever
    }

    result.push_back (makeChunk ("smpl", sampler.getMemoryBlock()));

    // The seven one-byte fields in their order in the file. The gain is limited because AIFF gives
    // it 16 bits and WAV only 8. The odd size gets its pad byte in writeRewrite().
    const char inst[] { (char) instrument.baseNote, (char) instrument.detune, (char) juce::jlimit (-128, 127, instrument.gain), (char) instrument.lowNote, (char) instrument.highNote, (char) instrument.lowVelocity, (char) instrument.highVelocity };
    result.push_back (makeChunk ("inst", juce::MemoryBlock (inst, sizeof (inst))));
}

std::vector<Chunk> makeWavChunks (const Gathered& gathered, double sampleRate)
{
    std::vector<Chunk> result;
    addInfoList (gathered.portable, result);
    addCuePoints (gathered.portable, result);

    if (gathered.instrument.has_value())
        addWavInstrument (*gathered.instrument, sampleRate, result);

    return result;
}

/** AIFF numbers its markers from 1 in 16 bits; the names are Pascal strings. */
void addMarkers (const std::vector<Marker>& markers, std::vector<Chunk>& result)
{
    if (markers.empty())
        return;

    juce::MemoryOutputStream mark;
    mark.writeShortBigEndian ((short) markers.size());
    // The ids are given out afresh as 1, 2, 3 by position in the list, whatever ids the markers
    // had. makeAiffChunks() counts on this when it works out the numbers for the loop.
    short id = 0;

    for (const auto& marker : markers)
    {
        const auto name = marker.label.substring (0, 255);
        // The length has to fit one byte. The first cut is by characters, this one by bytes, since
        // a character may take several in UTF-8.
        const auto length = (int) std::min<size_t> (255, name.getNumBytesAsUTF8());
        mark.writeShortBigEndian (++id);
        mark.writeIntBigEndian ((int) marker.position);
        mark.writeByte ((char) length);
        mark.write (name.toRawUTF8(), (size_t) length);

        // The length byte counts towards the padding: a name of 4 bytes makes 5 with it and needs
        // one more, a name of 5 bytes makes 6 and needs none.
        if ((length & 1) == 0)
            mark.writeByte (0);
    }

    result.push_back (makeChunk ("MARK", mark.getMemoryBlock()));
}

void addAiffInstrument (const Instrument& instrument, juce::int16 loopBegin, juce::int16 loopEnd, std::vector<Chunk>& result)
{
    // Writes 20 bytes: six single ones, the gain, and two loops of three 16-bit numbers each. The
    // loop arguments are marker ids and not positions, and are 0 if there is no loop.
    juce::MemoryOutputStream inst;
    inst.writeByte ((char) instrument.baseNote);
    inst.writeByte ((char) instrument.detune);
    inst.writeByte ((char) instrument.lowNote);
    inst.writeByte ((char) instrument.highNote);
    inst.writeByte ((char) instrument.lowVelocity);
    inst.writeByte ((char) instrument.highVelocity);
    inst.writeShortBigEndian ((short) instrument.gain);
    inst.writeShortBigEndian ((short) instrument.loopMode); // sustain loop
    inst.writeShortBigEndian (loopBegin);
    inst.writeShortBigEndian (loopEnd);
    inst.writeShortBigEndian (0); // release loop: off
    inst.writeShortBigEndian (0);
    inst.writeShortBigEndian (0);
    result.push_back (makeChunk ("INST", inst.getMemoryBlock()));
}

std::vector<Chunk> makeAiffChunks (const Gathered& gathered)
{
    std::vector<Chunk> result;

    // Each name in the list has an AIFF chunk here, because takeVorbisComments() and
    // takeInfoList() let no other through for this target. A new source of text has to keep to
    // that.
    for (const auto& [name, value] : gathered.portable.text)
        result.push_back (makeChunk (findTextField (&TextField::vorbis, name)->aiff, juce::MemoryBlock (value.toRawUTF8(), value.getNumBytesAsUTF8())));

    // The loop lies between two markers of its own, after those from cue points; markers
    // lie between samples, so the end one stands after the loop's last sample.
    auto markers = gathered.portable.markers;
    juce::int16 loopBegin = 0, loopEnd = 0;
    const auto& instrument = gathered.instrument;

    if (instrument.has_value() && instrument->loopMode != Instrument::noLoop)
    {
        markers.push_back ({ 0, (juce::uint32) instrument->loopStart, "loop start" });
        // The size right after adding a marker is the number that addMarkers() will give it: with
        // three cue points before them, the loop's markers become 4 and 5.
        loopBegin = (juce::int16) markers.size();
        markers.push_back ({ 0, (juce::uint32) instrument->loopEnd, "loop end" });
        loopEnd = (juce::int16) markers.size();
    }

    addMarkers (markers, result);

    if (instrument.has_value())
        addAiffInstrument (*instrument, loopBegin, loopEnd, result);

    return result;
}
} // namespace

std::vector<FileMetadata::Chunk> FileMetadata::chunksFor (Container target, juce::StringArray& lost) const
{
    if (source == target)
    {
        // Works on a copy, so the chunks stay as they were read and a second call does not add the
        // history line twice.
        auto result = chunks;

        for (auto& chunk : result)
            if (chunk.id == "bext" && codingHistoryLine.isNotEmpty())
                appendCodingHistory (chunk.data, codingHistoryLine);

        return result;
    }

    // Another format: text fields and markers go across, the rest is named as lost.
    Gathered gathered { {}, {}, nullptr, inputLength, target == Container::flac, lost };

    if (source == Container::flac)
        takeVorbisComments (blocks, target == Container::aiff, gathered);

    // Chunks are taken in the order of the file, and each one ends up either with a take function
    // or in the list of losses.
    for (const auto& chunk : chunks)
    {
        // findDamage() refuses a LIST chunk of fewer than four bytes, so the type can be read
        // straight away.
        const juce::String listType = chunk.id == "LIST" ? juce::String (dataOf (chunk), 4) : juce::String();

        if (const auto* conversion = findConversion (source, chunk, listType, gathered.toFlac))
            conversion->take (chunk, gathered);
        else
            gathered.addLost (describeId (chunk.id) + (listType.isNotEmpty() ? " " + listType : juce::String()) + " chunk");
    }

    // Put off until here because the markers that the loop refers to may come after INST in the
    // file.
    if (gathered.aiffInstrument != nullptr)
        takeAiffInstrument (gathered.aiffInstrument, gathered);

    // No conversion carries bext over, so the line about this render has nowhere to go. It is
    // named as lost only if the input had such a chunk to begin with.
    if (codingHistoryLine.isNotEmpty() && std::any_of (chunks.begin(), chunks.end(), [] (const Chunk& c)
                                                       { return c.id == "bext"; }))
        gathered.addLost ("coding history");

    // FLAC gets its text as Vorbis comments, in blocksFor().
    if (target == Container::flac)
        return {};

    return target == Container::wav ? makeWavChunks (gathered, sampleRate) : makeAiffChunks (gathered);
}

// Gives the blocks for a FLAC output: clones of the input's own if that was FLAC, otherwise at
// most one block of Vorbis comments made from its text chunks. An empty result means that the
// output needs no change.
std::vector<FileMetadata::Block> FileMetadata::blocksFor (juce::int64 outputLength, juce::StringArray& lost) const
{
    if (source == Container::flac)
    {
        std::vector<Block> result;

        for (const auto& block : blocks)
        {
            auto copy = holdFlacObject (FLAC__metadata_object_clone (asFlac (block.object)));

            if (copy == nullptr)
                continue;

            // With a tail the stream is longer: the lead-out moves to its new end.
            if (block.type == FLAC__METADATA_TYPE_CUESHEET)
            {
                auto& sheet = asFlac (copy)->data.cue_sheet;

                // The lead-out is a cue sheet's last track and marks the end of the audio. It is
                // moved only if it stood exactly at the input's end: with 480000 samples in and
                // 528000 out, an offset of 480000 becomes 528000, and any other offset stays.
                if (sheet.num_tracks > 0 && (juce::int64) sheet.tracks[sheet.num_tracks - 1].offset == inputLength)
                    sheet.tracks[sheet.num_tracks - 1].offset = (FLAC__uint64) outputLength;
            }

            result.push_back ({ block.type, copy });
        }

        return result;
    }

    // From WAV or AIFF: the text fields, as Vorbis comments.
    juce::StringArray lostHere;
    // Called only for the names it adds to the list of losses; for a FLAC target it returns no
    // chunks. The text itself is gathered again below.
    const auto portableChunks = chunksFor (Container::flac, lostHere);
    lost.addArray (lostHere);
    juce::ignoreUnused (portableChunks);

    std::vector<std::pair<juce::String, juce::String>> text;

    for (const auto& chunk : chunks)
    {
        const auto* data = static_cast<const char*> (chunk.data.getData());
        const auto size = chunk.data.getSize();

        if (source == Container::wav && chunk.id == "LIST" && size >= 4 && juce::String (data, 4) == "INFO")
        {
            for (size_t position = 4; position + 8 <= size;)
            {
                const std::string id (data + position, 4);
                const auto entrySize = (size_t) readUint32 (data + position + 4, false);

                // An entry whose id is not in the table matches nothing here and was already named
                // as lost by the call above.
                for (const auto& field : getTextFields())
                    if (id == field.info)
                        text.emplace_back (field.vorbis, textFrom (data + position + 8, entrySize));

                position += 8 + entrySize + (entrySize & 1);
            }
        }
        else if (source == Container::aiff)
        {
            for (const auto& field : getTextFields())
                if (field.aiff != nullptr && chunk.id == field.aiff)
                    text.emplace_back (field.vorbis, textFrom (data, size));
        }
    }

    if (text.empty())
        return {};

    auto comments = holdFlacObject (FLAC__metadata_object_new (FLAC__METADATA_TYPE_VORBIS_COMMENT));

    if (comments == nullptr)
        return {};

    for (const auto& [name, value] : text)
    {
        FLAC__StreamMetadata_VorbisComment_Entry entry {};

        // The first call allocates the entry. The false at the end of the second hands that memory
        // over to the comment block instead of copying it, so the entry must not be freed here. A
        // pair that libFLAC refuses is left out.
        if (FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair (&entry, name.toRawUTF8(), value.toRawUTF8()))
            FLAC__metadata_object_vorbiscomment_append_comment (asFlac (comments), entry, false);
    }

    return { { FLAC__METADATA_TYPE_VORBIS_COMMENT, comments } };
}

// For WAV and AIFF the new file is always written to scratch. For FLAC, written is changed in
// place if the metadata fits, and scratch is not touched. The caller has to be ready for both.
bool FileMetadata::writeInto (const juce::File& written, const juce::File& scratch, juce::int64 outputLength, juce::StringArray& notes, juce::String& error) const
{
    const auto target = containerOf (written);

    // Nothing to carry over counts as success, with both files left alone.
    if (source == Container::none || isEmpty() || target == Container::none)
        return true;

    juce::StringArray lost;
    auto ok = true;

    if (target == Container::flac)
    {
        const auto extra = blocksFor (outputLength, lost);

        if (! extra.empty())
        {
            std::unique_ptr<FLAC__Metadata_Chain, decltype (&FLAC__metadata_chain_delete)> chain (FLAC__metadata_chain_new(), &FLAC__metadata_chain_delete);
            std::unique_ptr<FLAC__Metadata_Iterator, decltype (&FLAC__metadata_iterator_delete)> iterator (FLAC__metadata_iterator_new(), &FLAC__metadata_iterator_delete);
            // Opened for reading and writing, because the same handle serves to read the chain
            // and, further down, to write it back.
            auto file = openFile (written, "r+b");
            ok = chain != nullptr && iterator != nullptr && file != nullptr
                 && FLAC__metadata_chain_read_with_callbacks (chain.get(), file.get(), fileCallbacks);

            if (ok)
            {
                // The encoder's own (empty) Vorbis comments make way for the input's.
                const auto hasComments = std::any_of (extra.begin(), extra.end(), [] (const Block& b)
                                                      { return b.type == FLAC__METADATA_TYPE_VORBIS_COMMENT; });
                FLAC__metadata_iterator_init (iterator.get(), chain.get());

                // Moves before it looks, so STREAMINFO at the front is never considered. A deleted
                // block becomes padding, which leaves room for the new ones, and the iterator
                // steps back to the block before it, so the next step misses nothing.
                while (hasComments && FLAC__metadata_iterator_next (iterator.get()))
                    if (FLAC__metadata_iterator_get_block_type (iterator.get()) == FLAC__METADATA_TYPE_VORBIS_COMMENT)
                        FLAC__metadata_iterator_delete_block (iterator.get(), true);

                // Back to STREAMINFO, which has to stay first. Each insertion moves the iterator
                // to the new block, so the blocks follow in the input's order.
                FLAC__metadata_iterator_init (iterator.get(), chain.get());

                for (const auto& block : extra)
                {
                    // The input's last block says so of itself; libFLAC sets the flag only at the tail.
                    auto* copy = FLAC__metadata_object_clone (asFlac (block.object));
                    ok = ok && copy != nullptr;

                    if (ok)
                        copy->is_last = false;

                    ok = ok && FLAC__metadata_iterator_insert_block_after (iterator.get(), copy);
                }

                // Metadata that outgrows the padding moves the audio: the whole file is
                // then written into scratch, which the caller moves into place.
                if (ok && FLAC__metadata_chain_check_if_tempfile_needed (chain.get(), true))
                {
                    auto copy = openFile (scratch, "wb");
                    // The true for the use of padding has to be the same as in the check above, as
                    // libFLAC decides by it whether a temporary file is needed.
                    ok = copy != nullptr && FLAC__metadata_chain_write_with_callbacks_and_tempfile (chain.get(), true, file.get(), fileCallbacks, copy.get(), fileCallbacks);
                    // The close comes before ok in the expression, so the file is closed even
                    // after a failed write. Its result counts, because buffered data may fail to
                    // reach the disk only now.
                    ok = copy != nullptr && std::fclose (copy.release()) == 0 && ok;
                }
                else
                {
                    ok = ok && FLAC__metadata_chain_write_with_callbacks (chain.get(), true, file.get(), fileCallbacks);
                }

                // Closed by hand for the same reason; release() keeps the handle from closing the
                // file a second time.
                ok = std::fclose (file.release()) == 0 && ok;
            }

            if (! ok)
                error = juce::String ("its metadata cannot be written (")
                        + (chain != nullptr ? FLAC__Metadata_ChainStatusString[FLAC__metadata_chain_status (chain.get())] : "out of memory") + ")";
        }
    }
    else
    {
        // The rewrite runs even if no chunks are left to add, so for these formats scratch holds
        // the complete file whenever this succeeds.
        const auto extra = chunksFor (target, lost);
        ok = rewriteChunks (written, scratch, extra, error);
    }

    // The losses are reported once for the whole file, in one note, and do not make the call fail.
    if (! lost.isEmpty())
        notes.add ("note: the " + juce::String (target == Container::wav ? "WAV" : target == Container::aiff ? "AIFF"
                                                                                                             : "FLAC")
                   + " output cannot hold the input's " + lost.joinIntoString (", ") + ": not kept");

    return ok;
}
