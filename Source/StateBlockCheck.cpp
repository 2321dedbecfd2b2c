#include "StateBlockCheck.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <limits>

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

    // The framework's strings decode a malformed sequence into other characters and
    // count its bytes past the end of the text, so a name or text that is not
    // well-formed UTF-8 would neither keep its value nor save back as it was read.
    //
    // The exception is what JUCE writes for UTF-16 with a lone surrogate. Its UTF-16
    // decoder combines a surrogate with the unit after it whenever that unit is at
    // least 0xdc00, and otherwise passes the surrogate on as a code point: a lone
    // surrogate becomes a three-byte form (ed a0..bf xx), and a low surrogate
    // followed by a unit from 0xdc00 up becomes a code point from 0x110000 to
    // 0x20ffff (f4 90.. to f8 8f..). Its strings read both back to the same code
    // points and write them back to the same bytes. Such a code point is never
    // followed by one that its decoder would have combined with it (0xdc00 to 0xffff,
    // or above 0x10ffff), so that spelling is refused as JUCE never writes it.
    bool isWellFormedUtf8 (const juce::uint8* text, size_t size)
    {
        auto previousWasSurrogate = false;

        for (size_t i = 0; i < size;)
        {
            const auto lead = text[i];
            const size_t length = lead < 0x80                    ? 1
                                  : lead >= 0xc2 && lead <= 0xdf ? 2
                                  : lead >= 0xe0 && lead <= 0xef ? 3
                                  : lead >= 0xf0 && lead <= 0xf8 ? 4
                                                                 : 0;

            if (length == 0 || length > size - i)
                return false;

            // The lead's bits as JUCE's decoder takes them: it reads f8 as a four-byte lead too.
            juce::uint32 codePoint = length == 1 ? lead : (juce::uint32) (lead & (length == 2 ? 0x1f : 0x0f));

            for (size_t k = 1; k < length; ++k)
            {
                if ((text[i + k] & 0xc0) != 0x80)
                    return false;

                codePoint = (codePoint << 6) | (juce::uint32) (text[i + k] & 0x3f);
            }

            // Overlong forms, and code points beyond what a UTF-16 unit pair can give.
            if ((length == 3 && codePoint < 0x800) || (length == 4 && (codePoint < 0x10000 || codePoint > 0x20ffff)))
                return false;

            if (previousWasSurrogate && ((codePoint >= 0xdc00 && codePoint <= 0xffff) || codePoint > 0x10ffff))
                return false;

            previousWasSurrogate = codePoint >= 0xd800 && codePoint <= 0xdfff;
            i += length;
        }

        return true;
    }

    class Walker
    {
    public:
        Walker (const void* data, size_t size)
            : bytes (static_cast<const juce::uint8*> (data)), stream (data, size, false) {}

        enum class Outcome
        {
            tree, // a tree was read
            noTree, // the reader stops here: an empty type name
            unsafe // a declared count or the depth is out of all proportion
        };

        // Mirrors juce::ValueTree::readFromStream.
        Outcome tree (int depth)
        {
            const auto type = readText();

            if (type == Text::malformed)
                return Outcome::unsafe;

            if (type == Text::empty)
                return Outcome::noTree;

            // The reader stops one level deeper and drops what lies below.
            if (depth >= maximumDepth)
                return Outcome::unsafe;

            const auto numProperties = readCount();

            if (numProperties < 0)
                return Outcome::tree;

            if (! isCountPlausible (numProperties))
                return Outcome::unsafe;

            for (int i = 0; i < numProperties; ++i)
            {
                const auto name = readText();

                if (name == Text::malformed || (name == Text::wellFormed && ! value (0)))
                    return Outcome::unsafe;
            }

            const auto numChildren = readCount();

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

        bool metAnOverflowingCount() const noexcept { return overflowingCount; }

    private:
        enum class Text
        {
            empty,
            wellFormed,
            malformed
        };

        // Mirrors juce::InputStream::readString: the bytes up to a zero or the end.
        Text readText()
        {
            const auto* start = bytes + stream.getPosition();
            size_t length = 0;

            while (! stream.isExhausted() && stream.readByte() != 0)
                ++length;

            if (length == 0)
                return Text::empty;

            return isWellFormedUtf8 (start, length) ? Text::wellFormed : Text::malformed;
        }

        // Mirrors juce::InputStream::readCompressedInt, which negates the magnitude of
        // a negative count: for -2^31 that overflows, and the block is refused.
        int readCount()
        {
            const auto sizeByte = (juce::uint8) stream.readByte();
            const auto numBytes = (int) (sizeByte & 0x7f);

            if (sizeByte == 0 || numBytes > 4)
                return 0;

            char count[4] = {};

            if (stream.read (count, numBytes) != numBytes)
                return 0;

            const auto magnitude = (int) juce::ByteOrder::littleEndianInt (count);

            if ((sizeByte & 0x80) == 0)
                return magnitude;

            if (magnitude == std::numeric_limits<int>::min())
            {
                overflowingCount = true;
                return 0;
            }

            return -magnitude;
        }

        // Mirrors juce::var::readFromStream, which counts its own nesting from a
        // property's value down, apart from the tree's.
        bool value (int depth)
        {
            const auto numBytes = readCount();

            if (numBytes <= 0)
                return true;

            // The reader returns nothing here without reading the value's bytes.
            if (depth >= maximumDepth)
                return false;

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
                    const auto numElements = readCount();

                    if (numElements > 0 && ! isCountPlausible (numElements))
                        return false;

                    for (int i = 0; i < numElements; ++i)
                        if (! value (depth + 1))
                            return false;

                    return true;
                }

                case varMarkerString: // the reader keeps the text up to its first zero
                {
                    const auto* start = bytes + stream.getPosition();
                    const auto available = (size_t) juce::jmin ((juce::int64) numBytes - 1, stream.getNumBytesRemaining());
                    const auto* end = std::find (start, start + available, (juce::uint8) 0);
                    stream.skipNextBytes (numBytes - 1);
                    return isWellFormedUtf8 (start, (size_t) (end - start));
                }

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

        const juce::uint8* bytes;
        juce::MemoryInputStream stream;
        bool overflowingCount = false;
    };
} // namespace

bool isSafeToRead (const void* data, size_t sizeInBytes)
{
    if (data == nullptr || sizeInBytes == 0)
        return false;

    Walker walker (data, sizeInBytes);
    return walker.tree (0) != Walker::Outcome::unsafe && ! walker.metAnOverflowingCount();
}
} // namespace StateBlockCheck
