#pragma once

#include <cstddef>

/** A guard for saved state that comes from outside (a project file, a preset).

    juce::ValueTree::readFromData trusts the counts and sizes written in the data:
    a corrupt block can declare two billion properties, children or bytes and
    drive the reader into an endless loop or a huge allocation, or nest children
    deep enough to overflow the stack. This walks the same format without building
    anything and says whether reading the block is bounded by its size. It also
    refuses names and texts that are not well-formed UTF-8, which the framework's
    strings would not keep as they were, and a count of -2^31, whose decoding
    overflows. Everything else the reader copes with, including truncated data, is
    left to the reader.

    Texts that JUCE itself writes from UTF-16 with a lone surrogate are accepted:
    its conversion keeps such a unit as a code point of its own, and its strings
    read those bytes back equal. Only those exact forms are; see isWellFormedUtf8.
*/
namespace StateBlockCheck
{
/** The depth the framework's reader (as patched) reads: trees nested deeper than
    this, or arrays nested deeper than this inside a value, are refused, as the
    reader would drop what lies below. The plug-in's own state is two levels deep.
*/
constexpr int maximumDepth = 256;

bool isSafeToRead (const void* data, size_t sizeInBytes);
} // namespace StateBlockCheck
