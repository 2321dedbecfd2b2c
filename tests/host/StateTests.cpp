#include "HostSession.h"
#include "PluginFacts.h"

#include "pluginterfaces/vst/vstspeaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>

using namespace Steinberg;

namespace
{
using Values = std::array<double, 4>;

const Values defaultValues { 20.0, 50.0, 1.0, 1.0 };
const Values changedValues { 37.5, 80.0, 250.0, 1.5 };

std::string idOf (std::size_t index)
{
    return PluginFacts::toAscii (PluginFacts::parameters[index].idString);
}

/** The four values that a processor block holds, by the "id" of its "PARAM" nodes. */
std::optional<Values> valuesIn (const TreeNode& tree)
{
    Values values {};
    std::array<bool, 4> found {};

    for (auto& child : tree.children)
    {
        const auto* id = child.findProperty ("id");
        const auto* value = child.findProperty ("value");

        if (child.type != "PARAM" || id == nullptr || value == nullptr)
            continue;

        for (std::size_t i = 0; i < values.size(); ++i)
        {
            if (id->text == idOf (i))
            {
                values[i] = value->number;
                found[i] = true;
            }
        }
    }

    if (found != std::array<bool, 4> { true, true, true, true })
        return std::nullopt;

    return values;
}

bool areClose (const Values& a, const Values& b)
{
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::abs (a[i] - b[i]) > 1.0e-4)
            return false;

    return true;
}

/** What a saved state says about the parameters and the bypass switch. */
struct StateContent
{
    std::optional<Values> values;
    std::optional<bool> bypass;
};

StateContent readState (const Bytes& state)
{
    StateContent content;
    const auto parts = splitSavedState (state);

    if (! parts)
        return content;

    if (auto tree = readTree (parts->processorBlock.data(), parts->processorBlock.size()))
        content.values = valuesIn (*tree);

    if (auto privateTree = readTree (parts->privateData.data(), parts->privateData.size()))
        if (auto* bypass = privateTree->findProperty ("Bypass"))
            content.bypass = bypass->number != 0.0;

    return content;
}

void expectInstanceHolds (const PluginInstance& instance, const Values& values, bool bypass)
{
    const auto content = readState (instance.getState());
    ASSERT_TRUE (content.values.has_value()) << "the saved state has no readable parameter values";
    ASSERT_TRUE (content.bypass.has_value()) << "the saved state has no readable bypass value";

    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR ((*content.values)[i], values[i], 1.0e-4) << idOf (i) << " in the saved state";

    EXPECT_EQ (*content.bypass, bypass) << "bypass in the saved state";

    auto& controller = instance.getController();

    for (std::size_t i = 0; i < values.size(); ++i)
    {
        const auto& parameter = PluginFacts::parameters[i];
        EXPECT_NEAR (controller.getParamNormalized (parameter.getId()), parameter.toNormalised (values[i]), 1.0e-5)
            << idOf (i) << " in the controller";
    }

    EXPECT_EQ (controller.getParamNormalized (PluginFacts::bypassParameterId), bypass ? 1.0 : 0.0) << "bypass in the controller";
}

//==============================================================================
class HostState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (session.factory);
    }

    std::unique_ptr<PluginInstance> createInstance()
    {
        auto instance = session.createInstance();
        EXPECT_EQ (instance->getProblem(), "");
        return instance;
    }

    /** The state of an instance whose host switched bypass on and moved all four
        parameters, sent as a host sends automation: with a processed block.
    */
    Bytes saveChangedState()
    {
        auto instance = createInstance();
        EXPECT_EQ (instance->startProcessing (44100.0, 256, Vst::SpeakerArr::kStereo), kResultOk);

        auto changes = makeHostObject<ParameterChanges>();

        for (std::size_t i = 0; i < changedValues.size(); ++i)
            changes->set (PluginFacts::parameters[i].getId(), PluginFacts::parameters[i].toNormalised (changedValues[i]));

        changes->set (PluginFacts::bypassParameterId, 1.0);

        const PluginInstance::Channels silence (2, std::vector<float> (256, 0.0f));
        PluginInstance::Channels output;
        EXPECT_EQ (instance->process (silence, output, changes.get()), kResultTrue);

        // Read at once, with no message loop in between: what the host set is saved.
        const auto state = instance->getState();
        const auto content = readState (state);
        EXPECT_TRUE (content.values && areClose (*content.values, changedValues)) << "the saved state lost the values just set";
        EXPECT_EQ (content.bypass, std::optional<bool> (true));
        return state;
    }

    HostSession session;
};

