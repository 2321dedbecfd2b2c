/*
 * Decodes saved plug-in state for the state checks. Splitting works backwards from the trailer at
 * the end of the block and yields the processor's block and the private tree as separate byte
 * ranges; each can then be parsed from its front into nested nodes. Parsing runs through one
 * bounds-checked cursor, whose position every read advances, so fields must be read in exactly the
 * stored order. Malformed input gives an empty optional rather than an exception or a partial
 * tree.
 */
#include "StateBlock.h"

#include <cstring>

namespace
{
// Cursor over bytes it does not own, so the buffer must outlive it. Position never exceeds size. A
// failed compound read leaves the position wherever it stopped, so the caller has to give up
// rather than retry.
class Reader
{
public:
    Reader (const std::uint8_t* d, std::size_t s) : data (d), size (s) {}

    std::size_t getPosition() const noexcept  { return position; }

    bool readByte (std::uint8_t& result)
    {
        if (position >= size)
            return false;

        result = data[position++];
        return true;
    }

    bool readBytes (void* destination, std::size_t count)
    {
        // Subtracting from size cannot wrap because position never passes it, whereas position +
        // count could overflow for a huge count.
        if (size - position < count)
            return false;

        std::memcpy (destination, data + position, count);
        position += count;
        return true;
    }

    bool skip (std::size_t count)
    {
        if (size - position < count)
            return false;

        position += count;
        return true;
    }

    bool readString (std::string& result)
    {
        result.clear();

        for (std::uint8_t c = 0;;)
        {
            if (! readByte (c))
                return false;

            if (c == 0)
                return true;

            result += static_cast<char> (c);
        }
    }

    // A count byte (top bit: negative) followed by that many little-endian bytes.
    bool readCompressedInt (std::int64_t& result)
    {
        std::uint8_t sizeByte = 0;

        // At most four magnitude bytes are accepted, so the shifts below stay within 32 bits.
        if (! readByte (sizeByte) || (sizeByte & 0x7f) > 4)
            return false;

        std::uint32_t magnitude = 0;

        for (int i = 0; i < (sizeByte & 0x7f); ++i)
        {
            std::uint8_t b = 0;

            if (! readByte (b))
                return false;

            magnitude |= std::uint32_t (b) << (8 * i);
        }

        // Widening before negating lets a magnitude of 2^31 become -2147483648 without overflow.
        // The bytes 2, 0x2c, 0x01 give 0x2c + 0x100 = 300.
        result = (sizeByte & 0x80) != 0 ? -std::int64_t (magnitude) : std::int64_t (magnitude);
        return true;
    }

    // A compressed byte count, then a type marker and the value's bytes.
    bool readValue (TreeValue& value)
    {
        std::int64_t length = 0;

        if (! readCompressedInt (length) || length < 0)
            return false;

        // An empty value has no marker byte either; the caller's default value, of kind other,
        // stays.
        if (length == 0)
            return true;

        std::uint8_t marker = 0;

        if (! readByte (marker))
            return false;

        // The length includes the marker, so it is at least 1 here and the subtraction cannot go
        // negative.
        const auto payload = static_cast<std::size_t> (length - 1);

        switch (marker)
        {
            case 1:  return payload == 4 && readNumber<std::int32_t> (value, TreeValue::Kind::integer);
            case 4:  return payload == 8 && readNumber<double>       (value, TreeValue::Kind::real);
            case 6:  return payload == 8 && readNumber<std::int64_t> (value, TreeValue::Kind::integer);

            // The marker itself carries the truth value; any payload is only stepped over.
            case 2:
            case 3:
                value = { TreeValue::Kind::boolean, marker == 2 ? 1.0 : 0.0, {} };
                return skip (payload);

            case 5:
            {
                std::string text (payload, '\0');

                if (! readBytes (text.data(), payload))
                    return false;

                // Stored terminators are dropped so that text compares equal to a plain string.
                while (! text.empty() && text.back() == 0)
                    text.pop_back();

                value = { TreeValue::Kind::text, 0.0, text };
                return true;
            }

            // An unknown type is skipped by its length, which keeps the following properties
            // aligned.
            default:
                value = {};
                return skip (payload);
        }
    }

