#include "AirAbsorption.h"
#include "AirfadeAudioProcessor.h"
#include "BenchmarkSupport.h"
#include "MinimumPhaseDesign.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#if MISTWRIGHT_FFT_BACKEND_FFTW
    #include <fftw3.h>
#endif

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

/** The work that a uniformly partitioned convolution of the benchmark response
    cannot avoid per block, partitioned as the engine partitions for that block size
    and on the same FFT back end: per channel and partition-sized step, one forward
    and one inverse real transform of the engine's FFT size and a complex multiply-add
    of every partition's spectrum. The engine's cost divided by this one is what its
    own bookkeeping costs on top.
*/
class EngineCostModel
{
public:
    // The engine's zero-latency partitions: the block size rounded up to a power of
    // two, at most 512 samples for a response of this length.
    static constexpr int largestPartition = 512;

    explicit EngineCostModel (int blockSize)
        : partitionSize ((size_t) std::min (juce::nextPowerOfTwo (blockSize), largestPartition)),
          numSteps (std::max ((size_t) 1, (size_t) blockSize / partitionSize)),
          fftSize (partitionSize > 128 ? 2 * partitionSize : 4 * partitionSize),
          numBins (fftSize / 2 + 1),
          numPartitions ((size_t) responseLength / (fftSize - partitionSize) + 1),
          input (fftSize),
          spectrum (2 * fftSize),
          output (fftSize),
          sum (2 * numBins),
          inputSpectra (2 * numBins * numPartitions),
          responseSpectra (2 * numBins * numPartitions)
    {
        juce::Random random (2);

        for (auto* values : { &inputSpectra, &responseSpectra })
            for (auto& value : *values)
                value = random.nextFloat() - 0.5f;

#if MISTWRIGHT_FFT_BACKEND_FFTW
        // As well as FFTW can be asked without timing the machine: aligned and out of place.
        forwardPlan = fftwf_plan_dft_r2c_1d ((int) fftSize, input.data(), (fftwf_complex*) spectrum.data(), FFTW_ESTIMATE);
        inversePlan = fftwf_plan_dft_c2r_1d ((int) fftSize, (fftwf_complex*) spectrum.data(), output.data(), FFTW_ESTIMATE);
#else
        fft = std::make_unique<juce::dsp::FFT> (juce::roundToInt (std::log2 (fftSize)));
#endif
    }

    ~EngineCostModel()
    {
#if MISTWRIGHT_FFT_BACKEND_FFTW
        fftwf_destroy_plan (forwardPlan);
        fftwf_destroy_plan (inversePlan);
#endif
    }

    EngineCostModel (const EngineCostModel&) = delete;
    EngineCostModel& operator= (const EngineCostModel&) = delete;

    /** One block of one channel. */
    void processBlock() noexcept
    {
        for (size_t step = 0; step < numSteps; ++step)
            processPartition();
    }

private:
    void processPartition() noexcept
    {
#if MISTWRIGHT_FFT_BACKEND_FFTW
        fftwf_execute_dft_r2c (forwardPlan, input.data(), (fftwf_complex*) spectrum.data());
#else
        std::copy (input.begin(), input.end(), spectrum.begin());
        fft->performRealOnlyForwardTransform (spectrum.data(), true);
#endif

        std::fill (sum.begin(), sum.end(), 0.0f);

        for (size_t partition = 0; partition < numPartitions; ++partition)
            multiplyAdd (inputSpectra.data() + 2 * numBins * partition, responseSpectra.data() + 2 * numBins * partition);

#if MISTWRIGHT_FFT_BACKEND_FFTW
        fftwf_execute_dft_c2r (inversePlan, (fftwf_complex*) spectrum.data(), output.data());
#else
        fft->performRealOnlyInverseTransform (spectrum.data());
#endif
        benchmark::DoNotOptimize (sum.data());
        benchmark::DoNotOptimize (output.data());
        benchmark::DoNotOptimize (spectrum.data());
    }

    /** 64-byte aligned, as FFTW's SIMD kernels prefer. */
    class AlignedFloats
    {
    public:
        explicit AlignedFloats (size_t size)
            : storage (size + 16, 0.0f),
              start (storage.data() + (16 - (reinterpret_cast<std::uintptr_t> (storage.data()) / sizeof (float)) % 16) % 16),
              length (size)
        {
        }