//==============================================================================
TEST_F (HostState, FreshStateIsTheParameterTreeFollowedByTheTrailer)
{
    auto instance = createInstance();
    const auto state = instance->getState();

    ASSERT_GT (state.size(), privateDataMagicLength);
    EXPECT_EQ (std::string (state.end() - static_cast<std::ptrdiff_t> (privateDataMagicLength), state.end()), "JUCEPrivateData");

    const auto parts = splitSavedState (state);
    ASSERT_TRUE (parts.has_value()) << "the size in front of the ending does not fit the block";
    EXPECT_EQ (parts->separator, 0u);

    std::size_t used = 0;
    const auto privateTree = readTree (parts->privateData.data(), parts->privateData.size(), &used);
    ASSERT_TRUE (privateTree.has_value());
    EXPECT_EQ (used, parts->privateData.size());
    EXPECT_EQ (privateTree->type, "JUCEPrivateData");
    ASSERT_NE (privateTree->findProperty ("Bypass"), nullptr);
    EXPECT_EQ (privateTree->findProperty ("Bypass")->kind, TreeValue::Kind::boolean);
    EXPECT_EQ (privateTree->findProperty ("Bypass")->number, 0.0);

    const auto tree = readTree (parts->processorBlock.data(), parts->processorBlock.size(), &used);
    ASSERT_TRUE (tree.has_value());
    EXPECT_EQ (used, parts->processorBlock.size()) << "the processor's block is one tree and nothing else";
    EXPECT_EQ (tree->type, "parameters");
    EXPECT_EQ (tree->children.size(), 4u);

    const auto values = valuesIn (*tree);
    ASSERT_TRUE (values.has_value());
    EXPECT_TRUE (areClose (*values, defaultValues));
}

TEST_F (HostState, BypassAndParametersComeBackInAFreshInstance)
{
    const auto saved = saveChangedState();

    auto restored = createInstance();
    expectInstanceHolds (*restored, defaultValues, false);
    const auto requestsBefore = restored->getHandler().getRestartRequests().size();

    EXPECT_EQ (restored->restoreState (saved), kResultTrue);
    expectInstanceHolds (*restored, changedValues, true);

    // The controller asks the host to reread its values after taking the state.
    const auto requests = restored->getHandler().getRestartRequests();
    EXPECT_TRUE (std::any_of (requests.begin() + static_cast<std::ptrdiff_t> (requestsBefore), requests.end(),
                              [] (int32 flags) { return (flags & Vst::kParamValuesChanged) != 0; }));
}

TEST_F (HostState, ASaveRightAfterChangesHoldsThem)
{
    // A host that saves at once, without running a message loop in between, must
    // store the values it has just set, both ways a host sets them.
    const Values values { -12.34, 77.7, 432.1, 1.55 };

    const struct
    {
        const char* way;
        bool duringProcessing;
    } ways[] { { "through the controller while not processing", false },
               { "as parameter changes inside process", true } };

    for (const auto& way : ways)
    {
        SCOPED_TRACE (way.way);
        auto instance = createInstance();

        if (way.duringProcessing)
        {
            ASSERT_EQ (instance->startProcessing (48000.0, 512, Vst::SpeakerArr::kStereo), kResultOk);
            auto changes = makeHostObject<ParameterChanges>();

            for (std::size_t i = 0; i < values.size(); ++i)
                changes->set (PluginFacts::parameters[i].getId(), PluginFacts::parameters[i].toNormalised (values[i]));

            changes->set (PluginFacts::bypassParameterId, 1.0);

            // A tenth of a second of audio, as in a session that saves while playing.
            const PluginInstance::Channels silence (2, std::vector<float> (512, 0.0f));
            PluginInstance::Channels output;

            for (int block = 0; block < 10; ++block)
                ASSERT_EQ (instance->process (silence, output, block == 0 ? changes.get() : nullptr), kResultTrue);
        }
        else
        {
            auto& controller = instance->getController();

            for (std::size_t i = 0; i < values.size(); ++i)
                controller.setParamNormalized (PluginFacts::parameters[i].getId(), PluginFacts::parameters[i].toNormalised (values[i]));

            controller.setParamNormalized (PluginFacts::bypassParameterId, 1.0);
        }

        const auto saved = instance->getState();
        const auto content = readState (saved);
        ASSERT_TRUE (content.values.has_value());

        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR ((*content.values)[i], values[i], 1.0e-4) << idOf (i);

        EXPECT_EQ (content.bypass, std::optional<bool> (true));

        auto restored = createInstance();
        EXPECT_EQ (restored->restoreState (saved), kResultTrue);
        expectInstanceHolds (*restored, values, true);
    }
}