    // Numbers are stored little-endian, as on the machines this runs on.
    template <typename NumberType>
    bool readNumber (TreeValue& value, TreeValue::Kind kind)
    {
        NumberType number {};

        if (! readBytes (&number, sizeof (number)))
            return false;

        // Integers beyond 2^53 may be rounded here, since every number is held as a double.
        value = { kind, static_cast<double> (number), {} };
        return true;
    }

    bool readNode (TreeNode& node, int depth)
    {
        std::int64_t numProperties = 0, numChildren = 0;

        // The depth limit bounds the recursion, so deeply nested input fails instead of exhausting
        // the stack.
        if (depth > 64 || ! readString (node.type) || node.type.empty() || ! readCompressedInt (numProperties) || numProperties < 0)
            return false;

        for (std::int64_t i = 0; i < numProperties; ++i)
        {
            std::pair<std::string, TreeValue> property;

            if (! readString (property.first) || ! readValue (property.second))
                return false;

            node.properties.push_back (std::move (property));
        }

        if (! readCompressedInt (numChildren) || numChildren < 0)
            return false;

        // Nothing is reserved from the declared count: a false one fails as soon as the bytes run
        // out.
        for (std::int64_t i = 0; i < numChildren; ++i)
        {
            node.children.emplace_back();

            if (! readNode (node.children.back(), depth + 1))
                return false;
        }

        return true;
    }

private:
    const std::uint8_t* data;
    std::size_t size, position = 0;
};
} // namespace

const TreeValue* TreeNode::findProperty (const std::string& name) const
{
    // With duplicate names the first wins. The pointer refers into this node and lasts only while
    // its properties are unchanged.
    for (auto& property : properties)
        if (property.first == name)
            return &property.second;

    return nullptr;
}

std::optional<TreeNode> readTree (const std::uint8_t* data, std::size_t size, std::size_t* bytesUsed)
{
    Reader reader (data, size);
    TreeNode root;

    if (! reader.readNode (root, 0))
        return std::nullopt;

    // Written only on success; bytes left after the tree are not an error, so callers compare this
    // with the size.
    if (bytesUsed != nullptr)
        *bytesUsed = reader.getPosition();

    return root;
}

std::optional<SavedState> splitSavedState (const Bytes& state)
{
    constexpr auto sizeField = sizeof (std::uint64_t);

    // The length test must come first, as it keeps the comparison and the offsets below inside the
    // block.
    if (state.size() < privateDataMagicLength + 2 * sizeField
         || std::memcmp (state.data() + state.size() - privateDataMagicLength, privateDataMagic, privateDataMagicLength) != 0)
        return std::nullopt;

    auto readLittleEndian = [&] (std::size_t offset)
    {
        std::uint64_t value = 0;

        for (std::size_t i = 0; i < sizeField; ++i)
            value |= std::uint64_t (state[offset + i]) << (8 * i);

        return value;
    };

    const auto sizeOffset = state.size() - privateDataMagicLength - sizeField;
    const auto privateSize = readLittleEndian (sizeOffset);

    // Checked in 64 bits before the narrowing cast, leaving room for the separator in front of the
    // private tree.
    if (privateSize > sizeOffset - sizeField)
        return std::nullopt;

    // With a 100-byte processor block and a 40-byte private tree the state has 171 bytes: the size
    // field is at 148, the private tree at 108 and the separator at 100.
    const auto privateOffset = sizeOffset - static_cast<std::size_t> (privateSize);
    const auto separatorOffset = privateOffset - sizeField;

    SavedState result;
    result.processorBlock.assign (state.begin(), state.begin() + static_cast<std::ptrdiff_t> (separatorOffset));
    result.separator = readLittleEndian (separatorOffset);
    result.privateData.assign (state.begin() + static_cast<std::ptrdiff_t> (privateOffset),
                               state.begin() + static_cast<std::ptrdiff_t> (sizeOffset));
    return result;
}
