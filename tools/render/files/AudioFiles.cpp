#include "AudioFiles.h"

#include "files/InterruptCleanup.h"
#include "files/SndfileReader.h"
#include "metadata/FileMetadata.h"

#include <FLAC/stream_decoder.h>
#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** A file stream read in blocks. The readers parse a header in reads of a few
    bytes, each a system call on a bare file stream (and a stat() for each check of
    its end); this reads a small file in one call. Everything else is as the file
    stream does it: a read comes back short exactly when it reaches past the end of
    the file, whatever was read before it, so that ShortReadCounter still finds
    truncated files, and positions past the end or before the start behave alike.
*/
class BlockFileInput : public juce::InputStream
{
public:
    explicit BlockFileInput (std::unique_ptr<juce::FileInputStream> sourceToUse)
        : source (std::move (sourceToUse)),
          totalLength (source->getTotalLength())
    {
    }

    juce::int64 getTotalLength() override { return totalLength; }
    bool isExhausted() override { return position >= totalLength; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        // As the file stream: a seek before the start fails and leaves the file
        // where it was, while the position reads -1 until the next read moves it.
        if (newPosition != position)
        {
            if (newPosition >= 0)
                offset = newPosition;

            position = newPosition >= 0 ? newPosition : -1;
        }

        return position == newPosition;
    }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        if (maxBytesToRead <= 0)
            return 0;

        auto* dest = static_cast<char*> (destBuffer);
        auto numRead = copyBuffered (dest, maxBytesToRead);

        if (numRead < maxBytesToRead)
        {
            if (maxBytesToRead - numRead >= blockSize)
                numRead += readSource (dest + numRead, maxBytesToRead - numRead);
            else if (fill())
                numRead += copyBuffered (dest + numRead, maxBytesToRead - numRead);
        }

        return numRead;
    }

private:
    static constexpr int blockSize = 1 << 16;

    /** From the block held, what lies at the offset; moves on past it. */
    int copyBuffered (char* dest, int maxBytes)
    {
        if (offset < blockStart || offset >= blockStart + blockLength)
            return 0;

        const auto num = (int) std::min<juce::int64> (maxBytes, blockStart + blockLength - offset);
        std::memcpy (dest, block.data() + (offset - blockStart), (size_t) num);
        moveOn (num);
        return num;
    }

    /** Reads the block at the offset; false if nothing is there. */
    bool fill()
    {
        block.resize ((size_t) blockSize);
        blockStart = offset;
        blockLength = source->setPosition (offset) ? source->read (block.data(), blockSize) : 0;
        return blockLength > 0;
    }

    int readSource (char* dest, int numBytes)
    {
        const auto num = source->setPosition (offset) ? source->read (dest, numBytes) : 0;
        moveOn (num);
        return num;
    }

    void moveOn (int numBytes)
    {
        offset += numBytes;
        position += numBytes;
    }

    std::unique_ptr<juce::FileInputStream> source;
    const juce::int64 totalLength;
    juce::int64 position = 0; // as the caller sees it
    juce::int64 offset = 0; // where the next byte comes from in the file
    std::vector<char> block;
    juce::int64 blockStart = 0;
    int blockLength = 0;
};
} // namespace

/** Passes a file stream through and counts reads that come back shorter than
    asked: JUCE's WAV and AIFF readers ask for exactly the frames the header
    promises, so a short read means the file ends too early.
*/
class InputAudioFile::ShortReadCounter : public juce::InputStream
{
public:
    ShortReadCounter (std::unique_ptr<juce::InputStream> sourceToUse, int& counterToUse)
        : source (std::move (sourceToUse)),
          counter (counterToUse)
    {
    }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 newPosition) override { return source->setPosition (newPosition); }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        const auto bytesRead = source->read (destBuffer, maxBytesToRead);

        if (bytesRead < maxBytesToRead)
            ++counter;

        return bytesRead;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    int& counter;
};

//==============================================================================
juce::String describeContainer (const void* start, size_t numBytes)
{
    const auto* bytes = static_cast<const char*> (start);

    if (numBytes >= 4 && juce::String (bytes, 4) == "fLaC")
        return "FLAC";

    if (numBytes < 12)
        return {};

    const juce::String first (bytes, 4), form (bytes + 8, 4);

    if ((first == "RIFF" || first == "RF64") && form == "WAVE")
        return "WAV";

    if (first == "FORM" && (form == "AIFF" || form == "AIFC"))
        return "AIFF";

    if (SndfileReader::isWave64 (start, numBytes))
        return "W64";

    if (SndfileReader::isCaf (start, numBytes))
        return "CAF";

    return {};
}

namespace
{
/** Decodes a whole FLAC file with libFLAC, checking every frame and the MD5
    signature: JUCE's reader pads a file that ends early with silence and says
    nothing, and its short reads are no sign of that, as the decoder reads ahead.
    Every frame's header must also agree with the STREAMINFO block, in whose format
    the samples are read: a stream without an MD5 signature shows no other sign.
*/
bool checkFlacFile (const juce::File& file, juce::int64 declaredLength, juce::String& problem)
{
    struct Client
    {
        juce::int64 numSamples = 0;
        FLAC__StreamMetadata_StreamInfo info {};
        bool hasInfo = false, damaged = false;
        juce::String contradiction;
    } client;

    const auto onWrite = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[], void* data)
    {
        auto& c = *static_cast<Client*> (data);
        const auto& header = frame->header;
        const auto at = "frame at sample " + juce::String (c.numSamples) + " has ";

        if (! c.hasInfo)
            c.contradiction = "it has no STREAMINFO block";
        else if (header.bits_per_sample != c.info.bits_per_sample)
            c.contradiction = at + juce::String (header.bits_per_sample) + " bits per sample; the stream declares " + juce::String (c.info.bits_per_sample);
        else if (header.channels != c.info.channels)
            c.contradiction = at + juce::String (header.channels) + " channels; the stream declares " + juce::String (c.info.channels);
        else if (header.sample_rate != c.info.sample_rate)
            c.contradiction = at + "a sample rate of " + juce::String (header.sample_rate) + " Hz; the stream declares " + juce::String (c.info.sample_rate) + " Hz";

        if (c.contradiction.isNotEmpty())
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;

        c.numSamples += header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };

