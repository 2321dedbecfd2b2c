/*
 * Renders small audio files that carry known metadata and checks which of it reaches the output,
 * which of it stderr names as lost, and how many samples come out. The helpers write WAV, AIFF,
 * Wave64 and CAF fixtures from lists of chunks, edit a FLAC file through libFLAC, and parse
 * outputs back into the same Chunk form, so that input and output can be compared byte for byte.
 * Each test makes its fixtures in a ScratchFolder, calls render, checks the exit code before it
 * opens the output, and then looks at chunks, messages and length. The fixture lists are shared,
 * and several tests edit them by index, so their order is part of the contract between helpers and
 * tests.
 */
#include "RenderTestSupport.h"
#include "run/LoopRegion.h"

#include <FLAC/metadata.h>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <array>
#include <cstring>
#include <map>
#include <regex>

using namespace RenderTestSupport;

namespace
{
// The fixtures' markers and loops reach up to sample 4320, so a shorter length would put them
// outside the audio. At 4 bytes a frame the audio is 19200 bytes, a multiple of 8, which also
// leaves the Wave64 fixture's data chunk without padding.
constexpr int fixtureLength = 4800; // 0.1 s at 48 kHz: small files, quick renders

// One chunk without its container's framing: data holds neither the size field nor the pad bytes.
// That lets the same value be written as RIFF, AIFF or Wave64 and be compared after a change of
// container.
struct Chunk
{
    std::string id;
    std::string data;

    bool operator== (const Chunk& other) const { return id == other.id && data == other.data; }
};

// Lowest byte first, as RIFF wants it: 48000 is 0xBB80 and becomes the bytes 80 BB 00 00. The
// return value is built from an initialiser list of four chars, so zero bytes stay in the string.
std::string le32 (juce::uint32 v)
{
    return { (char) (v & 0xff), (char) ((v >> 8) & 0xff), (char) ((v >> 16) & 0xff), (char) (v >> 24) };
}

std::string be32 (juce::uint32 v)
{
    return { (char) (v >> 24), (char) ((v >> 16) & 0xff), (char) ((v >> 8) & 0xff), (char) (v & 0xff) };
}

// Takes an int so that negative values work too: the masks keep the low 16 bits in two's
// complement, and -6, used as an instrument gain below, becomes FF FA.
std::string be16 (int v) { return { (char) ((v >> 8) & 0xff), (char) (v & 0xff) }; }

std::string le16 (int v) { return { (char) (v & 0xff), (char) ((v >> 8) & 0xff) }; }

// Writes the code, the size and the data, then a zero byte if the data has an odd length, since
// RIFF and AIFF chunks start at even offsets. The size field does not count that pad byte: 9 bytes
// of data give a size of 9 and 18 bytes in total. Chunks nested in a LIST are built with this
// function as well.
std::string serialise (const Chunk& chunk, bool bigEndian)
{
    // The conditional picks one of two functions, which is then called with the size; the chunk's
    // code itself is the same in both byte orders.
    auto bytes = chunk.id + (bigEndian ? be32 : le32) ((juce::uint32) chunk.data.size()) + chunk.data;
    return (chunk.data.size() & 1) != 0 ? bytes + '\0' : bytes;
}

/** 16-bit stereo noise at 48 kHz, big- or little-endian. */
std::string noiseSamples (bool bigEndian)
{
    // The same arguments as in writeFlac, so that the fixtures of all formats are made from the
    // same noise request.
    const auto noise = whiteNoise (2, fixtureLength, 5);
    std::string bytes;

    for (int n = 0; n < fixtureLength; ++n)
        for (int channel = 0; channel < 2; ++channel)
        {
            // Scaling by 32767 and not 32768 keeps a sample of 1.0 inside the 16-bit range.
            // Samples are interleaved, left before right, because the channel loop is the inner
            // one.
            const auto value = (int) std::lround (noise.getSample (channel, n) * 32767.0f);
            bytes += bigEndian ? be16 (value) : le16 (value);
        }

    return bytes;
}

/** A WAV file with these chunks before and after its audio. */
void writeWav (const juce::File& file, const std::vector<Chunk>& before, const std::vector<Chunk>& after)
{
    // The fmt fields depend on each other: 2 channels of 16 bits make 4 bytes a frame, and 48000
    // frames of 4 bytes make 192000 bytes a second. The leading 1 is the code for PCM.
    std::string body = "WAVE" + serialise ({ "fmt ", le16 (1) + le16 (2) + le32 (48000) + le32 (192000) + le16 (4) + le16 (16) }, false);

    for (const auto& chunk : before)
        body += serialise (chunk, false);

    body += serialise ({ "data", noiseSamples (false) }, false);

    for (const auto& chunk : after)
        body += serialise (chunk, false);

    // The RIFF size counts from "WAVE" to the end and leaves out the 8 bytes of "RIFF" and the
    // size itself.
    const auto bytes = "RIFF" + le32 ((juce::uint32) body.size()) + body;
    // A fatal assertion can stand only in a function that returns void, and it leaves just this
    // helper: the calling test goes on and fails at its own later checks.
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}

/** An AIFF file with these chunks before its audio. */
void writeAiff (const juce::File& file, const std::vector<Chunk>& before)
{
    // 48000 as an 80-bit extended float.
    const std::string rate { '\x40', '\x0e', '\xbb', '\x80', 0, 0, 0, 0, 0, 0 };
    // The rate's exponent is 0x400E - 0x3FFF = 15 and its mantissa starts with 0xBB80, which is
    // 48000 itself with its top bit set, so no further scaling is needed. COMM comes to 2 + 4 + 2
    // + 10 = 18 bytes, with the length given in frames, not in samples of all channels.
    std::string body = "AIFF" + serialise ({ "COMM", be16 (2) + be32 (fixtureLength) + be16 (16) + rate }, true);

    for (const auto& chunk : before)
        body += serialise (chunk, true);

    // The two zeros are SSND's offset and block size, which come before the samples and count
    // towards the chunk's size.
    body += serialise ({ "SSND", be32 (0) + be32 (0) + noiseSamples (true) }, true);
    const auto bytes = "FORM" + be32 ((juce::uint32) body.size()) + body;
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}

/** The chunks of a RIFF or FORM file, in order. */
std::vector<Chunk> readChunks (const juce::File& file)
{
    // The byte order follows from the container's first four bytes, so one parser serves both WAV
    // and AIFF. Chunks are not checked for sense; a test that wants a certain order or set
    // compares the result of idsOf.
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    const std::string bytes (static_cast<const char*> (block.getData()), block.getSize());
    const auto bigEndian = bytes.substr (0, 4) == "FORM";
    std::vector<Chunk> chunks;

    // The first 12 bytes are the container's code, its size and its form type. The condition asks
    // for a whole 8-byte chunk header, so a few stray bytes at the end finish the loop and are not
    // read as a chunk.
    for (size_t position = 12; position + 8 <= bytes.size();)
    {
        const auto* size = bytes.data() + position + 4;
        const auto length = (size_t) (bigEndian ? juce::ByteOrder::bigEndianInt (size) : juce::ByteOrder::littleEndianInt (size));
        // substr stops at the end of the string, so a chunk whose header promises more than the
        // file holds yields the bytes that are there.
        chunks.push_back ({ bytes.substr (position, 4), bytes.substr (position + 8, length) });
        // Steps over the pad byte that serialise adds: a chunk of 9 bytes moves the position by 8
        // + 9 + 1 = 18.
        position += 8 + length + (length & 1);
    }

    return chunks;
}

// Returns the chunk with this code and zero-based rank among its equals, or nullptr. The pointer
// goes into the caller's vector, so it must not be kept beyond that vector's life; with a
// temporary from readChunks it is good for the one full expression. The count goes down on a
// matching code alone, because the comparison of the codes comes first.
const Chunk* findChunk (const std::vector<Chunk>& chunks, const std::string& id, int which = 0)
{
    for (const auto& chunk : chunks)
        if (chunk.id == id && which-- == 0)
            return &chunk;

    return nullptr;
}

// JUNK chunks are filler without content, so they are left out and the tests' expected lists hold
// whether or not a writer reserves such space.
std::vector<std::string> idsOf (const std::vector<Chunk>& chunks)
{
    std::vector<std::string> ids;

    for (const auto& chunk : chunks)
        if (chunk.id != "JUNK")
            ids.push_back (chunk.id);

    return ids;
}

//==============================================================================
// Wave64 names a chunk of a RIFF code by the code and these 12 bytes; LIST and the
// container have identifiers of their own.
const std::string wave64Suffix ("\xf3\xac\xd3\x11\x8c\xd1\x00\xc0\x4f\x8e\xdb\x8a", 12);
// The length is passed because the identifier ends in zero bytes: without it the constructor would
// stop at the first of them and make a string of 14 characters in place of 16.
const std::string wave64List ("list\x2f\x91\xcf\x11\xa5\xd6\x28\xdb\x04\xc1\x00\x00", 16);
const std::string wave64Riff ("riff\x2e\x91\xcf\x11\xa5\xd6\x28\xdb\x04\xc1\x00\x00", 16);

// The low half goes first, in keeping with le32; the cast to 32 bits drops the high half.
std::string le64 (juce::uint64 v) { return le32 ((juce::uint32) v) + le32 ((juce::uint32) (v >> 32)); }

// A Wave64 size counts its own 24-byte header (16 bytes of identifier and 8 of size), unlike a
// RIFF size, but not the padding. LIST is looked up first, as its identifier is not made with the
// common suffix.
std::string serialiseWave64 (const Chunk& chunk)
{
    const auto identifier = chunk.id == "LIST" ? wave64List : chunk.id + wave64Suffix;
    auto bytes = identifier + le64 (24 + chunk.data.size()) + chunk.data;
    // Fills up to the next multiple of 8. Data of 7 bytes makes 31 in all and gets 1 zero byte;
    // the outer remainder turns a padding of 8 into 0 for a chunk that is already aligned.
    return bytes.append ((8 - bytes.size() % 8) % 8, '\0');
}

/** A Wave64 file of the same audio as writeWav's, with these chunks before its audio. */
void writeWave64 (const juce::File& file, const std::vector<Chunk>& before)
{
    // The form type is a 16-byte identifier too, with neither a size nor padding, so the chunks
    // begin at byte 16 + 8 + 16 = 40, where readWave64Chunks starts.
    std::string body = "wave" + wave64Suffix + serialiseWave64 ({ "fmt ", le16 (1) + le16 (2) + le32 (48000) + le32 (192000) + le16 (4) + le16 (16) });

    for (const auto& chunk : before)
        body += serialiseWave64 (chunk);

    body += serialiseWave64 ({ "data", noiseSamples (false) });
    // As with the chunks, the container's size includes its own header of 24 bytes and is
    // therefore the size of the whole file.
    const auto bytes = wave64Riff + le64 (24 + body.size()) + body;
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}

/** The chunks of a Wave64 file, in order, by their RIFF codes ("?" for other identifiers). */
std::vector<Chunk> readWave64Chunks (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    const std::string bytes (static_cast<const char*> (block.getData()), block.getSize());
    std::vector<Chunk> chunks;

    for (size_t position = 40; position + 24 <= bytes.size();)
    {
        const auto identifier = bytes.substr (position, 16);
        // The size stands behind the 16-byte identifier; the loop's condition has already made
        // sure that all 24 bytes of the header are there.
        const auto size = (size_t) juce::ByteOrder::littleEndianInt64 (bytes.data() + position + 16);
        auto id = identifier.substr (4) == wave64Suffix ? identifier.substr (0, 4) : std::string ("?");

        if (identifier == wave64List)
            id = "LIST";

        // A size below 24 cannot even cover the header. Without this stop the subtraction below
        // would wrap around to a huge length, and a size of 0 would leave the position where it is
        // for ever.
        if (size < 24)
            break;

        chunks.push_back ({ id, bytes.substr (position + 24, size - 24) });
        // Rounds the size up to a multiple of 8 to reach the next chunk: 31 moves on by 32, and 32
        // by 32 as well.
        position += (size + 7) / 8 * 8;
    }

    return chunks;
}

/** What sox, ffprobe and libsndfile warn of when they read the file; empty if nothing. */
juce::String findReaderWarnings (const juce::File& file, juce::int64 length = fixtureLength)
{
    // Three independent readers judge the file, so that an output is not accepted just because
    // this file's own parser can follow it. The tests compare the result with an empty string,
    // which makes each complaint part of the failure message.
    juce::StringArray warnings;
    // -V2 lets sox print warnings as well as errors, and -n discards the decoded audio. Any text
    // on stderr counts, even when sox exits with 0.
    const auto soxRead = run ({ "-V2", file.getFullPathName(), "-n" }, juce::File ("/usr/bin/sox"));

    if (soxRead.exitCode != 0 || soxRead.err.isNotEmpty())
        warnings.add ("sox: " + soxRead.err);

    // ffprobe says this of every W64 file, its own too.
    for (const auto& line : juce::StringArray::fromLines (run ({ "-v", "warning", file.getFullPathName() }, juce::File ("/usr/bin/ffprobe")).err))
        if (line.isNotEmpty() && ! line.contains ("Estimating duration from bitrate"))
            warnings.add ("ffprobe: " + line);

    // libsndfile wants the format field to be zero when it opens a file for reading, hence the
    // braces.
    SF_INFO info {};
    auto* handle = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);

