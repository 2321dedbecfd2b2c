// The framework's XML parser on text from outside (a WAV file's iXML and axml chunks
// reached it through the WAV reader), as the JUCE patch (scripts/patches/
// juce-8.0.6.patch) leaves it: it must end on any text, in time in proportion to the
// text, and read what it can of well-formed text as before. A parser that loops
// or recurses without bound hangs or crashes the test.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string repeated (const std::string& part, int count)
{
    std::string text;

    for (int i = 0; i < count; ++i)
        text += part;

    return text;
}
} // namespace

TEST (XmlDocument, ProcessingInstructionsAndCommentsAmongTextAreSkipped)
{
    // A processing instruction inside an element and then text made the parser go
    // round for ever (found by the renderer's audio-file fuzzer).
    const std::pair<const char*, const char*> cases[] = {
        { "<BWFXML><?x?>y</BWFXML>", "y" },
        { "<ebucore><?x?>y</ebucore>", "y" },
        { "<a>x<?pi data?>y</a>", "xy" },
        { "<a><!-- c -->y<!-- d --></a>", "y" },
        { "<a> <?p?> <?q?> y </a>", "   y " },
    };

    for (const auto& [text, subText] : cases)
    {
        SCOPED_TRACE (text);
        const auto xml = juce::parseXML (juce::String (text));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getAllSubText(), subText);
    }
}

TEST (XmlDocument, EndsOnTextThatCannotBeRead)
{
    // Each ends, with no element or with what was read; what they give is not the
    // point, but that they give it soon: cases of a megabyte or two, or that expand
    // beyond any size, would take minutes or the stack if the work grew faster than
    // the text.
    const std::string cases[] = {
        "<a><?x",
        "<a>y<?x",
        "<a><!--",
        "<a>y<!--",
        "<a><![CDATA[",
        "<a b=\"",
        "<a>&",
        "<a>&#x",
        "<\x01\x02\xff\xfe>",
        repeated ("<a>", 1 << 20),
        repeated ("<a>y<?x?>", 1 << 18),
        repeated ("<a><?x?>", 1 << 18) + "y",
        "<a>" + repeated ("&b", 1 << 20) + ";</a>",
        // Entities that refer to themselves, to each other, or double at every step.
        "<!DOCTYPE a [ <!ENTITY e \"&e;\"> ]><a>&e;</a>",
        "<!DOCTYPE a [ <!ENTITY e \"&f;\"> <!ENTITY f \"&e;\"> ]><a>&e;</a>",
        "<!DOCTYPE a [ <!ENTITY e \"<a>&e;</a>\"> ]><a>&e;</a>",
        "<!DOCTYPE a [ <!ENTITY a0 \"xx\"> " + []
            {
        std::string dtd;
        for (int i = 1; i < 40; ++i)
            dtd += "<!ENTITY a" + std::to_string (i) + " \"&a" + std::to_string (i - 1) + ";&a" + std::to_string (i - 1) + ";\"> ";
        return dtd;
        }()
        + "]><a>&a39;</a>",
        "<!DOCTYPE a [" + repeated ("%p; ", 1 << 16) + "]><a>&x;</a>",
        "<!DOCTYPE a [ <!ENTITY e \"y\"> ]><a>" + repeated ("&e;", 1 << 18) + "</a>",
    };

    for (const auto& text : cases)
    {
        SCOPED_TRACE (text.substr (0, 80));
        // Made into text as the readers make it: bytes that are not UTF-8 are read as
        // Windows-1252 (a juce::String holds valid UTF-8 only).
        [[maybe_unused]] const auto xml = juce::parseXML (juce::String::createStringFromData (text.data(), (int) text.size()));
    }
}

TEST (XmlDocument, ReadsEntitiesAndNestingWithinBounds)
{
    // A DTD's entities, also ones made of others, still expand; nesting as deep as
    // real documents go still reads.
    const auto entities = juce::parseXML ("<!DOCTYPE a [ <!ENTITY b \"x\"> <!ENTITY c \"&b;-&b;\"> ]><a>&c;&amp;&#65;</a>");
    ASSERT_NE (entities, nullptr);
    EXPECT_EQ (entities->getAllSubText(), "x-x&A");

    const auto deep = juce::parseXML (juce::String (repeated ("<a>", 200) + "y" + repeated ("</a>", 200)));
    ASSERT_NE (deep, nullptr);
    EXPECT_EQ (deep->getAllSubText(), "y");

    EXPECT_EQ (juce::parseXML (juce::String (repeated ("<a>", 1000) + "y" + repeated ("</a>", 1000))), nullptr);
}