    const auto onMetadata = [] (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data)
    {
        auto& c = *static_cast<Client*> (data);

        if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
        {
            c.info = metadata->data.stream_info;
            c.hasInfo = true;
        }
    };

    // Lost sync, a bad frame header or a CRC that does not match: damage, wherever it is.
    const auto onError = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data)
    { static_cast<Client*> (data)->damaged = true; };

    std::unique_ptr<FLAC__StreamDecoder, decltype (&FLAC__stream_decoder_delete)> decoder (FLAC__stream_decoder_new(), &FLAC__stream_decoder_delete);

    if (decoder == nullptr)
    {
        problem = "out of memory";
        return false;
    }

    FLAC__stream_decoder_set_md5_checking (decoder.get(), true);

    if (FLAC__stream_decoder_init_file (decoder.get(), file.getFullPathName().toRawUTF8(), onWrite, onMetadata, onError, &client)
        != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    {
        problem = "it cannot be opened";
        return false;
    }

    const auto decoded = FLAC__stream_decoder_process_until_end_of_stream (decoder.get()) != 0;
    const auto signatureMatches = FLAC__stream_decoder_finish (decoder.get()) != 0;

    if (client.contradiction.isNotEmpty())
        problem = client.contradiction;
    else if (! decoded || client.damaged)
        problem = "a frame is damaged";
    else if (client.numSamples != declaredLength)
        problem = "it ends after " + juce::String (client.numSamples) + " of the " + juce::String (declaredLength) + " samples its header declares";
    else if (! signatureMatches)
        problem = "its samples do not match its MD5 signature";
    else
        return true;

    return false;
}

/** describeContainer() of the file's first bytes. */
juce::String describeContainer (const juce::File& file)
{
    juce::FileInputStream stream (file);
    char start[12] = {};
    const auto numRead = stream.openedOk() ? stream.read (start, sizeof (start)) : 0;
    return ::describeContainer (start, (size_t) std::max (0, numRead));
}

/** Why a WAV or AIFF-C file cannot be read if its header names samples of a kind
    that cannot be (MPEG audio, AIFF-C's IMA ADPCM, or in RF64 anything but integer
    and 32-bit float, which JUCE's reader reads), as "it holds MPEG audio, which
    cannot be read; ..."; else empty, and the header is taken for damaged (libsndfile
    reads every other whole header of those encodings). The chunks are walked here,
    as no reader was made.
*/
juce::String describeUnreadableEncoding (const juce::File& file)
{
    juce::FileInputStream in (file);
    char start[12] = {};

    if (! in.openedOk() || in.read (start, sizeof (start)) != sizeof (start))
        return {};

    const juce::String first (start, 4), form (start + 8, 4);
    const auto isRf64 = first == "RF64" && form == "WAVE";
    const auto isWav = isRf64 || (first == "RIFF" && form == "WAVE");
    const auto isAiffC = first == "FORM" && form == "AIFC";

    if (! isWav && ! isAiffC)
        return {};

    const auto unreadable = [isWav, isRf64] (const char* encoding)
    {
        return "it holds " + juce::String (encoding) + ", which cannot be read; "
               + (isRf64  ? "RF64 files with 8-, 16-, 24- and 32-bit integer and 32-bit floating-point samples can"
                  : isWav ? "WAV files with 8-, 16-, 24- and 32-bit integer, 32- and 64-bit floating-point, mu-law, A-law, IMA ADPCM and Microsoft ADPCM samples can"
                          : "AIFF files with 8-, 16-, 24- and 32-bit integer, 32- and 64-bit floating-point, mu-law and A-law samples can");
    };

    // Enough chunks to reach the format in any file that was written to be read.
    for (int i = 0; i < 64 && ! in.isExhausted(); ++i)
    {
        char header[8] = {};

        if (in.read (header, 8) != 8)
            return {};

        const juce::String id (header, 4);
        const auto size = isWav ? juce::ByteOrder::littleEndianInt (header + 4) : juce::ByteOrder::bigEndianInt (header + 4);
        const auto next = in.getPosition() + (juce::int64) size + (size & 1);
        char body[40] = {};

        if (isWav && id == "fmt ")
        {
            const auto numRead = in.read (body, (int) juce::jmin<juce::uint32> (size, sizeof (body)));
            const auto bits = numRead >= 16 ? juce::ByteOrder::littleEndianShort (body + 14) : 0;

            const auto channels = numRead >= 4 ? (int) juce::ByteOrder::littleEndianShort (body + 2) : 0;
            const auto adpcm = [&] (const char* encoding) -> juce::String
            {
                if (isRf64)
                    return unreadable (encoding);

                // libsndfile decodes ADPCM of one or two channels only.
                if (channels > 2)
                    return "it holds " + juce::String (encoding) + " in " + juce::String (channels)
                           + " channels, which cannot be read; ADPCM is read in mono and stereo WAV files";

                return {};
            };

            // libsndfile reads the companded and ADPCM samples of a RIFF file, not of RF64.
            switch (SndfileReader::wavFormatTag (body, numRead))
            {
                case 0x0002:
                    return adpcm ("Microsoft ADPCM samples");
                case 0x0003:
                    return bits == 64 && isRf64 ? unreadable ("64-bit floating-point samples") : juce::String();
                case 0x0006:
                    return isRf64 ? unreadable ("A-law samples") : juce::String();
                case 0x0007:
                    return isRf64 ? unreadable ("mu-law samples") : juce::String();
                case 0x0011:
                    return adpcm ("IMA ADPCM samples");
                case 0x0050:
                    return unreadable ("MPEG audio");
                case 0x0055:
                    return unreadable ("MPEG layer 3 (MP3) audio");
                default:
                    return {};
            }
        }

        if (isAiffC && id == "COMM")
        {
            if (size < 22 || in.read (body, 22) != 22)
                return {};

            const juce::String compression (body + 18, 4);
            const auto kind = compression.toLowerCase();

            if (kind == "ima4")
                return unreadable ("IMA ADPCM samples");

            return {};
        }

        if (! in.setPosition (next))
            return {};
    }

    return {};
}

