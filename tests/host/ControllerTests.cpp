/*
 * Checks what a freshly created plug-in instance tells a host about itself: its controller class,
 * buses, parameters, value texts and program list. The fixture opens a session and creates a new
 * instance for every test, so nothing set in one test reaches the next. The answers come through
 * the VST3 component, controller and processor interfaces and are compared mostly with the
 * expectations in PluginFacts. A deliberate change to a parameter or an id therefore has to be
 * made there too.
 */
#include "HostSession.h"
#include "PluginFacts.h"
#include "VstStrings.h"

#include "pluginterfaces/vst/ivstunits.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Steinberg;

namespace
{
class HostInstance : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests use component() and
    // controller() without checking the instance again.
    void SetUp() override
    {
        ASSERT_TRUE (session.factory);
        instance = session.createInstance();
        ASSERT_EQ (instance->getProblem(), "");
    }

    Vst::IComponent& component() const         { return instance->getComponent(); }
    Vst::IEditController& controller() const   { return instance->getController(); }

    HostSession session;
    // Declared after the session, so it is destroyed first, while the session that created it
    // still exists.
    std::unique_ptr<PluginInstance> instance;
};
} // namespace

//==============================================================================
TEST_F (HostInstance, ComponentNamesTheControllerClass)
{
    TUID controllerId {};
    ASSERT_EQ (component().getControllerClassId (controllerId), kResultOk);
    EXPECT_EQ (PluginFacts::classIdWords (controllerId), PluginFacts::controllerClassId);
}

TEST_F (HostInstance, HasOneStereoAudioBusEachWayAndNoEventBuses)
{
    EXPECT_EQ (component().getBusCount (Vst::kAudio, Vst::kInput), 1);
    EXPECT_EQ (component().getBusCount (Vst::kAudio, Vst::kOutput), 1);
    EXPECT_EQ (component().getBusCount (Vst::kEvent, Vst::kInput), 0);
    EXPECT_EQ (component().getBusCount (Vst::kEvent, Vst::kOutput), 0);

    for (auto [direction, name] : { std::pair { Vst::kInput, "Input" }, std::pair { Vst::kOutput, "Output" } })
    {
        SCOPED_TRACE (name);

        Vst::BusInfo info {};
        ASSERT_EQ (component().getBusInfo (Vst::kAudio, direction, 0, info), kResultOk);
        EXPECT_EQ (toUtf8 (info.name), name);
        EXPECT_EQ (info.mediaType, Vst::kAudio);
        EXPECT_EQ (info.direction, direction);
        EXPECT_EQ (info.channelCount, 2);
        EXPECT_EQ (info.busType, Vst::kMain);
        // Default-active means that a host may expect the bus to be on without the user enabling
        // it.
        EXPECT_NE (info.flags & Vst::BusInfo::kDefaultActive, 0u);

        // The channel count alone does not say which speakers the two channels feed. Starting from
        // 0, an arrangement that the call leaves unwritten fails the comparison.
        Vst::SpeakerArrangement arrangement = 0;
        ASSERT_EQ (instance->getProcessor().getBusArrangement (direction, 0, arrangement), kResultTrue);
        EXPECT_EQ (arrangement, Vst::SpeakerArr::kStereo);
    }
}

//==============================================================================
TEST_F (HostInstance, ExposesTheFourParametersThenBypass)
{
    // Index order matters as well as the count: 0 to 3 follow the order of
    // PluginFacts::parameters, and bypass comes last at index 4.
    ASSERT_EQ (controller().getParameterCount(), 5);

    for (int32 index = 0; index < 4; ++index)
    {
        const auto& expected = PluginFacts::parameters[static_cast<std::size_t> (index)];
        SCOPED_TRACE (PluginFacts::toAscii (expected.idString));

        Vst::ParameterInfo info {};
        ASSERT_EQ (controller().getParameterInfo (index, info), kResultOk);

        // The id is derived from the id string, so renaming that string changes the id by which
        // hosts find saved automation.
        EXPECT_EQ (info.id, PluginFacts::hashedParameterId (expected.idString));
        EXPECT_EQ (toUtf8 (info.title), expected.title);
        EXPECT_EQ (toUtf8 (info.units), expected.units);
        EXPECT_EQ (info.stepCount, 0) << "continuous parameters report no steps";
        // VST3 carries parameter values as 0 to 1, so the plain default is converted before
        // comparing; the tolerance leaves room for rounding.
        EXPECT_NEAR (info.defaultNormalizedValue, expected.toNormalised (expected.defaultValue), 1.0e-6);
        EXPECT_EQ (info.unitId, Vst::kRootUnitId);
        EXPECT_NE (info.flags & Vst::ParameterInfo::kCanAutomate, 0);
        // The first check needs its flag set; the next needs both of its flags clear, as either
        // one left set makes the masked value non-zero.
        EXPECT_EQ (info.flags & (Vst::ParameterInfo::kIsBypass | Vst::ParameterInfo::kIsReadOnly), 0);
    }

    Vst::ParameterInfo bypass {};
    ASSERT_EQ (controller().getParameterInfo (4, bypass), kResultOk);
    EXPECT_EQ (bypass.id, PluginFacts::bypassParameterId);
    // The literal pins the id itself: changing the constant in PluginFacts together with the
    // plug-in would still fail here.
    EXPECT_EQ (bypass.id, 0x62797073u);
    EXPECT_EQ (toUtf8 (bypass.title), "Bypass");
    // One step means two states, off at 0 and on at 1.
    EXPECT_EQ (bypass.stepCount, 1);
    EXPECT_EQ (bypass.defaultNormalizedValue, 0.0);
    EXPECT_EQ (bypass.unitId, Vst::kRootUnitId);
    EXPECT_NE (bypass.flags & Vst::ParameterInfo::kIsBypass, 0);
    EXPECT_NE (bypass.flags & Vst::ParameterInfo::kCanAutomate, 0);
}

