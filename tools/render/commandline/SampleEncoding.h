#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The containers the renderer reads and writes, told by a file's name. */
enum class AudioContainer
{
    none,
    wav,
    aiff,
    flac,
    w64,
    caf
};

/** How a file stores its samples. The first six are what --encoding chooses for an
    output; ADPCM, 32-bit integer and 64-bit float are read only.
*/
enum class SampleEncoding
{
    pcm8,
    pcm16,
    pcm24,
    float32,
    ulaw,
    alaw,
    imaAdpcm,
    msAdpcm,
    pcm32,
    float64
};

namespace SampleEncodings
{
AudioContainer containerOf (const juce::File& file);

/** "WAV", "AIFF", "FLAC", "W64", "CAF". */
juce::String getName (AudioContainer container);

/** The name --encoding takes: "pcm16", "ulaw", "ima-adpcm"... */
juce::String getName (SampleEncoding encoding);

/** The names --encoding takes, "pcm8, pcm16, ..., ms-adpcm". */
juce::String listNames();

std::optional<SampleEncoding> parse (const juce::String& name);

/** As a person says it: "16-bit integer", "mu-law", "IMA ADPCM". */
juce::String describe (SampleEncoding encoding);

/** The bits each sample takes in the file (4 for ADPCM, 8 for mu-law and A-law). */
int getBitsPerSample (SampleEncoding encoding);

bool isFloatingPoint (SampleEncoding encoding);

/** Mu-law, A-law and the ADPCMs: lossy codecs, not a grid of equal steps. */
bool isLossy (SampleEncoding encoding);

/** Why the container cannot be written with the encoding, as "AIFF files are written
    with pcm8, pcm16, pcm24 or float32, not ima-adpcm"; empty if it can.
*/
juce::String whyNotWritable (AudioContainer container, SampleEncoding encoding);

/** What an output in the container gets for an input in the given encoding: the same
    where the container can be written with it, else the nearest that keeps its
    precision (32-bit integer as float, 64-bit float as 32-bit float, a lossy codec
    as 16-bit integer; FLAC holds 16 or 24 bits).
*/
SampleEncoding keepOrNearest (AudioContainer container, SampleEncoding input);

/** The encoding the older interface's bit depth stands for in the container:
    8, 16 and 24 bits are integers, 32 is floating point.
*/
SampleEncoding fromBitDepth (AudioContainer container, int bitsPerSample);

/** What a lossy encoding costs, for the note that an output in it gets; empty for the others. */
juce::String describeCost (SampleEncoding encoding);
} // namespace SampleEncodings
