#pragma once

#include "commandline/RenderOptions.h"

#include <array>
#include <optional>
#include <vector>

/** Automation files: rows of "seconds,parameter,value", for example "2.5,distance,40".
    Blank lines, lines starting with '#' and a first line "seconds,parameter,value"
    are skipped. Per parameter the times must not go back; two rows at one time make
    a jump. Values are in the parameter's unit and range.
*/
namespace Automation
{
struct Point
{
    double seconds;
    float value;
};

/** The points of each parameter, in the plug-in's order; empty: not automated. */
using Curves = std::array<std::vector<Point>, RenderOptions::numParameters>;

/** Nothing, with the reason and the row's number in error, if any row is wrong. */
std::optional<Curves> parse (const juce::String& text, juce::String& error);

/** The same for a file's bytes, decoded as juce::File::loadFileAsString decodes them
    (UTF-8, or UTF-16 after a byte order mark); a NUL character, at which the text
    would end and the rows after it be lost unseen, is refused with its row.
*/
std::optional<Curves> parseFileContents (const juce::MemoryBlock& bytes, juce::String& error);

/** The value at a time: linear between points, held before the first and after the last. */
float valueAt (const std::vector<Point>& points, double seconds);
} // namespace Automation