/** A time in the file, as minutes, seconds and milliseconds: "1:02.250". */
juce::String formatTime (double seconds)
{
    const auto milliseconds = (juce::int64) std::floor (seconds * 1000.0);
    const auto minutes = milliseconds / 60000;
    return juce::String (minutes) + ":" + juce::String ((milliseconds / 1000) % 60).paddedLeft ('0', 2) + "."
           + juce::String (milliseconds % 1000).paddedLeft ('0', 3);
}
} // namespace

namespace
{
/** Why a path cannot be read as a file: it is missing or a folder; empty if it can. */
juce::String findPathProblem (const juce::File& file)
{
    if (! file.exists())
        return "the input " + file.getFullPathName() + " does not exist";

    if (file.isDirectory())
        return "the input " + file.getFullPathName() + " is a folder, not an audio file";

    return {};
}

/** Why no reader takes a file: an encoding that cannot be read, else a damaged header. */
juce::String describeNoReader (const juce::File& file)
{
    const auto path = file.getFullPathName();
    const auto container = describeContainer (file);

    // Nothing is damaged in a file that holds samples of another kind.
    if (const auto reason = describeUnreadableEncoding (file); reason.isNotEmpty())
        return "cannot read the input " + path + ": " + reason;

    return "cannot read the input " + path + ": "
           + (container.isNotEmpty() ? "its " + container + " header is damaged, or declares no channels, no sample rate or a kind of samples that cannot be read"
                                     : juce::String ("it is not a WAV, AIFF, FLAC, W64 or CAF file, or its header is damaged"));
}

/** What in a reader's header cannot be rendered: channels, rate, depth or length; empty if nothing. */
juce::String findHeaderProblem (const juce::AudioFormatReader& reader, bool isFlac, bool libsndfile, const juce::File& file)
{
    const auto path = file.getFullPathName();

    // WAV and AIFF hold the count in 16 bits, which JUCE's readers sign-extend.
    if (reader.numChannels < 1 || reader.numChannels > InputAudioFile::maxChannels)
        return "the input " + path + " has " + juce::String (reader.numChannels & 0xffff) + " channels: files of 1 to "
               + juce::String (InputAudioFile::maxChannels) + " channels can be rendered";

    if (! (reader.sampleRate >= 1000.0 && reader.sampleRate <= 768000.0))
    {
        // The readers' rates are whole numbers, which juce::String would show as 4e+06.
        const auto rate = std::abs (reader.sampleRate) < 1.0e15 ? juce::String ((juce::int64) reader.sampleRate) : juce::String (reader.sampleRate);
        return "the input " + path + " declares a sample rate of " + rate + " Hz: its header is damaged, or the rate is outside 1 kHz to 768 kHz";
    }

    // JUCE's WAV and AIFF readers convert these depths only and leave other samples
    // unwritten; its FLAC reader takes every depth that FLAC has.
    const auto bits = (int) reader.bitsPerSample;
    const auto depthIsReadable = libsndfile                     ? true
                                 : reader.usesFloatingPointData ? bits == 32 || bits == 64
                                 : isFlac                       ? bits >= 4 && bits <= 32
                                                                : bits == 8 || bits == 16 || bits == 24 || bits == 32;

    if (! depthIsReadable)
        return "the input " + path + " declares " + juce::String (bits) + "-bit " + (reader.usesFloatingPointData ? "floating-point " : "")
               + "samples: its header is damaged, or the depth is one that cannot be read ("
               + (isFlac ? "FLAC with 4 to 32 bits" : "WAV and AIFF with 8, 16, 24 or 32 bits, floating point with 32 or 64") + ")";

    if (reader.lengthInSamples < 0)
        return "the input " + path + " declares a negative length: its header is damaged";

    // An empty render would look like a success; a header that places its samples
    // where they cannot be found (such as before the format) also comes here.
    if (reader.lengthInSamples == 0)
    {
        const auto damage = FileMetadata::findChunkDamage (file);
        return "the input " + path + " holds no audio" + (damage.isNotEmpty() ? " that can be found: " + damage : juce::String (": its header declares no samples"));
    }

    return {};
}
} // namespace

bool InputAudioFile::createReader (std::unique_ptr<juce::FileInputStream> stream)
{
    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
    formats.registerFormat (new juce::FlacAudioFormat(), false);

    // A pipe or a device is read as it comes: blocks would read on where it cannot seek back.
    struct stat info
    {
    };
    std::unique_ptr<juce::InputStream> input;

    if (::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode))
        input = std::make_unique<BlockFileInput> (std::move (stream));
    else
        input = std::move (stream);

    reader.reset (formats.createReaderFor (std::make_unique<ShortReadCounter> (std::move (input), numShortReads)));

    if (reader != nullptr)
    {
        const auto bits = (int) reader->bitsPerSample;
        encoding = reader->usesFloatingPointData ? SampleEncoding::float32
                   : bits == 32                  ? SampleEncoding::pcm32
                                                 : SampleEncodings::fromBitDepth (AudioContainer::wav, bits);
    }
    else
    {
        // What JUCE's readers refuse (companded, ADPCM, 64-bit float, W64, CAF), libsndfile reads.
        reader = SndfileReader::create (file, encoding, readerProblem);

        if (reader == nullptr)
            return false;

        readsThroughLibsndfile = true;
    }

    // Trying the formats one after another reads past the ends of headers; only
    // the reads of audio data count from here on.
    numShortReads = 0;

    // The FLAC decoder reads ahead in blocks of its own, so a short read there is
    // the normal end of the file, not a sign of truncation.
    countsShortReads = getFormatName() != "FLAC";
    return true;
}

