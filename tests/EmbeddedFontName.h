#pragma once

#include <juce_core/juce_core.h>

#include <BinaryData.h>

namespace EmbeddedFontName
{
/** The family name stored in an OpenType font's 'name' table: the typographic family
    (name ID 16) if there is one, else the family (name ID 1); Windows (UTF-16BE)
    records are preferred over Macintosh (Roman) ones. Empty if the font has none. */
inline juce::String readFamily (const void* fontData, size_t size)
{
    const auto* data = static_cast<const juce::uint8*> (fontData);

    const auto u16 = [&] (size_t pos) -> size_t { return pos + 2 <= size ? (size_t) ((data[pos] << 8) | data[pos + 1]) : 0; };
    const auto u32 = [&] (size_t pos) -> size_t { return (u16 (pos) << 16) | u16 (pos + 2); };

    size_t nameTable = 0;
    for (size_t i = 0, numTables = u16 (4); i < numTables; ++i)
        if (std::memcmp (data + 12 + 16 * i, "name", 4) == 0)
            nameTable = u32 (12 + 16 * i + 8);

    if (nameTable == 0)
        return {};

    const auto count = u16 (nameTable + 2);
    const auto strings = nameTable + u16 (nameTable + 4);

    for (const auto wantedId : { 16u, 1u })
    {
        juce::String mac;

        for (size_t k = 0; k < count; ++k)
        {
            const auto record = nameTable + 6 + 12 * k;
            const auto platform = u16 (record), nameId = u16 (record + 6);
            const auto length = u16 (record + 8), offset = strings + u16 (record + 10);

            if (nameId != wantedId || offset + length > size)
                continue;

            if (platform == 3)
            {
                juce::String s;
                for (size_t i = 0; i + 1 < length; i += 2)
                    s += juce::String::charToString ((juce::juce_wchar) u16 (offset + i));
                return s;
            }

            if (platform == 1 && mac.isEmpty())
                mac = juce::String (reinterpret_cast<const char*> (data + offset), length);
        }

        if (mac.isNotEmpty())
            return mac;
    }

    return {};
}

/** The family of the compiled-in font, read from its own name table. */
inline juce::String embeddedFamily()
{
    return readFamily (BinaryData::SkModernistRegular_otf, (size_t) BinaryData::SkModernistRegular_otfSize);
}
} // namespace EmbeddedFontName
