/*
 * Appends each text to a temporary file as it arrives and notes its offset and length under its
 * place; reading back walks the places and seeks to each text. The first add() opens the file. A
 * failed open or write is remembered, and from then on both add() and forEach() return false.
 */
#include "TextSpool.h"

#include "files/InterruptCleanup.h"

TextSpool::TextSpool (const juce::File& folder, const juce::String& name, size_t numPlacesToUse)
    : target (folder.getChildFile (name)), numPlaces (numPlacesToUse)
{
}

TextSpool::~TextSpool()
{
    // Closes the file before it is deleted.
    stream.reset();

    if (file != nullptr)
    {
        file->getFile().deleteFile();
        // Untracked only once deleted, so that an interruption in between still finds it listed.
        InterruptCleanup::untrack (file->getFile());
    }
}

bool TextSpool::open()
{
    places.resize (numPlaces);
    file = std::make_unique<juce::TemporaryFile> (target, juce::TemporaryFile::useHiddenFile);

    // Tracked before it exists, so that an interruption never leaves it behind.
    if (! InterruptCleanup::track (file->getFile()))
        return false;

    stream = std::make_unique<juce::FileOutputStream> (file->getFile());
    return stream->openedOk();
}

bool TextSpool::add (size_t place, const juce::String& text)
{
    jassert (place < numPlaces && ! has (place));

    if (failed || (stream == nullptr && ! open()))
    {
        failed = true;
        return false;
    }

    // Offsets follow arrival, not place: "abc" for place 4, then "de" for place 0, gives place 4 {
    // 0, 3 } and place 0 { 3, 2 }.
    const auto offset = stream->getPosition();
    const auto size = text.getNumBytesAsUTF8();

    if (! stream->write (text.toRawUTF8(), size))
    {
        failed = true;
        return false;
    }

    places[place] = { offset, (juce::int64) size };
    ++numTexts;
    return true;
}

bool TextSpool::forEach (const std::function<bool (size_t place, const void* bytes, size_t size)>& use)
{
    if (failed)
        return false;

    if (numTexts == 0)
        return true;

    // The file is read through a second handle, which would miss bytes still in the stream's
    // buffer. A write may fail only at this flush, hence the status check after it.
    stream->flush();

    if (stream->getStatus().failed())
        return false;

    juce::FileInputStream input (file->getFile());
    juce::HeapBlock<char> buffer;
    size_t bufferSize = 0;

    if (! input.openedOk())
        return false;

    for (size_t i = 0; i < places.size(); ++i)
    {
        const auto& place = places[i];

        if (place.length < 0)
            continue;

        // Grows to the longest text so far and is reused for the shorter ones.
        if ((size_t) place.length > bufferSize)
            buffer.realloc (bufferSize = (size_t) place.length);

        if (! input.setPosition (place.offset) || input.read (buffer.get(), (size_t) place.length) != (int) place.length)
            return false;

        if (! use (i, buffer.get(), (size_t) place.length))
            return false;
    }

    return true;
}
