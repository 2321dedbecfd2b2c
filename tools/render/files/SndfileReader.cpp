#include "SndfileReader.h"

#include <sndfile.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
const unsigned char wave64Riff[16] = { 'r', 'i', 'f', 'f', 0x2e, 0x91, 0xcf, 0x11, 0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00 };

/** What a header declares about its audio, walked here: libsndfile shortens a file
    whose audio ends early without saying so.
*/
struct Declared
{
    AudioContainer container = AudioContainer::none;
    bool rf64 = false;
    int formatTag = 0, bits = 0, blockAlign = 0, framesPerBlock = 1; // WAV and Wave64
    bool extensible = false; // formatTag is then the sub-format's
    juce::int64 formatStart = -1; // where the format chunk's body starts
    juce::String compression; // AIFF-C
    int bytesPerPacket = 0, framesPerPacket = 0; // CAF
    juce::int64 frames = -1; // from a fact or COMM chunk
    juce::int64 dataStart = -1, dataBytes = -1;
    bool dataToEnd = false; // CAF's data chunk may run to the end of the file
};

void readWavFormat (const char* body, int numBytes, Declared& declared)
{
    if (numBytes < 16)
        return;

    declared.formatTag = SndfileReader::wavFormatTag (body, numBytes);
    declared.extensible = juce::ByteOrder::littleEndianShort (body) == 0xfffe;
    declared.blockAlign = juce::ByteOrder::littleEndianShort (body + 12);
    declared.bits = juce::ByteOrder::littleEndianShort (body + 14);

    // IMA and Microsoft ADPCM give the frames of a block after the extension's size.
    if ((declared.formatTag == 0x11 || declared.formatTag == 0x02) && numBytes >= 20)
        declared.framesPerBlock = juce::jmax (1, (int) juce::ByteOrder::littleEndianShort (body + 18));
}

/** Walks the chunks of a WAV, AIFF-C, Wave64 or CAF file up to its audio. */
Declared walk (juce::InputStream& in)
{
    Declared declared;
    unsigned char start[16] = {};

    if (in.read (start, 16) != 16)
        return declared;

    const auto isWave64 = std::memcmp (start, wave64Riff, 16) == 0;
    const auto isRiff = std::memcmp (start, "RIFF", 4) == 0 || std::memcmp (start, "RF64", 4) == 0;
    const auto isWav = isRiff && std::memcmp (start + 8, "WAVE", 4) == 0;
    const auto isAiffC = std::memcmp (start, "FORM", 4) == 0 && std::memcmp (start + 8, "AIFC", 4) == 0;
    const auto isCaf = std::memcmp (start, "caff", 4) == 0;

    declared.container = isWave64 ? AudioContainer::w64 : isWav ? AudioContainer::wav
                                                      : isAiffC ? AudioContainer::aiff
                                                      : isCaf   ? AudioContainer::caf
                                                                : AudioContainer::none;
    declared.rf64 = isWav && std::memcmp (start, "RF64", 4) == 0;

    if (declared.container == AudioContainer::none)
        return declared;

    // The first chunk: after 12 bytes in WAV and AIFF, 40 in Wave64, 8 in CAF.
    in.setPosition (isWave64 ? 40 : isCaf ? 8
                                          : 12);

    // Enough chunks to reach the audio in any file that was written to be read.
    for (int i = 0; i < 64 && ! in.isExhausted(); ++i)
    {
        char header[24] = {};
        const auto headerSize = isWave64 ? 24 : isCaf ? 12
                                                      : 8;

        if (in.read (header, headerSize) != headerSize)
            break;

        const juce::String id (header, 4);
        // Wave64 counts its header in the size; a size too large for a signed one is damaged.
        const auto wave64Size = juce::ByteOrder::littleEndianInt64 (header + 16);
        const auto size = isWave64 ? (wave64Size >= 24 && wave64Size <= (juce::uint64) std::numeric_limits<juce::int64>::max() ? (juce::int64) (wave64Size - 24) : -1)
                          : isCaf  ? (juce::int64) juce::ByteOrder::bigEndianInt64 (header + 4)
                          : isWav  ? (juce::int64) juce::ByteOrder::littleEndianInt (header + 4)
                                   : (juce::int64) juce::ByteOrder::bigEndianInt (header + 4);
        const auto bodyStart = in.getPosition();
        char body[40] = {};
        const auto numRead = in.read (body, (int) juce::jlimit<juce::int64> (0, (juce::int64) sizeof (body), size));

        if ((isWav || isWave64) && id == "fmt ")
        {
            readWavFormat (body, numRead, declared);
            declared.formatStart = bodyStart;
        }
        // Wave64's fact chunk is not read: libsndfile 1.2 writes a placeholder there, and
        // sox the whole blocks of ADPCM (per channel in stereo); readers go by the data.
        else if (isWav && id == "fact" && numRead >= 4)
            declared.frames = juce::ByteOrder::littleEndianInt (body);
        else if (isAiffC && id == "COMM" && numRead >= 22)
        {
            declared.frames = juce::ByteOrder::bigEndianInt (body + 2);
            declared.bits = juce::ByteOrder::bigEndianShort (body + 6);
            declared.compression = juce::String (body + 18, 4);
        }
        else if (isCaf && id == "desc" && numRead >= 32)
        {
            declared.compression = juce::String (body + 8, 4);
            declared.bytesPerPacket = (int) juce::ByteOrder::bigEndianInt (body + 16);
            declared.framesPerPacket = (int) juce::ByteOrder::bigEndianInt (body + 20);
        }
        else if (id == (isAiffC ? "SSND" : "data"))
        {
            // AIFF's sound data and CAF's audio start after a header of their own.
            const auto skip = isAiffC ? 8 + (numRead >= 4 ? (juce::int64) juce::ByteOrder::bigEndianInt (body) : 0) : isCaf ? 4
                                                                                                                            : 0;
            declared.dataStart = bodyStart + skip;
            declared.dataToEnd = isCaf && size == -1;
            declared.dataBytes = declared.dataToEnd ? in.getTotalLength() - declared.dataStart : size - skip;
            break;
        }

        // Nothing follows a chunk that reaches past the end of the file.
        if (size < 0 || size > in.getTotalLength() - bodyStart)
            break;

        const auto padded = isWave64 ? (size + 7) / 8 * 8 : isCaf ? size
                                                                  : size + (size & 1);

        if (! in.setPosition (bodyStart + padded))
            break;
    }

    return declared;
}

