/*
 * Reads which speakers a file's channels are meant for, converts that between WAV-style masks and
 * CAF layouts, and writes it into finished files. ChannelLayout::read() picks a parser by the
 * first bytes and yields a mask, the raw bytes of a CAF layout, or neither; toMask() and
 * toCafLayout() convert on demand, given the number of channels. A mask of 0 says that the
 * channels are for no speaker, while no mask says that nothing is known or that a mask cannot
 * express it. The writers patch headers in place so that the audio stays where it is; only a plain
 * Wave64 format needs a copy of the file.
 */
#include "ChannelLayout.h"

#include "metadata/ChunkFile.h"

#include <FLAC/metadata.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
const unsigned char wave64Riff[16] = { 'r', 'i', 'f', 'f', 0x2e, 0x91, 0xcf, 0x11, 0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00 };

// CAF's layout tags and labels that the conversions need.
constexpr juce::uint32 useChannelDescriptions = 0, useChannelBitmap = 1u << 16;
constexpr juce::uint32 discreteInOrder = 147, hoaAcnSn3d = 190, hoaAcnN3d = 191; // upper 16 bits of a tag
constexpr juce::uint32 unknownLabel = 0xffffffffu;
// Bits 0 to 17. A mask with a higher bit is neither written as a bitmap by toCafLayout() nor
// accepted by needsFlacComment().
constexpr juce::uint32 largestMask = 0x3ffff; // the 18 speakers that masks and CAF's bitmaps share

/** The predefined CAF layouts whose channels come in the order of a mask's bits, as
    the masks that ffmpeg reads them as (its reading of the surround pairs is the one
    other tools meet). Other predefined layouts have no mask.
*/
std::optional<juce::uint32> maskOfLayoutTag (juce::uint32 tag)
{
    // Keyed by the upper 16 bits of a tag; the lower 16 are its number of channels, which
    // maskOfCafLayout() has compared by then. Tag 0x790006 is layout 121 with 6 channels and gives
    // 0x60f, which has six bits.
    static const std::pair<juce::uint32, juce::uint32> table[] {
        { 100, 0x4 }, // mono
        { 101, 0x3 }, // stereo
        { 102, 0x3 }, // stereo for headphones
        { 108, 0x33 }, // quadraphonic
        { 113, 0x7 }, // 3.0
        { 115, 0x107 }, // 4.0
        { 117, 0x607 }, // 5.0
        { 121, 0x60f }, // 5.1
        { 128, 0x63f }, // 7.1
        { 131, 0x103 }, // 2.1 surround
        { 132, 0x603 }, // 2.2
        { 133, 0xb }, // 2.1
    };

    for (const auto& [number, mask] : table)
        if (number == tag >> 16)
            return mask;

    return {};
}

// Each step clears the lowest bit that is set, so the loop runs once per speaker: six times for
// 0x60f, not at all for 0.
int countBits (juce::uint32 mask)
{
    int count = 0;

    for (; mask != 0; mask &= mask - 1)
        ++count;

    return count;
}

/** Labels as a mask: speakers 1 to 18 in rising order, then channels for none (as
    a mask's channels past its bits are), or none at all (0).
*/
std::optional<juce::uint32> maskOfLabels (const std::vector<juce::uint32>& labels)
{
    // The upper 16 bits tell whole families of such labels: 0x10005 shifts down to 1 and so counts
    // as one for no speaker.
    const auto isForNoSpeaker = [] (juce::uint32 label)
    { return label == 0 || label == unknownLabel || (label >> 16) == 1 || (label >> 16) == 2; };

    juce::uint32 mask = 0, previous = 0;
    auto speakersEnded = false;

    for (auto label : labels)
    {
        if (isForNoSpeaker (label))
        {
            // From here on a speaker's label is refused, since a mask can only leave channels
            // without a speaker at the end: 1, 2, unknown gives 0x3, but 1, unknown, 2 gives
            // nothing.
            speakersEnded = true;
            continue;
        }

        // Rising order also rules out duplicates. Labels 1, 2, 3 give 0x7; 1, 3, 2 give nothing,
        // as a mask would swap the last two channels.
        if (speakersEnded || label < 1 || label > 18 || label <= previous)
            return {};

        mask |= 1u << (label - 1);
        previous = label;
    }

    return mask;
}