    if (handle == nullptr)
        return warnings.joinIntoString ("\n") + "\nlibsndfile cannot open it";

    // The log is fetched after opening, when the header has been parsed, and before the handle is
    // closed. Zeroing the buffer keeps the text terminated even if nothing is written to it.
    char log[16384] = {};
    sf_command (handle, SFC_GET_LOG_INFO, log, sizeof (log));
    sf_close (handle);

    // The log also holds ordinary notes on each chunk, so it is searched for the wording of
    // complaints and not merely for being empty.
    for (const auto& line : juce::StringArray::fromLines (log))
        if (line.contains ("***") || line.containsIgnoreCase ("should") || line.containsIgnoreCase ("warning") || line.containsIgnoreCase ("error"))
            warnings.add ("libsndfile: " + line.trim());

    // Catches damage that no reader need complain of, such as padding bytes that are taken for
    // further samples.
    if (info.frames != length)
        warnings.add ("libsndfile: " + juce::String (info.frames) + " frames");

    return warnings.joinIntoString ("\n");
}

// The high half goes first, the reverse of le64.
std::string be64 (juce::uint64 v) { return be32 ((juce::uint32) (v >> 32)) + be32 ((juce::uint32) v); }

/** The body of a CAF info chunk: a count, then keys and values that each end in a zero byte. */
std::string cafInfo (const std::vector<std::pair<std::string, std::string>>& info)
{
    // The count is taken from the list, so it fits the entries. The test for a damaged chunk
    // writes its body by hand, because there the two must disagree.
    std::string entries = be32 ((juce::uint32) info.size());

    for (const auto& [key, value] : info)
        entries += key + '\0' + value + '\0';

    return entries;
}

/** A CAF file of the same audio with an info chunk of this body. */
void writeCaf (const juce::File& file, const std::string& entries)
{
    // CAF chunk sizes have 64 bits, count the body alone and are not followed by padding. Passing
    // the 4 as a length takes exactly the code from the literal.
    const auto chunk = [] (const char* id, const std::string& body)
    { return std::string (id, 4) + be64 (body.size()) + body; };

    // 48000 as a big-endian double; 'lpcm', big-endian integers, 4 bytes a frame of 2 channels of 16 bits.
    const std::string rate { '\x40', '\xe7', '\x70', 0, 0, 0, 0, 0 };
    // The file header is a version of 1 and flags of 0. In desc, the format flags of 0 mean
    // big-endian integers, followed by 4 bytes a packet, 1 frame a packet, 2 channels and 16 bits.
    // The rate's bytes are 1.46484375 times 2 to the power of 15, which is 48000. In data, the
    // first 4 bytes are an edit count that comes before the samples.
    const auto bytes = std::string ("caff") + be16 (1) + be16 (0) + chunk ("desc", rate + "lpcm" + be32 (0) + be32 (4) + be32 (1) + be32 (2) + be32 (16))
                       + chunk ("info", entries) + chunk ("data", be32 (0) + noiseSamples (true));
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}

/** The text libsndfile reads from a file, as "title|artist|copyright|comment". */
juce::String readSndfileText (const juce::File& file)
{
    SF_INFO info {};
    auto* handle = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);

    if (handle == nullptr)
        return "cannot open it";

    juce::StringArray fields;

    // A field that the file lacks gives a null pointer and goes in as an empty string, so that
    // each field keeps its place: a title and a comment alone read as "Door, far|||take 3".
    for (const auto type : { SF_STR_TITLE, SF_STR_ARTIST, SF_STR_COPYRIGHT, SF_STR_COMMENT })
        fields.add (juce::String::fromUTF8 (sf_get_string (handle, type) != nullptr ? sf_get_string (handle, type) : ""));

    // The strings belong to the handle, so they must be copied into fields before this call.
    sf_close (handle);
    return fields.joinIntoString ("|");
}

