// libFuzzer target: arbitrary bytes as an audio file given to the renderer. The bytes
// are written to a file and opened as mistwright-render opens its inputs
// (InputAudioFile::open: the format found from the content, the header's checks, a
// FLAC file decoded in full against its MD5 signature), then read to the end in
// blocks as a render reads them.
//
// The first byte chooses the file's name (.wav, .aif, .aiff, .flac, another, .w64 or .caf), the
// second the size of the blocks read; the rest is the file. What must hold:
//   - a refusal names the file;
//   - an opened file has 1 to 64 channels, at a rate of 1 kHz to 768 kHz, with a length
//     of at least one sample, in a bit depth that its reader converts;
//   - every sample read is a finite number, within full scale for integer formats;
//   - a file of uncompressed or companded samples read to its end holds the bytes its
//     header promised: a reader that padded or shortened a file would pass without them.
// A header may promise hours; the reading stops after a few seconds' worth, so that
// an input of a few bytes cannot run for minutes (the reader itself must not
// allocate for what it promises).

#include "files/AudioFiles.h"
#include "metadata/ChannelLayout.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace
{
constexpr juce::int64 maximumSamplesRead = 1 << 19;

[[noreturn]] void fail (const juce::String& what)
{
    std::fprintf (stderr, "AudioFileFuzzer: %s\n", what.toRawUTF8());
    std::abort();
}

/** The files that the inputs are written to, one per name, removed at the end. */
struct ScratchFiles
{
    ScratchFiles()
    {
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);

        for (const auto* extension : { ".wav", ".aif", ".aiff", ".flac", ".snd", ".w64", ".caf" })
            files.add (folder.getChildFile ("mistwright-audio-fuzz-" + juce::String ((int) ::getpid()) + extension));
    }

    ~ScratchFiles()
    {
        for (const auto& file : files)
            file.deleteFile();
    }

    const juce::File& choose (uint8_t selector) const { return files.getReference (selector % files.size()); }

    juce::Array<juce::File> files;
};

void checkRefusal (const juce::File& file, const juce::String& error)
{
    if (! error.contains (file.getFullPathName()))
        fail ("the refusal does not name the file: " + error);
}

void checkHeader (const InputAudioFile& input)
{
    const auto channels = input.getNumChannels();
    const auto rate = input.getSampleRate();
    const auto bits = input.getBitsPerSample();

    if (channels < 1 || channels > InputAudioFile::maxChannels)
        fail ("opened with " + juce::String (channels) + " channels");

    if (! (std::isfinite (rate) && rate >= 1000.0 && rate <= 768000.0))
        fail ("opened at " + juce::String (rate) + " Hz");

    if (input.getLengthInSamples() <= 0)
        fail ("opened with a length of " + juce::String (input.getLengthInSamples()));

    // WAV and AIFF samples are converted from these depths only; FLAC has 4 to 32 bits.
    if (input.getFormatName() == "FLAC" ? (bits < 4 || bits > 32) : (bits != 8 && bits != 16 && bits != 24 && bits != 32 && bits != 64))
        fail ("opened " + input.getFormatName() + " with " + juce::String (bits) + "-bit samples");

    // 64 bits: floating point only, read through libsndfile.
    if (input.isFloatingPoint() ? (bits != 32 && bits != 64) : bits == 64)
        fail ("opened as " + juce::String (bits) + "-bit " + (input.isFloatingPoint() ? "floating point" : "integer"));
}

/** The layout of an opened file reads, converts and describes itself without a fault;
    a chan chunk made from it says the same mask again.
*/
void checkChannelLayout (const juce::File& file, int numChannels)
{
    const auto layout = ChannelLayout::read (file);
    const auto mask = layout.toMask (numChannels);
    const auto body = layout.toCafLayout (numChannels);
    juce::ignoreUnused (layout.describe());

    if (layout.isKnown() == body.isEmpty())
        fail ("a known layout makes no chan chunk, or an unknown one makes one: " + layout.describe());

    // A mask's bits past the channels name no channel; the rest must come back.
    auto assigned = mask.value_or (0);

    for (int bit = 0, count = 0; bit < 32; ++bit)
        if ((assigned & (1u << bit)) != 0 && ++count > numChannels)
            assigned &= ~(1u << bit);

    if (mask.has_value() && ! layout.isCafLayout() && *mask <= 0x3ffff && ChannelLayout::fromCafLayout (body).toMask (numChannels) != assigned)
        fail ("the chan chunk made from " + layout.describe() + " says another mask");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;

    static const ScratchFiles scratchFiles;
    const auto& file = scratchFiles.choose (data[0]);
    const auto blockSize = 1 + (int) data[1] * 64;

    if (! file.replaceWithData (data + 2, size - 2))
        fail ("cannot write " + file.getFullPathName());

    juce::String error;
    auto input = InputAudioFile::open (file, error);

    if (input == nullptr)
    {
        checkRefusal (file, error);
        return 0;
    }

    checkHeader (*input);
    checkChannelLayout (file, input->getNumChannels());

    const auto length = input->getLengthInSamples();
    const auto toRead = std::min (length, maximumSamplesRead);
    juce::AudioBuffer<float> block (input->getNumChannels(), blockSize);
    juce::int64 done = 0;

    while (done < toRead)
    {
        const auto count = (int) std::min<juce::int64> (blockSize, toRead - done);

        if (! input->readNext (block.getArrayOfWritePointers(), count, error))
        {
            checkRefusal (file, error);
            return 0;
        }

        const auto limit = input->isFloatingPoint() ? std::numeric_limits<float>::max() : 1.0f;

        for (int channel = 0; channel < block.getNumChannels(); ++channel)
            for (int n = 0; n < count; ++n)
                if (! (std::abs (block.getSample (channel, n)) <= limit))
                    fail ("sample " + juce::String (done + n) + " of channel " + juce::String (channel + 1) + " reads as "
                          + juce::String (block.getSample (channel, n)));

        done += count;
    }

    // The uncompressed and companded formats: every sample read came from the file.
    const auto encoding = input->getEncoding();
    const auto isAdpcm = encoding == SampleEncoding::imaAdpcm || encoding == SampleEncoding::msAdpcm;
    const auto bytesPromised = length * input->getNumChannels() * (SampleEncodings::getBitsPerSample (encoding) / 8);

    if (done == length && input->getFormatName() != "FLAC" && ! isAdpcm && file.getSize() < bytesPromised)
        fail ("read " + juce::String (length) + " samples (" + juce::String (bytesPromised) + " bytes) from a file of "
              + juce::String (file.getSize()) + " bytes");

    return 0;
}