// Reads the body's three leading big-endian numbers (tag, bitmap, number of descriptions) and
// takes the mask from whichever of them the tag selects. Nothing comes back for a body that is too
// short or that describes another number of channels.
std::optional<juce::uint32> maskOfCafLayout (const juce::MemoryBlock& body, int numChannels)
{
    if (body.getSize() < 12)
        return {};

    const auto* data = static_cast<const char*> (body.getData());
    const auto tag = juce::ByteOrder::bigEndianInt (data);
    const auto numDescriptions = juce::ByteOrder::bigEndianInt (data + 8);

    // The bitmap is returned as it is, without a comparison with numChannels: it may have more or
    // fewer bits than there are channels.
    if (tag == useChannelBitmap)
        return juce::ByteOrder::bigEndianInt (data + 4);

    if (tag == useChannelDescriptions)
    {
        // Each description takes 20 bytes after the 12 of the header, so two channels need 52. The
        // size is checked before the loop, which reads a label at the start of each.
        if ((int) numDescriptions != numChannels || body.getSize() < 12 + 20 * (size_t) numDescriptions)
            return {};

        std::vector<juce::uint32> labels;

        for (juce::uint32 i = 0; i < numDescriptions; ++i)
            labels.push_back (juce::ByteOrder::bigEndianInt (data + 12 + 20 * i));

        return maskOfLabels (labels);
    }

    // A predefined layout states its number of channels in the tag's lower 16 bits; one made for
    // another number says nothing about this file.
    if ((int) (tag & 0xffff) != numChannels)
        return {};

    // 0 and not an empty result: these layouts are known, and what they say is that no channel
    // belongs to a speaker.
    if ((tag >> 16) == discreteInOrder || (tag >> 16) == hoaAcnSn3d || (tag >> 16) == hoaAcnN3d)
        return 0u;

    return maskOfLayoutTag (tag);
}

/** The mask of an extensible WAV format chunk; nothing for other formats. */
std::optional<juce::uint32> maskOfFormat (const char* body, size_t size)
{
    // The mask occupies bytes 20 to 23, hence the minimum of 24. The writers below also use this
    // as their test for a format that is already extensible.
    if (size >= 24 && juce::ByteOrder::littleEndianShort (body) == 0xfffe)
        return juce::ByteOrder::littleEndianInt (body + 20);

    return {};
}

/** A format chunk's layout: a plain format of more than two channels assigns them to no speakers. */
ChannelLayout layoutOfFormat (const juce::MemoryBlock& body)
{
    const auto* data = static_cast<const char*> (body.getData());

    if (const auto mask = maskOfFormat (data, body.getSize()))
        return ChannelLayout::fromMask (*mask);

    // The number of channels is at byte 2, so 4 bytes must be there. One or two channels fall
    // through to an unknown layout, not to mask 0.
    if (body.getSize() >= 4 && juce::ByteOrder::littleEndianShort (data + 2) > 2)
        return ChannelLayout::fromMask (0);

    return {};
}

/** Chunks of a Wave64 or CAF file: where each header starts, and where its body starts and ends. */
struct Place
{
    std::string id;
    juce::int64 header = 0, body = 0, end = 0;
};

// Stops at the first header that is cut short or has an impossible size and returns the chunks
// before it, so a damaged file gives a shorter list, not an error. Each place returned ends within
// the file.
std::vector<Place> listWave64Chunks (juce::InputStream& in)
{
    std::vector<Place> places;
    const auto total = in.getTotalLength();

    // The file header takes 40 bytes: a 16-byte GUID, the 8-byte file size and a second GUID. The
    // limit on the number of chunks bounds the work on a file made of tiny ones.
    for (juce::int64 position = 40; position + 24 <= total && places.size() < 256;)
    {
        char header[24] = {};

        if (! in.setPosition (position) || in.read (header, 24) != 24)
            break;

        const auto size = (juce::int64) juce::ByteOrder::littleEndianInt64 (header + 16);

        // Compared with what is left, so that no size of a damaged header overflows.
        if (size < 24 || size > total - position)
            break;

        // Of the 16-byte GUID only the first four characters are kept, which spell the chunk's
        // name. Unlike CAF's, a Wave64 size includes the chunk's own 24-byte header.
        places.push_back ({ std::string (header, 4), position, position + 24, position + size });
        // Chunks start at multiples of 8, but the size leaves out the padding: after a size of 61
        // the next header is 64 bytes on.
        position += (size + 7) / 8 * 8;
    }

    return places;
}

