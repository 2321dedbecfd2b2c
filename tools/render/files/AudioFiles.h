#pragma once

#include "files/Quantiser.h"

#include "commandline/SampleEncoding.h"
#include "files/FlacCodec.h"
#include "metadata/FileMetadata.h"

#include <memory>
#include <optional>
#include <vector>

struct sf_private_tag;

/** "WAV", "AIFF", "FLAC", "W64" or "CAF" if the bytes start as such a file does,
    whatever follows; else empty. FLAC is told by its first 4 bytes, CAF by 8, the
    others by their first 12.
*/
juce::String describeContainer (const void* start, size_t numBytes);

/** Forces everything written to the file system that holds the file or folder
    onto its disk, as the end of a render does once for all its outputs.
*/
juce::Result syncToDisk (const juce::File& file);

//==============================================================================
/** A WAV, AIFF, FLAC, W64 or CAF file being read, through JUCE's readers where they
    read it and libsndfile otherwise (see SndfileReader). Unlike either, which pad or
    shorten a file that ends early, it reports such a file as truncated. Nothing here
    depends on the number of channels.
*/
class InputAudioFile
{
public:
    /** Ambisonics of the seventh order and the largest beds hold 64. */
    static constexpr int maxChannels = 64;

    /** Nullptr, with the reason in error, if the file cannot be opened or is not
        a WAV, AIFF, FLAC, W64 or CAF file of 1 to maxChannels channels with a
        sensible header that declares at least one sample. A FLAC file
        is decoded once in full to find damage or an early end, unless checkWhole
        is false (it was checked already).
    */
    static std::unique_ptr<InputAudioFile> open (const juce::File& file, juce::String& error, bool checkWhole = true);

    ~InputAudioFile();

    double getSampleRate() const { return reader->sampleRate; }
    int getNumChannels() const { return (int) reader->numChannels; }

    /** The depth of the samples, but 16 for mu-law, A-law and ADPCM: what they decode to,
        and so what an output that cannot hold them keeps (see getEncoding()).
    */
    int getBitsPerSample() const { return SampleEncodings::isLossy (encoding) ? 16 : (int) reader->bitsPerSample; }
    bool isFloatingPoint() const { return SampleEncodings::isFloatingPoint (encoding); }
    SampleEncoding getEncoding() const { return encoding; }
    juce::int64 getLengthInSamples() const { return reader->lengthInSamples; }
    juce::String getFormatName() const;

    const juce::File& getFile() const { return file; }
    /** What the reader found beside the audio, in JUCE's keys (loop points among them). */
    const juce::StringPairArray& getMetadata() const { return reader->metadataValues; }

    /** Where the next readNext() starts (a loop reads its end before its start). */
    void setReadPosition (juce::int64 sample) { position = sample; }

    /** Reads the next numSamples of every channel; false, with the reason in
        error, if the file ends before its header says it does, or a floating-point
        sample is NaN or infinite.
    */
    bool readNext (float* const* channels, int numSamples, juce::String& error);

private:
    class ShortReadCounter;

    InputAudioFile() = default;

    /** JUCE's reader of the file's format, else libsndfile's; false if none takes it. */
    bool createReader (std::unique_ptr<juce::FileInputStream> stream);

    juce::File file;
    SampleEncoding encoding = SampleEncoding::pcm16;
    bool readsThroughLibsndfile = false;
    juce::String readerProblem; // why libsndfile refused a file it was meant for
    int numShortReads = 0; // written by the stream inside the reader, so declared before it
    bool countsShortReads = true;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 position = 0;

    JUCE_DECLARE_NON_COPYABLE (InputAudioFile)
};

