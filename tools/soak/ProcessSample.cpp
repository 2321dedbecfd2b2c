#include "ProcessSample.h"

#include <dirent.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>

namespace
{
int countEntries (const char* folder)
{
    auto* dir = opendir (folder);

    if (dir == nullptr)
        return -1;

    int count = 0;

    while (auto* entry = readdir (dir))
        if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
            ++count;

    closedir (dir);
    return count;
}

size_t readResidentBytes()
{
    auto* file = std::fopen ("/proc/self/status", "r");

    if (file == nullptr)
        return 0;

    char line[256];
    size_t kilobytes = 0;

    while (std::fgets (line, sizeof (line), file) != nullptr)
        if (std::sscanf (line, "VmRSS: %zu kB", &kilobytes) == 1)
            break;

    std::fclose (file);
    return kilobytes * 1024;
}
} // namespace

ProcessSample ProcessSample::now()
{
    ProcessSample sample;
    sample.residentBytes = readResidentBytes();

    // mallinfo2 adds up every arena, so the audio and helper threads' heaps count too.
    const auto info = mallinfo2();
    sample.heapBytes = info.uordblks + info.hblkhd;

    sample.threads = countEntries ("/proc/self/task");

    // The directory read holds one handle of its own while it counts.
    sample.handles = countEntries ("/proc/self/fd") - 1;
    return sample;
}
