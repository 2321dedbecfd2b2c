#pragma once

#include "files/Quantiser.h"

#include "files/FlacCodec.h"
#include "metadata/FileMetadata.h"

#include <memory>
#include <vector>

/** "WAV", "AIFF" or "FLAC" if the bytes start as such a file does, whatever follows;
    else empty. FLAC is told by its first 4 bytes, WAV and AIFF by their first 12.
*/
juce::String describeContainer (const void* start, size_t numBytes);

/** Forces everything written to the file system that holds the file or folder
    onto its disk, as the end of a render does once for all its outputs.
*/
juce::Result syncToDisk (const juce::File& file);

//==============================================================================
/** A WAV, AIFF or FLAC file being read. Unlike JUCE's readers, which pad a file that
    ends early with silence, it reports such a file as truncated.
*/
class InputAudioFile
{
public:
    /** Nullptr, with the reason in error, if the file cannot be opened or is not
        a mono or stereo WAV, AIFF or FLAC file with a sensible header that declares
        at least one sample. A FLAC file
        is decoded once in full to find damage or an early end, unless checkWhole
        is false (it was checked already).
    */
    static std::unique_ptr<InputAudioFile> open (const juce::File& file, juce::String& error, bool checkWhole = true);

    ~InputAudioFile();

    double getSampleRate() const { return reader->sampleRate; }
    int getNumChannels() const { return (int) reader->numChannels; }
    int getBitsPerSample() const { return (int) reader->bitsPerSample; }
    bool isFloatingPoint() const { return reader->usesFloatingPointData; }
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

    /** JUCE's reader of the file's format, else the 64-bit float one; false if none takes it. */
    bool createReader (std::unique_ptr<juce::FileInputStream> stream);

    juce::File file;
    int numShortReads = 0; // written by the stream inside the reader, so declared before it
    bool countsShortReads = true;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 position = 0;

    JUCE_DECLARE_NON_COPYABLE (InputAudioFile)
};

//==============================================================================
/** A WAV, AIFF or FLAC file being written: the samples go to a hidden temporary file in
    the target's folder, which replaces the target only when commit() finds it
    complete. A file that is never committed leaves nothing behind, also when the
    program is interrupted (see InterruptCleanup).

    Integer samples are rounded to the nearest step, with TPDF dither at 8 and 16
    bits unless it is turned off; 32 bits are written as floating point (JUCE's WAV
    writer has no 32-bit integer form).
*/
class OutputAudioFile
{
public:
    /** The bit depth written for an input of the given depth: the same, except
        for FLAC, which holds 16 or 24 bits, and for an input of a depth that WAV
        and AIFF do not hold (FLAC's 12 or 20 bits), which gets the next finer one.
    */
    static int chooseBitDepth (const juce::File& target, int inputBitsPerSample);

    /** The format follows the name: .wav, .aif / .aiff, or .flac. */
    static std::unique_ptr<OutputAudioFile> create (const juce::File& target,
                                                    double sampleRate,
                                                    int numChannels,
                                                    int bitsPerSample,
                                                    bool dither,
                                                    juce::String& error);

    ~OutputAudioFile();

    juce::String getFormatName() const { return formatName; }

    /** Integer formats clip at full scale: how many samples had to be clipped so far. */
    juce::int64 getNumClippedSamples() const { return numClipped; }

    bool write (const float* const* channels, int numSamples, juce::String& error);

    /** What commit() puts into the file beside the audio (see FileMetadata). */
    void keepMetadata (FileMetadata metadataToKeep) { metadata = std::move (metadataToKeep); }

    /** After commit(): what of the metadata the output's format could not hold. */
    const juce::StringArray& getMetadataNotes() const { return metadataNotes; }

    /** Completes the file, checks that it holds everything its header declares, and
        moves it over the target; on any failure the target is left as it was.
    */
    bool commit (juce::String& error);

private:
    class CheckedStream;

    explicit OutputAudioFile (const juce::File& target);

    static bool supportsBitDepth (juce::AudioFormat& format, int bitsPerSample);
    juce::String describeWriteFailure() const;
    bool isComplete (juce::String& error) const;
    bool addMetadata (juce::String& error);

    juce::File target;
    juce::TemporaryFile temporary;
    juce::String formatName;
    std::unique_ptr<juce::AudioFormat> format;
    juce::String streamError; // written by the stream inside the writer, so declared before it
    std::unique_ptr<juce::AudioFormatWriter> writer;
    int numChannels = 0;
    bool isFloat = false;
    std::vector<Quantiser> quantisers;
    juce::HeapBlock<int> integerSamples;
    int integerCapacity = 0;
    juce::int64 numWritten = 0;
    juce::int64 numClipped = 0;
    FileMetadata metadata;
    juce::StringArray metadataNotes;

    JUCE_DECLARE_NON_COPYABLE (OutputAudioFile)
};
