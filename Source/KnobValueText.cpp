/*
 * Scans the trimmed text once from left to right as sign, digits, point and digits, then matches
 * whatever is left against the unit spellings.
 */
#include "KnobValueText.h"

std::optional<double> KnobValueText::parse (const juce::String& text, const juce::StringArray& unitSpellings)
{
    auto rest = text.trim();

    // The minus sign as typography writes it reads as the ASCII one.
    rest = rest.replaceCharacter ((juce::juce_wchar) 0x2212, '-');

    int i = 0;
    const auto length = rest.length();

    if (i < length && (rest[i] == '-' || rest[i] == '+'))
        ++i;

    const auto digitsFrom = i;
    while (i < length && juce::CharacterFunctions::isDigit (rest[i]))
        ++i;

    auto digits = i - digitsFrom;

    if (i < length && rest[i] == '.')
    {
        ++i;
        const auto fractionFrom = i;
        while (i < length && juce::CharacterFunctions::isDigit (rest[i]))
            ++i;
        digits += i - fractionFrom;
    }

    // Digits on both sides of the point count together, so "5." and ".5" pass, while "-", "." and
    // empty text end here.
    if (digits == 0)
        return std::nullopt;

    const auto number = rest.substring (0, i);
    const auto unit = rest.substring (i).trim();

    // A bare number needs no unit; "1e3" leaves "e3" here and is refused unless that is a listed
    // spelling.
    if (unit.isNotEmpty() && ! unitSpellings.contains (unit, true))
        return std::nullopt;

    // String::getDoubleValue reads a decimal point whatever the locale.
    return number.getDoubleValue();
}
