/*
 * Estimates the cost of each job and deals the jobs out greedily, keeping the slices' loads in a
 * heap, to slices of about equal work.
 */
#include "Sharding.h"

#include "measure/AirResponse.h"

#include <algorithm>
#include <numeric>
#include <queue>

namespace Sharding
{
juce::int64 estimateWork (juce::int64 lengthInSamples, int numChannels, bool tail)
{
    // One second of stereo at 48 kHz without a tail gives 96000 + 2 * 48000 = 192000.
    constexpr juce::int64 perOutput = 2 * 48000;
    return perOutput + (juce::int64) std::max (1, numChannels) * (std::max<juce::int64> (0, lengthInSamples) + (tail ? AirResponse::responseLength : 0));
}

std::vector<int> assign (const std::vector<juce::int64>& work, int numShards)
{
    jassert (numShards >= 1);
    std::vector<size_t> order (work.size());
    std::iota (order.begin(), order.end(), size_t { 0 });
    // Stable, because equal work must keep the job order on every machine, whatever its standard
    // library.
    std::stable_sort (order.begin(), order.end(), [&] (size_t a, size_t b)
                      { return work[a] > work[b]; });

    // The lightest slice first, the lower index among equals.
    using Load = std::pair<juce::int64, int>;
    std::priority_queue<Load, std::vector<Load>, std::greater<Load>> load;

    // At least one slice, or top() below would read an empty heap.
    for (int shard = 0; shard < std::max (1, numShards); ++shard)
        load.push ({ 0, shard });

    std::vector<int> shards (work.size(), 0);

    // Work { 5, 9, 5 } on two slices: 9 goes to slice 0, then both fives to slice 1, giving { 1,
    // 0, 1 }.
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