/** Whether libsndfile is the reader for the file (JUCE's readers refused it). */
bool isForLibsndfile (const Declared& declared)
{
    switch (declared.container)
    {
        case AudioContainer::w64:
        case AudioContainer::caf:
            return true;
        case AudioContainer::wav:
            // RF64 with 64-bit floats stays refused with its message, as before.
            return ! declared.rf64
                   && (declared.formatTag == 0x02 || declared.formatTag == 0x06 || declared.formatTag == 0x07 || declared.formatTag == 0x11
                       || (declared.formatTag == 0x03 && declared.bits == 64));
        case AudioContainer::aiff:
            return declared.compression.equalsIgnoreCase ("ulaw") || declared.compression.equalsIgnoreCase ("alaw")
                   || declared.compression.equalsIgnoreCase ("fl64");
        case AudioContainer::flac:
        case AudioContainer::none:
            break;
    }

    return false;
}

/** The frames the header declares, or -1 if it does not say. Without a fact chunk,
    ADPCM's last block may be padded: its count is then an estimate, given only if
    asked for (to say how much audio a truncated file lacks).
*/
juce::int64 declaredFrames (const Declared& declared, bool estimate)
{
    if (declared.frames >= 0 || declared.dataBytes < 0)
        return declared.frames;

    if (declared.framesPerBlock > 1 && ! estimate)
        return -1;

    if (declared.container == AudioContainer::caf)
        return declared.bytesPerPacket > 0 ? declared.dataBytes / declared.bytesPerPacket * declared.framesPerPacket : -1;

    return declared.blockAlign > 0 ? declared.dataBytes / declared.blockAlign * declared.framesPerBlock : -1;
}

