#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

/** Which outputs of a plan would be written to the same path. Only a hash of each
    path is kept, sorted, and paths are compared only where hashes meet, so that
    checking a plan of any size costs a few bytes an output instead of its path.
*/
class OutputClaims
{
public:
    /** pathOf gives the path of each output in [0, numOutputs); it is asked again later. */
    OutputClaims (size_t numOutputs, std::function<juce::String (size_t)> pathOf);

    /** The first output before this one that has the same path, if any. */
    std::optional<size_t> findEarlier (size_t output) const;

    /** Whether some output has this path. */
    bool contains (const juce::String& path) const;

private:
    struct Entry
    {
        juce::uint64 hash;
        size_t output;

        bool operator<(const Entry& other) const { return hash != other.hash ? hash < other.hash : output < other.output; }
    };

    std::function<juce::String (size_t)> pathOf;
    std::vector<Entry> entries; // by hash, then output
    std::unordered_map<size_t, size_t> earlier; // output -> the first before it with the same path; few or none

    static juce::uint64 hashOf (const juce::String& path);
};
