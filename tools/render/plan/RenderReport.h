#pragma once

#include "run/RenderJob.h"

/** The JSON report of a run: for every output its input, values, audio, the
    level change measured through the plug-in at 1, 4 and 10 kHz beside ISO
    9613-1's, and the time taken. See the README for an example.
*/
class TextSpool;

namespace RenderReport
{
juce::var describe (const RenderJob& job, const RenderResult& result, const juce::String& automationPath);

/** An output's entry as the report's list of outputs holds it: JSON text, indented
    to its place, ready to be spooled (TextSpool) and written by the streaming write().
*/
juce::String describeAsText (const RenderJob& job, const RenderResult& result, const juce::String& automationPath);

/** Writes the report of one output (the single-file form) through a temporary
    file, so that a failure leaves no partial report.
*/
bool write (const juce::File& target,
            const RenderJob& job,
            const RenderResult& result,
            const juce::String& pluginPath,
            const juce::String& automationPath,
            double elapsedSeconds,
            juce::String& error);

/** Writes the report of a job from the entries spooled as its outputs finished
    (describeAsText), in the order of their places, streamed through a temporary
    file: the same text as the report built whole, in a job of any size. A slice of
    a job (--shard) adds what merging the slices' reports needs.
*/
bool write (const juce::File& target,
            TextSpool& entries,
            const juce::String& pluginPath,
            int jobs,
            double elapsedSeconds,
            juce::String& error,
            const juce::var& shard = {});

/** Writes a report's JSON text through a temporary file. */
bool writeText (const juce::File& target, const juce::var& report, juce::String& error);
} // namespace RenderReport
