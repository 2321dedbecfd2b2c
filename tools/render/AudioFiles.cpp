/*
 * Reads the renderer's input and writes its output through JUCE's WAV and AIFF formats, and turns
 * each failure into a message for the user. An InputAudioFile comes from open(), which checks the
 * header, and is then read forwards with readNext(); a counting stream under JUCE's reader reveals
 * a file that ends too early. An OutputAudioFile comes from create(), takes blocks through write()
 * and reaches its target only through commit(). The temporary file and the writer belong to the
 * object, so dropping it at any point before commit() discards the output.
 */
#include "AudioFiles.h"

#include <cmath>

/** Passes a file stream through and counts reads that come back shorter than
    asked: JUCE's WAV and AIFF readers ask for exactly the frames the header
    promises, so a short read means the file ends too early.
*/
class InputAudioFile::ShortReadCounter : public juce::InputStream
{
public:
    // The counter is held by reference and belongs to the InputAudioFile whose reader owns this
    // stream, so both go together.
    ShortReadCounter (std::unique_ptr<juce::InputStream> sourceToUse, int& counterToUse)
        : source (std::move (sourceToUse)),
          counter (counterToUse)
    {
    }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 newPosition) override { return source->setPosition (newPosition); }

    // The bytes and the result go through unchanged, so JUCE's reader behaves as it would without
    // the counter. The count is the only sign of a short file, since the reader itself fills the
    // gap with silence.
    int read (void* destBuffer, int maxBytesToRead) override
    {
        const auto bytesRead = source->read (destBuffer, maxBytesToRead);

        // Asked for 4096 bytes with 1000 left, the source returns 1000 and the count goes up by
        // one. A negative result from a failed read counts too.
        if (bytesRead < maxBytesToRead)
            ++counter;

        return bytesRead;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    int& counter;
};

//==============================================================================
std::unique_ptr<InputAudioFile> InputAudioFile::open (const juce::File& file, juce::String& error)
{
    const auto path = file.getFullPathName();

    if (! file.exists())
    {
        error = "the input " + path + " does not exist";
        return nullptr;
    }

    if (file.isDirectory())
    {
        error = "the input " + path + " is a folder, not an audio file";
        return nullptr;
    }

    auto stream = std::make_unique<juce::FileInputStream> (file);

    if (stream->failedToOpen())
    {
        error = "cannot read the input " + path + ": " + stream->getStatus().getErrorMessage();
        return nullptr;
    }

    std::unique_ptr<InputAudioFile> input (new InputAudioFile());
    input->file = file;

    juce::AudioFormatManager formats;
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);

    // The reader takes over the stream, and the stream writes to numShortReads inside the object,
    // which is why the object is made before the reader.
    input->reader.reset (formats.createReaderFor (std::make_unique<ShortReadCounter> (std::move (stream), input->numShortReads)));

    if (input->reader == nullptr)
    {
        error = "cannot read the input " + path + ": it is not a WAV or AIFF file, or its header is damaged";
        return nullptr;
    }

    // Trying the formats one after another reads past the ends of headers; only
    // the reads of audio data count from here on.
    input->numShortReads = 0;

    const auto& reader = *input->reader;

    if (reader.numChannels != 1 && reader.numChannels != 2)
    {
        error = "the input " + path + " has " + juce::String (reader.numChannels)
                + " channels: only mono and stereo files can be rendered";
        return nullptr;
    }

    // Written as a negated range so that NaN is refused too: comparisons with NaN are false, so a
    // test for "too low or too high" would let it through.
    if (! (reader.sampleRate >= 1000.0 && reader.sampleRate <= 768000.0))
    {
        error = "the input " + path + " declares a sample rate of " + juce::String (reader.sampleRate)
                + " Hz: its header is damaged, or the rate is outside 1 kHz to 768 kHz";
        return nullptr;
    }

    if (reader.lengthInSamples < 0)
    {
        error = "the input " + path + " declares a negative length: its header is damaged";
        return nullptr;
    }

    return input;
}

InputAudioFile::~InputAudioFile() = default;

juce::String InputAudioFile::getFormatName() const
{
    // JUCE's names read "WAV file" and "AIFF file"; the messages want the first word only.
    return reader->getFormatName().upToFirstOccurrenceOf (" ", false, false);
}

