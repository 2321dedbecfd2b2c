#pragma once

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

/** Calls work (i) once for every i below count, on up to numThreads threads that
    take the next i as they finish the last: for many small pieces of work that
    touch the disk, as looking at thousands of files is.
*/
template <typename Work>
void parallelFor (size_t count, int numThreads, Work&& work)
{
    std::atomic<size_t> next { 0 };
    const auto run = [&]
    {
        for (auto i = next++; i < count; i = next++)
            work (i);
    };

    std::vector<std::thread> threads;

    for (int t = 1; t < std::min<int> (numThreads, (int) std::min<size_t> (count, 1024)); ++t)
        threads.emplace_back (run);

    run();

    for (auto& thread : threads)
        thread.join();
}