// Works like listWave64Chunks(), but CAF sizes are big-endian, leave out the 12-byte chunk header
// and are followed by no padding. The chunks begin after the 8-byte file header.
std::vector<Place> listCafChunks (juce::InputStream& in)
{
    std::vector<Place> places;
    const auto total = in.getTotalLength();

    for (juce::int64 position = 8; position + 12 <= total && places.size() < 256;)
    {
        char header[12] = {};

        if (! in.setPosition (position) || in.read (header, 12) != 12)
            break;

        // -1 is the audio's size when it runs to the end of the file.
        const auto size = (juce::int64) juce::ByteOrder::bigEndianInt64 (header + 4);

        // Subtracting from the total keeps the comparison free of overflow, however large the size
        // in the header is.
        if (size < -1 || size > total - position - 12)
            break;

        // With a size of -1 the chunk ends where the file does, which also ends the loop, as no
        // further header fits.
        const auto end = size < 0 ? total : position + 12 + size;

        places.push_back ({ std::string (header, 4), position, position + 12, end });
        position = end;
    }

    return places;
}

// Gives nothing for a body over the limit or one that cannot be read whole. The limit comes before
// the allocation, so a size in a header cannot ask for any amount of memory.
std::optional<juce::MemoryBlock> readBody (juce::InputStream& in, const Place& place)
{
    const auto size = place.end - place.body;

    if (size > Metadata::maximumChunkSize)
        return {};

    juce::MemoryBlock data ((size_t) size);

    if (! in.setPosition (place.body) || in.read (data.getData(), (int) size) != (int) size)
        return {};

    return data;
}

// A mask named in a comment goes before the fixed assignment for the number of channels. A file
// whose stream info cannot be read has an unknown layout.
ChannelLayout readFlacLayout (const juce::File& file)
{
    const auto path = file.getFullPathName().toRawUTF8();
    FLAC__StreamMetadata info {};

    if (! FLAC__metadata_get_streaminfo (path, &info))
        return {};

    FLAC__StreamMetadata* tags = nullptr;

    if (FLAC__metadata_get_tags (path, &tags) && tags != nullptr)
    {
        std::optional<juce::uint32> named;
        const auto& comments = tags->data.vorbis_comment;

        for (FLAC__uint32 i = 0; i < comments.num_comments; ++i)
        {
            const auto entry = juce::String::fromUTF8 ((const char*) comments.comments[i].entry, (int) comments.comments[i].length);

            // Vorbis comment names ignore case. If several match, the last one decides; where its
            // value is not a mask, the fixed assignment applies.
            if (entry.upToFirstOccurrenceOf ("=", false, false).equalsIgnoreCase (ChannelLayout::flacMaskComment))
                named = ChannelLayout::parseMaskComment (entry.fromFirstOccurrenceOf ("=", false, false));
        }

        // libFLAC allocated the tags and leaves them to the caller to free, so this comes before
        // either return. The strings made from them are copies.
        FLAC__metadata_object_delete (tags);

        if (named.has_value())
            return ChannelLayout::fromMask (*named);
    }

    // Mono and stereo say nothing more than a plain WAV format does.
    const auto numChannels = (int) info.data.stream_info.channels;
    return numChannels > 2 ? ChannelLayout::fromMask (ChannelLayout::getFlacMask (numChannels)) : ChannelLayout();
}

