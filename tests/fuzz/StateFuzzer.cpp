// libFuzzer target: arbitrary bytes as saved state, the way a host hands a project's
// data to the plug-in. After loading, the state is saved and loaded again and a block
// is processed, so that whatever the bytes left behind is used as well.
//
// The first byte chooses how the rest reaches the processor:
//   0  directly into AirfadeAudioProcessor::setStateInformation;
//   1  as a whole block from the host, split the way the framework's VST3 wrapper
//      splits it: processor bytes, a 64-bit zero, the "JUCEPrivateData" tree, its
//      64-bit little-endian size and the 15 characters "JUCEPrivateData";
//   2  as processor bytes (after a second byte that is the bypass switch) to which
//      the wrapper's trailer is appended before the block is split as in 1.

#include "AirfadeAudioProcessor.h"
#include "StateBlockCheck.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace
{
constexpr const char privateDataIdentifier[] = "JUCEPrivateData";
constexpr size_t identifierLength = sizeof (privateDataIdentifier) - 1;
constexpr int blockSize = 256;

/** What the wrapper does with the private part: reads the tree and its "Bypass".
    Nothing of the plug-in's checks this part: the framework's reader must cope. */
bool readPrivateData (const void* data, size_t size)
{
    return (bool) juce::ValueTree::readFromData (data, size).getProperty ("Bypass", false);
}

/** The wrapper's split of a host block; returns the bypass value it found, if any. */
std::optional<bool> loadAsTheWrapperDoes (juce::AudioProcessor& processor, const uint8_t* data, size_t size)
{
    std::optional<bool> bypass;
    auto processorSize = size;

    if (size >= identifierLength + sizeof (juce::uint64)
        && std::memcmp (data + size - identifierLength, privateDataIdentifier, identifierLength) == 0)
    {
        juce::uint64 privateSize;
        std::memcpy (&privateSize, data + size - identifierLength - sizeof (juce::uint64), sizeof (privateSize));
        privateSize = juce::ByteOrder::swapIfBigEndian (privateSize);

        // A size that does not fit in front of the trailer means no trailer: the
        // whole block goes to the processor.
        const auto trailerSize = identifierLength + sizeof (juce::uint64);

        if (privateSize <= size - trailerSize && privateSize <= (juce::uint64) std::numeric_limits<int>::max())
        {
            processorSize = size - trailerSize - (size_t) privateSize;

            if (privateSize > 0)
                bypass = readPrivateData (data + processorSize, (size_t) privateSize);

            processorSize = processorSize >= sizeof (juce::uint64) ? processorSize - sizeof (juce::uint64) : 0;
        }
    }

    if (processorSize > 0)
        processor.setStateInformation (data, (int) processorSize);

    return bypass;
}

/** Appends the trailer that the wrapper writes after the processor's bytes. */
juce::MemoryBlock withTrailer (const uint8_t* data, size_t size, bool bypass)
{
    juce::MemoryOutputStream block;
    block.write (data, size);
    block.writeInt64 (0);

    const auto privateStart = block.getDataSize();
    juce::ValueTree privateData (privateDataIdentifier);
    privateData.setProperty ("Bypass", bypass, nullptr);
    privateData.writeToStream (block);

    block.writeInt64 ((juce::int64) (block.getDataSize() - privateStart));
    block.write (privateDataIdentifier, identifierLength);
    return block.getMemoryBlock();
}

std::vector<float> parameterValues (juce::AudioProcessor& processor)
{
    std::vector<float> values;

    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());

    return values;
}

[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "StateFuzzer: %s\n", what);
    std::abort();
}

struct Harness
{
    Harness()
    {
        processor.prepareToPlay (48000.0, blockSize);
        processor.getStateInformation (defaultState);
    }

    // The parameter tree's timer needs a message manager; nothing dispatches it here.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    AirfadeAudioProcessor processor;
    juce::MemoryBlock defaultState;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Harness harness;
    auto& processor = harness.processor;

    if (size == 0)
        return 0;

    // Every input starts from the same state, so that a finding reproduces.
    processor.setStateInformation (harness.defaultState.getData(), (int) harness.defaultState.getSize());

    const auto* payload = data + 1;
    const auto payloadSize = size - 1;

    switch (data[0] % 3)
    {
        case 0:
            processor.setStateInformation (payload, (int) payloadSize);
            break;

        case 1:
            loadAsTheWrapperDoes (processor, payload, payloadSize);
            break;

        default:
        {
            const auto bypass = payloadSize > 0 && (payload[0] & 1) != 0;
            const auto skip = payloadSize > 0 ? 1u : 0u;
            const auto block = withTrailer (payload + skip, payloadSize - skip, bypass);

            if (loadAsTheWrapperDoes (processor, static_cast<const uint8_t*> (block.getData()), block.getSize()) != bypass)
                fail ("the bypass value did not survive the trailer");

            break;
        }
    }

    // Whatever was loaded saves as a readable tree, and loading that save gives the
    // same parameter values: a project reopens as it was saved. (The bytes may
    // differ: the framework's strings do not keep malformed UTF-8 byte for byte.)
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    if (! StateBlockCheck::isSafeToRead (saved.getData(), saved.getSize())
        || ! juce::ValueTree::readFromData (saved.getData(), saved.getSize()).isValid())
        fail ("the saved state does not read back");

    const auto values = parameterValues (processor);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());

    if (parameterValues (processor) != values)
    {
        juce::MemoryBlock savedAgain;
        processor.getStateInformation (savedAgain);
        std::fprintf (stderr, "saved:       %s\nsaved again: %s\n", juce::String::toHexString (saved.getData(), (int) saved.getSize()).toRawUTF8(), juce::String::toHexString (savedAgain.getData(), (int) savedAgain.getSize()).toRawUTF8());
        fail ("loading a saved state changed the parameters");
    }

    // The loaded values drive the filter: the audio must stay finite.
    juce::Random random ((juce::int64) size);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockSize; ++i)
            harness.buffer.setSample (channel, i, 2.0f * random.nextFloat() - 1.0f);

    processor.processBlock (harness.buffer, harness.midi);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockSize; ++i)
            if (! std::isfinite (harness.buffer.getSample (channel, i)))
                fail ("non-finite output");

    return 0;
}