//==============================================================================
// What a Broadcast WAV from a location recorder carries, in small.
std::string bextFields()
{
    // Each text field is filled with zeros to its fixed width, so the number subtracted must match
    // the text's length: "Scene 12A, boom" has 15 characters. The widths add up to 256 + 32 + 32 +
    // 10 + 8 + 8 + 2 + 254 = 602, the offset at which the coding history begins. The time
    // reference is written as low and high word, and the high word of 1 makes it 4467767296
    // samples, which shows whether both words survive.
    std::string fields = std::string ("Scene 12A, boom").append (256 - 15, '\0') + std::string ("Recorder").append (32 - 8, '\0')
                         + std::string ("REF-0042").append (32 - 8, '\0') + "2026-12-16" + "07:15:00"
                         + le32 (172800000) + le32 (1) + le16 (1);
    fields.append (64 + 10 + 180, '\0'); // UMID, loudness, reserved
    return fields;
}

// Each line of a coding history ends in a carriage return and a line feed; the renderer's own line
// is expected straight after these 40 characters.
const std::string recorderHistory = "A=PCM,F=48000,W=16,M=stereo,T=Recorder\r\n";

// The three zero bytes after the history stand for the filler that some writers leave; the first
// test expects the new line in their place, not behind them. They also make bext 645 bytes long,
// an odd size that needs a pad byte. PEAK describes sample values, which a render changes.
std::vector<Chunk> wavChunksBeforeAudio()
{
    return { { "bext", bextFields() + recorderHistory + std::string (3, '\0') },
             { "iXML", "<?xml version=\"1.0\"?><BWFXML><SCENE>12A</SCENE><TAKE>3</TAKE><TRACK_LIST><TRACK><NAME>boom</NAME></TRACK></TRACK_LIST></BWFXML>" },
             { "PEAK", le32 (1) + le32 (0) + std::string (16, '\x11') } };
}

// The tests pick from this list by index: 0 is the cue points, 1 their labels, 2 the INFO texts, 3
// smpl and 4 inst. A chunk inserted before these would change what those tests edit, so new ones
// belong at the end.
std::vector<Chunk> wavChunksAfterAudio()
{
    // A cue point has 24 bytes, with the position given twice: as the place in the play order and,
    // in the last field, as the sample offset within the data chunk.
    const auto cuePoint = [] (juce::uint32 id, juce::uint32 position)
    { return le32 (id) + le32 (position) + "data" + le32 (0) + le32 (0) + le32 (position); };
    // The text's zero byte counts towards the size, and serialise pads the result: "slate" gives 4
    // + 6 = 10 bytes and no padding, "door" gives 4 + 5 = 9 and one pad byte.
    const auto label = [] (juce::uint32 id, const std::string& text)
    { return serialise ({ "labl", le32 (id) + text + '\0' }, false); };

    // In smpl, 20833 is the sample period in nanoseconds at 48 kHz, 60 the unity note, and the
    // count of loops stands at byte 28. A smpl loop names its last sample, so 480 to 4319 is the
    // span that other parts of these tests call 480 to 4320. The last four bytes of acid are the
    // float 120. Texts that end in a zero byte are given with their length, or the constructor
    // would drop it.
    return { { "cue ", le32 (2) + cuePoint (1, 100) + cuePoint (2, 4000) },
             { "LIST", "adtl" + label (1, "slate") + label (2, "door") },
             { "LIST", "INFO" + serialise ({ "INAM", std::string ("Door, far\0", 10) }, false) + serialise ({ "ICMT", std::string ("take 3\0", 7) }, false) + serialise ({ "ISFT", std::string ("Recorder\0", 9) }, false) },
             { "smpl", le32 (0) + le32 (0) + le32 (20833) + le32 (60) + le32 (0) + le32 (0) + le32 (0) + le32 (1) + le32 (0) + le32 (0) + le32 (0) + le32 (480) + le32 (4319) + le32 (0) + le32 (0) },
             { "inst", std::string ("\x3c\x00\x00\x00\x7f\x00\x7f", 7) },
             { "acid", le32 (1) + le16 (60) + le16 (0) + le32 (0) + le32 (8) + le16 (4) + le16 (4) + std::string ("\x00\x00\xf0\x42", 4) } };
}

// Edited by index as well: 4 is the marker list and 5 the instrument. The instrument's sustain
// loop runs from marker 1 to marker 2; its release loop is all zeros, which means none.
std::vector<Chunk> aiffChunks()
{
    // A marker's name is a count byte followed by the text, and the two together must have an even
    // length. So it is the names of even length that get a zero byte: "loop start" takes 1 + 10 +
    // 1 bytes, "end" takes 1 + 3.
    const auto marker = [] (int id, juce::uint32 position, const std::string& name)
    {
        auto bytes = be16 (id) + be32 (position) + (char) name.size() + name;
        return (name.size() & 1) == 0 ? bytes + '\0' : bytes;
    };

    return { { "NAME", "Crowd loop" },
             { "AUTH", "Kestrelbay" },
             { "(c) ", "2026" },
             { "ANNO", "recorded at the harbour" },
             { "MARK", be16 (2) + marker (1, 480, "loop start") + marker (2, 4320, "end") },
             { "INST", std::string ("\x3c\x00\x00\x7f\x00\x7f\x00\x00", 8) + be16 (1) + be16 (1) + be16 (2) + be16 (0) + be16 (0) + be16 (0) },
             { "COMT", be16 (1) + be32 (0) + be16 (1) + be16 (5) + "slate" + '\0' } };
}

//==============================================================================
/** The metadata blocks of a FLAC file that the renderer keeps, by type, as libFLAC reads them. */
struct FlacBlocks
{
    std::vector<std::string> comments;
    std::vector<std::pair<juce::uint64, int>> cueIndices; // each track's offset and number
    // The block's four-character identifier directly followed by its data; empty if the file has
    // no such block.
    std::string application;
};

// Collects the comments of all comment blocks, while a later application block would replace an
// earlier one. All text is copied into the result, because the blocks belong to the chain that is
// deleted at the end.
FlacBlocks readFlacBlocks (const juce::File& file)
{
    FlacBlocks result;
    auto* chain = FLAC__metadata_chain_new();
    // An expectation and not an assertion, since an assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE (FLAC__metadata_chain_read (chain, file.getFullPathName().toRawUTF8()));
    auto* iterator = FLAC__metadata_iterator_new();
    FLAC__metadata_iterator_init (iterator, chain);

    // The iterator already stands on the first block after its initialisation, so the body must
    // run once before the first step forward.
    do
    {
        const auto* block = FLAC__metadata_iterator_get_block (iterator);

        // Entries are copied by their stored length, which does not rely on a terminating zero. An
        // application block's length includes the 4 bytes of its identifier, so its data is 4
        // bytes shorter.
        if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT)
            for (FLAC__uint32 i = 0; i < block->data.vorbis_comment.num_comments; ++i)
                result.comments.emplace_back ((const char*) block->data.vorbis_comment.comments[i].entry, block->data.vorbis_comment.comments[i].length);
        else if (block->type == FLAC__METADATA_TYPE_CUESHEET)
            for (FLAC__uint32 i = 0; i < block->data.cue_sheet.num_tracks; ++i)
                result.cueIndices.emplace_back (block->data.cue_sheet.tracks[i].offset, block->data.cue_sheet.tracks[i].number);
        else if (block->type == FLAC__METADATA_TYPE_APPLICATION)
            result.application = std::string ((const char*) block->data.application.id, 4)
                                 + std::string ((const char*) block->data.application.data, block->length - 4);
    } while (FLAC__metadata_iterator_next (iterator));

    // The iterator refers to the chain, so it goes first.
    FLAC__metadata_iterator_delete (iterator);
    FLAC__metadata_chain_delete (chain);
    return result;
}