std::unique_ptr<InputAudioFile> InputAudioFile::open (const juce::File& file, juce::String& error, bool checkWhole)
{
    if (const auto problem = findPathProblem (file); problem.isNotEmpty())
    {
        error = problem;
        return nullptr;
    }

    auto stream = std::make_unique<juce::FileInputStream> (file);

    if (stream->failedToOpen())
    {
        error = "cannot read the input " + file.getFullPathName() + ": " + stream->getStatus().getErrorMessage();
        return nullptr;
    }

    std::unique_ptr<InputAudioFile> input (new InputAudioFile());
    input->file = file;

    if (! input->createReader (std::move (stream)))
    {
        const auto& problem = input->readerProblem;
        error = problem.isEmpty()            ? describeNoReader (file)
                : problem.startsWith ("is ") ? "the input " + file.getFullPathName() + " " + problem
                                             : "cannot read the input " + file.getFullPathName() + ": " + problem;
        return nullptr;
    }

    const auto isFlac = ! input->countsShortReads;
    juce::String problem;

    if (isFlac && checkWhole && ! checkFlacFile (file, input->reader->lengthInSamples, problem))
    {
        error = "the input " + file.getFullPathName() + " is truncated or damaged: " + problem;
        return nullptr;
    }

    if (problem = findHeaderProblem (*input->reader, isFlac, input->readsThroughLibsndfile, file); problem.isNotEmpty())
    {
        error = problem;
        return nullptr;
    }

    return input;
}

InputAudioFile::~InputAudioFile() = default;

juce::String InputAudioFile::getFormatName() const
{
    return reader->getFormatName().upToFirstOccurrenceOf (" ", false, false);
}

bool InputAudioFile::readNext (float* const* channels, int numSamples, juce::String& error)
{
    if (position + numSamples > reader->lengthInSamples)
    {
        error = "read past the end of " + file.getFullPathName();
        return false;
    }

    const auto readOk = reader->read (channels, getNumChannels(), position, numSamples);
    position += numSamples;

    if (! readOk && ! countsShortReads)
    {
        // JUCE's FLAC reader stops at a damaged frame or one that contradicts the
        // stream's header, but cannot say which: decoding the file again finds it.
        juce::String problem;
        error = "the input " + file.getFullPathName() + " is truncated or damaged: "
                + (checkFlacFile (file, reader->lengthInSamples, problem) ? juce::String ("a frame cannot be read") : problem);
        return false;
    }

    if (! readOk || (countsShortReads && numShortReads > 0))
    {
        error = "the input " + file.getFullPathName() + " is truncated or damaged: it ends before the "
                + juce::String (reader->lengthInSamples) + " samples its header declares";
        return false;
    }

    // Floating-point files can hold NaN or infinity, which the plug-in would spread
    // over the response's length: refused, with where the first one is.
    if (isFloatingPoint())
    {
        const auto start = position - numSamples;

        for (int n = 0; n < numSamples; ++n)
        {
            for (int channel = 0; channel < getNumChannels(); ++channel)
            {
                if (! std::isfinite (channels[channel][n]))
                {
                    error = "the input " + file.getFullPathName() + " is damaged: sample " + juce::String (start + n) + " of channel "
                            + juce::String (channel + 1) + ", at " + formatTime ((double) (start + n) / reader->sampleRate)
                            + ", is not a finite number (NaN or infinity)";
                    return false;
                }
            }
        }
    }

    return true;
}

//==============================================================================
/** A file stream that remembers its first failure: JUCE's writers ignore the results
    of their header updates, and a buffered file stream drops the result of the
    write that empties its buffer. Unbuffered, every short write is seen here.
*/
class OutputAudioFile::CheckedStream : public juce::OutputStream
{
public:
    CheckedStream (const juce::File& file, juce::String& errorToUse)
        : stream (file, 0),
          error (errorToUse)
    {
        buffer.reserve (bufferSize);
    }

    /** The writer's last bytes, which it leaves here when it is deleted. */
    ~CheckedStream() override { writeBuffer(); }

    bool openedOk() const { return stream.openedOk(); }
    juce::Result getStatus() const { return stream.getStatus(); }

    /** Hands the bytes to the file system. Not forced onto the disk here: one disk
        round trip per file would hold up every job on a batch's slowest part;
        syncToDisk() does it once for all the outputs.
    */
    void flush() override { writeBuffer(); }

    bool setPosition (juce::int64 newPosition) override { return writeBuffer() && check (stream.setPosition (newPosition)); }
    juce::int64 getPosition() override { return stream.getPosition() + (juce::int64) buffer.size(); }

    bool write (const void* data, size_t numBytes) override
    {
        // The writers hand over a few bytes at a time; the disk gets them in large pieces.
        if (buffer.size() + numBytes > bufferSize && ! writeBuffer())
            return false;

        if (numBytes >= bufferSize)
            return check (stream.write (data, numBytes));

        buffer.insert (buffer.end(), static_cast<const char*> (data), static_cast<const char*> (data) + numBytes);
        return true;
    }

private:
    static constexpr size_t bufferSize = 1 << 16;

    bool writeBuffer()
    {
        const auto ok = buffer.empty() || check (stream.write (buffer.data(), buffer.size()));
        buffer.clear();
        return ok;
    }

    bool check (bool ok)
    {
        if (! ok)
            fail();

        return ok;
    }

    void fail()
    {
        if (error.isEmpty())
            error = stream.getStatus().failed() ? stream.getStatus().getErrorMessage()
                                                : juce::String ("only part of the data could be written");
    }

