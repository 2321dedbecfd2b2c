#pragma once

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/vst/vsttypes.h"

#include <array>
#include <cstdint>
#include <string>

/** What a host is expected to see of the plug-in, written down independently of
    the plug-in's build so that a changed setting shows up as a failure here.
*/
namespace PluginFacts
{
constexpr std::uint32_t fourCharCode (const char (&text)[5])
{
    return (std::uint32_t (std::uint8_t (text[0])) << 24)
         | (std::uint32_t (std::uint8_t (text[1])) << 16)
         | (std::uint32_t (std::uint8_t (text[2])) << 8)
         |  std::uint32_t (std::uint8_t (text[3]));
}

/** The host's number for a parameter: the 32-bit string hash of its ID
    (hash * 31 + code point, wrapping) with the top bit cleared. Hosts store
    automation under this number, so it must never change.
*/
constexpr Steinberg::Vst::ParamID hashedParameterId (const char32_t* idString)
{
    std::uint32_t hash = 0;

    for (auto* c = idString; *c != 0; ++c)
        hash = hash * 31u + static_cast<std::uint32_t> (*c);

    return hash & 0x7fffffffu;
}

// The numbers themselves, so that a slip in the hash above cannot go unnoticed;
// "pressure" hashes with the top bit set, which the host never sees.
static_assert (hashedParameterId (U"temperature") == 0x132cc574);
static_assert (hashedParameterId (U"humidity")    == 0x20aa3cb3);
static_assert (hashedParameterId (U"distance")    == 0x11318bf5);
static_assert (hashedParameterId (U"pressure")    == 0x33ee1645);

constexpr auto vendor         = "Kestrelbay";
constexpr auto pluginName     = "Mistwright";
constexpr auto version        = "1.0.0";
constexpr auto sdkVersion     = "VST 3.7.12";
constexpr auto subCategory    = "Fx";
constexpr std::int32_t unicodeFactoryFlag = 16;
constexpr std::int32_t manyInstances      = 0x7FFFFFFF;

constexpr std::uint32_t manufacturerCode = fourCharCode ("Manu");
constexpr std::uint32_t pluginCode       = fourCharCode ("Mwrt");

using ClassIdWords = std::array<std::uint32_t, 4>;

constexpr ClassIdWords componentClassId     { 0xABCDEF01, 0x9182FAEB, manufacturerCode, pluginCode };
constexpr ClassIdWords controllerClassId    { 0xABCDEF01, 0x1234ABCD, manufacturerCode, pluginCode };
constexpr ClassIdWords compatibilityClassId { 0xABCDEF01, 0xC0DEF00D, manufacturerCode, pluginCode };

/** The 16 bytes of a class ID as the SDK lays them out on this platform. */
std::array<std::uint8_t, 16> classIdBytes (const ClassIdWords& words);

/** The four words read back from 16 class ID bytes, by the same platform rule. */
ClassIdWords classIdWords (const Steinberg::TUID bytes);

constexpr Steinberg::Vst::ParamID bypassParameterId = fourCharCode ("byps");
constexpr Steinberg::Vst::ProgramListID programListId = fourCharCode ("prst");

struct Parameter
{
    const char32_t* idString;
    const char* title;
    const char* units;
    double minimum, maximum, defaultValue;
    const char* defaultText;

    Steinberg::Vst::ParamID getId() const            { return hashedParameterId (idString); }
    double toNormalised (double value) const         { return (value - minimum) / (maximum - minimum); }
    double fromNormalised (double normalised) const  { return minimum + normalised * (maximum - minimum); }
};

/** The processor's parameters in the order the host sees them; the framework's
    bypass switch follows them.
*/
const std::array<Parameter, 4> parameters
{{
    { U"temperature", "Temperature", "Celcius",     -50.0,   50.0, 20.0, "20.00" },
    { U"humidity",    "Humidity",    "%",             0.0,  100.0, 50.0, "50.00" },
    { U"distance",    "Distance",    "Meters",        0.0, 1000.0,  1.0, "1.0"   },
    { U"pressure",    "Pressure",    "Atmospheres",   0.5,    2.0,  1.0, "1.00"  },
}};

const Parameter& parameter (const char32_t* idString);

std::string toAscii (const char32_t* text);
} // namespace PluginFacts
