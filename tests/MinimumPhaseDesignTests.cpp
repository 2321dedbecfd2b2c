/*
 * Checks the impulse responses designed from per-metre air gains and a distance. Designer computes
 * the gains once for an air state and sample rate, then turns any number of distances into
 * responses with the same working buffers. The results are measured by a direct Fourier sum in
 * double precision and compared with IsoReference, which shares no code with the model under test.
 * Further tests cover the limits: no distance, so much loss that the floor applies, and reuse of
 * the buffers.
 */
#include "AirAbsorption.h"
#include "IsoReference.h"
#include "MinimumPhaseDesign.h"

#include <gtest/gtest.h>

#include <complex>

namespace
{
// Must remain 2 to the power of the order given to Designer's fft: 2^12 = 4096.
constexpr int fftSize = 4096;

/** The design with the worker's buffers, made for one air state and rate. */
struct Designer
{
    // The default air is 20 degrees Celsius, 50 percent humidity and 1 atmosphere. Tests that
    // compare with IsoReference must use the same state.
    explicit Designer (float sampleRate, IsoReference::Air air = { 20, 50, 1 })
        : rate (sampleRate)
    {
        AirAbsorption::computeGainsPerMetre ((float) air.temperatureCelsius,
                                             (float) air.relativeHumidity,
                                             (float) air.pressureAtmospheres,
                                             sampleRate,
                                             fftSize,
                                             gains);
    }

    std::vector<float> design (float distance)
    {
        // Only the response is new in each call; the frequency and time buffers still hold what
        // the previous design left in them.
        std::vector<float> response ((size_t) fftSize);
        MinimumPhaseDesign::design (gains, distance, taper, fft, frequencyBuffer, timeBuffer, response.data());
        return response;
    }

    float rate;
    std::vector<float> gains;
    std::vector<float> taper = MinimumPhaseDesign::makeTaper (fftSize);
    juce::dsp::FFT fft { 12 };
    // Written with parentheses so that the number is a count of elements and not the value of one.
    std::vector<std::complex<float>> frequencyBuffer = std::vector<std::complex<float>> ((size_t) fftSize);
    std::vector<std::complex<float>> timeBuffer = std::vector<std::complex<float>> ((size_t) fftSize);
};

/** |H (f)| of a response, evaluated exactly at f in double precision. */
double magnitudeAt (const std::vector<float>& response, double f, double sampleRate)
{
    std::complex<double> sum;
    // Phase step per sample, for example -pi / 2 for 12000 Hz at 48000. Summing directly allows
    // frequencies between the FFT's bins: 1000 Hz would be bin 85.33.
    const auto omega = -2.0 * juce::MathConstants<double>::pi * f / sampleRate;

    for (size_t n = 0; n < response.size(); ++n)
        sum += (double) response[n] * std::polar (1.0, omega * (double) n);

    return std::abs (sum);
}

// The sum of the samples is the gain at 0 Hz, where air absorbs nothing, so the tests expect 1 at
// any distance.
double sum (const std::vector<float>& response)
{
    double total = 0.0;

    for (auto sample : response)
        total += sample;

    return total;
}
} // namespace

TEST (MinimumPhaseDesign, TaperIsTheDecayingHalfOfAHannWindow)
{
    const auto taper = MinimumPhaseDesign::makeTaper (fftSize);
    ASSERT_EQ (taper.size(), (size_t) fftSize);
    EXPECT_EQ (taper[0], 1.0f);
    EXPECT_NEAR (taper[fftSize / 2], 0.5f, 1.0e-6f);
    // The values follow 0.5 + 0.5 cos (pi n / 4096), which at n = 4095 is still about 1.47e-7: the
    // taper comes close to zero without reaching it.
    EXPECT_NEAR (taper[fftSize - 1], 1.5e-7f, 1.0e-7f);

    for (size_t n = 1; n < taper.size(); ++n)
        ASSERT_LT (taper[n], taper[n - 1]);
}