std::optional<SampleEncoding> encodingOf (int subtype)
{
    switch (subtype)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return SampleEncoding::pcm8;
        case SF_FORMAT_PCM_16:
            return SampleEncoding::pcm16;
        case SF_FORMAT_PCM_24:
            return SampleEncoding::pcm24;
        case SF_FORMAT_PCM_32:
            return SampleEncoding::pcm32;
        case SF_FORMAT_FLOAT:
            return SampleEncoding::float32;
        case SF_FORMAT_DOUBLE:
            return SampleEncoding::float64;
        case SF_FORMAT_ULAW:
            return SampleEncoding::ulaw;
        case SF_FORMAT_ALAW:
            return SampleEncoding::alaw;
        case SF_FORMAT_IMA_ADPCM:
            return SampleEncoding::imaAdpcm;
        case SF_FORMAT_MS_ADPCM:
            return SampleEncoding::msAdpcm;
        default:
            return std::nullopt;
    }
}

/** A file as libsndfile reads it through its virtual I/O, with two bytes of it read
    as others: libsndfile takes the samples of an extensible Wave64 format for integers,
    whatever its sub-format says, and reads them right when the format's tag is the
    sub-format's own.
*/
struct PatchedFile
{
    std::unique_ptr<FILE, int (*) (FILE*)> file { nullptr, &std::fclose };
    juce::int64 patchAt = -1;
    unsigned char patch[2] = {};

    static SF_VIRTUAL_IO callbacks()
    {
        SF_VIRTUAL_IO io {};
        io.get_filelen = [] (void* data) -> sf_count_t
        {
            auto* f = static_cast<PatchedFile*> (data)->file.get();
            const auto here = ftello (f);
            fseeko (f, 0, SEEK_END);
            const auto length = ftello (f);
            fseeko (f, here, SEEK_SET);
            return length;
        };
        io.seek = [] (sf_count_t offset, int whence, void* data) -> sf_count_t
        {
            auto* f = static_cast<PatchedFile*> (data)->file.get();
            return fseeko (f, (off_t) offset, whence) == 0 ? ftello (f) : -1;
        };
        io.read = [] (void* destination, sf_count_t count, void* data) -> sf_count_t
        {
            auto& self = *static_cast<PatchedFile*> (data);
            const auto start = (juce::int64) ftello (self.file.get());
            const auto numRead = (juce::int64) std::fread (destination, 1, (size_t) count, self.file.get());

            for (juce::int64 i = 0; i < 2; ++i)
                if (self.patchAt + i >= start && self.patchAt + i < start + numRead)
                    static_cast<unsigned char*> (destination)[self.patchAt + i - start] = self.patch[i];

            return numRead;
        };
        io.write = [] (const void*, sf_count_t, void*) -> sf_count_t
        { return 0; };
        io.tell = [] (void* data) -> sf_count_t
        { return ftello (static_cast<PatchedFile*> (data)->file.get()); };
        return io;
    }
};

class Reader final : public juce::AudioFormatReader
{
public:
    Reader (SNDFILE* fileToUse, const SF_INFO& info, const juce::String& nameOfFormat, SampleEncoding encoding, std::unique_ptr<PatchedFile> patchedToKeep)
        : juce::AudioFormatReader (nullptr, nameOfFormat),
          file (fileToUse),
          patched (std::move (patchedToKeep))
    {
        sampleRate = info.samplerate;
        numChannels = (unsigned int) info.channels;
        lengthInSamples = info.frames;
        bitsPerSample = (unsigned int) SampleEncodings::getBitsPerSample (encoding);
        usesFloatingPointData = true; // the samples come out as floats, whatever the file holds
    }

    ~Reader() override { sf_close (file); }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile, int numSamples) override
    {
        const auto channels = (int) numChannels;
        buffer.resize ((size_t) numSamples * (size_t) channels);
        sf_count_t framesRead = 0;

        if (startSampleInFile != position)
            position = sf_seek (file, startSampleInFile, SEEK_SET);

        if (position == startSampleInFile)
            framesRead = sf_readf_float (file, buffer.data(), numSamples);

        position = framesRead > 0 ? startSampleInFile + framesRead : -1;

        for (int channel = 0; channel < numDestChannels; ++channel)
        {
            if (destSamples[channel] == nullptr)
                continue;

            auto* dest = reinterpret_cast<float*> (destSamples[channel]) + startOffsetInDestBuffer;

            for (int n = 0; n < numSamples; ++n)
                dest[n] = n < framesRead && channel < channels ? buffer[(size_t) n * (size_t) channels + (size_t) channel] : 0.0f;
        }

        return framesRead == numSamples;
    }

