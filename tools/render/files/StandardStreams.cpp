/*
 * Carries audio between the process's standard streams and files that can be seeked. On the way
 * in, readInput takes the first bytes, has detectExtension name the format from them, then writes
 * those bytes and the rest of the stream into a temporary file with that extension, which the
 * caller owns. On the way out, writeOutput sends a finished file to standard output. Both put the
 * reason for a failure in error and return nullptr or false.
 */
#include "StandardStreams.h"

#include "files/AudioFiles.h"
#include "files/InterruptCleanup.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace StandardStreams
{
juce::String detectExtension (const void* start, size_t numBytes)
{
    const auto container = describeContainer (start, numBytes);
    return container.isEmpty() ? juce::String() : "." + container.toLowerCase();
}

std::unique_ptr<juce::TemporaryFile> readInput (juce::String& error)
{
    // A pipe may hand over fewer bytes than asked for, so the loop below goes on until 12 are in
    // or the input ends; numStart says how many were really read.
    juce::MemoryBlock start (12);
    size_t numStart = 0;
    ssize_t numRead = 0;

    // The first bytes name the format, and with it the temporary file.
    while (numStart < start.getSize() && (numRead = ::read (STDIN_FILENO, (char*) start.getData() + numStart, start.getSize() - numStart)) > 0)
        numStart += (size_t) numRead;

    if (numRead < 0)
    {
        error = "cannot read standard input: " + juce::String (std::strerror (errno));
        return nullptr;
    }

    const auto extension = detectExtension (start.getData(), numStart);

    if (extension.isEmpty())
    {
        error = numStart == 0 ? "standard input is empty: pipe a WAV, AIFF, FLAC, W64 or CAF file into it"
                              : "standard input holds no WAV, AIFF, FLAC, W64 or CAF file: it does not start as one does";
        return nullptr;
    }

    // Declared before the stream, so on a failed return the stream closes first and the temporary
    // file is deleted after it.
    auto copy = std::make_unique<juce::TemporaryFile> (extension);
    InterruptCleanup::track (copy->getFile());
    juce::FileOutputStream stream (copy->getFile());
    auto ok = stream.openedOk() && stream.write (start.getData(), numStart);
    char buffer[65536];

    while (ok && (numRead = ::read (STDIN_FILENO, buffer, sizeof (buffer))) != 0)
    {
        if (numRead < 0 && errno == EINTR)
            continue;

        ok = numRead > 0 && stream.write (buffer, (size_t) numRead);
    }

    // Bytes still buffered are written here, so that a full disk shows in the status checked next.
    stream.flush();

    if (! ok || stream.getStatus().failed())
    {
        error = "cannot copy standard input into " + copy->getFile().getFullPathName() + ": "
                + (numRead < 0 ? juce::String (std::strerror (errno)) : stream.getStatus().getErrorMessage());
        InterruptCleanup::untrack (copy->getFile());
        return nullptr;
    }

    return copy;
}

bool writeOutput (const juce::File& file, juce::String& error)
{
    // A reader that stops early (head, a closed player) is an error to report, with
    // the temporary files removed, rather than a signal that ends the program.
    std::signal (SIGPIPE, SIG_IGN);
    juce::FileInputStream stream (file);
    char buffer[65536];

    if (stream.failedToOpen())
    {
        error = "cannot read the rendered file " + file.getFullPathName() + ": " + stream.getStatus().getErrorMessage();
        return false;
    }

    for (auto numRead = stream.read (buffer, sizeof (buffer)); numRead > 0; numRead = stream.read (buffer, sizeof (buffer)))
    {
        // One write may take just part of the block: if it accepts 4096 of 65536 bytes, the next
        // starts at offset 4096 with 61440 left.
        for (auto written = 0; written < numRead;)
        {
            const auto n = ::write (STDOUT_FILENO, buffer + written, (size_t) (numRead - written));

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
            {
                error = "cannot write to standard output: " + juce::String (std::strerror (errno));
                return false;
            }

            written += (int) n;
        }
    }

    return true;
}
} // namespace StandardStreams