// The three header numbers take 12 bytes and each label 20 more, the same shape that
// maskOfCafLayout() reads. A tag that needs no descriptions comes with no labels and gives just
// the 12 bytes.
juce::MemoryBlock makeCafLayout (juce::uint32 tag, juce::uint32 bitmap, const std::vector<juce::uint32>& labels)
{
    juce::MemoryOutputStream out;
    out.writeIntBigEndian ((int) tag);
    out.writeIntBigEndian ((int) bitmap);
    out.writeIntBigEndian ((int) labels.size());

    for (auto label : labels)
    {
        out.writeIntBigEndian ((int) label);
        out.writeRepeatedByte (0, 16); // no flags, no coordinates
    }

    return out.getMemoryBlock();
}

/** An extensible format body (40 bytes) for the samples of a plain one. */
juce::MemoryBlock makeExtensibleFormat (const char* plain, juce::uint32 mask)
{
    // The plain body must hold at least 16 bytes, which both callers check before they get here.
    // JUCE's writeShort() and writeInt() are little-endian, as WAV wants.
    juce::MemoryOutputStream out;
    out.writeShort ((short) 0xfffe);
    out.write (plain + 2, 14); // channels, rate, bytes per second, block alignment, bits
    // The size of the extension that follows: 2 bytes of valid bits, 4 of mask and 16 of
    // sub-format. With the 18 bytes up to here that makes 40.
    out.writeShort (22);
    out.write (plain + 14, 2); // every bit of the samples is valid
    out.writeInt ((int) mask);
    // The sub-format is the plain tag in the base GUID 0000xxxx-0000-0010-8000-00aa00389b71.
    out.writeInt ((int) juce::ByteOrder::littleEndianShort (plain));
    out.writeShort (0);
    out.writeShort (0x10);
    const unsigned char tail[8] = { 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
    out.write (tail, 8);
    return out.getMemoryBlock();
}

/** Overwrites bytes of a file. Unbuffered, each write reports its failure without a
    flush, which would force the file onto the disk (syncToDisk does that once for all).
*/
juce::Result writeAt (const juce::File& file, juce::int64 position, const void* data, size_t size)
{
    // JUCE opens an existing file without truncating it and starts at its end, so the position has
    // to be set before the write.
    juce::FileOutputStream out (file, 0);
    const auto ok = out.openedOk() && out.setPosition (position) && out.write (data, size) && out.getStatus().wasOk();
    return ok ? juce::Result::ok() : juce::Result::fail ("it cannot be written (" + out.getStatus().getErrorMessage() + ")");
}
} // namespace

//==============================================================================
ChannelLayout ChannelLayout::fromMask (juce::uint32 mask)
{
    // The two factories set either the mask or the CAF bytes and leave the other empty; the
    // conversions below rely on it when they ask for one and then the other.
    ChannelLayout layout;
    layout.mask = mask;
    return layout;
}

ChannelLayout ChannelLayout::fromCafLayout (const juce::MemoryBlock& body)
{
    ChannelLayout layout;

    // A body without its full 12-byte header leaves the layout unknown. This is also why
    // describe() can read the tag without checking the size.
    if (body.getSize() >= 12)
        layout.cafLayout = body;

    return layout;
}

// Takes the first format or layout chunk and looks no further. A file that is too short,
// unreadable or of another kind gives an unknown layout, not an error.
ChannelLayout ChannelLayout::read (const juce::File& file)
{
    juce::FileInputStream in (file);
    char start[16] = {};

    if (! in.openedOk() || in.read (start, 16) != 16)
        return {};

    if (std::memcmp (start, "fLaC", 4) == 0)
        return readFlacLayout (file);

    const auto isWave64 = std::memcmp (start, wave64Riff, 16) == 0;

    // These two have 64-bit chunk sizes and get their own listings here; the RIFF and AIFF
    // families go through scanChunks() below.
    if (isWave64 || std::memcmp (start, "caff", 4) == 0)
    {
        for (const auto& place : isWave64 ? listWave64Chunks (in) : listCafChunks (in))
        {
            if (place.id == (isWave64 ? "fmt " : "chan"))
            {
                const auto body = readBody (in, place);

                if (! body.has_value())
                    return {};

                return isWave64 ? layoutOfFormat (*body) : fromCafLayout (*body);
            }
        }

        return {};
    }

    // The check of the first bytes has moved the stream on by 16, and the scan is to begin at the
    // start of the file.
    in.setPosition (0);
    const auto layout = Metadata::scanChunks (in);
    const auto aiff = layout.container == "FORM";

    if (! aiff && layout.container != "RIFF" && layout.container != "RF64")
        return {};

    for (const auto& chunk : layout.chunks)
    {
        if (chunk.id != (aiff ? "CHAN" : "fmt "))
            continue;

        // The offset of a scanned chunk is that of its body, 8 bytes after its header.
        const auto body = readBody (in, { chunk.id, chunk.offset - 8, chunk.offset, chunk.offset + chunk.size });

        if (! body.has_value())
            return {};

        return aiff ? fromCafLayout (*body) : layoutOfFormat (*body);
    }

    return {};
}

