#pragma once

#include <cstddef>

/** What a long-running host process can accumulate, read from /proc and glibc. */
struct ProcessSample
{
    size_t residentBytes = 0; // VmRSS
    size_t heapBytes = 0; // glibc's blocks in use, small and mapped
    int threads = 0;
    int handles = 0;

    // What the X server holds for the process's connections (see XServerResources),
    // counted only when the editors open in windows.
    int xWindows = 0;
    int xPixmaps = 0;
    int xColormaps = 0;

    static ProcessSample now();
};
