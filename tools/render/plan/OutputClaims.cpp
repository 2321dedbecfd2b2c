/*
 * Finds outputs that share a path through a sorted list of path hashes. The constructor settles
 * the clashes once, so findEarlier() is a plain lookup, while contains() searches the list for
 * whatever path it is given. Both the constructor and contains() call pathOf, so it must keep
 * giving the same paths, and what it refers to must live as long as this object.
 */
#include "OutputClaims.h"

#include <algorithm>
#include <string_view>

OutputClaims::OutputClaims (size_t numOutputs, std::function<juce::String (size_t)> pathOfToUse)
    : pathOf (std::move (pathOfToUse))
{
    entries.reserve (numOutputs);

    for (size_t i = 0; i < numOutputs; ++i)
        entries.push_back ({ hashOf (pathOf (i)), i });

    std::sort (entries.begin(), entries.end());

    // Within a run of equal hashes, in the outputs' order, each path is compared
    // with those before it: the first equal one is the output that claimed it.
    for (size_t start = 0, end = 0; start < entries.size(); start = end)
    {
        for (end = start + 1; end < entries.size() && entries[end].hash == entries[start].hash; ++end)
        {
        }

        for (auto later = start + 1; later < end; ++later)
        {
            const auto path = pathOf (entries[later].output);

            for (auto first = start; first < later; ++first)
            {
                if (pathOf (entries[first].output) == path)
                {
                    // With outputs 0, 2 and 3 on one path, both 2 and 3 map to 0.
                    earlier.emplace (entries[later].output, entries[first].output);
                    break;
                }
            }
        }
    }
}

std::optional<size_t> OutputClaims::findEarlier (size_t output) const
{
    if (const auto found = earlier.find (output); found != earlier.end())
        return found->second;

    return {};
}

bool OutputClaims::contains (const juce::String& path) const
{
    const auto hash = hashOf (path);
    // Output 0 sorts lowest within a hash, so the search lands on the start of its run.
    auto it = std::lower_bound (entries.begin(), entries.end(), Entry { hash, 0 });

    for (; it != entries.end() && it->hash == hash; ++it)
        if (pathOf (it->output) == path)
            return true;

    return false;
}

juce::uint64 OutputClaims::hashOf (const juce::String& path)
{
    const auto* text = path.toRawUTF8();
    return (juce::uint64) std::hash<std::string_view> {}(std::string_view (text, path.getNumBytesAsUTF8()));
}
