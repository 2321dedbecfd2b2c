#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

/** Texts that come in any order, each for one place of a list (an output of the
    plan), kept in a hidden temporary file instead of in memory and read back in
    the list's order: whatever the job's size, memory holds only where each text
    lies. The file is created with the first text and removed when the spool is
    destroyed, or on an interruption (InterruptCleanup).
*/
class TextSpool
{
public:
    /** The file goes into folder, hidden and named after name ("report.json" gives ".report_temp1a2b3c.json"). */
    TextSpool (const juce::File& folder, const juce::String& name, size_t numPlaces);
    ~TextSpool();

    /** Keeps the text of a place, replacing none: each place takes one text. False if
        it cannot be written, after which the spool has failed and keeps nothing more.
    */
    bool add (size_t place, const juce::String& text);

    bool has (size_t place) const { return place < places.size() && places[place].length >= 0; }
    bool isEmpty() const { return numTexts == 0; }
    bool hasFailed() const { return failed; }

    /** Calls use with each text in the order of the places (its bytes, UTF-8);
        stops and returns false if the spool has failed, cannot be read, or use returns false.
    */
    bool forEach (const std::function<bool (size_t place, const void* bytes, size_t size)>& use);

private:
    struct Place
    {
        juce::int64 offset = 0;
        juce::int64 length = -1; // no text
    };

    juce::File target;
    size_t numPlaces;
    std::vector<Place> places; // made with the file: a spool that stays empty costs nothing
    std::unique_ptr<juce::TemporaryFile> file;
    std::unique_ptr<juce::FileOutputStream> stream;
    size_t numTexts = 0;
    bool failed = false;

    bool open();

    JUCE_DECLARE_NON_COPYABLE (TextSpool)
};
