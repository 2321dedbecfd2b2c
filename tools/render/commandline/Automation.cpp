/*
 * Turns the bytes of an automation file into one time-ordered list of points per parameter, and
 * reads such a list at a given moment. parseFileContents inspects the raw bytes, decodes them and
 * hands the text to parse, which stops at the first wrong row. Both give nothing on failure and
 * leave the reason in error. valueAt takes one finished list and relies on the order that parse
 * enforced; nothing is kept between calls.
 */
#include "Automation.h"

#include <limits>

namespace Automation
{
std::optional<Curves> parseFileContents (const juce::MemoryBlock& bytes, juce::String& error)
{
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    const auto size = bytes.getSize();

    // The size is cast to int for createStringFromData below, so a larger one must be turned away
    // first.
    if (size > (size_t) std::numeric_limits<int>::max())
    {
        error = "it is too large for a list of rows";
        return std::nullopt;
    }

    // As juce::String::createStringFromData reads it: UTF-16 after its byte order mark,
    // else UTF-8 (or Windows-1252 where the bytes are not UTF-8). Its text ends at the
    // first NUL character, and the rows after one would be lost without a word.
    const auto isUtf16 = size >= 2 && ((data[0] == 0xff && data[1] == 0xfe) || (data[0] == 0xfe && data[1] == 0xff));
    const auto unitSize = isUtf16 ? (size_t) 2 : (size_t) 1;
    const auto start = isUtf16 ? (size_t) 2 : (size_t) 0;
    auto row = 1;

    for (auto i = start; i + unitSize <= size; i += unitSize)
    {
        const auto isNul = data[i] == 0 && (! isUtf16 || data[i + 1] == 0);
        // Either byte order counts as a line feed here, so the mark's order need not be
        // remembered; the count serves the row number in the message alone.
        const auto isLineFeed = isUtf16 ? (data[i] == '\n' && data[i + 1] == 0) || (data[i] == 0 && data[i + 1] == '\n') : data[i] == '\n';

        if (isNul)
        {
            error = "row " + juce::String (row) + " holds a NUL character: it is not text";
            return std::nullopt;
        }

        if (isLineFeed)
            ++row;
    }

    return parse (juce::String::createStringFromData (data, (int) size), error);
}

std::optional<Curves> parse (const juce::String& text, juce::String& error)
{
    Curves curves;
    const auto lines = juce::StringArray::fromLines (text);
    const auto& infos = RenderOptions::getParameterInfos();
    auto numPoints = 0;

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i].trim();
        const auto fail = [&] (const juce::String& reason)
        {
            error = "row " + juce::String (i + 1) + ": " + reason;
            return std::nullopt;
        };

        // The heading is accepted until the first point is stored, so it may follow comments;
        // after that it fails as a row whose time is not a number.
        if (line.isEmpty() || line.startsWithChar ('#') || (numPoints == 0 && line.removeCharacters (" ").equalsIgnoreCase ("seconds,parameter,value")))
            continue;

        const auto fields = juce::StringArray::fromTokens (line, ",", "");

        if (fields.size() != 3)
            return fail ("'" + line + "' is not seconds,parameter,value");

        const auto seconds = RenderOptions::parseNumber (fields[0].trim());

        if (! seconds.has_value() || *seconds < 0.0)
            return fail ("the time '" + fields[0].trim() + "' is not a number of seconds from 0 up");

        const auto name = fields[1].trim().toLowerCase();
        size_t index = 0;

        while (index < infos.size() && name != infos[index].option)
            ++index;

        if (index == infos.size())
            return fail ("unknown parameter '" + fields[1].trim() + "' (temperature, humidity, distance or pressure)");

        const auto& info = infos[index];
        const auto value = RenderOptions::parseNumber (fields[2].trim());

        if (! value.has_value())
            return fail ("the " + name + " '" + fields[2].trim() + "' is not a number");

        if (*value < info.minimum || *value > info.maximum)
            return fail ("the " + name + " " + fields[2].trim() + " is out of range: " + RenderOptions::formatValue (RenderOptions::ParameterIndex (index), info.minimum)
                         + " to " + RenderOptions::formatValue (RenderOptions::ParameterIndex (index), info.maximum));

        auto& points = curves[index];

        // Order is checked within one parameter's list, so rows of different parameters may
        // interleave. An equal time passes, which is what makes a jump possible.
        if (! points.empty() && *seconds < points.back().seconds)
            return fail ("the time " + fields[0].trim() + " s comes before the " + name + "'s previous row");

        points.push_back ({ *seconds, (float) *value });
        ++numPoints;
    }

    if (numPoints == 0)
    {
        error = "it holds no rows of seconds,parameter,value";
        return std::nullopt;
    }

    return curves;
}

float valueAt (const std::vector<Point>& points, double seconds)
{
    jassert (! points.empty());

    if (seconds <= points.front().seconds)
        return points.front().value;

    for (size_t i = 1; i < points.size(); ++i)
    {
        const auto& a = points[i - 1];
        const auto& b = points[i];

        // Earlier turns of the loop have ruled out times before a, so a.seconds <= seconds <
        // b.seconds and the division is never by zero. Between (2 s, 10) and (4 s, 30), 3 s gives
        // 10 + 20 * 1 / 2 = 20. Past the first point's time, a time shared by two points takes the
        // later one's value.
        if (seconds < b.seconds)
        {
            // Rounding may take the value a few units in the last place past the
            // segment's end, and past a range's limit with it: 0 m became -1e-13 m.
            const auto value = a.value + (b.value - a.value) * (seconds - a.seconds) / (b.seconds - a.seconds);
            return (float) juce::jlimit ((double) juce::jmin (a.value, b.value), (double) juce::jmax (a.value, b.value), value);
        }
    }

    return points.back().value;
}
} // namespace Automation