// A mask is returned whatever numChannels is; the number matters only for a CAF layout, whose
// descriptions or tag must agree with it.
std::optional<juce::uint32> ChannelLayout::toMask (int numChannels) const
{
    if (mask.has_value())
        return mask;

    if (isCafLayout())
        return maskOfCafLayout (cafLayout, numChannels);

    return {};
}

// Goes from the most exact form to the most general: the input's own bytes, the discrete layout
// for mask 0, a bitmap if there is one bit a channel, and else a description for each channel.
juce::MemoryBlock ChannelLayout::toCafLayout (int numChannels) const
{
    if (isCafLayout())
        return cafLayout;

    if (! mask.has_value())
        return {};

    // For four channels the tag is 147 in the upper 16 bits and 4 in the lower, which
    // maskOfCafLayout() turns back into 0.
    if (*mask == 0)
        return makeCafLayout ((discreteInOrder << 16) | (juce::uint32) numChannels, 0, {});

    if (*mask <= largestMask && countBits (*mask) == numChannels)
        return makeCafLayout (useChannelBitmap, *mask, {});

    // More channels than bits, or fewer: the channels follow the bits upwards, and
    // those past the last speaker are for none.
    std::vector<juce::uint32> labels;

    // Label n stands for bit n - 1, and bits past the 18 speakers have no label. Mask 0x3f with
    // two channels stops after labels 1 and 2.
    for (juce::uint32 bit = 0; bit < 32 && (int) labels.size() < numChannels; ++bit)
        if ((*mask & (1u << bit)) != 0)
            labels.push_back (bit < 18 ? bit + 1 : unknownLabel);

    // Fills up when the mask has too few bits: 0x3 with four channels becomes 1, 2, unknown,
    // unknown, which maskOfLabels() reads as 0x3 again.
    labels.resize ((size_t) numChannels, unknownLabel);
    return makeCafLayout (useChannelDescriptions, 0, labels);
}

juce::String ChannelLayout::describe() const
{
    if (mask.has_value())
        return "channel mask 0x" + juce::String::toHexString ((juce::int64) *mask);

    if (isCafLayout())
        return "CAF channel layout (tag 0x"
               + juce::String::toHexString ((juce::int64) juce::ByteOrder::bigEndianInt (cafLayout.getData())) + ")";

    return "no channel layout";
}

juce::uint32 ChannelLayout::getFlacMask (int numChannels)
{
    static const juce::uint32 masks[] { 0x4, 0x3, 0x7, 0x33, 0x607, 0x60f, 0x70f, 0x63f };
    // The first entry is for one channel. Outside 1 to 8 the result is 0, the mask for no
    // speakers, and the table is not touched.
    return numChannels >= 1 && numChannels <= 8 ? masks[numChannels - 1] : 0;
}

bool ChannelLayout::needsFlacComment (juce::uint32 mask, int numChannels)
{
    // Stereo with 0x3 needs no comment, as that is FLAC's own mask. Six channels with 0x60f get
    // one although it is the same as getFlacMask(6), and 0x3f gets one in any case.
    return mask != 0 && mask <= largestMask && countBits (mask) == numChannels
           && (mask != getFlacMask (numChannels) || numChannels == 5 || numChannels == 6);
}

