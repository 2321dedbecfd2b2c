/*
 * Checks the FFT backend from three sides: exact output, accuracy of the filter design built on
 * it, and use from several threads. Depending on MISTWRIGHT_FFT_BACKEND_FFTW, either JUCE's
 * transforms are compared with direct FFTW calls, or FFTW's execute symbol must be absent. The
 * design test then runs with either backend and compares MinimumPhaseDesign with a
 * double-precision reference that has a transform of its own. The last test runs an
 * AbsorptionFilter on one thread while others build and drop FFTs and convolutions; they report
 * through atomic counters, whose final values are read after the joins.
 */
#include "AbsorptionFilter.h"
#include "AirAbsorption.h"
#include "MinimumPhaseDesign.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <iostream>
#include <thread>
#include <vector>

#if MISTWRIGHT_FFT_BACKEND_FFTW
    #include <fftw3.h>
#else
// Weak, so that the test links whether or not FFTW is in the program.
extern "C" void fftwf_execute_dft (void*, void*, void*) __attribute__ ((weak));
#endif

namespace
{
// The design test builds its FFT with order 12, which has to stay in step with this: 2^12 = 4096.
constexpr int designSize = 4096;

using ComplexDouble = std::complex<double>;

/** Plain radix-2 DFT in double precision; inverse scales by 1 / n, as juce::dsp::FFT does. */
void referenceTransform (std::vector<ComplexDouble>& data, bool inverse)
{
    // Both the reordering and the passes below halve or double their way through n, so it must be
    // a power of two.
    const auto n = data.size();

    // Puts the data into bit-reversed order. j is incremented from its top bit downwards, the
    // carry clearing set bits on the way: for n = 8 it runs 4, 2, 6, 1, 5, 3, 7 as i runs from 1
    // to 7.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        auto bit = n >> 1;

        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;

        j ^= bit;

        // Each pair comes up twice, once from either side; swapping both times would restore the
        // old order.
        if (i < j)
            std::swap (data[i], data[j]);
    }

    const auto sign = inverse ? 1.0 : -1.0;

    // Each pass joins neighbouring transforms of half the length into one of the full length,
    // which works in place only because of the reordering above.
    for (size_t length = 2; length <= n; length <<= 1)
    {
        for (size_t start = 0; start < n; start += length)
        {
            for (size_t k = 0; k < length / 2; ++k)
            {
                // Computed afresh for every k instead of by repeated multiplication, so that
                // rounding errors do not build up in the reference.
                const auto twiddle = std::polar (1.0, sign * 2.0 * juce::MathConstants<double>::pi * (double) k / (double) length);
                // Both inputs are read before either output is written, since they share the same
                // two slots.
                const auto a = data[start + k];
                const auto b = data[start + k + length / 2] * twiddle;
                data[start + k] = a + b;
                data[start + k + length / 2] = a - b;
            }
        }
    }

    if (inverse)
        for (auto& value : data)
            value /= (double) n;
}

/** The real-cepstrum minimum-phase design, step by step in double precision. */
std::vector<double> referenceDesign (const std::vector<float>& gainsPerMetre, float distance)
{
    const auto size = (size_t) designSize;
    const auto half = size / 2;
    std::vector<ComplexDouble> spectrum (size);

    for (size_t i = 0; i <= half; ++i)
    {
        // The floor of 1e-5 (-100 dB) keeps the logarithm finite. A gain of 0.98 per metre over
        // 1000 m gives about 1.7e-9 and is raised to the floor; distance 0 gives 1, whose
        // logarithm is 0.
        const auto magnitude = std::max (1.0e-5, std::pow ((double) gainsPerMetre[i], (double) distance));
        spectrum[i] = std::log (magnitude);

        // Mirrors the bin so that the log spectrum is even and its inverse transform real. Bin 0
        // has no partner, as size - 0 would lie past the end; bin 2048 maps to itself.
        if (i > 0)
            spectrum[size - i] = spectrum[i];
    }

    referenceTransform (spectrum, true);

    // Folds the cepstrum onto its first half: the entries between 0 and half are doubled, those
    // beyond half are cleared, and entries 0 and half stay as they are. This keeps the log
    // magnitude and adds the phase that makes the response minimum phase.
    for (size_t i = 1; i < half; ++i)
        spectrum[i] *= 2.0;

    for (size_t i = half + 1; i < size; ++i)
        spectrum[i] = 0.0;

    referenceTransform (spectrum, false);

    // The bins now hold log magnitude plus i times phase, so the complex exponential gives the
    // spectrum itself.
    for (auto& bin : spectrum)
        bin = std::exp (bin);

    referenceTransform (spectrum, true);

    std::vector<double> response (size);

    // The taper falls from 1 at n = 0 through 0.5 at n = 2048 to almost 0 at the last sample. The
    // imaginary part is only rounding residue and is dropped.
    for (size_t n = 0; n < size; ++n)
        response[n] = (0.5 * std::cos (juce::MathConstants<double>::pi * (double) n / (double) size) + 0.5) * spectrum[n].real();

    return response;
}
} // namespace

