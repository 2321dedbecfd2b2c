/*
 * Turns the table's text into presets in one pass that stops at the first bad line and names it in
 * the result. A line is trimmed, skipped if it is blank, a comment or the header, and otherwise
 * split into a name and values, which are checked against the renderer's own parameter ranges.
 * Only a row that passes every check is appended. After a failure the vector can still hold the
 * earlier rows, so callers must look at the result first.
 */
#include "PresetTable.h"

#include <cmath>

namespace PresetTable
{
namespace
{
bool isPlainFileName (const juce::String& name)
{
    return name.isNotEmpty()
        && name == name.trim()
        && ! name.startsWithChar ('.')
        && ! name.containsAnyOf ("/\\:*?\"<>|")
        && juce::File::createLegalFileName (name) == name;
}

bool isOnStep (float value, const RenderOptions::ParameterInfo& info)
{
    const auto steps = (value - info.minimum) / info.step;
    return std::abs (steps - std::round (steps)) < 1.0e-3f;
}
} // namespace

juce::Result read (const juce::String& text, std::vector<Preset>& presets)
{
    presets.clear();
    const auto& infos = RenderOptions::getParameterInfos();
    auto lines = juce::StringArray::fromLines (text);
    bool headerSeen = false;

    for (int index = 0; index < lines.size(); ++index)
    {
        const auto line = lines[index].trim();
        const auto where = "line " + juce::String (index + 1) + ": ";

        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;

        // Only the first line with content can be the header. If it doesn't begin with "name," it
        // is read as a preset.
        if (! headerSeen)
        {
            headerSeen = true;

            if (line.startsWithIgnoreCase ("name,"))
                continue;
        }

        auto fields = juce::StringArray::fromTokens (line, ",", {});
        fields.trim();

        if (fields.size() != 1 + RenderOptions::numParameters)
            return juce::Result::fail (where + "expected a name and four values");

        Preset preset;
        preset.name = fields[0];

        if (! isPlainFileName (preset.name))
            return juce::Result::fail (where + "'" + preset.name + "' cannot be a file name");

        // Case is ignored because the names become file names, and on some file systems two that
        // differ only in case are the same file.
        for (const auto& other : presets)
            if (other.name.equalsIgnoreCase (preset.name))
                return juce::Result::fail (where + "'" + preset.name + "' is listed twice");

        for (size_t i = 0; i < infos.size(); ++i)
        {
            const auto number = RenderOptions::parseNumber (fields[(int) i + 1]);
            const auto& info = infos[i];

            if (! number || *number < info.minimum || *number > info.maximum || ! isOnStep ((float) *number, info))
                return juce::Result::fail (where + "the " + juce::String (info.option) + " '" + fields[(int) i + 1]
                                           + "' is not a value from " + juce::String (info.minimum) + " to "
                                           + juce::String (info.maximum) + " in steps of " + juce::String (info.step));

            preset.air.values[i] = (float) *number;
        }

        presets.push_back (preset);
    }

    if (presets.empty())
        return juce::Result::fail ("the table lists no preset");

    return juce::Result::ok();
}
} // namespace PresetTable
