#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

/** A property value of the framework's binary tree format, as far as the state
    checks need it: numbers (ints, doubles, bools) and text.
*/
struct TreeValue
{
    enum class Kind { boolean, integer, real, text, other };

    Kind kind = Kind::other;
    double number = 0.0;
    std::string text;
};

/** One node of a tree read back from the framework's binary format. */
struct TreeNode
{
    std::string type;
    std::vector<std::pair<std::string, TreeValue>> properties;
    std::vector<TreeNode> children;

    const TreeValue* findProperty (const std::string& name) const;
};

/** Reads one tree from the start of the bytes (the format is type name,
    compressed property count, name/value pairs, compressed child count, children).
    Fails on an empty type name or when the bytes run out; on success tells how
    many bytes the tree used.
*/
std::optional<TreeNode> readTree (const std::uint8_t* data, std::size_t size, std::size_t* bytesUsed = nullptr);

/** The parts of a component state: the processor's block, the framework's
    64-bit zero, its private tree, that tree's 64-bit little-endian size and the
    15 characters "JUCEPrivateData".
*/
struct SavedState
{
    Bytes processorBlock;
    std::uint64_t separator = 0;
    Bytes privateData;
};

/** Splits a state block at its trailer; empty if the block has no complete trailer. */
std::optional<SavedState> splitSavedState (const Bytes& state);

inline constexpr char privateDataMagic[] = "JUCEPrivateData";
inline constexpr std::size_t privateDataMagicLength = sizeof (privateDataMagic) - 1;
