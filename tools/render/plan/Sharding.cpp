#include "Sharding.h"

#include "measure/AirResponse.h"

#include <algorithm>
#include <numeric>
#include <queue>

namespace Sharding
{
std::optional<Shard> parse (const juce::String& text, juce::String& error)
{
    const auto usage = "--shard takes K/N, the K-th of N slices, two whole numbers with 1 <= K <= N (for example 3/8), not '" + text + "'";
    const auto parts = juce::StringArray::fromTokens (text, "/", "");

    // Digits only: no signs, spaces, decimals or exponents that strtol would take.
    if (parts.size() != 2 || parts[0].isEmpty() || parts[1].isEmpty() || ! parts[0].containsOnly ("0123456789")
        || ! parts[1].containsOnly ("0123456789") || parts[0].length() > 6 || parts[1].length() > 6)
    {
        error = usage;
        return {};
    }

    const Shard shard { parts[0].getIntValue(), parts[1].getIntValue() };

    if (shard.count < 1 || shard.count > maximumShards)
        error = "--shard " + text + ": the number of slices must be from 1 to " + juce::String (maximumShards);
    else if (shard.index < 1)
        error = "--shard " + text + ": slices count from 1 (1/" + juce::String (shard.count) + " to " + juce::String (shard.count) + "/" + juce::String (shard.count) + ")";
    else if (shard.index > shard.count)
        error = "--shard " + text + ": there are only " + juce::String (shard.count) + " slices";

    if (error.isNotEmpty())
        return {};

    return shard;
}

juce::int64 estimateWork (juce::int64 lengthInSamples, int numChannels, bool tail)
{
    constexpr juce::int64 perOutput = 2 * 48000;
    return perOutput + (juce::int64) std::max (1, numChannels) * (std::max<juce::int64> (0, lengthInSamples) + (tail ? AirResponse::responseLength : 0));
}

std::vector<int> assign (const std::vector<juce::int64>& work, int numShards)
{
    jassert (numShards >= 1);
    std::vector<size_t> order (work.size());
    std::iota (order.begin(), order.end(), size_t { 0 });
    std::stable_sort (order.begin(), order.end(), [&] (size_t a, size_t b)
                      { return work[a] > work[b]; });

    // The lightest slice first, the lower index among equals.
    using Load = std::pair<juce::int64, int>;
    std::priority_queue<Load, std::vector<Load>, std::greater<Load>> load;

    for (int shard = 0; shard < std::max (1, numShards); ++shard)
        load.push ({ 0, shard });

    std::vector<int> shards (work.size(), 0);

    for (const auto job : order)
    {
        auto lightest = load.top();
        load.pop();
        shards[job] = lightest.second;
        lightest.first += work[job];
        load.push (lightest);
    }

    return shards;
}
} // namespace Sharding
