#pragma once

#include <juce_core/juce_core.h>

/** Removes unfinished output files when the renderer is interrupted: SIGINT and
    SIGTERM delete the files being written and end the program with 128 + the
    signal's number (130 and 143), as a shell reports an interrupted command.
*/
namespace InterruptCleanup
{
/** Installs the handlers; call once, before any file is written. */
void install();

/** Adds a file to delete on an interruption; false if too many are tracked already. */
bool track (const juce::File& file);

/** Stops tracking a file, once it is committed or deleted. */
void untrack (const juce::File& file);

/** What an interruption does before the program ends: deletes the tracked files.
    Async-signal-safe; safe against tracking and untracking on other threads.
*/
void removeTrackedFiles() noexcept;
} // namespace InterruptCleanup
