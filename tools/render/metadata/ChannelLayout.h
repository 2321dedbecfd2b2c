#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Which speaker each channel of a file is meant for, as its container says it:
    the channel mask of a WAV, RF64 or Wave64 file's extensible format, the channel
    layout of a CAF file's chan chunk (and of an AIFF file's CHAN chunk, which holds
    the same), or FLAC's assignment by the number of channels, unless a
    WAVEFORMATEXTENSIBLE_CHANNEL_MASK comment gives another. A render keeps it as
    the input says it, converted where the output says it in another way.
*/
class ChannelLayout
{
public:
    /** The file says nothing (plain WAV, AIFF without CHAN, CAF without chan). */
    ChannelLayout() = default;

    static ChannelLayout fromMask (juce::uint32 mask);

    /** From the body of a CAF chan chunk (big-endian). */
    static ChannelLayout fromCafLayout (const juce::MemoryBlock& body);

    /** The layout of a WAV, RF64, W64, AIFF, CAF or FLAC file: a plain WAV or W64
        format of more than two channels has mask 0, as it assigns them to no speakers.
        Unknown for other files, or if the header names none.
    */
    static ChannelLayout read (const juce::File& file);

    bool isKnown() const { return mask.has_value() || ! cafLayout.isEmpty(); }
    bool isCafLayout() const { return ! cafLayout.isEmpty(); }

    /** The channel mask it amounts to for this many channels: 0 for channels that
        are for no speaker (ambisonics, discrete channels). Nothing if it is unknown,
        or names speakers that a mask has no bit for or in an order that a mask
        cannot give (a mask's channels follow its bits upwards).
    */
    std::optional<juce::uint32> toMask (int numChannels) const;

    /** The body of a chan chunk that says the same: the input's own bytes if it was
        one, else a bitmap, or descriptions where the mask's bits are not one a
        channel; empty if it is unknown.
    */
    juce::MemoryBlock toCafLayout (int numChannels) const;

    /** "channel mask 0x3f", "CAF channel layout (tag 0x790006)" or "no channel layout". */
    juce::String describe() const;

    /** FLAC's fixed assignment of 1 to 8 channels as a mask; 0 for other counts. FLAC
        names the surround pair of 5 and 6 channels "back/surround", which ffmpeg takes
        for the side pair and libFLAC's tools for the back pair: these are ffmpeg's.
    */
    static juce::uint32 getFlacMask (int numChannels);

    /** Whether a FLAC file of this many channels needs the comment to say this mask:
        it is not FLAC's own for the count, or the count is one whose surround pair
        readers take differently. False for masks the comment cannot hold (0, or bits
        past the 18 speakers, which ffmpeg takes for damage, and masks of another number of speakers).
    */
    static bool needsFlacComment (juce::uint32 mask, int numChannels);

    /** The mask that a plain WAV format of one or two channels stands for; 0 for more. */
    static juce::uint32 getPlainWavMask (int numChannels);

    /** The Vorbis comment in which FLAC files name a mask other than their fixed one. */
    static constexpr const char* flacMaskComment = "WAVEFORMATEXTENSIBLE_CHANNEL_MASK";

    /** A comment's value as a mask ("0x3f" or decimal); nothing if it is not one. */
    static std::optional<juce::uint32> parseMaskComment (const juce::String& value);

    bool operator== (const ChannelLayout& other) const { return mask == other.mask && cafLayout == other.cafLayout; }
    bool operator!= (const ChannelLayout& other) const { return ! operator== (other); }

private:
    std::optional<juce::uint32> mask;
    juce::MemoryBlock cafLayout;
};

namespace ChannelLayouts
{
/** Gives the format chunk of a finished WAV or RF64 file this mask, as the extensible
    format (0xfffe) with the same samples, in place: the writers' headers keep room
    for it in the JUNK chunk before the format.
*/
juce::Result writeWavMask (const juce::File& file, juce::uint32 mask);

/** The same for a finished Wave64 file, whose format chunk has no room beside it:
    the file is copied into scratch with the extensible format.
*/
juce::Result writeWave64Mask (const juce::File& file, const juce::File& scratch, juce::uint32 mask);

/** Puts a chan chunk with this body into a finished CAF file, in place of its own
    and of the free chunk that libsndfile leaves before the audio.
*/
juce::Result writeCafLayout (const juce::File& file, const juce::MemoryBlock& body);
} // namespace ChannelLayouts