juce::uint32 ChannelLayout::getPlainWavMask (int numChannels)
{
    return numChannels == 1 ? 0x4 : numChannels == 2 ? 0x3
                                                     : 0;
}

std::optional<juce::uint32> ChannelLayout::parseMaskComment (const juce::String& value)
{
    const auto text = value.trim();
    const auto isHex = text.startsWithIgnoreCase ("0x");
    const auto digits = isHex ? text.substring (2) : text;

    // At most 8 hex or 10 decimal digits keep the number well inside 64 bits, and allowing digits
    // alone rules out signs, so it cannot be negative.
    if (digits.isEmpty() || digits.length() > (isHex ? 8 : 10)
        || ! digits.containsOnly (isHex ? "0123456789abcdefABCDEF" : "0123456789"))
        return {};

    const auto number = isHex ? digits.getHexValue64() : digits.getLargeIntValue();
    // Ten decimal digits can still pass 32 bits: 4294967295 is accepted, 4294967296 is not.
    return number <= 0xffffffffLL ? std::optional<juce::uint32> ((juce::uint32) number) : std::nullopt;
}

//==============================================================================
namespace ChannelLayouts
{
// Rewrites the stretch from the JUNK chunk to the end of the format if both fit a larger format
// there. Otherwise it changes just the four mask bytes of a format that is already extensible, and
// fails for a plain one.
juce::Result writeWavMask (const juce::File& file, juce::uint32 mask)
{
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return juce::Result::fail ("it cannot be read");

    const auto layout = Metadata::scanChunks (in);
    const auto& chunks = layout.chunks;
    const auto find = [&chunks] (const char* id)
    { return std::find_if (chunks.begin(), chunks.end(), [id] (const Metadata::ChunkPlace& c)
                           { return c.id == id; }); };
    const auto format = find ("fmt "), data = find ("data");
    // Zeroed, so that the fields a shorter format lacks read as 0; a plain PCM format fills only
    // the first 16 bytes.
    char body[40] = {};

    if (format == chunks.end() || format->size < 16 || ! in.setPosition (format->offset)
        || in.read (body, (int) std::min<juce::int64> (format->size, 40)) < 16)
        return juce::Result::fail ("its format cannot be read");

    const auto isExtensible = maskOfFormat (body, (size_t) format->size).has_value();
    const auto junk = format != chunks.begin() ? std::prev (format) : chunks.end();
    // The JUNK chunk, with its pad byte if its size is odd, must end exactly where the format's
    // header starts. Otherwise the stretch would include bytes that belong to something else.
    const auto hasRoom = junk != chunks.end() && junk->id == "JUNK" && junk->offset + junk->size + (junk->size & 1) == format->offset - 8;

    // The extensible format is not PCM to strict readers, who ask for a fact chunk
    // with the length; the JUNK chunk that the writers leave before the format for
    // RF64 has room for both.
    const auto formatEnd = format->offset + format->size + (format->size & 1);
    // Counted from the JUNK header to the end of the padded format, as both are written anew.
    const auto room = hasRoom ? formatEnd - (junk->offset - 8) : 0;
    const auto needsFact = find ("fact") == chunks.end() && data != chunks.end();

    // sox reads one field more after the extension of floating-point samples, and
    // warns where the chunk ends there: the extension gets two zero bytes more, as
    // OutputAudioFile gives JUCE's extensible floating-point header.
    const auto isFloat = juce::ByteOrder::littleEndianShort (isExtensible ? body + 24 : body) == 3;
    const auto formatSize = isFloat ? 42 : 40;
    // An 8-byte JUNK header, an 8-byte format header, the format, and 12 bytes for a fact chunk:
    // 68 for integer samples. A JUNK body of 52 bytes before a 16-byte format gives a room of 84,
    // so 16 bytes of JUNK remain.
    const auto needed = (juce::int64) 8 + 8 + formatSize + (needsFact ? 12 : 0);

    // An extensible format that already has the right size and needs no fact chunk is left to the
    // smaller patch below. The remainder must be even because no pad byte is written after the
    // JUNK.
    if (hasRoom && room >= needed && ((room - needed) & 1) == 0 && (! isExtensible || needsFact || format->size != formatSize))
    {
        // At least 1, as the number of frames below is divided by it and a header may say 0.
        const auto blockAlign = juce::jmax (1, (int) juce::ByteOrder::littleEndianShort (body + 12));
        juce::MemoryOutputStream patched;
        patched.write ("JUNK", 4);
        patched.writeInt ((int) (room - needed));
        patched.writeRepeatedByte (0, (size_t) (room - needed));
        patched.write ("fmt ", 4);
        patched.writeInt (formatSize);

        auto extensible = isExtensible ? juce::MemoryBlock (body, 40) : makeExtensibleFormat (body, mask);
        const auto littleMask = juce::ByteOrder::swapIfBigEndian (mask);
        // Needed for a format that was extensible before, which still has its old mask; for a new
        // one it writes the same value again.
        extensible.copyFrom (&littleMask, 20, 4);
        extensible.setSize ((size_t) formatSize, true);
        // The extension's own size has to grow with the chunk: 22 for a format of 40 bytes, 24 for
        // one of 42.
        static_cast<unsigned char*> (extensible.getData())[16] = (unsigned char) (22 + formatSize - 40);
        patched << extensible;

        if (needsFact)
        {
            patched.write ("fact", 4);
            patched.writeInt (4);
            // The length in sample frames: 48000 bytes with a block alignment of 6 are 8000. The
            // field has 32 bits, so the longer audio an RF64 file can hold is capped at its
            // largest value.
            patched.writeInt ((int) (juce::uint32) std::min<juce::int64> (data->size / blockAlign, 0xffffffff));
        }

        // The patch is exactly as long as the room, so the chunks after it keep their places and
        // the sizes in the file's header stay right.
        return writeAt (file, junk->offset - 8, patched.getData(), patched.getDataSize());
    }

    if (isExtensible)
    {
        const auto little = juce::ByteOrder::swapIfBigEndian (mask);
        return writeAt (file, format->offset + 20, &little, 4);
    }

    return juce::Result::fail ("its header has no room for an extensible format");
}

// An extensible format is patched in place and scratch is not used. For a plain one the copy
// replaces the file only once it is complete, so a failed copy leaves the original as it was.
juce::Result writeWave64Mask (const juce::File& file, const juce::File& scratch, juce::uint32 mask)
{
    std::vector<Place> places;
    Place format;
    char body[40] = {};

    {
        juce::FileInputStream in (file);

        if (! in.openedOk())
            return juce::Result::fail ("it cannot be read");

        places = listWave64Chunks (in);
        const auto found = std::find_if (places.begin(), places.end(), [] (const Place& p)
                                         { return p.id == "fmt "; });

        if (found == places.end() || found->end - found->body < 16 || ! in.setPosition (found->body)
            || in.read (body, (int) std::min<juce::int64> (found->end - found->body, 40)) < 16)
            return juce::Result::fail ("its format cannot be read");

        format = *found;
    }

    if (maskOfFormat (body, (size_t) (format.end - format.body)).has_value())
    {
        const auto little = juce::ByteOrder::swapIfBigEndian (mask);
        return writeAt (file, format.body + 20, &little, 4);
    }

    // Copied with the extensible format in place of the plain one; chunks stay 8-byte
    // aligned. Unbuffered, as in writeAt().
    juce::FileInputStream in (file);
    // JUCE would append to an existing file, and leftovers from before would end up in front of
    // the copy.
    scratch.deleteFile();
    juce::FileOutputStream out (scratch, 0);

    if (! in.openedOk() || ! out.openedOk())
        return juce::Result::fail ("it cannot be copied (" + out.getStatus().getErrorMessage() + ")");

    // Both sizes include the 24-byte header. A plain format of 16 bytes takes 40 and the new one
    // 64, so the file grows by 24; 64 is a multiple of 8 and needs no padding.
    const auto oldFormatSize = (format.end - format.header + 7) / 8 * 8;
    const auto newFormatSize = (juce::int64) 24 + 40;
    const auto total = in.getTotalLength() - oldFormatSize + newFormatSize;
    char header[40] = {};
    auto ok = in.read (header, 40) == 40;
    const auto littleTotal = juce::ByteOrder::swapIfBigEndian ((juce::uint64) total);
    // The file size sits between the two GUIDs of the header, at byte 16, and in Wave64 counts the
    // whole file.
    std::memcpy (header + 16, &littleTotal, 8);
    ok = ok && out.write (header, 40);

    for (const auto& place : places)
    {
        if (place.header == format.header)
        {
            char formatHeader[24] = {};
            // Only the GUID is taken over; the size after it is filled in next.
            ok = ok && in.setPosition (place.header) && in.read (formatHeader, 16) == 16;
            const auto littleSize = juce::ByteOrder::swapIfBigEndian ((juce::uint64) newFormatSize);
            std::memcpy (formatHeader + 16, &littleSize, 8);
            ok = ok && out.write (formatHeader, 24) && out.write (makeExtensibleFormat (body, mask).getData(), 40);
            continue;
        }

        // Copies the padding along with the chunk, but no more than is left: the last chunk may
        // end without any.
        const auto size = std::min ((place.end - place.header + 7) / 8 * 8, in.getTotalLength() - place.header);
        ok = ok && in.setPosition (place.header) && out.writeFromInputStream (in, size) == size;
    }

    // Comparing the length finds what the list of chunks left out. If it stopped early at a
    // damaged header, the copy is shorter than the total, and the file must not be replaced by it.
    ok = ok && out.getStatus().wasOk() && out.getPosition() == total;

    if (! ok)
        return juce::Result::fail ("it cannot be copied (" + (out.getStatus().failed() ? out.getStatus().getErrorMessage() : juce::String ("a chunk is damaged")) + ")");

    // Rename replaces the file in one step but does not work across file systems, so scratch has
    // to be on the same one. As the stream is unbuffered, nothing is waiting to be written
    // although it is still open.
    if (std::rename (scratch.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
        return juce::Result::fail ("the copy cannot be moved into place (" + juce::String (std::strerror (errno)) + ")");

    return juce::Result::ok();
}

// Fits the new chunk into the bytes that the old chan and free chunks take up, and fails without
// writing if they are too few.
juce::Result writeCafLayout (const juce::File& file, const juce::MemoryBlock& body)
{
    std::vector<Place> places;

    {
        juce::FileInputStream in (file);

        if (! in.openedOk())
            return juce::Result::fail ("it cannot be read");

        places = listCafChunks (in);
    }

    // The chan and free chunks right before the audio make the room the new chan takes.
    const auto data = std::find_if (places.begin(), places.end(), [] (const Place& p)
                                    { return p.id == "data"; });

    if (data == places.end())
        return juce::Result::fail ("it has no audio chunk");

    auto first = data;

    // Walks back over neighbours only; any other chunk ends the stretch, as its bytes must be
    // kept.
    while (first != places.begin() && (std::prev (first)->id == "chan" || std::prev (first)->id == "free"))
        --first;

    const auto room = data->header - (first == data ? data->header : first->header);
    const auto needed = (juce::int64) (12 + body.getSize());

    // The room must fit exactly or leave at least the 12 bytes of a free chunk's header. A 12-byte
    // body needs 24: a room of 24 or 36 will do, but 30 would leave 6 bytes that cannot form a
    // chunk.
    if (room != needed && room < needed + 12)
        return juce::Result::fail ("its header has no room for a channel layout");

    juce::MemoryOutputStream patched;
    patched.write ("chan", 4);
    patched.writeInt64BigEndian ((juce::int64) body.getSize());
    patched << body;

    if (room > needed)
    {
        patched.write ("free", 4);
        // The size leaves out the chunk's own header, so a room of 36 for a need of 24 makes a
        // free chunk with an empty body.
        patched.writeInt64BigEndian (room - needed - 12);
        patched.writeRepeatedByte (0, (size_t) (room - needed - 12));
    }

    // Together the two chunks fill the room exactly, so the audio chunk's header stays at its
    // offset.
    return writeAt (file, first->header, patched.getData(), patched.getDataSize());
}
} // namespace ChannelLayouts