TEST (MinimumPhaseDesign, DistanceZeroIsAUnitImpulseAtEveryRate)
{
    for (auto rate : { 44100.0f, 48000.0f, 96000.0f })
    {
        // Any gain to the power of 0 is 1, so the magnitude is flat whatever the rate, and a flat
        // minimum-phase response is a single 1 at sample 0.
        Designer designer (rate);
        const auto response = designer.design (0.0f);
        ASSERT_EQ (response.size(), (size_t) fftSize);
        EXPECT_NEAR (response[0], 1.0f, 1.0e-6f);

        for (size_t n = 1; n < response.size(); ++n)
            ASSERT_NEAR (response[n], 0.0f, 1.0e-6f) << "sample " << n;
    }
}

TEST (MinimumPhaseDesign, HundredMetresFollowsTheStandardsLoss)
{
    Designer designer (48000.0f);
    const auto response = designer.design (100.0f);

    // Rounded to two decimals, hence the tolerance of half a hundredth.
    const float firstFive[] = { 0.05f, 0.17f, 0.25f, 0.24f, 0.15f };

    for (size_t n = 0; n < 5; ++n)
        EXPECT_NEAR (response[n], firstFive[n], 0.005f) << "sample " << n;

    const IsoReference::Air air { 20, 50, 1 };
    // The rounded gains are a second yardstick beside the reference: a mistake made in both the
    // model and the reference would still show here.
    const std::pair<double, double> frequencyAndApproximateGain[] = { { 1000.0, 0.95 }, { 4000.0, 0.71 }, { 10000.0, 0.16 } };

    for (const auto& [f, approximate] : frequencyAndApproximateGain)
    {
        const auto measured = magnitudeAt (response, f, 48000.0);
        EXPECT_NEAR (measured, IsoReference::pathGain (air, f, 100.0), 1.0e-4) << f << " Hz";
        EXPECT_NEAR (measured, approximate, 0.005) << f << " Hz";
    }

    EXPECT_NEAR (sum (response), 1.0, 1.0e-4);
}

TEST (MinimumPhaseDesign, ThousandMetresHitsTheFloorAndKeepsUnityAtZeroHertz)
{
    Designer designer (48000.0f);

    // Counts the bins whose loss over 1000 m exceeds 100 dB, a gain below 1e-5. The limits below
    // ensure that the design has a large floored part and a part above the floor, so both are
    // exercised.
    int floored = 0;
    for (auto g : designer.gains)
        if (std::pow (g, 1000.0f) < 1.0e-5f)
            ++floored;

    const auto bins = (int) designer.gains.size();
    EXPECT_GT (floored, bins / 2);
    EXPECT_LT (floored, bins * 5 / 6);

    const auto response = designer.design (1000.0f);
    EXPECT_NEAR (sum (response), 1.0, 2.0e-4);

    for (auto sample : response)
        ASSERT_TRUE (std::isfinite (sample));

    // Where the floor holds, the loss is 100 dB, give or take the taper's smearing.
    EXPECT_NEAR (20.0 * std::log10 (magnitudeAt (response, 20000.0, 48000.0)), -100.0, 3.0);
}

TEST (MinimumPhaseDesign, EnergyComesAsEarlyAsTheMagnitudeAllows)
{
    // Of all responses with this magnitude, the minimum-phase one gathers its
    // energy fastest: a linear- or mixed-phase design would spread it over
    // hundreds of samples.
    Designer designer (48000.0f);
    const auto response = designer.design (300.0f);

    double energy = 0.0, early = 0.0;

    for (size_t n = 0; n < response.size(); ++n)
    {
        energy += (double) response[n] * response[n];

        // The first 16 of 4096 samples are a third of a millisecond at 48 kHz.
        if (n < 16)
            early += (double) response[n] * response[n];
    }

    EXPECT_GT (early / energy, 0.99);
}

TEST (MinimumPhaseDesign, EachDesignDependsOnlyOnItsInputs)
{
    // The worker reuses its buffers: a design after others equals one made fresh.
    Designer reused (48000.0f);
    // The longest and the shortest distance come first, to leave contents in the buffers that
    // differ strongly from those of the design compared.
    reused.design (1000.0f);
    reused.design (0.0f);
    const auto again = reused.design (37.5f);

    Designer fresh (48000.0f);
    // Exact equality is intended: the same arithmetic on the same inputs must give the same bits,
    // so any difference is a leftover.
    EXPECT_EQ (again, fresh.design (37.5f));
}