/** A FLAC file with Vorbis comments, a cue sheet of one track and its lead-out, and an application block. */
void writeFlac (const juce::File& file)
{
    // The audio is encoded first and the metadata then edited in the finished file, since
    // libFLAC's chain works on an existing stream.
    writeAudio (file, whiteNoise (2, fixtureLength, 5), 48000.0, 16);

    auto* chain = FLAC__metadata_chain_new();
    ASSERT_TRUE (FLAC__metadata_chain_read (chain, file.getFullPathName().toRawUTF8()));
    auto* iterator = FLAC__metadata_iterator_new();
    FLAC__metadata_iterator_init (iterator, chain);

    auto* comments = FLAC__metadata_object_new (FLAC__METADATA_TYPE_VORBIS_COMMENT);
    // The final true makes libFLAC copy the bytes. That is what permits a string literal here and
    // in the calls below: the object frees its own copy and does not touch the literal.
    FLAC__metadata_object_vorbiscomment_set_vendor_string (comments, { 8, (FLAC__byte*) const_cast<char*> ("recorder") }, true);

    // strlen leaves out the terminating zero, as Vorbis comments are stored with a length.
    // LOOP_START is there as a field that LIST INFO has no code for.
    for (const auto* entry : { "TITLE=Wind, gusts", "ARTIST=Kestrelbay", "LOOP_START=480" })
        FLAC__metadata_object_vorbiscomment_append_comment (comments, { (FLAC__uint32) strlen (entry), (FLAC__byte*) const_cast<char*> (entry) }, true);

    auto* cues = FLAC__metadata_object_new (FLAC__METADATA_TYPE_CUESHEET);
    // Two tracks: the first holds the audio, the second is the lead-out that ends a cue sheet.
    FLAC__metadata_object_cuesheet_insert_blank_track (cues, 0);
    FLAC__metadata_object_cuesheet_insert_blank_track (cues, 1);
    cues->data.cue_sheet.tracks[0].number = 1;
    cues->data.cue_sheet.tracks[0].offset = 0;
    // Inserts an index at place 0 of track 0; its number is then set to 1, the index at which a
    // track proper starts. The lead-out gets none.
    FLAC__metadata_object_cuesheet_track_insert_blank_index (cues, 0, 0);
    cues->data.cue_sheet.tracks[0].indices[0].number = 1;
    // 255 is the lead-out's number in a cue sheet that does not describe a CD, and its offset is
    // the total length in samples. A render that lengthens the audio therefore has to move it.
    cues->data.cue_sheet.tracks[1].number = 255;
    cues->data.cue_sheet.tracks[1].offset = fixtureLength;

    auto* application = FLAC__metadata_object_new (FLAC__METADATA_TYPE_APPLICATION);
    memcpy (application->data.application.id, "MWtt", 4);
    // The 9 is the length of the text without its zero byte, so readFlacBlocks gives "MWttloop
    // data".
    FLAC__metadata_object_application_set_data (application, (FLAC__byte*) const_cast<char*> ("loop data"), 9, true);

    // The encoder's own comments go; the fixture's come after the stream information.
    while (FLAC__metadata_iterator_next (iterator))
        if (FLAC__metadata_iterator_get_block_type (iterator) == FLAC__METADATA_TYPE_VORBIS_COMMENT)
            FLAC__metadata_iterator_delete_block (iterator, false);

    // Puts the iterator back on the stream information, which must remain the first block. Each
    // insertion then moves the iterator on to the new block, so the three end up in the order in
    // which they are inserted.
    FLAC__metadata_iterator_init (iterator, chain);
    EXPECT_TRUE (FLAC__metadata_iterator_insert_block_after (iterator, comments));
    EXPECT_TRUE (FLAC__metadata_iterator_insert_block_after (iterator, cues));
    EXPECT_TRUE (FLAC__metadata_iterator_insert_block_after (iterator, application));
    // The blocks now belong to the chain, which frees them when it is deleted, so there are no
    // delete calls for them here. The first flag allows padding to take up the change in size, and
    // the second gives up keeping the file's owner and times.
    EXPECT_TRUE (FLAC__metadata_chain_write (chain, true, false));
    FLAC__metadata_iterator_delete (iterator);
    FLAC__metadata_chain_delete (chain);
}

/** The loop that the renderer itself finds in a file. */
LoopRegion::FileLoop readLoop (const juce::File& file)
{
    // Goes through LoopRegion, so a loop counts here if the renderer would accept it, whatever the
    // bytes of the chunk say.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    // A file that no format can open gives a default loop, and the caller's checks on its kind or
    // positions then have to catch it.
    if (reader == nullptr)
        return {};

    // JUCE names its formats "WAV file" and "AIFF file", and the part before the space is what
    // LoopRegion is given. The length goes along with the metadata, so that the loop can be judged
    // against the audio.
    return LoopRegion::read (reader->metadataValues, reader->getFormatName().upToFirstOccurrenceOf (" ", false, false), reader->lengthInSamples);
}

/** A smpl chunk with unity note 62 raised by 25 cents, and these loops (type, start, last sample). */
std::string smplChunk (const std::vector<std::array<juce::uint32, 3>>& loops)
{
    // The pitch fraction spreads 100 cents over 32 bits, so 0x40000000 is a quarter of a semitone,
    // 25 cents. The loop count is taken from the list; an empty list gives a valid chunk of 36
    // bytes with no loops.
    auto data = le32 (0) + le32 (0) + le32 (20833) + le32 (62) + le32 (0x40000000) + le32 (0) + le32 (0) + le32 ((juce::uint32) loops.size()) + le32 (0);

    // 24 bytes a loop: its index as identifier, the three given values, then a fraction of 0 and a
    // play count of 0, which stands for endless repetition.
    for (size_t i = 0; i < loops.size(); ++i)
        data += le32 ((juce::uint32) i) + le32 (loops[i][0]) + le32 (loops[i][1]) + le32 (loops[i][2]) + le32 (0) + le32 (0);

    return data;
}

// The caller's options come first and the two paths last, in the order input, output. The result
// is returned unchecked, so each test has to look at the exit code before it reads the output.
RunResult render (const juce::StringArray& options, const juce::File& input, const juce::File& output)
{
    auto arguments = options;
    arguments.addArray ({ "--quiet", input.getFullPathName(), output.getFullPathName() });
    return run (arguments);
}
} // namespace

//==============================================================================
TEST (RenderMetadata, WavChunksAreCopiedByteForByteWithOneCodingHistoryLineMore)
{
    ScratchFolder folder;
    const auto input = folder / "take.wav";
    writeWav (input, wavChunksBeforeAudio(), wavChunksAfterAudio());

    struct Case
    {
        juce::StringArray options;
        const char* historyLine; // a regular expression
        // How many samples the output has beyond fixtureLength.
        int extraLength;
    };

    const std::vector<Case> cases {
        // The fixture's smpl loop makes this a looped render, which the line says.
        { { "--distance", "100" },
          "A=PCM,F=48000,W=16,M=stereo,T=mistwright-render 1\\.0\\.0\\S*; temperature=20C humidity=50% distance=100m pressure=1atm loop; dither=TPDF\r\n",
          0 },
        // The tail adds samples after the last: markers and loops stay where they are.
        // (A ramp cannot loop: the fixture's loop is rendered one-shot.)
        { { "--distance", "10:500", "--temperature", "5.5", "--no-dither", "--tail", "--no-loop" },
          "A=PCM,F=48000,W=16,M=stereo,T=mistwright-render 1\\.0\\.0\\S*; temperature=5.5C humidity=50% distance=10m\\.\\.500m pressure=1atm tail; dither=none\r\n",
          4096 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.options.joinIntoString (" ").toStdString());
        const auto output = folder / "out.wav";
        // Both cases write to the same name. Without this, the second could find the first one's
        // output and pass on an old file.
        output.deleteFile();
        const auto result = render (c.options, input, output);
        ASSERT_EQ (result.exitCode, 0) << result.err;

        // The peak chunk describes the old samples: left out, and said so.
        EXPECT_TRUE (result.err.contains ("'PEAK'")) << result.err;

        const auto chunks = readChunks (output);
        // The chunks must keep their side of the audio as well as their order: bext and iXML
        // before data, the others after it.
        EXPECT_EQ (idsOf (chunks), (std::vector<std::string> { "fmt ", "bext", "iXML", "data", "cue ", "LIST", "LIST", "smpl", "inst", "acid" }));

        const auto* bext = findChunk (chunks, "bext");
        ASSERT_NE (bext, nullptr);
        // Ensures that there is something behind the fixed fields before they are cut off, since
        // substr throws if it starts beyond the end of the string.
        ASSERT_GT (bext->data.size(), 602u);
        EXPECT_EQ (bext->data.substr (0, 602), bextFields()) << "description, originator, date and time reference";
        // Checked in two parts: the recorder's line must be unchanged at the front, and the rest
        // must match the expression as a whole. regex_match leaves no room for a second line or
        // for the fixture's three zero bytes.
        const auto history = bext->data.substr (602);
        EXPECT_EQ (history.substr (0, recorderHistory.size()), recorderHistory);
        EXPECT_TRUE (std::regex_match (history.substr (recorderHistory.size()), std::regex (c.historyLine))) << history;

        // Joined in file order, so that the rank passed to findChunk means the same chunk on both
        // sides: LIST 0 is the labels and LIST 1 the INFO texts.
        auto originals = wavChunksBeforeAudio();

        for (const auto& chunk : wavChunksAfterAudio())
            originals.push_back (chunk);

        // bext is not in this list because its history has grown, and PEAK because it is left out.
        for (const auto& [id, which] : std::vector<std::pair<std::string, int>> { { "iXML", 0 }, { "cue ", 0 }, { "LIST", 0 }, { "LIST", 1 }, { "smpl", 0 }, { "inst", 0 }, { "acid", 0 } })
        {
            const auto* copy = findChunk (chunks, id, which);
            ASSERT_NE (copy, nullptr) << id;
            EXPECT_TRUE (*copy == *findChunk (originals, id, which)) << id;
        }

        const auto audio = readAudio (output);
        EXPECT_EQ (audio.samples.getNumSamples(), fixtureLength + c.extraLength);
    }
}

