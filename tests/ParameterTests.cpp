/*
 * Pins down the parameters as a host and saved sessions see them: order, texts, ranges, defaults,
 * step sizes and conversion to and from text. One table holds the expected properties, and the
 * tests compare it with a freshly built processor. Values are set in real units through the
 * parameter and read back both from it and from the raw value in the parameter tree, which must
 * agree.
 */
#include "AirfadeAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
struct ParameterCase
{
    const char* id;
    const char* name;
    const char* label;
    // The normalised default is (default - minimum) / (maximum - minimum): for the temperature (20
    // + 50) / 100 = 0.7, for the pressure 0.5 / 1.5 = 1/3.
    float minimum, maximum, defaultValue, normalisedDefault;
    const char* defaultText;
};

// The order counts, because the first test matches rows to the processor's list by index.
const ParameterCase parameterTable[] = {
    { "temperature", "Temperature", "Celcius", -50.0f, 50.0f, 20.0f, 0.7f, "20.00" },
    { "humidity", "Humidity", "%", 0.0f, 100.0f, 50.0f, 0.5f, "50.00" },
    { "distance", "Distance", "Meters", 0.0f, 1000.0f, 1.0f, 0.001f, "1.0" },
    { "pressure", "Pressure", "Atmospheres", 0.5f, 2.0f, 1.0f, 1.0f / 3.0f, "1.00" },
};

juce::AudioParameterFloat& floatParameter (AirfadeAudioProcessor& processor, const char* id)
{
    // The tree returns a more general type; the cast gives access to get() and to assignment in
    // real units.
    auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (processor.apvts.getParameter (id));
    EXPECT_NE (parameter, nullptr) << id;
    return *parameter;
}
} // namespace

TEST (Parameters, ListHoldsTheFourInOrderWithNamesLabelsAndDefaults)
{
    AirfadeAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    // An assertion rather than an expectation, since the loop below indexes four entries.
    ASSERT_EQ (parameters.size(), 4);

    for (int index = 0; index < 4; ++index)
    {
        const auto& expected = parameterTable[index];
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (parameters[index]);
        ASSERT_NE (parameter, nullptr);

        // Adds the parameter's id to each failure message in this pass of the loop.
        SCOPED_TRACE (expected.id);
        EXPECT_EQ (parameter->getParameterID(), expected.id);
        EXPECT_EQ (parameter->getVersionHint(), 0);
        EXPECT_EQ (parameter->getName (100), expected.name);
        EXPECT_EQ (parameter->getLabel(), expected.label);
        EXPECT_EQ (parameter->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_FALSE (parameter->isMetaParameter());
        EXPECT_FALSE (parameter->isOrientationInverted());
        EXPECT_EQ (parameter->get(), expected.defaultValue);
        EXPECT_EQ (processor.apvts.getRawParameterValue (expected.id)->load(), expected.defaultValue);
        // AudioParameterFloat keeps its override private, so the call goes through the base class,
        // which returns the default as a fraction from 0 to 1.
        EXPECT_NEAR (static_cast<juce::AudioProcessorParameter*> (parameter)->getDefaultValue(), expected.normalisedDefault, 1.0e-6f);
        EXPECT_EQ (parameter->getCurrentValueAsText(), expected.defaultText);
        // A skew of 1 without symmetry means a linear range, on which the normalised defaults in
        // the table rely.
        EXPECT_EQ (parameter->range.skew, 1.0f);
        EXPECT_FALSE (parameter->range.symmetricSkew);
    }
}

TEST (Parameters, ExtremesAreReachableAndNothingBeyond)
{
    AirfadeAudioProcessor processor;

    for (const auto& expected : parameterTable)
    {
        SCOPED_TRACE (expected.id);
        auto& parameter = floatParameter (processor, expected.id);
        // Used to ask for values a whole range beyond each end, such as -150 and 150 for the
        // temperature.
        const auto span = expected.maximum - expected.minimum;

        const std::pair<float, float> requestedAndHeld[] = {
            { expected.minimum, expected.minimum },
            { expected.maximum, expected.maximum },
            { expected.minimum - span, expected.minimum },
            { expected.maximum + span, expected.maximum },
            { -1.0e30f, expected.minimum },
            { 1.0e30f, expected.maximum },
        };

        for (const auto& [requested, held] : requestedAndHeld)
        {
            // Assignment takes real units and must clamp before it stores; the exact comparison
            // below also shows that the ends survive the conversion to 0 to 1 and back.
            parameter = requested;
            EXPECT_EQ (parameter.get(), held) << "requested " << requested;
            EXPECT_EQ (processor.apvts.getRawParameterValue (expected.id)->load(), held);
        }
    }
}

TEST (Parameters, ValuesSnapToTheNearestStepCountedFromTheMinimum)
{
    AirfadeAudioProcessor processor;

    // Distance moves in tenths, the others in hundredths. A pressure of 1.234 is 73.4 steps above
    // 0.5, so it becomes step 73, which is 1.23. Rows near an end show that rounding can land on
    // the limit itself.
    const struct
    {
        const char* id;
        float requested, held;
    } cases[] = {
        { "distance", 7.26f, 7.3f },
        { "distance", 7.24f, 7.2f },
        { "distance", 999.96f, 1000.0f },
        { "temperature", 12.344f, 12.34f },
        { "temperature", -49.996f, -50.0f },
        { "humidity", 33.337f, 33.34f },
        { "pressure", 1.234f, 1.23f },
        { "pressure", 0.504f, 0.5f },
    };

    for (const auto& c : cases)
    {
        auto& parameter = floatParameter (processor, c.id);
        parameter = c.requested;
        // A tolerance is needed because a value such as 7.3 has no exact float form and is
        // computed from a step count.
        EXPECT_NEAR (parameter.get(), c.held, 1.0e-4f) << c.id << " set to " << c.requested;
    }
}

TEST (Parameters, TextConversionUsesTheStepsDecimals)
{
    AirfadeAudioProcessor processor;

    // Through the base class, as a host reaches them.
    const struct
    {
        // Each row holds two unrelated checks: typed must be read as read, and shown must be
        // printed as text.
        const char* id;
        const char* typed;
        float read;
        float shown;
        const char* text;
    } cases[] = {
        { "temperature", "37.5", 37.5f, -12.5f, "-12.50" },
        { "distance", "250", 250.0f, 1000.0f, "1000.0" },
        { "humidity", "0.5", 0.5f, 99.99f, "99.99" },
        { "pressure", "2", 2.0f, 0.5f, "0.50" },
    };

    for (const auto& c : cases)
    {
        auto& parameter = floatParameter (processor, c.id);
        juce::AudioProcessorParameter& base = parameter;
        // The base class answers with a fraction from 0 to 1, so it is converted back to real
        // units before the comparison.
        EXPECT_FLOAT_EQ (parameter.convertFrom0to1 (base.getValueForText (c.typed)), c.read) << c.id;
        // The maximum length of 1024 is far above any of these texts, so nothing is cut off.
        EXPECT_EQ (base.getText (parameter.convertTo0to1 (c.shown), 1024), c.text) << c.id;
    }
}
