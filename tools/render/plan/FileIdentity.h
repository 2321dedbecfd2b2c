#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** What a path leads to on the disk: its device and inode, read with one stat()
    through links and "..". Two paths name the same file when their identities are
    equal, so a job can sort and search them instead of comparing every path with
    every other.
*/
struct FileIdentity
{
    juce::uint64 device = 0, inode = 0;

    /** Empty if nothing is there (or it cannot be reached). */
    static std::optional<FileIdentity> of (const juce::File& file);

    bool operator<(const FileIdentity& other) const
    {
        return device != other.device ? device < other.device : inode < other.inode;
    }

    bool operator== (const FileIdentity& other) const { return device == other.device && inode == other.inode; }
};
