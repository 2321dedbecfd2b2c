/*
 * Decodes loops, markers and text from the raw bytes of WAV and AIFF chunks. The functions keep no
 * state and work on the chunk's contents without its header; smpl is read as little-endian, MARK
 * and INST as big-endian. A sustain loop yields only marker ids, which findMarker then resolves
 * against the result of readMarkers.
 */
#include "LoopPoints.h"

#include <algorithm>

namespace LoopPoints
{
juce::String textOf (const char* data, size_t size)
{
    const auto length = (size_t) (std::find (data, data + size, '\0') - data);

    if (juce::CharPointer_UTF8::isValidString (data, (int) length))
        return juce::String::fromUTF8 (data, (int) length);

    juce::String text;

    // In Latin-1 a byte equals its code point, so 0xE9 becomes U+00E9. The cast to unsigned char
    // keeps bytes above 127 from turning negative.
    for (size_t i = 0; i < length; ++i)
        text += juce::String::charToString ((juce::juce_wchar) (unsigned char) data[i]);

    return text;
}

std::vector<SampleLoop> readSampleLoops (const char* data, size_t size)
{
    std::vector<SampleLoop> loops;

    if (size < 36)
        return loops;

    const auto count = juce::ByteOrder::littleEndianInt (data + 28);

    // Stops at the declared count or at the last whole loop, whichever comes first: 60 bytes hold
    // one loop even if five are declared.
    for (juce::uint32 i = 0; i < count && 36 + 24 * (size_t) (i + 1) <= size; ++i)
    {
        const auto* loop = data + 36 + 24 * i;
        loops.push_back ({ juce::ByteOrder::littleEndianInt (loop),
                           juce::ByteOrder::littleEndianInt (loop + 4),
                           (juce::int64) juce::ByteOrder::littleEndianInt (loop + 8),
                           (juce::int64) juce::ByteOrder::littleEndianInt (loop + 12) });
    }

    return loops;
}

std::vector<Marker> readMarkers (const char* data, size_t size)
{
    std::vector<Marker> markers;
    size_t position = 2;

    for (int i = 0; size >= 2 && i < (int) juce::ByteOrder::bigEndianShort (data); ++i)
    {
        const auto length = (size_t) (unsigned char) data[position + 6];
        const auto label = textOf (data + position + 7, std::min (length, size - std::min (size, position + 7)));
        markers.push_back ({ juce::ByteOrder::bigEndianShort (data + position), juce::ByteOrder::bigEndianInt (data + position + 2), label });
        // The length byte and its text are padded together to an even size: a label of 4
        // characters takes 6 bytes, and its entry 12.
        position += 6 + ((1 + length + 1) & ~(size_t) 1);
    }

    return markers;
}

const Marker* findMarker (const std::vector<Marker>& markers, int id)
{
    for (const auto& marker : markers)
        if ((int) marker.id == id)
            return &marker;

    return nullptr;
}

SustainLoop readSustainLoop (const char* data)
{
    const auto signedShort = [data] (int offset)
    { return (int) (juce::int16) juce::ByteOrder::bigEndianShort (data + offset); };

    return { signedShort (8), signedShort (10), signedShort (12) };
}
} // namespace LoopPoints