TEST (RenderMetadata, AiffChunksAndFlacBlocksAreKept)
{
    ScratchFolder folder;

    const auto aiff = folder / "crowd.aif";
    writeAiff (aiff, aiffChunks());
    const auto aiffOut = folder / "crowd-far.aif";
    // One-shot, so that stderr holds nothing but what the metadata gives rise to.
    const auto aiffResult = render ({ "--distance", "50", "--tail", "--no-loop" }, aiff, aiffOut);
    ASSERT_EQ (aiffResult.exitCode, 0) << aiffResult.err;
    EXPECT_TRUE (aiffResult.err.isEmpty()) << aiffResult.err;

    const auto chunks = readChunks (aiffOut);
    // The chunks in between come from the fixture in their own order, and the audio chunk comes
    // last as it does there.
    EXPECT_EQ (idsOf (chunks), (std::vector<std::string> { "COMM", "NAME", "AUTH", "(c) ", "ANNO", "MARK", "INST", "COMT", "SSND" }));

    for (const auto& original : aiffChunks())
    {
        const auto* copy = findChunk (chunks, original.id);
        ASSERT_NE (copy, nullptr) << original.id;
        EXPECT_TRUE (*copy == original) << original.id;
    }

    const auto flac = folder / "wind.flac";
    writeFlac (flac);
    const auto flacOut = folder / "wind-far.flac";
    const auto flacResult = render ({ "--distance", "50", "--tail" }, flac, flacOut);
    ASSERT_EQ (flacResult.exitCode, 0) << flacResult.err;

    // The input is read back with the same function as the output, so a detail of how libFLAC
    // stores a block affects both sides alike.
    const auto before = readFlacBlocks (flac);
    const auto after = readFlacBlocks (flacOut);
    EXPECT_EQ (after.comments, before.comments);
    EXPECT_EQ (after.application, before.application);
    // The literal guards against a pass in which both files have lost the block and two empty
    // strings are found equal.
    EXPECT_EQ (after.application, "MWttloop data");

    // The lead-out follows the longer stream; the track stays where it was.
    ASSERT_EQ (after.cueIndices.size(), 2u);
    // Number and offset together: track 1 still starts at sample 0. The lead-out is expected at
    // 4800 + 4096 = 8896.
    EXPECT_EQ (after.cueIndices[0], before.cueIndices[0]);
    EXPECT_EQ (after.cueIndices[1], std::make_pair ((juce::uint64) fixtureLength + 4096, 255));
    EXPECT_EQ (readAudio (flacOut).samples.getNumSamples(), fixtureLength + 4096);
}

TEST (RenderMetadata, StripMetadataWritesTheAudioAlone)
{
    ScratchFolder folder;
    const auto wav = folder / "take.wav";
    writeWav (wav, wavChunksBeforeAudio(), wavChunksAfterAudio());
    const auto flac = folder / "wind.flac";
    writeFlac (flac);

    const auto wavOut = folder / "take-out.wav";
    // The fixture's smpl loop would make this a looped render; --no-loop turns that off for a
    // check that expects stderr to be empty.
    const auto wavResult = render ({ "--strip-metadata", "--no-loop" }, wav, wavOut);
    ASSERT_EQ (wavResult.exitCode, 0) << wavResult.err;
    EXPECT_TRUE (wavResult.err.isEmpty()) << wavResult.err;
    // The comparison is exact, so a chunk that the renderer adds by itself would fail the test
    // too.
    EXPECT_EQ (idsOf (readChunks (wavOut)), (std::vector<std::string> { "fmt ", "data" }));

    const auto flacOut = folder / "wind-out.flac";
    const auto flacResult = render ({ "--strip-metadata" }, flac, flacOut);
    ASSERT_EQ (flacResult.exitCode, 0) << flacResult.err;
    const auto blocks = readFlacBlocks (flacOut);
    EXPECT_TRUE (blocks.cueIndices.empty());
    EXPECT_TRUE (blocks.application.empty());
    // The list as a whole need not be empty, as an encoder may write comments of its own; what
    // must be gone is the fixture's title.
    EXPECT_EQ (std::count (blocks.comments.begin(), blocks.comments.end(), "TITLE=Wind, gusts"), 0);
}

TEST (RenderMetadata, AConversionKeepsWhatTheTargetHoldsAndNamesTheRest)
{
    ScratchFolder folder;
    const auto wav = folder / "take.wav";
    writeWav (wav, wavChunksBeforeAudio(), wavChunksAfterAudio());
    const auto aiff = folder / "crowd.aif";
    writeAiff (aiff, aiffChunks());
    const auto flac = folder / "wind.flac";
    writeFlac (flac);

    // WAV to AIFF: markers with their labels and the title and comment go across.
    {
        const auto output = folder / "take.aif";
        const auto result = render ({}, wav, output);
        ASSERT_EQ (result.exitCode, 0) << result.err;

        // Things with no place in an AIFF file must be named on stderr. The coding history and
        // ISFT are parts of chunks, so they are looked for by name apart from their chunks' codes.
        for (const auto* lost : { "'bext'", "'iXML'", "'acid'", "coding history", "ISFT" })
            EXPECT_TRUE (result.err.contains (lost)) << lost << " in " << result.err;

        const auto chunks = readChunks (output);
        ASSERT_NE (findChunk (chunks, "NAME"), nullptr);
        // AIFF text chunks carry their length and no terminating zero, so the zero byte from LIST
        // INFO must not come across.
        EXPECT_EQ (findChunk (chunks, "NAME")->data, "Door, far");
        EXPECT_EQ (findChunk (chunks, "ANNO")->data, "take 3");
        ASSERT_NE (findChunk (chunks, "MARK"), nullptr);
        // Four markers from two cue points and one loop. The loop's markers get the next free
        // numbers, 3 and 4, and its end moves from 4319, the last sample, to 4320, the position
        // after it. The count bytes are octal: '\12' is 10 for "loop start" and '\10' is 8 for
        // "loop end".
        EXPECT_EQ (findChunk (chunks, "MARK")->data,
                   be16 (4) + be16 (1) + be32 (100) + '\5' + "slate" + be16 (2) + be32 (4000) + '\4' + "door" + '\0'
                       + be16 (3) + be32 (480) + '\12' + "loop start" + '\0' + be16 (4) + be32 (4320) + '\10' + "loop end" + '\0');
    }

    // AIFF to WAV and back to the AIFF's own markers and names.
    {
        const auto output = folder / "crowd.wav";
        const auto result = render ({}, aiff, output);
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_TRUE (result.err.contains ("'COMT'")) << result.err;

        const auto chunks = readChunks (output);
        const auto* cue = findChunk (chunks, "cue ");
        ASSERT_NE (cue, nullptr);
        EXPECT_EQ (cue->data.substr (0, 4), le32 (2));
        // The sample offset is the last field of a cue point, 20 bytes into it. The list starts
        // with a count of 4 bytes and each point takes 24, so the second offset is at 4 + 24 + 20
        // = 48.
        EXPECT_EQ (cue->data.substr (4 + 20, 4), le32 (480));
        EXPECT_EQ (cue->data.substr (4 + 24 + 20, 4), le32 (4320));
        // In a converted file the INFO list comes first and the labels second, the reverse of the
        // WAV fixture's order.
        const auto* info = findChunk (chunks, "LIST", 0);
        ASSERT_NE (info, nullptr);
        EXPECT_TRUE (info->data.find ("INAM") != std::string::npos && info->data.find ("Crowd loop") != std::string::npos);
        const auto* labels = findChunk (chunks, "LIST", 1);
        ASSERT_NE (labels, nullptr);
        EXPECT_TRUE (labels->data.find ("loop start") != std::string::npos);
    }

    // FLAC to WAV: the title and artist as LIST INFO; the rest is named.
    {
        const auto output = folder / "wind.wav";
        const auto result = render ({}, flac, output);
        ASSERT_EQ (result.exitCode, 0) << result.err;

        for (const auto* lost : { "cue sheet", "application block", "LOOP_START" })
            EXPECT_TRUE (result.err.contains (lost)) << lost << " in " << result.err;

        const auto chunks = readChunks (output);
        const auto* info = findChunk (chunks, "LIST");
        ASSERT_NE (info, nullptr);
        // Compared as a whole, so a trace of LOOP_START in the list would fail. The sizes include
        // the zero byte: 12 for the title, and 11 for the artist, which therefore gets a pad byte.
        EXPECT_EQ (info->data, "INFO" + serialise ({ "INAM", std::string ("Wind, gusts\0", 12) }, false) + serialise ({ "IART", std::string ("Kestrelbay\0", 11) }, false));
    }

    // WAV to FLAC: Vorbis comments from LIST INFO.
    {
        const auto output = folder / "take.flac";
        const auto result = render ({}, wav, output);
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_TRUE (result.err.contains ("'cue '")) << result.err;
        // An exact list again: neither ISFT nor a comment of the encoder's may appear beside the
        // title and the comment.
        EXPECT_EQ (readFlacBlocks (output).comments, (std::vector<std::string> { "TITLE=Door, far", "COMMENT=take 3" }));
    }
}