private:
    SNDFILE* file;
    std::unique_ptr<PatchedFile> patched; // what file reads through, if anything
    juce::int64 position = 0;
    std::vector<float> buffer;
};
} // namespace

namespace SndfileReader
{
std::unique_ptr<juce::AudioFormatReader> create (const juce::File& file, SampleEncoding& encoding, juce::String& problem)
{
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return nullptr;

    const auto declared = walk (in);

    if (! isForLibsndfile (declared))
        return nullptr;

    SF_INFO info {};
    SNDFILE* sndfile = nullptr;
    std::unique_ptr<PatchedFile> patched;

    // libsndfile takes the samples of an extensible Wave64 format for integers,
    // whatever its sub-format says: it reads the sub-format's tag in its place.
    if (declared.container == AudioContainer::w64 && declared.extensible && declared.formatTag != 0x0001 && declared.formatStart >= 0)
    {
        patched = std::make_unique<PatchedFile>();
        patched->file.reset (std::fopen (file.getFullPathName().toRawUTF8(), "rb"));
        patched->patchAt = declared.formatStart;
        patched->patch[0] = (unsigned char) (declared.formatTag & 0xff);
        patched->patch[1] = (unsigned char) (declared.formatTag >> 8);

        if (patched->file == nullptr)
            return nullptr;

        auto io = PatchedFile::callbacks();
        sndfile = sf_open_virtual (&io, SFM_READ, &info, patched.get());
    }
    else
    {
        sndfile = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    }

    if (sndfile == nullptr)
        return nullptr;

    const auto found = encodingOf (info.format & SF_FORMAT_SUBMASK);

    if (! found.has_value())
    {
        SF_FORMAT_INFO format {};
        format.format = info.format & SF_FORMAT_SUBMASK;
        sf_command (nullptr, SFC_GET_FORMAT_INFO, &format, sizeof (format));
        sf_close (sndfile);
        problem = "it holds samples in an encoding that cannot be read (" + juce::String (format.name != nullptr ? format.name : "unknown") + ")";
        return nullptr;
    }

    // Audio that runs past the end of the file, or fewer frames than a fact or COMM
    // chunk declares: libsndfile would read what is there as the whole.
    const auto frames = declaredFrames (declared, false);
    const auto runsPastEnd = ! declared.dataToEnd && declared.dataStart >= 0 && declared.dataStart + declared.dataBytes > in.getTotalLength();

    if (runsPastEnd || (frames >= 0 && info.frames < frames))
    {
        const auto estimated = declaredFrames (declared, true);
        sf_close (sndfile);
        problem = "is truncated or damaged: it ends before the " + (estimated >= 0 ? juce::String (estimated) + " samples" : juce::String ("audio")) + " its header declares";
        return nullptr;
    }

    // ADPCM fills its last block: the fact chunk says where the audio ends in it.
    if (declared.framesPerBlock > 1 && declared.frames > 0)
        info.frames = juce::jmin (info.frames, (sf_count_t) declared.frames);

    encoding = *found;
    return std::make_unique<Reader> (sndfile, info, SampleEncodings::getName (declared.container) + " file", encoding, std::move (patched));
}

int wavFormatTag (const void* formatChunk, int numBytes)
{
    const auto* body = static_cast<const char*> (formatChunk);

    if (numBytes < 16)
        return 0;

    const auto tag = juce::ByteOrder::littleEndianShort (body);

    // Extensible: the sub-format GUID starts with the tag.
    if (tag == 0xfffe)
        return numBytes >= 26 ? juce::ByteOrder::littleEndianShort (body + 24) : 0;

    return tag;
}

bool isWave64 (const void* start, size_t numBytes) { return numBytes >= 12 && std::memcmp (start, wave64Riff, 12) == 0; }

bool isCaf (const void* start, size_t numBytes) { return numBytes >= 8 && std::memcmp (start, "caff\0\1\0\0", 8) == 0; }
} // namespace SndfileReader
