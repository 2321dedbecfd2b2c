// libFuzzer target: arbitrary bytes as an automation file, given to
// Automation::parseFileContents as the renderer gives it the file's bytes (decoded as
// UTF-8, or UTF-16 after a byte order mark, then parsed row by row).
//
// What must hold: a refusal names a row (or says that there is none); parsed curves
// hold at least one point, every time is finite and from 0 up and never goes back
// within a parameter, every value is within its parameter's range; and the value
// that a render takes at any time, from before the first point to after the last,
// stays finite and within the range.

#include "commandline/Automation.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
[[noreturn]] void fail (const juce::String& what)
{
    std::fprintf (stderr, "AutomationFuzzer: %s\n", what.toRawUTF8());
    std::abort();
}

void checkValue (const RenderOptions::ParameterInfo& info, double value, const juce::String& where)
{
    if (! (std::isfinite (value) && value >= info.minimum && value <= info.maximum))
        fail (juce::String (info.option) + " " + where + " is " + juce::String (value));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::String error;
    const auto curves = Automation::parseFileContents (juce::MemoryBlock (data, size), error);

    if (! curves.has_value())
    {
        if (! (error.startsWith ("row ") || error == "it holds no rows of seconds,parameter,value"))
            fail ("unclear refusal: " + error);

        return 0;
    }

    const auto& infos = RenderOptions::getParameterInfos();
    size_t numPoints = 0;

    for (size_t i = 0; i < curves->size(); ++i)
    {
        const auto& points = (*curves)[i];
        const auto& info = infos[i];
        numPoints += points.size();

        for (size_t p = 0; p < points.size(); ++p)
        {
            const auto& point = points[p];

            if (! (std::isfinite (point.seconds) && point.seconds >= 0.0))
                fail (juce::String (info.option) + " point " + juce::String ((int) p) + " at " + juce::String (point.seconds) + " s");

            if (p > 0 && point.seconds < points[p - 1].seconds)
                fail (juce::String (info.option) + " goes back in time at point " + juce::String ((int) p));

            checkValue (info, point.value, "at point " + juce::String ((int) p));
        }

        if (points.empty())
            continue;

        // Before, at, between and after the points, as a render samples them.
        for (size_t p = 0; p < points.size(); ++p)
        {
            const auto seconds = points[p].seconds;
            const auto next = p + 1 < points.size() ? points[p + 1].seconds : seconds + 1.0;

            for (const auto t : { seconds - 1.0, seconds, std::nextafter (seconds, next), 0.5 * (seconds + next), std::nextafter (next, seconds) })
                checkValue (info, Automation::valueAt (points, t), "at " + juce::String (t) + " s");
        }
    }

    if (numPoints == 0)
        fail ("parsed without a point");

    return 0;
}