TEST (RenderMetadata, AConversionMovesTheLoopBetweenSmplAndInst)
{
    ScratchFolder folder;

    // WAV to AIFF: the first loop AIFF can hold becomes the sustain loop between two markers of its own.
    struct Case
    {
        const char* name;
        // Each entry is type, first sample and last sample, in the order smplChunk expects. Type 0
        // plays forwards, 1 back and forth, 2 backwards.
        std::vector<std::array<juce::uint32, 3>> loops;
        int playMode;
        juce::int64 start, end; // as the renderer reads the AIFF's loop back
        const char* lost; // what stderr names as not kept; nullptr: nothing of the loops
    };

    const std::vector<Case> cases {
        { "forward", { { 0, 480, 4319 } }, 1, 480, 4320, nullptr },
        { "forward to the file's end", { { 0, 0, fixtureLength - 1 } }, 1, 0, fixtureLength, nullptr },
        { "a second loop", { { 0, 100, 199 }, { 0, 480, 4319 } }, 1, 100, 200, "smpl loop 2 (AIFF holds one loop)" },
        { "backwards, then forward", { { 2, 100, 199 }, { 0, 480, 4319 } }, 1, 480, 4320, "smpl loop 1 (it does not play forwards or back and forth)" },
        // Back and forth is AIFF's play mode 2, which the renderer does not loop: the note still goes across.
        { "back and forth", { { 1, 480, 4319 } }, 2, -1, -1, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto after = wavChunksAfterAudio();
        // Index 3 is smpl and 4 is inst. The two disagree on purpose about the tuning, 25 cents
        // against 10, and the INST expected below has the 10 of inst.
        after[3].data = smplChunk (c.loops);
        after[4].data = std::string ("\x3e\x0a\xfa\x24\x60\x10\x70", 7); // 62 +10 cents, -6 dB, notes 36-96, velocities 16-112
        const auto input = folder / "take.wav";
        writeWav (input, {}, after);
        const auto output = folder / "take.aif";
        output.deleteFile();
        const auto result = render ({ "--no-loop" }, input, output);
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_FALSE (result.err.contains ("'smpl'") || result.err.contains ("'inst'")) << result.err;

        if (c.lost != nullptr)
            EXPECT_TRUE (result.err.contains (c.lost)) << result.err;
        else
            EXPECT_FALSE (result.err.contains ("smpl loop")) << result.err;

        const auto chunks = readChunks (output);
        // INST holds the same values as inst in another layout: the gain moves from a single byte
        // in third place to 16 bits after the ranges. Then come the sustain loop's play mode and
        // its two markers, and six zero bytes for an absent release loop.
        const auto* inst = findChunk (chunks, "INST");
        ASSERT_NE (inst, nullptr);
        // The cue points' markers are 1 and 2; the loop's follow them.
        EXPECT_EQ (inst->data, std::string ("\x3e\x0a\x24\x60\x10\x70", 6) + be16 (-6) + be16 (c.playMode) + be16 (3) + be16 (4) + be16 (0) + be16 (0) + be16 (0));

        const auto loop = readLoop (output);

        // A start of -1 marks the case whose loop the renderer cannot play. It must then be
        // reported as unusable, which is a different answer from finding no loop.
        if (c.start >= 0)
        {
            ASSERT_EQ (loop.kind, LoopRegion::FileLoop::Kind::forward) << loop.problem;
            EXPECT_EQ (loop.loop.start, c.start);
            EXPECT_EQ (loop.loop.end, c.end);
        }
        else
        {
            EXPECT_EQ (loop.kind, LoopRegion::FileLoop::Kind::unusable);
        }
    }

    // AIFF to WAV: the sustain loop becomes a smpl loop, and back again to an AIFF it keeps its place.
    {
        auto chunks = aiffChunks();
        // A detune of 0xf6 is -10 cents, and the gain is -6. This instrument also has a release
        // loop over the same markers; the output has no place for a second kind of loop, so stderr
        // has to name it.
        chunks[5].data = std::string ("\x3e\xf6\x24\x60\x10\x70", 6) + be16 (-6) + be16 (1) + be16 (1) + be16 (2) + be16 (1) + be16 (1) + be16 (2);
        const auto aiff = folder / "crowd.aif";
        writeAiff (aiff, chunks);
        const auto wav = folder / "crowd.wav";
        const auto result = render ({ "--no-loop" }, aiff, wav);
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_FALSE (result.err.contains ("'INST'")) << result.err;
        EXPECT_TRUE (result.err.contains ("INST release loop")) << result.err;

        const auto wavChunks = readChunks (wav);
        const auto* smpl = findChunk (wavChunks, "smpl");
        // The pitch fraction can raise a note but not lower it, hence the step down to 61. The 90
        // cents are 0.9 times 2 to the power of 32, which is 3865470566 without its fraction.
        ASSERT_NE (smpl, nullptr);
        // 62 lowered by 10 cents is 61 raised by 90; the loop starts at marker 1 and ends before marker 2.
        EXPECT_EQ (smpl->data, le32 (0) + le32 (0) + le32 (20833) + le32 (61) + le32 (3865470566u) + le32 (0) + le32 (0) + le32 (1) + le32 (0) + le32 (1) + le32 (0) + le32 (480) + le32 (4319) + le32 (0) + le32 (0));
        ASSERT_NE (findChunk (wavChunks, "inst"), nullptr);
        // Unlike smpl, inst has a signed fine tune, so here the note stays 62 with -10 cents. Its
        // seven fields are compared without whatever may follow them in the chunk.
        EXPECT_EQ (findChunk (wavChunks, "inst")->data.substr (0, 7), std::string ("\x3e\xf6\xfa\x24\x60\x10\x70", 7));

        const auto loop = readLoop (wav);
        ASSERT_EQ (loop.kind, LoopRegion::FileLoop::Kind::forward) << loop.problem;
        EXPECT_EQ (loop.loop.start, 480);
        EXPECT_EQ (loop.loop.end, 4320);

        // Back to AIFF from the converted file, so an end that shifted by one sample on each
        // passage would show here.
        const auto back = folder / "crowd-back.aif";
        ASSERT_EQ (render ({ "--no-loop" }, wav, back).exitCode, 0);
        const auto again = readLoop (back);
        ASSERT_EQ (again.kind, LoopRegion::FileLoop::Kind::forward) << again.problem;
        EXPECT_EQ (again.loop.start, 480);
        EXPECT_EQ (again.loop.end, 4320);
    }

    // WAV to AIFF to WAV: the loop keeps its first and last sample, and the default render stays looped.
    {
        const auto input = folder / "take.wav";
        writeWav (input, {}, wavChunksAfterAudio());
        const auto aiff = folder / "take.aif";
        // The cases above wrote to this name, too.
        aiff.deleteFile();
        const auto toAiff = render ({}, input, aiff);
        ASSERT_EQ (toAiff.exitCode, 0) << toAiff.err;
        const auto wav = folder / "take-back.wav";
        const auto toWav = render ({}, aiff, wav);
        ASSERT_EQ (toWav.exitCode, 0) << toWav.err;

        // No part of the loop may be reported as lost in either direction, under the names of the
        // chunks or of the loops.
        for (const auto& err : { toAiff.err, toWav.err })
            EXPECT_FALSE (err.contains ("'smpl'") || err.contains ("'INST'") || err.contains ("smpl loop") || err.contains ("sustain loop")) << err;

        juce::WavAudioFormat format;
        // Read with JUCE's own WAV format and not through readLoop, so the result does not depend
        // on the renderer's understanding of loops. The reader takes over the stream; the true has
        // it deleted if the file cannot be opened.
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (wav), true));
        ASSERT_NE (reader, nullptr);
        // JUCE gives the smpl fields as they stand in the file, so the end is the last sample,
        // 4319, where readLoop gives 4320.
        EXPECT_EQ (reader->metadataValues["Loop0Start"], "480");
        EXPECT_EQ (reader->metadataValues["Loop0End"], "4319");
        EXPECT_EQ (reader->metadataValues["Loop0Type"], "0");
        EXPECT_EQ (reader->metadataValues["MidiUnityNote"], "60");
    }
}