//==============================================================================
#if MISTWRIGHT_FFT_BACKEND_FFTW

namespace
{
std::vector<juce::dsp::Complex<float>> randomComplex (int size, juce::Random& random)
{
    std::vector<juce::dsp::Complex<float>> values ((size_t) size);

    for (auto& value : values)
        value = { 2.0f * random.nextFloat() - 1.0f, 2.0f * random.nextFloat() - 1.0f };

    return values;
}

// Stricter than comparing with ==, since 0.0 and -0.0 count as different. The count is in
// elements, not bytes.
template <typename T>
bool bitIdentical (const T* a, const T* b, size_t count)
{
    return std::memcmp (a, b, count * sizeof (T)) == 0;
}
} // namespace

// Plans are made here on the test's own thread while no JUCE FFT is being built on
// another: FFTW's planner must not run concurrently, and JUCE's lock around it is private.
// The link routes these calls through Source/FftwRealtimeAdapter.cpp as well, which
// hands plans made out of place, as all of these are, straight to FFTW.
TEST (FftBackend, JuceTransformsAreFftwsBitForBit)
{
    juce::Random random (11);

    for (const auto order : { 6, 9, 12, 14 })
    {
        const auto n = 1 << order;
        // The flags have to agree with JUCE's, as another planning mode may pick another algorithm
        // that rounds differently. FFTW_ESTIMATE also leaves the arrays alone while planning, and
        // the inputs are already filled by then.
        const auto flags = FFTW_ESTIMATE | FFTW_UNALIGNED; // what JUCE plans with
        const juce::dsp::FFT fft (order);
        SCOPED_TRACE ("size " + std::to_string (n));

        // Complex, both directions; JUCE scales the inverse by 1 / n afterwards.
        for (const auto inverse : { false, true })
        {
            auto input = randomComplex (n, random);
            std::vector<juce::dsp::Complex<float>> viaJuce ((size_t) n), viaFftw ((size_t) n);
            fft.perform (input.data(), viaJuce.data(), inverse);

            // std::complex<float> and fftwf_complex are both two adjacent floats, real part first.
            auto* in = reinterpret_cast<fftwf_complex*> (input.data());
            auto* out = reinterpret_cast<fftwf_complex*> (viaFftw.data());
            auto* plan = fftwf_plan_dft_1d (n, in, out, inverse ? FFTW_BACKWARD : FFTW_FORWARD, flags);
            fftwf_execute_dft (plan, in, out);
            fftwf_destroy_plan (plan);

            // FFTW leaves its inverse unscaled. The factor must be applied as a multiplication by
            // the reciprocal, in float, to keep the comparison exact.
            if (inverse)
                for (auto& value : viaFftw)
                    value *= 1.0f / (float) n;

            EXPECT_TRUE (bitIdentical (viaJuce.data(), viaFftw.data(), (size_t) n)) << (inverse ? "inverse" : "forward");
        }

        // Real-only, forward: JUCE transforms in place, n real samples to n / 2 + 1 bins.
        {
            // JUCE's real-only transforms need room for 2 n floats, although only n samples go in.
            std::vector<float> samples ((size_t) n), buffer (2 * (size_t) n);
            std::vector<fftwf_complex> bins ((size_t) n / 2 + 1);

            for (auto& sample : samples)
                sample = 2.0f * random.nextFloat() - 1.0f;

            std::copy (samples.begin(), samples.end(), buffer.begin());
            // The flag asks for the non-negative frequencies only, so nothing beyond bin n / 2 is
            // compared.
            fft.performRealOnlyForwardTransform (buffer.data(), true);

            auto* plan = fftwf_plan_dft_r2c_1d (n, samples.data(), bins.data(), flags);
            fftwf_execute_dft_r2c (plan, samples.data(), bins.data());
            fftwf_destroy_plan (plan);

            // n / 2 + 1 bins of two floats make n + 2 values: 33 bins and 66 floats for n = 64.
            EXPECT_TRUE (bitIdentical (buffer.data(), &bins[0][0], (size_t) n + 2)) << "real forward";
        }

        // Real-only, inverse: n / 2 + 1 bins back to n samples, scaled by 1 / n.
        {
            std::vector<float> buffer (2 * (size_t) n), samples ((size_t) n);
            std::vector<fftwf_complex> bins ((size_t) n / 2 + 1);

            for (size_t i = 0; i < bins.size(); ++i)
            {
                // The first and last bins of a real signal's spectrum are purely real, so their
                // imaginary parts are set to zero to make a valid half spectrum.
                const auto edge = i == 0 || i == bins.size() - 1;
                bins[i][0] = 2.0f * random.nextFloat() - 1.0f;
                bins[i][1] = edge ? 0.0f : 2.0f * random.nextFloat() - 1.0f;
            }

            // JUCE's copy has to be taken before FFTW runs, because the bins do not survive that.
            std::memcpy (buffer.data(), bins.data(), bins.size() * sizeof (fftwf_complex));
            fft.performRealOnlyInverseTransform (buffer.data());

            // c2r overwrites its input when it runs out of place.
            auto* plan = fftwf_plan_dft_c2r_1d (n, bins.data(), samples.data(), flags);
            fftwf_execute_dft_c2r (plan, bins.data(), samples.data());
            fftwf_destroy_plan (plan);

            for (auto& sample : samples)
                sample *= 1.0f / (float) n;

            EXPECT_TRUE (bitIdentical (buffer.data(), samples.data(), (size_t) n)) << "real inverse";
        }
    }
}

