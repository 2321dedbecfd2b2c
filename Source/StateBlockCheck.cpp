#include "StateBlockCheck.h"

#include <juce_core/juce_core.h>

namespace StateBlockCheck
{
namespace
{
    // The type markers of juce::var's binary form.
    enum VarMarker : char
    {
        varMarkerInt = 1,
        varMarkerBoolTrue = 2,
        varMarkerBoolFalse = 3,
        varMarkerDouble = 4,
        varMarkerString = 5,
        varMarkerInt64 = 6,
        varMarkerArray = 7,
        varMarkerBinary = 8,
    };

    class Walker
    {
    public:
        Walker (const void* data, size_t size) : stream (data, size, false) {}

        enum class Outcome
        {
            tree, // a tree was read
            noTree, // the reader stops here: an empty type name
            unsafe // a declared count or the depth is out of all proportion
        };

        // Mirrors juce::ValueTree::readFromStream.
        Outcome tree (int depth)
        {
            if (depth > maximumDepth)
                return Outcome::unsafe;

            if (stream.readString().isEmpty())
                return Outcome::noTree;

            const auto numProperties = stream.readCompressedInt();

            if (numProperties < 0)
                return Outcome::tree;

            if (! isCountPlausible (numProperties))
                return Outcome::unsafe;

            for (int i = 0; i < numProperties; ++i)
                if (stream.readString().isNotEmpty() && ! value (depth + 1))
                    return Outcome::unsafe;

            const auto numChildren = stream.readCompressedInt();

            if (! isCountPlausible (numChildren))
                return Outcome::unsafe;

            for (int i = 0; i < numChildren; ++i)
            {
                const auto child = tree (depth + 1);

                if (child == Outcome::unsafe)
                    return Outcome::unsafe;

                if (child == Outcome::noTree)
                    break; // the reader keeps what it has so far
            }

            return Outcome::tree;
        }

    private:
        // Mirrors juce::var::readFromStream.
        bool value (int depth)
        {
            if (depth > maximumDepth)
                return false;

            const auto numBytes = stream.readCompressedInt();

            if (numBytes <= 0)
                return true;

            switch (stream.readByte())
            {
                case varMarkerInt:
                    stream.skipNextBytes (4);
                    return true;
                case varMarkerInt64:
                    stream.skipNextBytes (8);
                    return true;
                case varMarkerDouble:
                    stream.skipNextBytes (8);
                    return true;
                case varMarkerBoolTrue:
                case varMarkerBoolFalse:
                    return true;

                case varMarkerBinary: // the reader allocates the declared size up front
                    if (! isCountPlausible (numBytes - 1))
                        return false;

                    stream.skipNextBytes (numBytes - 1);
                    return true;

                case varMarkerArray:
                {
                    const auto numElements = stream.readCompressedInt();

                    if (numElements > 0 && ! isCountPlausible (numElements))
                        return false;

                    for (int i = 0; i < numElements; ++i)
                        if (! value (depth + 1))
                            return false;

                    return true;
                }

                case varMarkerString:
                default:
                    stream.skipNextBytes (numBytes - 1);
                    return true;
            }
        }

        // Every element needs at least one byte of the data that is left.
        bool isCountPlausible (int count)
        {
            return count <= 0 || (juce::int64) count <= stream.getNumBytesRemaining();
        }

        juce::MemoryInputStream stream;
    };
} // namespace

bool isSafeToRead (const void* data, size_t sizeInBytes)
{
    if (data == nullptr || sizeInBytes == 0)
        return false;

    return Walker (data, sizeInBytes).tree (0) != Walker::Outcome::unsafe;
}
} // namespace StateBlockCheck