TEST (RenderMetadata, DamagedChunksAreLeftOutWithAWarningAndTheAudioIsRendered)
{
    struct Case
    {
        const char* name;
        // Changes the chunk lists before they are written. Sizes of the outer chunks are worked
        // out afterwards by serialise, so the damage stays inside the chunk.
        std::function<void (std::vector<Chunk>& before, std::vector<Chunk>& after)> damage;
        const char* warning;
    };

    // The offsets follow from the layouts: 300 bytes fall short of the 602 of bext's fixed fields;
    // byte 8 of the labels is the size of the first one, after "adtl" and "labl"; byte 28 of smpl
    // is its loop count. A count of 0xffffffff times 24 bytes does not fit into 32 bits, so it
    // also tests the arithmetic of the length check.
    const std::vector<Case> cases {
        { "bext shorter than its fields", [] (auto& before, auto&)
          { before[0].data.resize (300); },
          "'bext' chunk is damaged" },
        { "cue count beyond the chunk", [] (auto&, auto& after)
          { after[0].data.replace (0, 4, le32 (5000)); },
          "'cue ' chunk is damaged" },
        { "label running past its list", [] (auto&, auto& after)
          { after[1].data.replace (8, 4, le32 (900)); },
          "'LIST' chunk is damaged" },
        { "loop count beyond the chunk", [] (auto&, auto& after)
          { after[3].data.replace (28, 4, le32 (0xffffffff)); },
          "'smpl' chunk is damaged" },
        { "last chunk cut off by the end of the file", [] (auto&, auto& after)
          { after.push_back ({ "iXML", "<BWFXML/>" }); },
          "runs past the end of the file" },
    };

    ScratchFolder folder;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Fresh copies for each case, so that damage does not carry over to the next.
        auto before = wavChunksBeforeAudio();
        auto after = wavChunksAfterAudio();
        c.damage (before, after);
        const auto input = folder / "damaged.wav";
        writeWav (input, before, after);

        if (juce::String (c.name).startsWith ("last chunk"))
        {
            // The file ends in the middle of its last chunk, whose header promised more.
            juce::MemoryBlock bytes;
            input.loadFileAsData (bytes);
            // The added chunk ends in 9 bytes of text and a pad byte. Cutting 4 bytes leaves 6 of
            // the 9 that its header announces.
            bytes.setSize (bytes.getSize() - 4);
            // Adds back the 4 bytes cut off and takes away the 8 of the RIFF header, so the
            // container's size, like the chunk's, still speaks of the full file.
            const auto riffSize = (juce::uint32) bytes.getSize() + 4 - 8;
            bytes.copyFrom (le32 (riffSize).data(), 4, 4);
            input.replaceWithData (bytes.getData(), bytes.getSize());
        }

        const auto output = folder / "out.wav";
        output.deleteFile();
        const auto result = render ({ "--distance", "30" }, input, output);
        ASSERT_EQ (result.exitCode, 0) << result.err;
        // Damaged input must lead to a warning and a normal exit, not to an end by a signal.
        EXPECT_FALSE (result.signalled);
        EXPECT_TRUE (result.err.contains ("warning: the input " + input.getFullPathName())) << result.err;
        EXPECT_TRUE (result.err.contains (c.warning)) << result.err;
        EXPECT_EQ (readAudio (output).samples.getNumSamples(), fixtureLength);

        // What was sound is still kept.
        EXPECT_NE (findChunk (readChunks (output), "acid"), nullptr);
    }

    // An AIFF marker list that promises more markers than it holds.
    auto chunks = aiffChunks();
    // Index 4 is the marker list. Its first two bytes now promise 40 markers where two follow.
    chunks[4].data.replace (0, 2, be16 (40));
    const auto aiff = folder / "damaged.aif";
    writeAiff (aiff, chunks);
    const auto output = folder / "out.aif";
    const auto result = render ({}, aiff, output);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (result.err.contains ("'MARK' chunk is damaged")) << result.err;
    EXPECT_EQ (readAudio (output).samples.getNumSamples(), fixtureLength);
    // The marker list is left out as a whole and not cut down to its two readable markers, while
    // the instrument next to it is still copied.
    EXPECT_EQ (findChunk (readChunks (output), "MARK"), nullptr);
    EXPECT_NE (findChunk (readChunks (output), "INST"), nullptr);
}

