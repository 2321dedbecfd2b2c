#pragma once

#include "commandline/RenderOptions.h"

#include <vector>

/** The responses the renderer compares: the one the plug-in designs, designed
    again here from the same shared code, and the ISO 9613-1 curve it aims at.
*/
namespace AirResponse
{
/** The plug-in's response length at every sample rate. */
constexpr int responseLength = 4096;

/** The response the plug-in designs for this air at this sample rate. Pass the
    values snapped to the parameters' steps: those are the ones the plug-in uses.
*/
std::vector<float> design (const RenderOptions::AirState& air, double sampleRate);

/** The level change, in dB, that a response applies at the given frequency. */
double responseDecibels (const std::vector<float>& response, double frequency, double sampleRate);

/** ISO 9613-1 in double precision: the level change over the whole distance, in dB (0 or less). */
double isoDecibels (const RenderOptions::AirState& air, double frequency);
} // namespace AirResponse
