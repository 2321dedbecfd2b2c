#pragma once

#include "commandline/RenderOptions.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** A picture of what the air does to a sound: the level change against log
    frequency, as ISO 9613-1 predicts it for the chosen air and distance and as it
    was measured through the plug-in.
*/
namespace AttenuationPlot
{
/** Draws the plot; measuredResponse is the impulse response taken from the plug-in at sampleRate. */
juce::Image draw (const RenderOptions::AirState& air,
                  double sampleRate,
                  const std::vector<float>& measuredResponse,
                  const juce::String& pluginName);

/** Writes the image as PNG through a temporary file, so a failure leaves no partial picture. */
bool writePng (const juce::Image& image, const juce::File& target, juce::String& error);
} // namespace AttenuationPlot
