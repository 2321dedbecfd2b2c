/*
 * Converts class IDs between four words and the 16 bytes the platform stores, and looks parameters
 * up by ID string. classIdBytes and classIdWords are inverses, so a change to the byte order in
 * one must be made in the other. A failed lookup uses toAscii to put the ID into the exception
 * text.
 */
#include "PluginFacts.h"

#include <stdexcept>
#include <string_view>

namespace PluginFacts
{
namespace
{
void putBigEndian (std::uint8_t* destination, std::uint32_t word)
{
    destination[0] = std::uint8_t (word >> 24);
    destination[1] = std::uint8_t (word >> 16);
    destination[2] = std::uint8_t (word >> 8);
    destination[3] = std::uint8_t (word);
}

std::uint32_t getBigEndian (const std::uint8_t* source)
{
    return (std::uint32_t (source[0]) << 24) | (std::uint32_t (source[1]) << 16)
         | (std::uint32_t (source[2]) << 8)  |  std::uint32_t (source[3]);
}
} // namespace

// COM_COMPATIBLE comes from the SDK's platform header: only Windows uses the COM
// byte order, in which w1 is little-endian and w2 is two little-endian halves.
std::array<std::uint8_t, 16> classIdBytes (const ClassIdWords& words)
{
    std::array<std::uint8_t, 16> bytes {};

    for (std::size_t i = 0; i < 4; ++i)
        putBigEndian (bytes.data() + 4 * i, words[i]);

   #if COM_COMPATIBLE
    // Overwrites the first eight bytes; the last two words stay big-endian. A w2 of 0x9182FAEB
    // becomes 82 91 EB FA.
    const auto w1 = words[0], w2 = words[1];
    bytes[0] = std::uint8_t (w1);
    bytes[1] = std::uint8_t (w1 >> 8);
    bytes[2] = std::uint8_t (w1 >> 16);
    bytes[3] = std::uint8_t (w1 >> 24);
    bytes[4] = std::uint8_t (w2 >> 16);
    bytes[5] = std::uint8_t (w2 >> 24);
    bytes[6] = std::uint8_t (w2);
    bytes[7] = std::uint8_t (w2 >> 8);
   #endif

    return bytes;
}

ClassIdWords classIdWords (const Steinberg::TUID id)
{
    // TUID holds plain char, which may be signed; unsigned bytes keep values from 0x80 up from
    // setting higher bits of the word when widened.
    const auto* bytes = reinterpret_cast<const std::uint8_t*> (id);
    ClassIdWords words {};

    for (std::size_t i = 0; i < 4; ++i)
        words[i] = getBigEndian (bytes + 4 * i);

   #if COM_COMPATIBLE
    words[0] = std::uint32_t (bytes[0]) | (std::uint32_t (bytes[1]) << 8)
             | (std::uint32_t (bytes[2]) << 16) | (std::uint32_t (bytes[3]) << 24);
    words[1] = (std::uint32_t (bytes[4]) << 16) | (std::uint32_t (bytes[5]) << 24)
             |  std::uint32_t (bytes[6]) | (std::uint32_t (bytes[7]) << 8);
   #endif

    return words;
}

// Compares the text, not the pointers, and returns a reference to the entry in parameters, not a
// copy.
const Parameter& parameter (const char32_t* idString)
{
    for (auto& p : parameters)
        if (std::u32string_view (p.idString) == idString)
            return p;

    throw std::invalid_argument ("unknown parameter " + toAscii (idString));
}

std::string toAscii (const char32_t* text)
{
    std::string result;

    for (auto* c = text; *c != 0; ++c)
        result += *c < 0x80 ? static_cast<char> (*c) : '?';

    return result;
}
} // namespace PluginFacts
