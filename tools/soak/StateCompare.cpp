/*
 * Decides whether two saved states hold the same parameter values. Each block is read into a map
 * from id to value, so the order of the parameters does not matter, and the first difference found
 * is returned as text.
 */
#include "StateCompare.h"

#include <juce_data_structures/juce_data_structures.h>

#include <map>

namespace
{
// Looks only at the tree's direct children and skips those without an id; if an id occurs twice,
// the last value wins. Adds to values without clearing it, so pass an empty map.
bool readValues (const juce::MemoryBlock& block, std::map<juce::String, double>& values)
{
    const auto tree = juce::ValueTree::readFromData (block.getData(), block.getSize());

    if (! tree.isValid())
        return false;

    for (const auto& child : tree)
        if (child.hasProperty ("id"))
            values[child.getProperty ("id").toString()] = (double) child.getProperty ("value");

    return true;
}
} // namespace

juce::String StateCompare::findDifference (const juce::MemoryBlock& expected, const juce::MemoryBlock& actual)
{
    std::map<juce::String, double> expectedValues, actualValues;

    if (! readValues (expected, expectedValues))
        return "the saved state (" + juce::String ((int) expected.getSize()) + " bytes) cannot be read back";

    if (! readValues (actual, actualValues))
        return "the state saved after the restore (" + juce::String ((int) actual.getSize()) + " bytes) cannot be read back";

    // Two empty maps would otherwise count as equal, and the check would pass without comparing
    // anything.
    if (expectedValues.empty())
        return "the saved state holds no parameters";

    for (const auto& [id, value] : expectedValues)
    {
        const auto found = actualValues.find (id);

        if (found == actualValues.end())
            return "\"" + id + "\" is missing after the restore";

        // Exactly: a restore that moves a value by one step changes the sound.
        if (! juce::exactlyEqual (found->second, value))
            return "\"" + id + "\" was saved as " + juce::String (value, 9) + " and restored as " + juce::String (found->second, 9);
    }

    // Every saved id has been found by now, so a different size means that the restored state has
    // extra ones.
    if (actualValues.size() != expectedValues.size())
        return "the restored state holds " + juce::String ((int) actualValues.size()) + " parameters, the saved one " + juce::String ((int) expectedValues.size());

    return {};
}