    juce::FileOutputStream stream;
    juce::String& error;
    std::vector<char> buffer;
};

//==============================================================================
namespace
{

/** The libsndfile format of a container and encoding that it writes: WAV of more
    than two channels in the extensible format, as it must be.
*/
int sndfileFormat (AudioContainer container, SampleEncoding encoding, int numChannels)
{
    const auto major = container == AudioContainer::w64    ? SF_FORMAT_W64
                       : container == AudioContainer::caf  ? SF_FORMAT_CAF
                       : container == AudioContainer::aiff ? SF_FORMAT_AIFF
                       : numChannels > 2                   ? SF_FORMAT_WAVEX
                                                           : SF_FORMAT_WAV;

    switch (encoding)
    {
        case SampleEncoding::pcm8:
            return major | (container == AudioContainer::caf ? SF_FORMAT_PCM_S8 : SF_FORMAT_PCM_U8);
        case SampleEncoding::pcm16:
            return major | SF_FORMAT_PCM_16;
        case SampleEncoding::pcm24:
            return major | SF_FORMAT_PCM_24;
        case SampleEncoding::pcm32:
            return major | SF_FORMAT_PCM_32;
        case SampleEncoding::float32:
            return major | SF_FORMAT_FLOAT;
        case SampleEncoding::float64:
            return major | SF_FORMAT_DOUBLE;
        case SampleEncoding::ulaw:
            return major | SF_FORMAT_ULAW;
        case SampleEncoding::alaw:
            return major | SF_FORMAT_ALAW;
        case SampleEncoding::imaAdpcm:
            return major | SF_FORMAT_IMA_ADPCM;
        case SampleEncoding::msAdpcm:
            return major | SF_FORMAT_MS_ADPCM;
    }

    return 0;
}

/** Whether JUCE's writers write it: integer WAV, AIFF (to 24 bits) and FLAC, and float WAV. */
bool isForJuce (AudioContainer container, SampleEncoding encoding)
{
    switch (container)
    {
        case AudioContainer::wav:
            return encoding == SampleEncoding::pcm8 || encoding == SampleEncoding::pcm16 || encoding == SampleEncoding::pcm24
                   || encoding == SampleEncoding::float32;
        case AudioContainer::aiff:
            return encoding != SampleEncoding::float32 && encoding != SampleEncoding::pcm32;
        case AudioContainer::flac:
            return true;
        case AudioContainer::w64:
        case AudioContainer::caf:
        case AudioContainer::none:
            break;
    }

    return false;
}

/** The bits an encoding's samples are rounded to before they are written. */
int quantisedBits (SampleEncoding encoding)
{
    return SampleEncodings::isLossy (encoding) ? 16 : SampleEncodings::getBitsPerSample (encoding);
}

/** JUCE writes floating-point WAV without a fact chunk, and with a 16-byte format
    chunk where it writes no extensible one; strict readers warn of both, and sox
    warns of an extensible floating-point format unless two bytes follow the
    extension (it reads an extension size again after it). JUCE's header keeps room
    for RF64 in a JUNK chunk before the format (52 bytes, or 28 before an extensible
    format); 12 of them make room for a fact chunk with the length, and 2 for the
    plain format's extension size (0) or the extensible one's 2 bytes more (zero),
    in place. An RF64 header is left as it is. False if the header is not one JUCE
    writes.
*/
bool completeFloatWavHeader (const juce::File& file, juce::int64 numFrames)
{
    juce::FileInputStream in (file);
    char header[108] = {};

    if (! in.openedOk() || in.read (header, sizeof (header)) != (int) sizeof (header))
        return false;

    // Past 4 GiB JUCE writes RF64, whose ds64 chunk holds the length, in place of the JUNK.
    if (std::memcmp (header, "RF64", 4) == 0 && std::memcmp (header + 8, "WAVEds64", 8) == 0)
        return true;

    const auto junkSize = (int) juce::ByteOrder::littleEndianInt (header + 16);
    const auto formatSize = junkSize == 52 ? 16 : junkSize == 28 ? 40 : 0;
    auto* format = header + 20 + junkSize;
    const auto isJuceFloatHeader = std::memcmp (header, "RIFF", 4) == 0 && std::memcmp (header + 8, "WAVEJUNK", 8) == 0
                                   && formatSize != 0 && std::memcmp (format, "fmt ", 4) == 0
                                   && (int) juce::ByteOrder::littleEndianInt (format + 4) == formatSize
                                   && (formatSize == 16 || juce::ByteOrder::littleEndianShort (format + 24) == 22);

    if (! isJuceFloatHeader || numFrames > 0xffffffffLL)
        return false;

    if (formatSize == 40)
        format[24] = 24; // the extension's size, with the 2 bytes more

    juce::MemoryOutputStream patched;
    patched.write ("JUNK", 4);
    patched.writeInt (junkSize - 14);
    patched.writeRepeatedByte (0, (size_t) (junkSize - 14));
    patched.write ("fmt ", 4);
    patched.writeInt (formatSize + 2);
    patched.write (format + 8, (size_t) formatSize);
    patched.writeShort (0);
    patched.write ("fact", 4);
    patched.writeInt (4);
    patched.writeInt ((int) (juce::uint32) numFrames);
    jassert ((int) patched.getDataSize() == 8 + junkSize + 8 + formatSize);

    juce::FileOutputStream out (file, 0);
    return out.openedOk() && out.setPosition (12) && out.write (patched.getData(), patched.getDataSize()) && (out.flush(), out.getStatus().wasOk());
}
} // namespace

void OutputAudioFile::SndfileCloser::operator() (SNDFILE* file) const { sf_close (file); }

OutputAudioFile::OutputAudioFile (const juce::File& targetToUse)
    : target (targetToUse),
      temporary (targetToUse, juce::TemporaryFile::useHiddenFile)
{
}