TEST_F (HostState, BlockWithoutTrailerGoesToTheProcessorWhole)
{
    const auto parts = splitSavedState (saveChangedState());
    ASSERT_TRUE (parts.has_value());

    auto restored = createInstance();
    EXPECT_EQ (restored->restoreState (parts->processorBlock), kResultTrue);

    // Without the trailer there is no bypass to restore; the parameters are all there.
    expectInstanceHolds (*restored, changedValues, false);
}

//==============================================================================
enum class Outcome
{
    unchanged,           // nothing usable: defaults stay, bypass stays off
    parametersRestored,  // the processor's tree is intact, the trailer is not
    bypassRestored,      // the trailer is intact, no processor block in front of it
    anything             // only surviving counts
};

struct DamagedState
{
    const char* name;
    Bytes (*make) (const Bytes& goodState);
    Outcome outcome;
};

Bytes randomBytes (std::size_t size, std::uint32_t seed)
{
    std::mt19937 random (seed);
    Bytes bytes (size);

    for (auto& b : bytes)
        b = static_cast<std::uint8_t> (random());

    return bytes;
}

void appendLittleEndian64 (Bytes& bytes, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        bytes.push_back (static_cast<std::uint8_t> (value >> (8 * i)));
}

/** A good state's processor block followed by the framework's trailer, with the
    given bytes where its private tree belongs and a size field that fits them.
*/
Bytes withPrivatePart (const Bytes& goodState, const Bytes& privatePart)
{
    const auto parts = splitSavedState (goodState);
    auto bytes = parts ? parts->processorBlock : Bytes();
    appendLittleEndian64 (bytes, 0);
    bytes.insert (bytes.end(), privatePart.begin(), privatePart.end());
    appendLittleEndian64 (bytes, privatePart.size());
    bytes.insert (bytes.end(), privateDataMagic, privateDataMagic + privateDataMagicLength);
    return bytes;
}

/** The private tree's type, no properties, then the given bytes. */
Bytes privateTreeThen (const Bytes& rest)
{
    Bytes bytes (privateDataMagic, privateDataMagic + privateDataMagicLength + 1);
    bytes.push_back (0);
    bytes.insert (bytes.end(), rest.begin(), rest.end());
    return bytes;
}

/** The private tree with one "Bypass" property whose value is the given bytes. */
Bytes privateBypassValue (const Bytes& value)
{
    Bytes bytes (privateDataMagic, privateDataMagic + privateDataMagicLength + 1);
    const Bytes oneProperty { 1, 1, 'B', 'y', 'p', 'a', 's', 's', 0 };
    bytes.insert (bytes.end(), oneProperty.begin(), oneProperty.end());
    bytes.insert (bytes.end(), value.begin(), value.end());
    bytes.push_back (0); // no children
    return bytes;
}

// Counts in the framework's compressed form: a byte count (top bit: negative), then
// little-endian bytes.
const Bytes countOf2To31Minus1 { 4, 0xff, 0xff, 0xff, 0x7f };
const Bytes countOfMinus2To31 { 0x84, 0x00, 0x00, 0x00, 0x80 };

