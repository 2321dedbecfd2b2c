/*
 * Opens audio files on several threads at once and collects their headers by index. The threads
 * share two atomics: the next index to hand out and the lowest index that failed. Each slot of
 * headers and errors is written only by the thread that drew its index, so these need no lock, and
 * the outcome is read after all threads have joined.
 */
#include "InputHeaders.h"

#include "files/AudioFiles.h"

#include <atomic>
#include <thread>

namespace InputHeaders
{
namespace
{
    bool readOne (const juce::File& file, bool readThrough, Header& header, juce::String& error)
    {
        const auto input = InputAudioFile::open (file, error, readThrough);

        if (input == nullptr)
            return false;

        header.length = input->getLengthInSamples();
        header.sampleRate = input->getSampleRate();
        header.numChannels = input->getNumChannels();
        header.loop = LoopRegion::read (input->getMetadata(), input->getFormatName(), header.length);
        return true;
    }
} // namespace

juce::Result read (const std::vector<juce::File>& files,
                   const std::vector<bool>& wanted,
                   bool readThrough,
                   int numThreads,
                   std::vector<Header>& headers)
{
    headers.resize (files.size());
    std::vector<juce::String> errors (files.size());
    std::atomic<size_t> next { 0 };
    std::atomic<size_t> firstFailure { files.size() };

    // Each thread takes the next file; once one fails, files after it are skipped,
    // while earlier ones are still read, so that the error reported is the first.
    const auto work = [&]
    {
        for (auto i = next++; i < files.size(); i = next++)
        {
            if (i > firstFailure.load() || (! wanted.empty() && ! wanted[i]))
                continue;

            if (! readOne (files[i], readThrough, headers[i], errors[i]))
            {
                auto seen = firstFailure.load();

                // Lowers the mark to i unless a lower failure is there: if 5 fails and then 3, it
                // ends at 3; in the other order 5 leaves it alone.
                while (i < seen && ! firstFailure.compare_exchange_weak (seen, i))
                {
                }
            }
        }
    };

    const auto numWorkers = (size_t) juce::jlimit (1, 64, numThreads);
    std::vector<std::thread> threads;

    // Starts at 1 because the calling thread works too; an empty list starts none.
    for (size_t t = 1; t < std::min (numWorkers, files.size()); ++t)
        threads.emplace_back (work);

    work();

    for (auto& thread : threads)
        thread.join();

    if (firstFailure.load() < files.size())
        return juce::Result::fail (errors[firstFailure.load()]);

    return juce::Result::ok();
}
} // namespace InputHeaders