OutputAudioFile::~OutputAudioFile()
{
    // The writer closes its stream first; then whatever was not committed goes.
    writer.reset();
    sndfile.reset();
    temporary.getFile().deleteFile();
    InterruptCleanup::untrack (temporary.getFile());
}

SampleEncoding OutputAudioFile::chooseEncoding (const juce::File& target, const InputAudioFile& input, std::optional<SampleEncoding> requested)
{
    if (requested.has_value())
        return *requested;

    const auto container = SampleEncodings::containerOf (target);
    const auto bits = input.getBitsPerSample();

    // FLAC's own depths (4 to 32 bits) go to the next that the target holds.
    if (input.getFormatName() == "FLAC")
        return SampleEncodings::keepOrNearest (container, SampleEncodings::fromBitDepth (container, bits));

    return SampleEncodings::keepOrNearest (container, input.getEncoding());
}

std::unique_ptr<OutputAudioFile> OutputAudioFile::create (const juce::File& target,
                                                          double sampleRate,
                                                          int numChannels,
                                                          SampleEncoding encoding,
                                                          bool dither,
                                                          juce::String& error)
{
    std::unique_ptr<OutputAudioFile> output (new OutputAudioFile (target));
    output->numChannels = numChannels;
    output->container = SampleEncodings::containerOf (target);
    output->encoding = encoding;
    output->formatName = SampleEncodings::getName (output->container);

    if (output->container == AudioContainer::none)
    {
        error = "the output " + target.getFullPathName() + " must end in .wav, .aif, .aiff, .flac, .w64 or .caf";
        return nullptr;
    }

    if (const auto why = SampleEncodings::whyNotWritable (output->container, encoding); why.isNotEmpty())
    {
        error = why + ": choose another output format or encoding";
        return nullptr;
    }

    if (const auto why = FileMetadata::findChannelProblem (target, numChannels); why.isNotEmpty())
    {
        error = why;
        return nullptr;
    }

    if (! target.getParentDirectory().isDirectory())
    {
        error = "the folder of the output " + target.getFullPathName() + " does not exist";
        return nullptr;
    }

    // Tracked before the file exists, so that no moment leaves it behind.
    if (! InterruptCleanup::track (output->temporary.getFile()))
    {
        error = "too many files are being written at once";
        return nullptr;
    }

    const auto opened = isForJuce (output->container, encoding) ? output->openJuceWriter (sampleRate, error)
                                                                : output->openSndfile (sampleRate, error);

    if (! opened)
        return nullptr;

    // The integer encodings are quantised here, with dither where the step is coarse
    // enough to be heard; the lossy codecs take 16-bit samples.
    output->isFloat = SampleEncodings::isFloatingPoint (encoding);
    const auto bits = quantisedBits (encoding);

    if (! output->isFloat)
        for (int channel = 0; channel < numChannels; ++channel)
            output->quantisers.emplace_back (bits, dither && bits <= 16, 0x4d697374 + channel);

    if (output->streamError.isNotEmpty())
    {
        error = output->describeWriteFailure();
        return nullptr;
    }

    return output;
}

bool OutputAudioFile::openJuceWriter (double sampleRate, juce::String& error)
{
    if (container == AudioContainer::wav)
        format = std::make_unique<juce::WavAudioFormat>();
    else if (container == AudioContainer::aiff)
        format = std::make_unique<juce::AiffAudioFormat>();
    else
        format = std::make_unique<juce::FlacAudioFormat>();

    auto stream = std::make_unique<CheckedStream> (temporary.getFile(), streamError);

    if (! stream->openedOk())
    {
        error = "cannot write into the folder of " + target.getFullPathName() + ": " + stream->getStatus().getErrorMessage();
        return false;
    }

    const auto bits = SampleEncodings::getBitsPerSample (encoding);
    writer.reset (format->createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bits, {}, 0));

    if (writer == nullptr)
    {
        error = "cannot write " + formatName + " with " + juce::String (numChannels) + " channels at "
                + juce::String (sampleRate) + " Hz and " + juce::String (bits) + " bits";
        return false;
    }

    stream.release(); // the writer owns it now
    return true;
}

bool OutputAudioFile::openSndfile (double sampleRate, juce::String& error)
{
    SF_INFO info {};
    info.samplerate = (int) sampleRate;
    info.channels = numChannels;
    info.format = sndfileFormat (container, encoding, numChannels);

    if (! juce::exactlyEqual ((double) info.samplerate, sampleRate) || sf_format_check (&info) == 0)
    {
        error = "cannot write " + formatName + " in " + SampleEncodings::describe (encoding) + " with " + juce::String (numChannels)
                + " channels at " + juce::String (sampleRate) + " Hz";
        return false;
    }

    sndfile.reset (sf_open (temporary.getFile().getFullPathName().toRawUTF8(), SFM_WRITE, &info));

    if (sndfile == nullptr)
    {
        error = "cannot write into the folder of " + target.getFullPathName() + ": " + juce::String (sf_strerror (nullptr));
        return false;
    }

    // A PEAK chunk would describe the audio before metadata is put back, and readers
    // skip it with a warning; clipping is done by the quantiser.
    sf_command (sndfile.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);

    // CAF says which speaker each channel is for in a chan chunk; mono and stereo are
    // known, and readers guess without one. A layout kept from the input takes its
    // place when the file is complete (see writeChannelLayout).
    if (container == AudioContainer::caf && numChannels <= 2)
    {
        int map[2] = { numChannels == 1 ? SF_CHANNEL_MAP_MONO : SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT };
        sf_command (sndfile.get(), SFC_SET_CHANNEL_MAP_INFO, map, (int) sizeof (int) * numChannels);
    }

    return true;
}

