#pragma once

#include "pluginterfaces/vst/vsttypes.h"

#include <cstddef>
#include <string>

/** The UTF-16 text of a VST3 string field, as UTF-8 for comparisons (the plug-in's
    strings are ASCII; anything else shows up as '?' and fails the comparison).
*/
inline std::string toUtf8 (const Steinberg::Vst::TChar* text, std::size_t maxLength = 128)
{
    std::string result;

    for (std::size_t i = 0; i < maxLength && text[i] != 0; ++i)
        result += text[i] < 0x80 ? static_cast<char> (text[i]) : '?';

    return result;
}

/** The text of a fixed-size ASCII field, which may lack a terminator when full. */
template <std::size_t size>
std::string fromFixedField (const char (&field)[size])
{
    std::size_t length = 0;

    while (length < size && field[length] != 0)
        ++length;

    return { field, length };
}

template <std::size_t size>
std::string toUtf8 (const Steinberg::Vst::TChar (&field)[size])
{
    return toUtf8 (&field[0], size);
}

inline std::u16string toUtf16 (const std::string& ascii)
{
    return { ascii.begin(), ascii.end() };
}