#else

TEST (FftBackend, FftwIsNotInTheProgram)
{
    // A weak symbol that nothing defines has a null address, so the test can ask for it without
    // failing to link.
    EXPECT_EQ (&fftwf_execute_dft, nullptr) << "built without FFTW, yet FFTW's symbols are linked";
}

#endif

//==============================================================================
TEST (FftBackend, DesignMatchesADoublePrecisionDesignToFloatRounding)
{
    struct Case
    {
        float sampleRate, temperature, humidity, pressure, distance;
    };

    // Transparent, mild, strong and floored (most bins at -100 dB).
    const Case cases[] = {
        { 48000.0f, 20.0f, 50.0f, 1.0f, 0.0f },
        { 48000.0f, 20.0f, 50.0f, 1.0f, 1.0f },
        { 44100.0f, -10.0f, 20.0f, 0.8f, 100.0f },
        { 96000.0f, 35.0f, 90.0f, 1.2f, 300.0f },
        { 48000.0f, 20.0f, 50.0f, 1.0f, 1000.0f },
    };

    const juce::dsp::FFT fft (12);
    const auto taper = MinimumPhaseDesign::makeTaper (designSize);
    // The buffers are shared by all cases, so each design also runs over what the previous one
    // left behind.
    std::vector<std::complex<float>> frequencyBuffer ((size_t) designSize), timeBuffer ((size_t) designSize);
    std::vector<float> gains, response ((size_t) designSize);

    for (const auto& c : cases)
    {
        // The sample rate is the first field of Case but the fourth argument here. The reference
        // reads gains[0] to gains[2048], so the call must leave at least 2049 entries.
        AirAbsorption::computeGainsPerMetre (c.temperature, c.humidity, c.pressure, c.sampleRate, designSize, gains);
        MinimumPhaseDesign::design (gains, c.distance, taper, fft, frequencyBuffer, timeBuffer, response.data());
        // Starts from the same float gains, so the difference measures the design steps alone and
        // not the gain calculation.
        const auto reference = referenceDesign (gains, c.distance);

        double worst = 0.0;

        for (size_t n = 0; n < response.size(); ++n)
            worst = std::max (worst, std::abs ((double) response[n] - reference[n]));

        EXPECT_LT (worst, 1.0e-6) << c.distance << " m at " << c.sampleRate << " Hz";
        std::cout << c.distance << " m at " << c.sampleRate << " Hz: largest difference " << worst << std::endl;
    }
}

