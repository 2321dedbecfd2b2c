#include "AirAbsorption.h"
#include "AirfadeAudioProcessor.h"
#include "BenchmarkSupport.h"
#include "MinimumPhaseDesign.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

using namespace BenchmarkSupport;

namespace
{
/** A prepared plug-in instance set to the benchmark distance, driven as a host would.
    The host may call with blocks shorter than the maximum it prepared for.
*/
class PluginPath
{
public:
    explicit PluginPath (int maximumBlockSize)
    {
        auto* parameter = processor.apvts.getParameter ("distance");
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (distance));

        processor.setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);
        processor.prepareToPlay (sampleRate, maximumBlockSize);
    }

    void process (juce::AudioBuffer<float>& buffer) { processor.processBlock (buffer, midi); }

private:
    AirfadeAudioProcessor processor;
    juce::MidiBuffer midi;
};

/** The engine alone with the same response: what the plug-in's cost is measured against. */
class BareConvolutionPath
{
public:
    BareConvolutionPath (int maximumBlockSize, const juce::AudioBuffer<float>& response)
    {
        // Loaded before prepare(), which then builds the engine at once.
        juce::AudioBuffer<float> copy (response);
        convolution.loadImpulseResponse (std::move (copy),
                                         sampleRate,
                                         juce::dsp::Convolution::Stereo::no,
                                         juce::dsp::Convolution::Trim::no,
                                         juce::dsp::Convolution::Normalise::no);
        convolution.prepare ({ sampleRate, (juce::uint32) maximumBlockSize, (juce::uint32) numChannels });
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        juce::dsp::AudioBlock<float> block (buffer);
        convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

private:
    juce::dsp::Convolution convolution;
};

/** Loops over a fixed stretch of white noise; both paths read the same samples. */
class NoiseSource
{
public:
    static constexpr int length = 16 * responseLength;

    NoiseSource()
        : noise (numChannels, length)
    {
        juce::Random random (1);

        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < length; ++i)
                noise.setSample (channel, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));
    }

    /** Copies the samples from position on into the buffer; the buffer's length must divide length. */
    void read (juce::AudioBuffer<float>& buffer, int position) const
    {
        for (int channel = 0; channel < numChannels; ++channel)
            buffer.copyFrom (channel, 0, noise, channel, position % length, buffer.getNumSamples());
    }

private:
    juce::AudioBuffer<float> noise;
};

template <typename Path>
void runNoise (Path& path, const NoiseSource& noise, juce::AudioBuffer<float>& buffer, int numSamples)
{
    for (int position = 0; position < numSamples; position += buffer.getNumSamples())
    {
        noise.read (buffer, position);
        path.process (buffer);
    }
}

//==============================================================================
/** Audio-thread cost of the plug-in against the bare engine, both prepared for the
    same maximum block size and called with blocks of blockSize, interleaved so that
    both see the same load from the rest of the machine. One iteration sends 4096
    samples through each path; the counters give per-block CPU times of the calling
    thread.
*/
void measureProcessing (benchmark::State& state, int maximumBlockSize, int blockSize)
{
    const auto reference = designReferenceResponse();

    PluginPath plugin (maximumBlockSize);
    BareConvolutionPath bare (maximumBlockSize, reference);
    SettleProbe probe (reference, blockSize);

    if (! probe.waitUntilSettled (plugin) || ! probe.waitUntilSettled (bare))
    {
        state.SkipWithError ("a path did not settle on the 100 m response");
        return;
    }

    const NoiseSource noise;
    juce::AudioBuffer<float> buffer (numChannels, blockSize);

    // A quarter of a second of audio first, so that caches and branch history are warm.
    const auto warmUpSamples = (int) sampleRate / 4;
    runNoise (plugin, noise, buffer, warmUpSamples);
    runNoise (bare, noise, buffer, warmUpSamples);

    double pluginSeconds = 0.0;
    double bareSeconds = 0.0;
    juce::int64 numSamples = 0;
    auto pluginFirst = true;

    const auto timeRound = [&noise, &buffer] (auto& path)
    {
        const auto start = threadCpuSeconds();
        runNoise (path, noise, buffer, responseLength);
        benchmark::ClobberMemory();
        return threadCpuSeconds() - start;
    };

    for (auto _ : state)
    {
        // Alternating the order keeps either path from always inheriting the other's cache state.
        if (pluginFirst)
        {
            pluginSeconds += timeRound (plugin);
            bareSeconds += timeRound (bare);
        }
        else
        {
            bareSeconds += timeRound (bare);
            pluginSeconds += timeRound (plugin);
        }

        pluginFirst = ! pluginFirst;
        numSamples += responseLength;
    }

    const auto numBlocks = (double) numSamples / (double) blockSize;
    const auto audioSeconds = (double) numSamples / sampleRate;

    state.counters["plugin_us"] = 1.0e6 * pluginSeconds / numBlocks;
    state.counters["bare_us"] = 1.0e6 * bareSeconds / numBlocks;
    state.counters["ratio"] = pluginSeconds / bareSeconds;
    state.counters["rtf"] = audioSeconds / pluginSeconds; // audio seconds per CPU second
}

