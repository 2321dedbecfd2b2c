#pragma once

#include <cstddef>

/** What a long-running host process can accumulate, read from /proc and glibc. */
struct ProcessSample
{
    size_t residentBytes = 0; // VmRSS
    size_t heapBytes = 0; // glibc's blocks in use, small and mapped
    int threads = 0;
    int handles = 0;

    static ProcessSample now();
};