        float* data() const noexcept { return start; }
        float* begin() const noexcept { return start; }
        float* end() const noexcept { return start + length; }

    private:
        std::vector<float> storage;
        float* start;
        size_t length;
    };

    void multiplyAdd (const float* __restrict inputSpectrum, const float* __restrict responseSpectrum) noexcept
    {
        const auto* __restrict inReal = inputSpectrum;
        const auto* __restrict inImag = inputSpectrum + numBins;
        const auto* __restrict irReal = responseSpectrum;
        const auto* __restrict irImag = responseSpectrum + numBins;
        auto* __restrict sumReal = sum.data();
        auto* __restrict sumImag = sum.data() + numBins;

        for (size_t bin = 0; bin < numBins; ++bin)
        {
            sumReal[bin] += inReal[bin] * irReal[bin] - inImag[bin] * irImag[bin];
            sumImag[bin] += inReal[bin] * irImag[bin] + inImag[bin] * irReal[bin];
        }
    }

    const size_t partitionSize, numSteps, fftSize, numBins, numPartitions;
    AlignedFloats input, spectrum, output, sum, inputSpectra, responseSpectra;

#if MISTWRIGHT_FFT_BACKEND_FFTW
    fftwf_plan forwardPlan = nullptr;
    fftwf_plan inversePlan = nullptr;
#else
    std::unique_ptr<juce::dsp::FFT> fft;
#endif
};

/** Feeds the cost model as the paths are fed: every channel of every block. */
class CostModelPath
{
public:
    explicit CostModelPath (int blockSize)
        : model (blockSize)
    {
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            model.processBlock();
    }

private:
    EngineCostModel model;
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
    thread. Where the host calls with the block size it prepared for, the engine's
    cost model runs in the same rounds.
*/
void measureProcessing (benchmark::State& state, int maximumBlockSize, int blockSize)
{
    const auto withModel = maximumBlockSize == blockSize;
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

    CostModelPath model (blockSize);
    runNoise (model, noise, buffer, warmUpSamples);

    double pluginSeconds = 0.0;
    double bareSeconds = 0.0;
    double modelSeconds = 0.0;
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

        if (withModel)
            modelSeconds += timeRound (model);

        pluginFirst = ! pluginFirst;
        numSamples += responseLength;
    }

    const auto numBlocks = (double) numSamples / (double) blockSize;
    const auto audioSeconds = (double) numSamples / sampleRate;

    state.counters["plugin_us"] = 1.0e6 * pluginSeconds / numBlocks;
    state.counters["bare_us"] = 1.0e6 * bareSeconds / numBlocks;
    state.counters["ratio"] = pluginSeconds / bareSeconds;
    state.counters["rtf"] = audioSeconds / pluginSeconds; // audio seconds per CPU second

    if (withModel)
    {
        state.counters["model_us"] = 1.0e6 * modelSeconds / numBlocks;
        state.counters["bare_per_model"] = bareSeconds / modelSeconds;
    }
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

//==============================================================================
/** Destroying 100 prepared instances at once, as a host does when it closes a large
    project: each destruction stops the instance's worker. Wall-clock time, since the
    cost is waiting for threads, not computing.
*/
void destroyInstances (benchmark::State& state)
{
    const auto numInstances = (int) state.range (0);
    std::vector<std::unique_ptr<AirfadeAudioProcessor>> instances;
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    double destroySeconds = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();

        for (int i = 0; i < numInstances; ++i)
        {
            auto processor = std::make_unique<AirfadeAudioProcessor>();
            processor->prepareToPlay (48000.0, 512);
            buffer.clear();
            processor->processBlock (buffer, midi);
            instances.push_back (std::move (processor));
        }

        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        instances.clear();
        destroySeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    state.counters["ms_per_instance"] = destroySeconds * 1000.0 / ((double) state.iterations() * numInstances);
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
BENCHMARK (destroyInstances)->Name ("DestroyInstances")->ArgName ("instances")->Arg (100)->UseRealTime()->Unit (benchmark::kMillisecond);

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