//==============================================================================
namespace
{
/** Builds, uses and drops FFTs of every size the plug-in meets, and convolution engines,
    so that FFTW plans are made and destroyed on several threads at once.
*/
void churnFftsAndConvolutions (int seed, int rounds, std::atomic<int>& failures)
{
    juce::Random random (seed);

    for (int round = 0; round < rounds; ++round)
    {
        // Sizes 32 to 8192.
        for (int order = 5; order <= 13; ++order)
        {
            const juce::dsp::FFT fft (order);
            std::vector<juce::dsp::Complex<float>> impulse ((size_t) fft.getSize()), spectrum ((size_t) fft.getSize());
            // A unit impulse transforms to exactly 1 in every bin, which gives a known answer at
            // any size without a second transform.
            impulse[0] = 1.0f;
            fft.perform (impulse.data(), spectrum.data(), false);

            for (const auto& bin : spectrum)
                if (std::abs (bin - juce::dsp::Complex<float> (1.0f)) > 1.0e-6f)
                    failures.fetch_add (1);
        }

        // One of 64, 128, 256, 512 or 1024.
        const auto blockSize = 64 << random.nextInt (5);
        juce::dsp::Convolution convolution;
        juce::AudioBuffer<float> response (1, designSize);
        TestHelpers::fillWithNoise (response, random, 0.01f);
        // Loaded before prepare, so that the engine has this response from the first block on.
        convolution.loadImpulseResponse (std::move (response),
                                         48000.0,
                                         juce::dsp::Convolution::Stereo::no,
                                         juce::dsp::Convolution::Trim::no,
                                         juce::dsp::Convolution::Normalise::no);
        convolution.prepare ({ 48000.0, (juce::uint32) blockSize, 2 });

        juce::AudioBuffer<float> buffer (2, blockSize);

        for (int block = 0; block < 8; ++block)
        {
            TestHelpers::fillWithNoise (buffer, random);
            juce::dsp::AudioBlock<float> audio (buffer);
            convolution.process (juce::dsp::ProcessContextReplacing<float> (audio));

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (buffer.getSample (channel, i)))
                        failures.fetch_add (1);
        }
    }
}
} // namespace

TEST (FftBackend, FftsAndConvolutionsComeAndGoOnSeveralThreadsWhileAudioRuns)
{
    AbsorptionFilter filter;
    // Preparation is finished before the audio thread starts, so it never overlaps with process.
    filter.prepare ({ 48000.0, 256, 2 });

    std::atomic<bool> workersDone { false };
    std::atomic<int> failures { 0 }, nonFinite { 0 }, audioBlocks { 0 };

    // The audio thread keeps the worker designing (its FFT executes) and the engine
    // loading (its loader plans), beside the churning threads.
    std::thread audio ([&]
                       {
                           juce::Random random (3);
                           juce::AudioBuffer<float> buffer (2, 256);

                           while (! workersDone.load())
                           {
                               // A new distance between 0 and 1000 m for every block keeps new
                               // designs in demand.
                               filter.setParameters (20.0f, 50.0f, 1.0f, random.nextFloat() * 1000.0f);
                               TestHelpers::fillWithNoise (buffer, random);
                               juce::dsp::AudioBlock<float> block (buffer);
                               filter.process (juce::dsp::ProcessContextReplacing<float> (block));

                               for (int channel = 0; channel < 2; ++channel)
                                   for (int i = 0; i < buffer.getNumSamples(); ++i)
                                       if (! std::isfinite (buffer.getSample (channel, i)))
                                           nonFinite.fetch_add (1);

                               audioBlocks.fetch_add (1);
                           } });

    std::vector<std::thread> workers;

    // std::ref is needed because std::thread copies its arguments and an atomic cannot be copied.
    for (int seed = 1; seed <= 3; ++seed)
        workers.emplace_back (churnFftsAndConvolutions, seed, 6, std::ref (failures));

    for (auto& worker : workers)
        worker.join();

    // The audio thread must also have seen new responses arrive in the meantime.
    EXPECT_TRUE (TestHelpers::waitUntil ([&]
                                         { return filter.getNumResponsesLoaded() >= 3; },
                                         std::chrono::seconds (30)));

    // Set only after the wait, since the audio thread has to keep processing while responses
    // arrive. The wait uses EXPECT_TRUE: an early return would destroy a thread that is still
    // joinable and end the program.
    workersDone = true;
    audio.join();

    EXPECT_EQ (failures.load(), 0);
    EXPECT_EQ (nonFinite.load(), 0);
    // Guards against an empty pass, in which no audio was processed beside the workers.
    EXPECT_GT (audioBlocks.load(), 0);
}