TEST (RenderMetadata, Wave64KeepsWhatItsReadersKnowAndAWave64InputKeepsAllThatAWavOneDoes)
{
    ScratchFolder folder;
    const auto wav = folder / "take.wav";
    writeWav (wav, wavChunksBeforeAudio(), wavChunksAfterAudio());

    // A Wave64 file with the WAV's chunks, as another program would write it.
    const auto wave64 = folder / "take.w64";
    auto allChunks = wavChunksBeforeAudio();

    for (const auto& chunk : wavChunksAfterAudio())
        allChunks.push_back (chunk);

    writeWave64 (wave64, allChunks);
    const auto aiff = folder / "crowd.aif";
    writeAiff (aiff, aiffChunks());
    const auto info = wavChunksAfterAudio()[2];
    // Guards the index in the line above: a change in the fixture's order stops the test here with
    // a plain message.
    ASSERT_EQ (info.data.substr (0, 4), "INFO");

    // Of WAV's chunks, libsndfile reads LIST alone in Wave64 and logs every other one
    // as an unknown chunk marker; the labels of LIST adtl name cue points, which stay behind.
    const juce::StringArray notKeptInWave64 { "'bext' chunk", "'iXML' chunk", "'cue ' chunk", "'LIST' adtl chunk", "'smpl' chunk", "'inst' chunk", "'acid' chunk" };

    struct Case
    {
        juce::File input;
        const char* output;
        std::vector<std::string> ids; // of the output's chunks
        // Phrases that stderr must contain. For WAV and Wave64 inputs their order matters as well,
        // since they are joined into one expected sentence.
        juce::StringArray notKept;
    };

    const std::vector<Case> cases {
        { wav, "wav-to.w64", { "fmt ", "LIST", "data" }, notKeptInWave64 },
        { wave64, "w64-to.w64", { "fmt ", "LIST", "data" }, notKeptInWave64 },
        // A Wave64 input keeps all that a WAV input does in WAV, byte for byte.
        { wave64, "w64-to.wav", { "fmt ", "bext", "iXML", "cue ", "LIST", "LIST", "smpl", "inst", "acid", "data" }, {} },
        // Another format's text goes into LIST INFO; its markers and loop are named.
        { aiff, "aiff-to.w64", { "fmt ", "LIST", "data" }, { "markers", "instrument and loop" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.output);
        const auto output = folder / c.output;
        const auto result = render ({}, c.input, output);
        ASSERT_EQ (result.exitCode, 0) << result.err;
        // The two containers need different parsers, but both give plain RIFF codes, so the
        // comparisons below are the same for either.
        const auto isWave64 = output.hasFileExtension ("w64");
        const auto chunks = isWave64 ? readWave64Chunks (output) : readChunks (output);
        EXPECT_EQ (idsOf (chunks), c.ids);
        EXPECT_EQ (findReaderWarnings (output), juce::String());

        if (c.notKept.isEmpty())
        {
            EXPECT_FALSE (result.err.contains ("output cannot hold")) << result.err;
        }
        else if (c.input != aiff)
        {
            // The whole note is expected, with its list in the order of the input's chunks, which
            // also rules out further names between them.
            EXPECT_TRUE (result.err.contains ("note: the W64 output cannot hold the input's " + c.notKept.joinIntoString (", ") + ": not kept")) << result.err;
        }

        for (const auto& lost : c.notKept)
            EXPECT_TRUE (result.err.contains (lost)) << lost << " in " << result.err;

        if (c.input == aiff)
        {
            ASSERT_NE (findChunk (chunks, "LIST"), nullptr);
            // The four AIFF texts in LIST INFO, each with a zero byte that its AIFF chunk does not
            // have. The checks further down compare with the WAV fixture's chunks, so this case
            // ends here.
            EXPECT_EQ (findChunk (chunks, "LIST")->data,
                       "INFO" + serialise ({ "INAM", std::string ("Crowd loop\0", 11) }, false) + serialise ({ "IART", std::string ("Kestrelbay\0", 11) }, false)
                           + serialise ({ "ICOP", std::string ("2026\0", 5) }, false) + serialise ({ "ICMT", std::string ("recorded at the harbour\0", 24) }, false));
            continue;
        }

        // Counts how often each code has come up, so that the second LIST of the output is
        // compared with the second one of the input.
        std::map<std::string, int> seen;

        for (const auto& id : c.ids)
        {
            if (id == "fmt " || id == "data")
                continue;

            const auto which = seen[id]++;
            const auto* copy = findChunk (chunks, id, which);
            // A Wave64 output keeps one LIST, the INFO one, which is the input's second; searching
            // by rank would compare it with the labels.
            const auto* original = isWave64 && id == "LIST" ? &info : findChunk (allChunks, id, which);
            ASSERT_NE (copy, nullptr) << id;

            // The coding history gets one line more, as in a WAV render.
            if (id == "bext")
                EXPECT_EQ (copy->data.substr (0, original->data.size() - 3), original->data.substr (0, original->data.size() - 3));
            else
                EXPECT_TRUE (*copy == *original) << id;
        }

        // Back to WAV, the LIST INFO that the Wave64 output kept comes across as it is.
        if (c.input == wav)
        {
            // Goes on from the Wave64 file just written, which holds no other metadata than that
            // list, so the new WAV must not hold more either.
            const auto again = folder / "again.wav";
            const auto back = render ({}, output, again);
            ASSERT_EQ (back.exitCode, 0) << back.err;
            EXPECT_EQ (idsOf (readChunks (again)), (std::vector<std::string> { "fmt ", "LIST", "data" }));
            EXPECT_TRUE (*findChunk (readChunks (again), "LIST") == info);
            EXPECT_EQ (findReaderWarnings (again), juce::String());
        }
    }

    // Audio of a length that is no multiple of 8 bytes ends a Wave64 file unpadded,
    // and padding there would be read as more samples.
    const auto odd = folder / "odd.wav";
    // 4801 mono samples of 3 bytes make 14403 bytes, 3 more than a multiple of 8. The 5 bytes of
    // padding would have room for one whole further sample, which the frame count in
    // findReaderWarnings would show.
    const auto numSamples = 4801;
    std::string samples;

    // One 24-bit sample a turn, lowest byte first. The casts let the lower bytes wrap; the top
    // byte stays between -32 and 31, which keeps the signal within a quarter of full scale.
    for (int n = 0; n < numSamples; ++n)
        samples += std::string { (char) (n * 7), (char) (n * 13), (char) ((n % 64) - 32) };

    // Written out here because writeWav is fixed to 16-bit stereo. The fmt fields follow the new
    // format: 3 bytes a frame and 144000 bytes a second. In RIFF the odd data chunk does get its
    // pad byte.
    const auto body = "WAVE" + serialise ({ "fmt ", le16 (1) + le16 (1) + le32 (48000) + le32 (144000) + le16 (3) + le16 (24) }, false)
                      + serialise ({ "data", samples }, false) + serialise (info, false);
    const auto bytes = "RIFF" + le32 ((juce::uint32) body.size()) + body;
    ASSERT_TRUE (odd.replaceWithData (bytes.data(), bytes.size()));
    const auto oddOutput = folder / "odd.w64";
    const auto result = render ({}, odd, oddOutput);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    // The length is passed on, since the default is that of the usual fixtures.
    EXPECT_EQ (findReaderWarnings (oddOutput, numSamples), juce::String());
    ASSERT_NE (findChunk (readWave64Chunks (oddOutput), "LIST"), nullptr);
    EXPECT_TRUE (*findChunk (readWave64Chunks (oddOutput), "LIST") == info);
}

TEST (RenderMetadata, CafKeepsTheTextFieldsBothWaysAndNamesTheRest)
{
    ScratchFolder folder;
    const auto wav = folder / "take.wav";
    writeWav (wav, wavChunksBeforeAudio(), wavChunksAfterAudio());
    const auto aiff = folder / "crowd.aif";
    writeAiff (aiff, aiffChunks());

    // Apple's key for a comment, one with no field elsewhere, and UTF-8 text.
    const auto caf = folder / "gulls.caf";
    // The title has 6 bytes for 5 letters, as one letter takes two in UTF-8; a count in characters
    // would cut it short.
    writeCaf (caf, cafInfo ({ { "title", "M\xc3\xb6wen" }, { "artist", "Kestrelbay" }, { "comments", "pier, dawn" }, { "tempo", "96" } }));

    struct Case
    {
        juce::File input;
        const char* output;
        const char* text; // as readSndfileText gives it; for WAV and AIFF outputs, the chunk's text
        juce::StringArray notKept;
    };

    const std::vector<Case> cases {
        { wav, "take.caf", "Door, far|||take 3", { "'bext' chunk", "'iXML' chunk", "'cue ' chunk", "'smpl' chunk", "ISFT" } },
        { aiff, "crowd.caf", "Crowd loop|Kestrelbay|2026|recorded at the harbour", { "'MARK' chunk", "'INST' chunk", "'COMT' chunk" } },
        { caf, "gulls-again.caf", "M\xc3\xb6wen|Kestrelbay||pier, dawn", { "CAF info 'tempo'" } },
        { caf, "gulls.wav", "INFO", { "CAF info 'tempo'" } },
        { caf, "gulls.aif", "NAME", { "CAF info 'tempo'" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.output);
        const auto output = folder / c.output;
        const auto result = render ({}, c.input, output);
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_EQ (findReaderWarnings (output), juce::String());

        for (const auto& lost : c.notKept)
            EXPECT_TRUE (result.err.contains (lost)) << lost << " in " << result.err;

        if (output.hasFileExtension ("caf"))
        {
            EXPECT_EQ (readSndfileText (output), juce::String::fromUTF8 (c.text));
            // ffprobe serves as a second reader of the text. It prints each tag as a line of its
            // own, such as TAG:title= and the text, without a frame around the section.
            const auto probe = run ({ "-v", "error", "-show_entries", "format_tags=title,artist", "-of", "default=noprint_wrappers=1", output.getFullPathName() }, juce::File ("/usr/bin/ffprobe"));
            // Empty fields between two bars are kept as empty tokens, so index 1 is the artist
            // even where there is none.
            const auto fields = juce::StringArray::fromTokens (juce::String::fromUTF8 (c.text), "|", "");
            EXPECT_TRUE (probe.out.contains ("TAG:title=" + fields[0] + "\n")) << probe.out;
            // Works in both directions: the tag must be there if an artist is expected and absent
            // if not, so an empty artist must not be written.
            EXPECT_EQ (probe.out.contains ("TAG:artist="), fields[1].isNotEmpty()) << probe.out;
            EXPECT_TRUE (fields[1].isEmpty() || probe.out.contains ("TAG:artist=" + fields[1] + "\n")) << probe.out;
        }
        else if (output.hasFileExtension ("wav"))
        {
            const auto chunks = readChunks (output);
            const auto* info = findChunk (chunks, "LIST");
            ASSERT_NE (info, nullptr);
            // The length of 7 is 6 bytes of UTF-8 and the zero byte. The list is compared as a
            // whole, so the tempo must not turn up in it under some other code.
            EXPECT_EQ (info->data, "INFO" + serialise ({ "INAM", std::string ("M\xc3\xb6wen\0", 7) }, false) + serialise ({ "IART", std::string ("Kestrelbay\0", 11) }, false) + serialise ({ "ICMT", std::string ("pier, dawn\0", 11) }, false));
        }
        else
        {
            const auto chunks = readChunks (output);
            ASSERT_NE (findChunk (chunks, "NAME"), nullptr);
            EXPECT_EQ (findChunk (chunks, "NAME")->data, "M\xc3\xb6wen");
            EXPECT_EQ (findChunk (chunks, "AUTH")->data, "Kestrelbay");
            EXPECT_EQ (findChunk (chunks, "ANNO")->data, "pier, dawn");
        }
    }

    // An entry that runs past the chunk: those before it go across, with a warning.
    const auto damaged = folder / "damaged.caf";
    // The count of 2 is right, but the second value lacks its zero byte, so the chunk ends in the
    // middle of the entry.
    writeCaf (damaged, be32 (2) + "title" + '\0' + "Gulls" + '\0' + "artist" + '\0' + "Kestr");
    const auto output = folder / "damaged.wav";
    const auto result = render ({}, damaged, output);
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (result.err.contains ("warning: the input " + damaged.getFullPathName() + ": its 'info' chunk is damaged")) << result.err;
    ASSERT_NE (findChunk (readChunks (output), "LIST"), nullptr);
    // The title alone: the cut-off artist must not appear even in part.
    EXPECT_EQ (findChunk (readChunks (output), "LIST")->data, "INFO" + serialise ({ "INAM", std::string ("Gulls\0", 6) }, false));
}
