/*
 * Reads WAV and AIFF-C files of 64-bit float samples and hands them out as 32-bit floats. create()
 * has readLayout() walk the chunks into a Layout, and only if that succeeds does a Reader take
 * over the stream. From then on the Reader works from the Layout alone, seeking straight to the
 * frames asked for, so a wrong offset or count there would go unnoticed until the samples are
 * read.
 */
#include "Float64Reader.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
struct Layout
{
    double sampleRate = 0.0;
    int numChannels = 0;
    // For AIFF-C this first holds the COMM chunk's count, until readLayout() limits it to what the
    // sound data can hold.
    juce::int64 numFrames = 0;
    juce::int64 dataStart = 0;
    bool bigEndian = false;
};

// Decodes the 80-bit big-endian float of an AIFF sample rate: a sign bit, 15 bits of exponent
// biased by 16383, and a 64-bit mantissa. The mantissa is taken as a whole number, hence the
// further 63 off the exponent. For 48000 the exponent field is 16398, giving -48, and the mantissa
// is 48000 * 2^48.
double fromExtended (const unsigned char* p)
{
    const auto exponent = ((p[0] & 0x7f) << 8 | p[1]) - 16383 - 63;
    juce::uint64 mantissa = 0;

    for (int i = 2; i < 10; ++i)
        mantissa = mantissa << 8 | p[i];

    return ((p[0] & 0x80) != 0 ? -1.0 : 1.0) * std::ldexp ((double) mantissa, exponent);
}

/** The format and where the samples are, from the chunks; false if either is
    missing or the format is not 64-bit floating point.
*/
bool readLayout (juce::InputStream& in, Layout& layout)
{
    char start[12] = {};

    if (in.read (start, 12) != 12)
        return false;

    const auto isWav = std::memcmp (start, "RIFF", 4) == 0 && std::memcmp (start + 8, "WAVE", 4) == 0;
    const auto isAiffC = std::memcmp (start, "FORM", 4) == 0 && std::memcmp (start + 8, "AIFC", 4) == 0;

    if (! isWav && ! isAiffC)
        return false;

    layout.bigEndian = isAiffC;
    bool hasFormat = false;
    juce::int64 dataBytes = -1;

    // Stops once both chunks are found, in whichever order they come, so later chunks are not
    // visited.
    while (! in.isExhausted() && (! hasFormat || dataBytes < 0))
    {
        char header[8] = {};

        if (in.read (header, 8) != 8)
            break;

        const auto size = isWav ? juce::ByteOrder::littleEndianInt (header + 4) : juce::ByteOrder::bigEndianInt (header + 4);
        // Worked out before the body is read, so the walk goes on from the right place however
        // much of the body a branch consumes. Chunks are padded to an even length: a size of 25
        // advances by 26.
        const auto next = in.getPosition() + (juce::int64) size + (size & 1);
        // Zeroed, because the format branch accepts a read as short as 16 bytes but passes on the
        // declared size: a sub-format tag that was not read then counts as 0 and is refused.
        unsigned char body[26] = {};

        if (isWav && std::memcmp (header, "fmt ", 4) == 0 && size >= 16 && in.read (body, (int) juce::jmin<juce::uint32> (size, sizeof (body))) >= 16)
        {
            if (Float64Reader::wavFormatTag (body, (int) juce::jmin<juce::uint32> (size, sizeof (body))) != 3
                || juce::ByteOrder::littleEndianShort (body + 14) != 64)
                return false;

            layout.numChannels = juce::ByteOrder::littleEndianShort (body + 2);
            layout.sampleRate = juce::ByteOrder::littleEndianInt (body + 4);
            hasFormat = true;
        }
        else if (isWav && std::memcmp (header, "data", 4) == 0)
        {
            layout.dataStart = in.getPosition();
            dataBytes = size;
        }
        else if (isAiffC && std::memcmp (header, "COMM", 4) == 0 && size >= 22 && in.read (body, 22) == 22)
        {
            if (std::memcmp (body + 18, "fl64", 4) != 0 && std::memcmp (body + 18, "FL64", 4) != 0)
                return false;

            layout.numChannels = juce::ByteOrder::bigEndianShort (body);
            layout.numFrames = juce::ByteOrder::bigEndianInt (body + 2);
            layout.sampleRate = fromExtended (body + 8);
            hasFormat = true;
        }
        else if (isAiffC && std::memcmp (header, "SSND", 4) == 0 && size >= 8 && in.read (body, 8) == 8)
        {
            // The sample data starts this many bytes after the chunk's 8-byte header of offset and
            // block size. An offset larger than the chunk makes dataBytes negative, which counts
            // as no data found.
            const auto offset = juce::ByteOrder::bigEndianInt (body);
            layout.dataStart = in.getPosition() + offset;
            dataBytes = (juce::int64) size - 8 - offset;
        }

        if (! in.setPosition (next))
            break;
    }

    if (! hasFormat || dataBytes < 0 || layout.numChannels <= 0)
        return false;

    // The frames that the samples hold; AIFF-C also declares a count, the smaller wins.
    const auto held = dataBytes / (8 * (juce::int64) layout.numChannels);
    // With two channels a frame is 16 bytes, so 1600 bytes hold 100 frames; a COMM count of 90
    // would give 90.
    layout.numFrames = isWav ? held : juce::jmin (layout.numFrames, held);
    return true;
}