juce::String OutputAudioFile::describeWriteFailure() const
{
    return "cannot write " + target.getFullPathName() + ": " + (streamError.isNotEmpty() ? streamError : juce::String ("the writer failed"))
           + " (is the disk full, or a file size limit reached?); "
           + (target.exists() ? "the existing file was left as it was" : "no file was written");
}

bool OutputAudioFile::write (const float* const* channels, int numSamples, juce::String& error)
{
    if (! isFloat)
        for (int channel = 0; channel < numChannels; ++channel)
            for (int n = 0; n < numSamples; ++n)
                if (std::abs (channels[channel][n]) > 1.0f)
                    ++numClipped;

    const auto numValues = (size_t) numChannels * (size_t) numSamples;
    bool ok = false;

    if (! isFloat)
    {
        integerSamples.resize (numValues);
        std::vector<const int*> integerChannels ((size_t) numChannels);

        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto* destination = integerSamples.data() + (size_t) channel * (size_t) numSamples;
            quantisers[(size_t) channel].process (channels[channel], destination, numSamples);
            integerChannels[(size_t) channel] = destination;
        }

        if (writer != nullptr)
        {
            ok = writer->write (integerChannels.data(), numSamples);
        }
        else
        {
            // libsndfile takes frames of left-justified 32-bit integers, as the quantiser makes them.
            std::vector<int> frames (numValues);

            for (int n = 0; n < numSamples; ++n)
                for (int channel = 0; channel < numChannels; ++channel)
                    frames[(size_t) n * (size_t) numChannels + (size_t) channel] = integerChannels[(size_t) channel][n];

            ok = sf_writef_int (sndfile.get(), frames.data(), numSamples) == numSamples;
        }
    }
    else if (writer != nullptr)
    {
        ok = writer->writeFromFloatArrays (channels, numChannels, numSamples);
    }
    else
    {
        interleaved.resize (numValues);

        for (int n = 0; n < numSamples; ++n)
            for (int channel = 0; channel < numChannels; ++channel)
                interleaved[(size_t) n * (size_t) numChannels + (size_t) channel] = channels[channel][n];

        ok = sf_writef_float (sndfile.get(), interleaved.data(), numSamples) == numSamples;
    }

    if (! ok && sndfile != nullptr && streamError.isEmpty())
        streamError = sf_strerror (sndfile.get());

    if (! ok || streamError.isNotEmpty())
    {
        error = describeWriteFailure();
        return false;
    }

    numWritten += numSamples;
    return true;
}

void OutputAudioFile::addCafText()
{
    // libsndfile writes the text into CAF's info chunk as it closes the file; what
    // else the input carries is named with the rest of the metadata (see FileMetadata).
    static const std::pair<const char*, int> fields[] = {
        { "TITLE", SF_STR_TITLE },
        { "ARTIST", SF_STR_ARTIST },
        { "COPYRIGHT", SF_STR_COPYRIGHT },
        { "COMMENT", SF_STR_COMMENT },
        { "DATE", SF_STR_DATE },
        { "GENRE", SF_STR_GENRE },
        { "ALBUM", SF_STR_ALBUM },
    };

    juce::StringArray namedLater;

    for (const auto& [name, value] : metadata.getCafText (namedLater))
        for (const auto& [vorbis, type] : fields)
            if (name == vorbis && sf_set_string (sndfile.get(), type, value.toRawUTF8()) != 0 && streamError.isEmpty())
                streamError = "its text fields could not be written (" + juce::String (sf_strerror (sndfile.get())) + ")";
}

bool OutputAudioFile::closeWriter()
{
    // Deleting JUCE's writer completes the header and closes the stream; libsndfile's
    // close does the same and says whether it could.
    writer.reset();

    if (sndfile != nullptr)
    {
        if (container == AudioContainer::caf)
            addCafText();

        const auto result = sf_close (sndfile.release());

        if (result != 0 && streamError.isEmpty())
            streamError = sf_error_number (result);
    }

    if (streamError.isEmpty() && container == AudioContainer::wav && encoding == SampleEncoding::float32
        && ! completeFloatWavHeader (temporary.getFile(), numWritten))
        streamError = "its header could not be completed";

    return streamError.isEmpty();
}

bool OutputAudioFile::isComplete (juce::String& error) const
{
    const auto file = temporary.getFile();
    const auto size = file.getSize();
    const auto incomplete = [&] (const juce::String& reason)
    {
        error = "cannot write " + target.getFullPathName() + ": the finished file is incomplete (" + reason + "); "
                + (target.exists() ? "the existing file was left as it was" : "no file was written");
        return false;
    };

    juce::FileInputStream stream (file);
    char start[8] = {};

    if (! stream.openedOk() || stream.read (start, 8) != 8)
        return incomplete ("its header is missing");

    // The container's size field, written last, against the bytes that reached the
    // disk. RF64 keeps its sizes elsewhere; the declared length below covers it.
    const juce::String tag (start, 4);
    // FLAC has no such field; its stream information, written last, declares the length.
    // Wave64 keeps a 64-bit size after its 16-byte identifier; CAF keeps none.
    char wave64Size[8] = {};
    const auto isWave64 = tag == "riff" && stream.setPosition (16) && stream.read (wave64Size, 8) == 8;
    const auto declared = tag == "RIFF"   ? (juce::int64) juce::ByteOrder::littleEndianInt (start + 4) + 8
                          : tag == "FORM" ? (juce::int64) juce::ByteOrder::bigEndianInt (start + 4) + 8
                          : isWave64      ? (juce::int64) juce::ByteOrder::littleEndianInt64 (wave64Size)
                                          : (juce::int64) -1;

    if (tag != "RF64" && tag != "fLaC" && tag != "caff" && declared != size)
        return incomplete ("its header declares " + juce::String (declared) + " bytes, the file holds " + juce::String (size));

    juce::String readError;
    // The header alone: decoding the whole file again would check the encoder, not the disk.
    const auto written = InputAudioFile::open (file, readError, false);

    if (written == nullptr || written->getLengthInSamples() != numWritten || written->getNumChannels() != numChannels)
        return incomplete ("its header does not declare the " + juce::String (numWritten) + " samples written");

    return true;
}

