#pragma once

#include "commandline/RenderOptions.h"

#include <vector>

/** The factory presets as the table in Resources/presets lists them: one row a
    preset, its name (the file name hosts show) and the four values in their units.
*/
namespace PresetTable
{
struct Preset
{
    juce::String name;
    RenderOptions::AirState air;
};

/** Reads the table: '#' comments, a header row, then name,temperature,humidity,
    distance,pressure. Refuses a row with a value out of range or off its step, a
    name that is not a plain file name, or a repeated name, naming the line.
*/
juce::Result read (const juce::String& text, std::vector<Preset>& presets);
} // namespace PresetTable