const DamagedState damagedStates[]
{
    { "RandomBytes", [] (const Bytes&) { return randomBytes (1000, 7); }, Outcome::anything },

    { "RandomBytesAfterAZero", [] (const Bytes&)
      {
          auto bytes = randomBytes (1000, 11);
          bytes[0] = 0;
          return bytes;
      }, Outcome::unchanged },

    { "TrailerCutShort", [] (const Bytes& good)
      {
          return Bytes (good.begin(), good.end() - 6);
      }, Outcome::parametersRestored },

    { "TrailerAlone", [] (const Bytes& good)
      {
          const auto parts = splitSavedState (good);
          return Bytes (good.begin() + static_cast<std::ptrdiff_t> (parts ? parts->processorBlock.size() : 0), good.end());
      }, Outcome::bypassRestored },

    { "EmptyStream", [] (const Bytes&) { return Bytes(); }, Outcome::unchanged },

    { "OneByte", [] (const Bytes&) { return Bytes { 0x42 }; }, Outcome::anything },

    // A trailer whose size does not fit the block is no trailer: the processor gets
    // the whole block, and its tree is at the front.
    { "TrailerSizeOfAllOnes", [] (const Bytes& good)
      {
          auto bytes = good;
          std::fill (bytes.end() - static_cast<std::ptrdiff_t> (privateDataMagicLength + 8),
                     bytes.end() - static_cast<std::ptrdiff_t> (privateDataMagicLength), std::uint8_t (0xff));
          return bytes;
      }, Outcome::parametersRestored },

    { "TrailerSizeOneBeyondTheBlock", [] (const Bytes& good)
      {
          auto bytes = good;
          Bytes size;
          appendLittleEndian64 (size, bytes.size() - privateDataMagicLength - 8 + 1);
          std::copy (size.begin(), size.end(), bytes.end() - static_cast<std::ptrdiff_t> (privateDataMagicLength + 8));
          return bytes;
      }, Outcome::parametersRestored },

    { "TrailerOfAllOnesAlone", [] (const Bytes&)
      {
          Bytes bytes (privateDataMagic, privateDataMagic + privateDataMagicLength);
          bytes.insert (bytes.begin(), 8, std::uint8_t (0xff));
          return bytes;
      }, Outcome::unchanged },

    // Private trees that declare more than they hold, or nest without end: the
    // framework reads what is there and stops; the processor's part is untouched.
    { "PrivateTreeDeclaringTwoBillionChildren", [] (const Bytes& good)
      {
          return withPrivatePart (good, privateTreeThen (countOf2To31Minus1));
      }, Outcome::parametersRestored },

    { "PrivateTreeWithAChildCountOfMinus2To31", [] (const Bytes& good)
      {
          return withPrivatePart (good, privateTreeThen (countOfMinus2To31));
      }, Outcome::parametersRestored },

    { "PrivateTreeNestedAHundredThousandDeep", [] (const Bytes& good)
      {
          auto nested = privateTreeThen ({ 1, 1 }); // one child

          for (int level = 0; level < 100000; ++level)
              nested.insert (nested.end(), { 'n', 0, 0, 1, 1 }); // type "n", no properties, one child

          return withPrivatePart (good, nested);
      }, Outcome::parametersRestored },

    { "PrivateBypassArrayOfTwoBillionElements", [] (const Bytes& good)
      {
          Bytes value { 1, 6, 7 }; // six bytes follow: the array marker and its count
          value.insert (value.end(), countOf2To31Minus1.begin(), countOf2To31Minus1.end());
          return withPrivatePart (good, privateBypassValue (value));
      }, Outcome::parametersRestored },

    { "PrivateBypassBinaryOfTwoGigabytes", [] (const Bytes& good)
      {
          auto value = countOf2To31Minus1;
          value.push_back (8); // the binary marker, and none of its bytes
          return withPrivatePart (good, privateBypassValue (value));
      }, Outcome::parametersRestored },
};

void PrintTo (const DamagedState& damagedState, std::ostream* out)
{
    *out << damagedState.name;
}

class HostDamagedState : public HostState,
                         public ::testing::WithParamInterface<DamagedState>
{
};

TEST_P (HostDamagedState, IsSurvived)
{
    const auto damaged = GetParam().make (saveChangedState());

    auto instance = createInstance();
    const auto result = instance->restoreState (damaged);

    if (damaged.empty())
    {
        EXPECT_EQ (result, kResultFalse);
    }

    switch (GetParam().outcome)
    {
        case Outcome::unchanged:           expectInstanceHolds (*instance, defaultValues, false); break;
        case Outcome::parametersRestored:  expectInstanceHolds (*instance, changedValues, false); break;
        case Outcome::bypassRestored:      expectInstanceHolds (*instance, defaultValues, true);  break;
        case Outcome::anything:            break;
    }

    // Still a working instance: it saves a state with its trailer and processes audio.
    EXPECT_TRUE (splitSavedState (instance->getState()).has_value());
    ASSERT_EQ (instance->startProcessing (48000.0, 128, Vst::SpeakerArr::kStereo), kResultOk);

    const PluginInstance::Channels input (2, std::vector<float> (128, 0.25f));
    PluginInstance::Channels output;
    ASSERT_EQ (instance->process (input, output), kResultTrue);

    for (auto& channel : output)
    {
        for (auto sample : channel)
        {
            ASSERT_TRUE (std::isfinite (sample));
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Kinds, HostDamagedState, ::testing::ValuesIn (damagedStates),
                          [] (const auto& test) { return std::string (test.param.name); });
} // namespace
