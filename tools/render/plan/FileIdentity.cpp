/*
 * Asks stat() for a path's device and inode, giving no identity when the call fails.
 */
#include "FileIdentity.h"

#include <sys/stat.h>

std::optional<FileIdentity> FileIdentity::of (const juce::File& file)
{
    struct stat info;

    if (stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return {};

    return FileIdentity { (juce::uint64) info.st_dev, (juce::uint64) info.st_ino };
}