/** Prepared for the block size it is called with. */
void processBlock (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    measureProcessing (state, blockSize, blockSize);
}

/** Prepared for large blocks, called with small ones, as some hosts do. The engine
    partitions by the prepared size, so each short call pays for transforms of that
    size: compare with ProcessBlock at the same block size.
*/
void processSmallBlocksAfterLargePrepare (benchmark::State& state)
{
    measureProcessing (state, (int) state.range (0), (int) state.range (1));
}

//==============================================================================
struct DesignBuffers
{
    const juce::dsp::FFT fft { juce::roundToInt (std::log2 (responseLength)) };
    const std::vector<float> taper = MinimumPhaseDesign::makeTaper (responseLength);
    std::vector<float> gains;
    std::vector<std::complex<float>> frequencyBuffer = std::vector<std::complex<float>> ((size_t) responseLength);
    std::vector<std::complex<float>> timeBuffer = std::vector<std::complex<float>> ((size_t) responseLength);
    std::vector<float> response = std::vector<float> ((size_t) responseLength);

    void computeGains() { AirAbsorption::computeGainsPerMetre (20.0f, 50.0f, 1.0f, (float) sampleRate, responseLength, gains); }

    void design()
    {
        MinimumPhaseDesign::design (gains, distance, taper, fft, frequencyBuffer, timeBuffer, response.data());
        benchmark::DoNotOptimize (response.data());
        benchmark::ClobberMemory();
    }
};

/** What the worker does when temperature, humidity or pressure changes. */
void fullDesign (benchmark::State& state)
{
    DesignBuffers buffers;

    for (auto _ : state)
    {
        buffers.computeGains();
        buffers.design();
    }
}

/** What the worker does when only the distance changes: the gains are reused. */
void distanceDesign (benchmark::State& state)
{
    DesignBuffers buffers;
    buffers.computeGains();

    for (auto _ : state)
        buffers.design();
}

/** The three transforms of one design alone (inverse, forward, inverse), the part
    of the design that the FFT back end decides.
*/
void designTransforms (benchmark::State& state)
{
    DesignBuffers buffers;
    buffers.computeGains();
    buffers.design();

    for (auto _ : state)
    {
        buffers.fft.perform (buffers.frequencyBuffer.data(), buffers.timeBuffer.data(), true);
        buffers.fft.perform (buffers.timeBuffer.data(), buffers.frequencyBuffer.data(), false);
        buffers.fft.perform (buffers.frequencyBuffer.data(), buffers.timeBuffer.data(), true);
        benchmark::DoNotOptimize (buffers.timeBuffer.data());
        benchmark::ClobberMemory();
    }
}

//==============================================================================
/** Heap held by one prepared stereo instance once its first design is playing and
    the engine has dropped the response it started with. Thread stacks are mapped
    outside the heap and not included. The time reported is that of construction,
    preparation and settling, and means little.
*/
void instanceMemory (benchmark::State& state)
{
    constexpr int blockSize = 512;
    SettleProbe probe (designReferenceResponse(), blockSize);

    // The first instance in the process also creates JUCE's shared objects (the timer
    // thread, for one), which belong to no instance.
    static const auto warmedUp = [&probe]
    {
        PluginPath plugin (blockSize);
        return probe.waitUntilSettled (plugin);
    }();

    juce::ignoreUnused (warmedUp);

    for (auto _ : state)
    {
        const auto before = heapBytesInUse();
        auto plugin = std::make_unique<PluginPath> (blockSize);
        const auto settled = probe.waitUntilSettled (*plugin);
        const auto held = (double) waitForSteadyHeap() - (double) before;
        plugin.reset();

        if (! settled)
        {
            state.SkipWithError ("the instance did not settle on the 100 m response");
            break;
        }

        state.counters["bytes"] = held;
        state.counters["KiB"] = held / 1024.0;
    }
}
} // namespace

BENCHMARK (processBlock)
    ->Name ("ProcessBlock")
    ->ArgName ("block")
    ->RangeMultiplier (2)
    ->Range (32, 1024)
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (processSmallBlocksAfterLargePrepare)
    ->Name ("LargePrepareSmallBlocks")
    ->ArgNames ({ "prepared", "block" })
    ->Args ({ 2048, 32 })
    ->Args ({ 2048, 64 })
    ->Args ({ 2048, 256 })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (fullDesign)->Name ("FullDesign")->Unit (benchmark::kMicrosecond);
BENCHMARK (distanceDesign)->Name ("DistanceDesign")->Unit (benchmark::kMicrosecond);
BENCHMARK (designTransforms)->Name ("DesignTransforms")->Unit (benchmark::kMicrosecond);
BENCHMARK (instanceMemory)->Name ("InstanceMemory")->Iterations (1)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    // The processor's parameter tree needs a message manager.
    juce::ScopedJuceInitialiser_GUI juce;

    benchmark::Initialize (&argc, argv);

#if MISTWRIGHT_FFT_BACKEND_FFTW
    benchmark::AddCustomContext ("fft_backend", "FFTW");
#else
    benchmark::AddCustomContext ("fft_backend", "JUCE fallback");
#endif

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