// Owns the stream through its base class. The buffer is shared by successive calls to
// readSamples(), so one instance must not be read from two threads at once.
class Reader final : public juce::AudioFormatReader
{
public:
    Reader (juce::InputStream* stream, const Layout& layoutToUse)
        : juce::AudioFormatReader (stream, layoutToUse.bigEndian ? "AIFF file" : "WAV file"),
          layout (layoutToUse)
    {
        sampleRate = layout.sampleRate;
        numChannels = (unsigned int) layout.numChannels;
        lengthInSamples = layout.numFrames;
        bitsPerSample = 64;
        // Tells callers that the int pointers given to readSamples() really hold floats.
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile, int numSamples) override
    {
        const auto frameBytes = 8 * (size_t) numChannels;
        buffer.resize ((size_t) numSamples * frameBytes);

        if (! input->setPosition (layout.dataStart + startSampleInFile * (juce::int64) frameBytes))
            return false;

        const auto bytesRead = input->read (buffer.data(), (int) buffer.size());
        // A failed read counts as no frames, and the division drops a partial last frame: 20 bytes
        // of stereo give one frame.
        const auto framesRead = juce::jmax (0, bytesRead) / (int) frameBytes;

        for (int channel = 0; channel < numDestChannels; ++channel)
        {
            if (destSamples[channel] == nullptr)
                continue;

            auto* dest = reinterpret_cast<float*> (destSamples[channel]) + startOffsetInDestBuffer;

            for (int n = 0; n < numSamples; ++n)
            {
                // Frames past the end of the data and channels that the file lacks become silence,
                // so the caller's buffers hold no stale samples.
                if (n >= framesRead || channel >= (int) numChannels)
                {
                    dest[n] = 0.0f;
                    continue;
                }

                juce::uint64 bits = 0;
                // Copied byte by byte, as the char buffer must not be read through a pointer to a
                // wider type; the bytes are put in the machine's order as an integer before they
                // are taken for a double.
                std::memcpy (&bits, buffer.data() + (size_t) n * frameBytes + 8 * (size_t) channel, 8);
                bits = layout.bigEndian ? juce::ByteOrder::swapIfLittleEndian (bits) : juce::ByteOrder::swapIfBigEndian (bits);
                double value = 0.0;
                std::memcpy (&value, &bits, 8);
                dest[n] = (float) value;
            }
        }

        // A short read reports failure even though the rest was filled with silence.
        return framesRead == numSamples;
    }

private:
    Layout layout;
    std::vector<char> buffer;
};
} // namespace

std::unique_ptr<juce::AudioFormatReader> Float64Reader::create (std::unique_ptr<juce::InputStream>& stream)
{
    Layout layout;
    const auto start = stream->getPosition();

    if (! readLayout (*stream, layout))
    {
        // The walk has moved the position, so it is put back for whichever reader the caller tries
        // next; the caller still owns the stream. On success its pointer is left null instead.
        stream->setPosition (start);
        return nullptr;
    }

    return std::make_unique<Reader> (stream.release(), layout);
}

int Float64Reader::wavFormatTag (const void* formatChunk, int numBytes)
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