bool InputAudioFile::readNext (float* const* channels, int numSamples, juce::String& error)
{
    // A request that goes beyond the declared length is refused whole, before anything is read:
    // with 1000 samples and position at 900, asking for 200 fails and position stays at 900.
    if (position + numSamples > reader->lengthInSamples)
    {
        error = "read past the end of " + file.getFullPathName();
        return false;
    }

    const auto readOk = reader->read (channels, getNumChannels(), position, numSamples);
    position += numSamples;

    // The count is not reset between calls, so after one short read each later call fails as well.
    if (! readOk || numShortReads > 0)
    {
        error = "the input " + file.getFullPathName() + " is truncated or damaged: it ends before the "
                + juce::String (reader->lengthInSamples) + " samples its header declares";
        return false;
    }

    return true;
}

//==============================================================================
OutputAudioFile::OutputAudioFile (const juce::File& targetToUse)
    : target (targetToUse),
      temporary (targetToUse, juce::TemporaryFile::useHiddenFile)
{
}

OutputAudioFile::~OutputAudioFile()
{
    // The writer goes first, then the temporary file deletes whatever was not committed.
    writer.reset();
}

// The extension, the bit depth and the folder are checked before the stream is opened, so those
// failures touch no file. A later failure returns with the object going out of scope, which
// removes the temporary file.
std::unique_ptr<OutputAudioFile> OutputAudioFile::create (const juce::File& target,
                                                          double sampleRate,
                                                          int numChannels,
                                                          int bitsPerSample,
                                                          juce::String& error)
{
    std::unique_ptr<OutputAudioFile> output (new OutputAudioFile (target));
    output->numChannels = numChannels;

    if (target.hasFileExtension ("wav"))
        output->format = std::make_unique<juce::WavAudioFormat>();
    else if (target.hasFileExtension ("aif;aiff"))
        output->format = std::make_unique<juce::AiffAudioFormat>();

    if (output->format == nullptr)
    {
        error = "the output " + target.getFullPathName() + " must end in .wav, .aif or .aiff";
        return nullptr;
    }

    output->formatName = output->format->getFormatName().upToFirstOccurrenceOf (" ", false, false);
    const auto depths = output->format->getPossibleBitDepths();

    if (! depths.contains (bitsPerSample))
    {
        juce::StringArray names;

        for (auto depth : depths)
            names.add (juce::String (depth));

        error = output->formatName + " files can be written with " + names.joinIntoString (", ")
                + " bits, not " + juce::String (bitsPerSample) + ": choose another output format";
        return nullptr;
    }

    if (! target.getParentDirectory().isDirectory())
    {
        error = "the folder of the output " + target.getFullPathName() + " does not exist";
        return nullptr;
    }

    auto stream = std::make_unique<juce::FileOutputStream> (output->temporary.getFile());

    if (stream->failedToOpen())
    {
        error = "cannot write into the folder of " + target.getFullPathName() + ": " + stream->getStatus().getErrorMessage();
        return nullptr;
    }

    // createWriterFor() gets a plain pointer and owns the stream only if it succeeds. Until the
    // check below has passed, the unique_ptr must keep it, or a failure would leak the open file.
    output->writer.reset (output->format->createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bitsPerSample, {}, 0));

    if (output->writer == nullptr)
    {
        error = "cannot write " + output->formatName + " with " + juce::String (numChannels) + " channels at "
                + juce::String (sampleRate) + " Hz and " + juce::String (bitsPerSample) + " bits";
        return nullptr;
    }

    stream.release(); // the writer owns it now

    // JUCE writes 32-bit WAV as floating point; the integer depths clip at full scale.
    output->clips = bitsPerSample < 32;
    return output;
}

bool OutputAudioFile::write (const float* const* channels, int numSamples, juce::String& error)
{
    // Counts single samples, not frames: a stereo frame beyond full scale in both channels adds
    // two. Exactly 1.0 or -1.0 is not counted. The samples themselves are passed on unchanged.
    if (clips)
        for (int channel = 0; channel < numChannels; ++channel)
            for (int n = 0; n < numSamples; ++n)
                if (std::abs (channels[channel][n]) > 1.0f)
                    ++numClipped;

    if (! writer->writeFromFloatArrays (channels, numChannels, numSamples))
    {
        error = "writing " + target.getFullPathName() + " failed (is the disk full?)";
        return false;
    }

    return true;
}

// The order matters: the header gets its final lengths only when the writer goes, so moving the
// file earlier would put an unfinished one in place. The writer is gone afterwards, so write()
// must not follow. If the move fails, the destructor still removes the temporary file.
bool OutputAudioFile::commit (juce::String& error)
{
    // Deleting the writer completes the header and closes the stream.
    writer.reset();

    if (! temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot move the finished file into place at " + target.getFullPathName();
        return false;
    }

    return true;
}
