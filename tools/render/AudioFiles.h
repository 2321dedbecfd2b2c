#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** A WAV or AIFF file being read. Unlike JUCE's readers, which pad a file that
    ends early with silence, it reports such a file as truncated.
*/
class InputAudioFile
{
public:
    /** Nullptr, with the reason in error, if the file cannot be opened or is not
        a mono or stereo WAV or AIFF file with a sensible header.
    */
    static std::unique_ptr<InputAudioFile> open (const juce::File& file, juce::String& error);

    ~InputAudioFile();

    double getSampleRate() const { return reader->sampleRate; }
    int getNumChannels() const { return (int) reader->numChannels; }
    int getBitsPerSample() const { return (int) reader->bitsPerSample; }
    bool isFloatingPoint() const { return reader->usesFloatingPointData; }
    juce::int64 getLengthInSamples() const { return reader->lengthInSamples; }
    juce::String getFormatName() const;

    /** Reads the next numSamples of every channel; false, with the reason in
        error, if the file ends before its header says it does.
    */
    bool readNext (float* const* channels, int numSamples, juce::String& error);

private:
    class ShortReadCounter;

    InputAudioFile() = default;

    juce::File file;
    int numShortReads = 0; // written by the stream inside the reader, so declared before it
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 position = 0;

    JUCE_DECLARE_NON_COPYABLE (InputAudioFile)
};

//==============================================================================
/** A WAV or AIFF file being written: the samples go to a hidden temporary file in
    the target's folder, which replaces the target only when commit() succeeds. A
    file that is never committed leaves nothing behind.
*/
class OutputAudioFile
{
public:
    /** The format follows the name: .wav, or .aif / .aiff. */
    static std::unique_ptr<OutputAudioFile> create (const juce::File& target,
                                                    double sampleRate,
                                                    int numChannels,
                                                    int bitsPerSample,
                                                    juce::String& error);

    ~OutputAudioFile();

    juce::String getFormatName() const { return formatName; }

    /** Integer formats clip at full scale: how many samples had to be clipped so far. */
    juce::int64 getNumClippedSamples() const { return numClipped; }

    bool write (const float* const* channels, int numSamples, juce::String& error);

    /** Completes the file and moves it over the target. */
    bool commit (juce::String& error);

private:
    explicit OutputAudioFile (const juce::File& target);

    juce::File target;
    juce::TemporaryFile temporary;
    juce::String formatName;
    std::unique_ptr<juce::AudioFormat> format;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    int numChannels = 0;
    bool clips = false;
    juce::int64 numClipped = 0;

    JUCE_DECLARE_NON_COPYABLE (OutputAudioFile)
};
