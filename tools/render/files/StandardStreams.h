#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** "-" as a file name: the renderer reads its input from standard input and
    writes its output to standard output, as other audio tools do. The audio
    passes through temporary files, since reading a header needs to seek and
    writing one needs to go back to it; the bytes that come out are those a
    render into a file writes.
*/
namespace StandardStreams
{
constexpr const char* name = "-";

/** The extension of the format the bytes start as (".wav", ".aiff", ".flac"), or empty. */
juce::String detectExtension (const void* start, size_t numBytes);

/** Copies standard input into a temporary file named for its format, or says why not. */
std::unique_ptr<juce::TemporaryFile> readInput (juce::String& error);

/** Writes the file's bytes to standard output, and nothing else. */
bool writeOutput (const juce::File& file, juce::String& error);
} // namespace StandardStreams
