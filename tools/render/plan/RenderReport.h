#pragma once

#include "run/RenderJob.h"

/** The JSON report of a run: for every output its input, values, audio, the
    level change measured through the plug-in at 1, 4 and 10 kHz beside ISO
    9613-1's, and the time taken. See the README for an example.
*/
namespace RenderReport
{
struct Entry
{
    RenderJob job;
    RenderResult result;
};

juce::var describe (const Entry& entry, const juce::String& automationPath);

/** Writes the report through a temporary file, so that a failure leaves no partial
    report. A slice of a job (--shard) adds what merging the slices' reports needs.
*/
bool write (const juce::File& target,
            const std::vector<Entry>& entries,
            const juce::String& pluginPath,
            const juce::String& automationPath,
            int jobs,
            double elapsedSeconds,
            juce::String& error,
            const juce::var& shard = {});

/** Writes a report's JSON text through a temporary file. */
bool writeText (const juce::File& target, const juce::var& report, juce::String& error);
} // namespace RenderReport