//==============================================================================
/** A WAV, AIFF, FLAC, W64 or CAF file being written: the samples go to a hidden
    temporary file in the target's folder, which replaces the target only when
    commit() finds it complete. A file that is never committed leaves nothing behind,
    also when the program is interrupted (see InterruptCleanup).

    JUCE writes integer WAV, AIFF and FLAC and 32-bit float WAV (with the format chunk
    and fact chunk that strict readers ask of floating point); libsndfile writes the
    rest: mu-law and A-law WAV, 32-bit float AIFF-C, and W64 and CAF. Integer
    samples are rounded to the nearest step, with TPDF dither at 8 and 16 bits unless
    it is turned off; mu-law and A-law are made from 16-bit samples rounded so.
    WAV and W64 of more than two channels, or with a channel mask kept, get the
    extensible format with the mask exactly as the input gave it; CAF gets the
    input's channel layout in its chan chunk.
*/
class OutputAudioFile
{
public:
    /** The encoding written for the input: the requested one, else the input's own
        where the target's container holds it, else the nearest (see SampleEncodings).
    */
    static SampleEncoding chooseEncoding (const juce::File& target, const InputAudioFile& input, std::optional<SampleEncoding> requested);

    /** The format follows the name: .wav, .aif / .aiff, .flac, .w64 or .caf. */
    static std::unique_ptr<OutputAudioFile> create (const juce::File& target,
                                                    double sampleRate,
                                                    int numChannels,
                                                    SampleEncoding encoding,
                                                    bool dither,
                                                    juce::String& error);

    ~OutputAudioFile();

    juce::String getFormatName() const { return formatName; }
    SampleEncoding getEncoding() const { return encoding; }

    /** Integer formats clip at full scale: how many samples had to be clipped so far. */
    juce::int64 getNumClippedSamples() const { return numClipped; }

    bool write (const float* const* channels, int numSamples, juce::String& error);

    /** What commit() puts into the file beside the audio (see FileMetadata), the
        input's channel layout among it.
    */
    void keepMetadata (FileMetadata metadataToKeep)
    {
        layout = metadataToKeep.getChannelLayout();
        metadata = std::move (metadataToKeep);
    }

    /** The channel layout alone, for an output that keeps no other metadata. Without
        one, an output of more than two channels says that they are for no particular
        speakers (WAV and W64 give it channel mask 0; AIFF and CAF say nothing).
    */
    void keepChannelLayout (const ChannelLayout& layoutToKeep)
    {
        layout = layoutToKeep;
        metadata.setChannelLayout (layoutToKeep);
    }

    /** After commit(): what of the metadata the output's format could not hold, and
        what a lossy encoding costs.
    */
    const juce::StringArray& getMetadataNotes() const { return metadataNotes; }

    /** Completes the file, checks that it holds everything its header declares, and
        moves it over the target; on any failure the target is left as it was.
    */
    bool commit (juce::String& error);

private:
    class CheckedStream;
    struct SndfileCloser
    {
        void operator() (sf_private_tag* file) const;
    };

    explicit OutputAudioFile (const juce::File& target);

    bool openJuceWriter (double sampleRate, juce::String& error);
    bool openSndfile (double sampleRate, juce::String& error);
    void addCafText();
    bool closeWriter();
    juce::String describeWriteFailure() const;
    bool isComplete (juce::String& error) const;
    bool addMetadata (juce::String& error);
    bool writeChannelLayout (juce::String& error);
    juce::Result writeWaveChannelMask();

    juce::File target;
    juce::TemporaryFile temporary;
    juce::String formatName;
    AudioContainer container = AudioContainer::none;
    SampleEncoding encoding = SampleEncoding::pcm16;
    std::unique_ptr<juce::AudioFormat> format;
    juce::String streamError; // written by the stream inside the writer, so declared before it
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::unique_ptr<sf_private_tag, SndfileCloser> sndfile;
    int numChannels = 0;
    bool isFloat = false;
    std::vector<Quantiser> quantisers;
    std::vector<int> integerSamples;
    std::vector<float> interleaved;
    juce::int64 numWritten = 0;
    juce::int64 numClipped = 0;
    FileMetadata metadata;
    ChannelLayout layout;
    juce::StringArray metadataNotes;

    JUCE_DECLARE_NON_COPYABLE (OutputAudioFile)
};