TEST_F (HostInstance, ControllerStartsAtTheDefaults)
{
    // Reads the controller's current values, whereas the parameter info only declares the
    // defaults; the two could disagree.
    for (auto& parameter : PluginFacts::parameters)
    {
        SCOPED_TRACE (PluginFacts::toAscii (parameter.idString));
        EXPECT_NEAR (controller().getParamNormalized (parameter.getId()), parameter.toNormalised (parameter.defaultValue), 1.0e-6);
    }

    EXPECT_EQ (controller().getParamNormalized (PluginFacts::bypassParameterId), 0.0);
}

TEST_F (HostInstance, ShowsValuesAsTextAndReadsTypedText)
{
    for (auto& parameter : PluginFacts::parameters)
    {
        SCOPED_TRACE (PluginFacts::toAscii (parameter.idString));

        Vst::String128 text {};
        ASSERT_EQ (controller().getParamStringByValue (parameter.getId(), parameter.toNormalised (parameter.defaultValue), text), kResultOk);
        EXPECT_EQ (toUtf8 (text), parameter.defaultText);
    }

    auto typed = toUtf16 ("37.5");
    // Starts outside the 0 to 1 range, so a call that reports success without writing a value does
    // not pass by chance.
    Vst::ParamValue normalised = -1.0;
    const auto& temperature = PluginFacts::parameter (U"temperature");
    ASSERT_EQ (controller().getParamValueByString (temperature.getId(), reinterpret_cast<Vst::TChar*> (typed.data()), normalised), kResultOk);
    // Converted back to the plain range, so the check is that typing 37.5 gives 37.5, whatever the
    // normalised value is.
    EXPECT_NEAR (temperature.fromNormalised (normalised), 37.5, 1.0e-4);
}

//==============================================================================
// Hosts ask both the controller and the component for units; both must agree.
TEST_F (HostInstance, OneRootUnitWithTheFactoryPresetList)
{
    auto controllerUnits = instance->queryController<Vst::IUnitInfo>();
    auto componentUnits = instance->queryComponent<Vst::IUnitInfo>();

    // Both pointers stay owned by the ComPtrs above; the loop only borrows them. A missing
    // interface arrives as null and is caught by the assertion before use.
    for (auto* units : { controllerUnits.get(), componentUnits.get() })
    {
        SCOPED_TRACE (units == controllerUnits.get() ? "controller" : "component");
        ASSERT_NE (units, nullptr);

        ASSERT_EQ (units->getUnitCount(), 1);

        Vst::UnitInfo unit {};
        ASSERT_EQ (units->getUnitInfo (0, unit), kResultTrue);
        EXPECT_EQ (unit.id, Vst::kRootUnitId);
        EXPECT_EQ (unit.parentUnitId, Vst::kNoParentUnitId);
        EXPECT_EQ (toUtf8 (unit.name), "Root Unit");
        // This id ties the unit to its program list; the list fetched below must carry the same
        // one, there written as a literal.
        EXPECT_EQ (unit.programListId, static_cast<Vst::ProgramListID> (PluginFacts::programListId));

        ASSERT_EQ (units->getProgramListCount(), 1);

        Vst::ProgramListInfo list {};
        ASSERT_EQ (units->getProgramListInfo (0, list), kResultTrue);
        EXPECT_EQ (list.id, 0x70727374);
        EXPECT_EQ (toUtf8 (list.name), "Factory Presets");
        EXPECT_EQ (list.programCount, 1);

        Vst::String128 programName {};
        // Only the success of the call is checked, so the preset can be renamed without touching
        // this test.
        EXPECT_EQ (units->getProgramName (list.id, 0, programName), kResultTrue);
    }
}
