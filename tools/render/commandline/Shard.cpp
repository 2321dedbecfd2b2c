/*
 * Turns K/N text into a Shard by checking its form, then its range, leaving the reason for any
 * refusal in the caller's string.
 */
#include "Shard.h"

std::optional<Shard> Shard::parse (const juce::String& text, juce::String& error)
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

    // Six digits at most, so neither number can overflow an int; 999999 gets this far and fails
    // the range check.
    const Shard shard { parts[0].getIntValue(), parts[1].getIntValue() };

    // The count is checked first because the index messages quote it.
    if (shard.count < 1 || shard.count > maximumCount)
        error = "--shard " + text + ": the number of slices must be from 1 to " + juce::String (maximumCount);
    else if (shard.index < 1)
        error = "--shard " + text + ": slices count from 1 (1/" + juce::String (shard.count) + " to " + juce::String (shard.count) + "/" + juce::String (shard.count) + ")";
    else if (shard.index > shard.count)
        error = "--shard " + text + ": there are only " + juce::String (shard.count) + " slices";

    // The error must come in empty: no branch above clears it, and leftover text would refuse a
    // valid 3/8.
    if (error.isNotEmpty())
        return {};

    return shard;
}