bool OutputAudioFile::addMetadata (juce::String& error)
{
    // WAV, AIFF and W64 are copied once more, with the chunks beside the audio; the copy
    // is hidden and tracked like the first, and takes its place when complete.
    juce::TemporaryFile rewritten (target, juce::TemporaryFile::useHiddenFile);

    if (! InterruptCleanup::track (rewritten.getFile()))
    {
        error = "too many files are being written at once";
        return false;
    }

    juce::String problem;
    auto ok = metadata.writeInto (temporary.getFile(), rewritten.getFile(), numWritten, numChannels, metadataNotes, problem);

    if (ok && rewritten.getFile().existsAsFile()
        && std::rename (rewritten.getFile().getFullPathName().toRawUTF8(), temporary.getFile().getFullPathName().toRawUTF8()) != 0)
        problem = juce::String (std::strerror (errno)), ok = false;

    rewritten.getFile().deleteFile();
    InterruptCleanup::untrack (rewritten.getFile());

    if (! ok)
        error = "cannot write " + target.getFullPathName() + " with the input's metadata: " + problem + "; "
                + (target.exists() ? "the existing file was left as it was" : "no file was written");

    return ok;
}

juce::Result OutputAudioFile::writeWaveChannelMask()
{
    const auto mask = layout.toMask (numChannels);

    if (layout.isKnown() && ! mask.has_value())
        metadataNotes.add ("note: the " + formatName + " output cannot hold the input's " + layout.describe()
                           + ", which no channel mask says: its channels are for no particular speakers (mask 0)");

    // One or two channels in a plain format are mono or stereo: a mask stays as a
    // WAV-like input gave it, and a CAF layout that says more than that gets one.
    const auto isPlain = numChannels <= 2 && (! mask.has_value() || (layout.isCafLayout() && mask == ChannelLayout::getPlainWavMask (numChannels)));
    const auto lost = "note: the " + formatName + " output in " + SampleEncodings::describe (encoding) + " cannot hold the input's " + layout.describe();

    // libsndfile reads an extensible Wave64 format as integer samples, whatever its
    // sub-format says: floating-point and companded W64 stay plain.
    if (container == AudioContainer::w64 && (isFloat || SampleEncodings::isLossy (encoding)))
    {
        // A plain mono or stereo format says the same as the mask of those.
        const auto saysNoMore = numChannels <= 2 && mask == ChannelLayout::getPlainWavMask (numChannels);

        if (! isPlain && ! saysNoMore && mask.value_or (0) != 0)
            metadataNotes.add (lost + " (libsndfile reads W64's extensible format as integer samples): not kept");

        return juce::Result::ok();
    }

    // More than two channels need a mask, 0 if none is known.
    if (isPlain)
        return juce::Result::ok();

    if (container == AudioContainer::wav)
    {
        const auto written = ChannelLayouts::writeWavMask (temporary.getFile(), mask.value_or (0));

        // A mono or stereo file written by libsndfile has a plain format and no room for more.
        if (written.failed() && numChannels <= 2)
        {
            metadataNotes.add (lost + ": not kept");
            return juce::Result::ok();
        }

        return written;
    }

    juce::TemporaryFile copy (target, juce::TemporaryFile::useHiddenFile);

    if (! InterruptCleanup::track (copy.getFile()))
        return juce::Result::fail ("too many files are being written at once");

    const auto written = ChannelLayouts::writeWave64Mask (temporary.getFile(), copy.getFile(), mask.value_or (0));
    copy.getFile().deleteFile();
    InterruptCleanup::untrack (copy.getFile());
    return written;
}

bool OutputAudioFile::writeChannelLayout (juce::String& error)
{
    // AIFF and FLAC get theirs with the metadata (see FileMetadata).
    auto written = juce::Result::ok();

    if (container == AudioContainer::wav || container == AudioContainer::w64)
        written = writeWaveChannelMask();
    else if (const auto body = layout.toCafLayout (numChannels); container == AudioContainer::caf && ! body.isEmpty())
        written = ChannelLayouts::writeCafLayout (temporary.getFile(), body);

    if (written.failed())
        error = "cannot write " + target.getFullPathName() + " with the input's " + layout.describe() + ": " + written.getErrorMessage() + "; "
                + (target.exists() ? "the existing file was left as it was" : "no file was written");

    return written.wasOk();
}

bool OutputAudioFile::commit (juce::String& error)
{
    const auto file = temporary.getFile();

    if (! closeWriter())
    {
        error = describeWriteFailure();
        return false;
    }

    if (! writeChannelLayout (error))
        return false;

    if (! metadata.isEmpty() && ! addMetadata (error))
        return false;

    if (! isComplete (error))
        return false;

    if (const auto cost = SampleEncodings::describeCost (encoding); cost.isNotEmpty())
        metadataNotes.add ("note: the output holds " + SampleEncodings::describe (encoding) + " samples: " + cost);

    // A rename within the folder: the target is either the old file or the whole new one.
    if (std::rename (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        error = "cannot move the finished file into place at " + target.getFullPathName() + ": " + juce::String (std::strerror (errno));
        return false;
    }

    InterruptCleanup::untrack (file);
    return true;
}

//==============================================================================
juce::Result syncToDisk (const juce::File& file)
{
    const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

    if (descriptor < 0 || ::syncfs (descriptor) != 0)
    {
        const auto reason = juce::String (std::strerror (errno));

        if (descriptor >= 0)
            ::close (descriptor);

        return juce::Result::fail ("cannot make sure that what was written to " + file.getFullPathName() + " is on the disk: " + reason);
    }

    ::close (descriptor);
    return juce::Result::ok();
}
