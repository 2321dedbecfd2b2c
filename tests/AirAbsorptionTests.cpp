/*
 * Checks the single-precision gains per metre of AirAbsorption against a double-precision
 * reference, and then against fixed decibel figures that do not depend on that reference. A gain
 * vector holds one value per FFT bin from 0 Hz to half the sample rate, so a bin's frequency is
 * its index times the rate over the FFT size. Further tests cover the quantities behind the gains,
 * water vapour and relaxation frequencies, and the reuse of the caller's vector. The tests share
 * only constants and helpers and can run in any order.
 */
#include "AirAbsorption.h"
#include "IsoReference.h"

#include <gtest/gtest.h>

namespace
{
// Gives 4096 / 2 + 1 = 2049 gains, with the last bin at half the sample rate.
constexpr int fftSize = 4096;

// The air is narrowed to float here while the reference keeps its doubles. The values passed in
// below are exact in both, so the narrowing adds no error to the comparison.
std::vector<float> gainsFor (const IsoReference::Air& air, float sampleRate)
{
    std::vector<float> gains;
    AirAbsorption::computeGainsPerMetre ((float) air.temperatureCelsius,
                                         (float) air.relativeHumidity,
                                         (float) air.pressureAtmospheres,
                                         sampleRate,
                                         fftSize,
                                         gains);
    return gains;
}

// 20 log10 of the gain is the level change over one metre; 1000 metres and the sign turn it into a
// positive loss. A gain of 0.999 gives about 8.69 dB per kilometre. The gain must be above zero.
double decibelsPerKilometre (float gainPerMetre) { return -20000.0 * std::log10 ((double) gainPerMetre); }
} // namespace

TEST (AirAbsorption, EveryGainMatchesTheDoublePrecisionStandardOverTheParameterCorners)
{
    std::vector<IsoReference::Air> airs;

    // Three values each make 27 airs, and three rates make 81 gain vectors.
    for (auto t : { -50.0, 20.0, 50.0 })
        for (auto hr : { 0.0, 50.0, 100.0 })
            for (auto p : { 0.5, 1.0, 2.0 })
                airs.push_back ({ t, hr, p });

    double worstRelativeError = 0.0;

    for (const auto& air : airs)
    {
        for (auto rate : { 44100.0f, 48000.0f, 96000.0f })
        {
            const auto gains = gainsFor (air, rate);
            ASSERT_EQ (gains.size(), (size_t) (fftSize / 2 + 1));

            for (size_t i = 0; i < gains.size(); ++i)
            {
                // At 48000 Hz the bins lie 11.71875 Hz apart and bin 2048 is at 24000 Hz.
                const auto f = (double) i * rate / fftSize;
                const auto expected = IsoReference::pathGain (air, f, 1.0);
                const auto relativeError = std::abs (gains[i] - expected) / expected;
                worstRelativeError = std::max (worstRelativeError, relativeError);

                // Just below 1, neighbouring floats are about 6e-8 apart, so the limit allows some
                // 17 of them for rounding in the model.
                ASSERT_LT (relativeError, 1.0e-6)
                    << "t " << air.temperatureCelsius << ", hr " << air.relativeHumidity << ", p " << air.pressureAtmospheres
                    << ", fs " << rate << ", bin " << i << ": " << gains[i] << " vs " << expected;
            }
        }
    }

    // Reached only if every gain passed, since a failed assertion leaves the test at once.
    std::cout << "worst relative error of a gain: " << worstRelativeError << std::endl;
}

TEST (AirAbsorption, GainsLieInTheUnitIntervalStartAtOneAndNeverRise)
{
    for (auto t : { -50.0, 0.0, 50.0 })
        for (auto hr : { 0.0, 100.0 })
            for (auto p : { 0.5, 2.0 })
            {
                const auto gains = gainsFor ({ t, hr, p }, 96000.0f);
                // Bin 0 is 0 Hz, where nothing is absorbed, so the gain is exactly 1.
                EXPECT_EQ (gains[0], 1.0f);

                for (size_t i = 1; i < gains.size(); ++i)
                {
                    ASSERT_GT (gains[i], 0.0f);
                    // Equality is allowed because neighbouring low bins can round to the same
                    // float.
                    ASSERT_LE (gains[i], gains[i - 1]) << "bin " << i;
                }
            }
}

TEST (AirAbsorption, WorkedValuesOfTheStandard)
{
    // At 40960 Hz the bins are exactly 10 Hz apart.
    const struct
    {
        IsoReference::Air air;
        int bin;
        double decibelsPerKm;
    } cases[] = {
        { { 20, 50, 1 }, 100, 4.66 },
        { { 20, 50, 1 }, 400, 29.7 },
        { { 20, 50, 1 }, 1000, 159.0 },
        { { 20, 50, 2 }, 400, 33.8 },
        { { 20, 50, 0.5 }, 400, 29.4 },
        { { 20, 0, 1 }, 400, 3.93 },
    };

    for (const auto& c : cases)
    {
        const auto gains = gainsFor (c.air, 40960.0f);
        // The tolerance is half a percent of the expected figure, for example 0.15 dB for 29.7, in
        // keeping with its three digits.
        EXPECT_NEAR (decibelsPerKilometre (gains[(size_t) c.bin]), c.decibelsPerKm, 0.005 * c.decibelsPerKm)
            << c.bin * 10 << " Hz at " << c.air.pressureAtmospheres << " atm, " << c.air.relativeHumidity << " %";
    }

    // The same air as in the first three rows, now as the fraction lost per metre: 4.66 dB per
    // kilometre is 1 - 10^(-4.66 / 20000), about 5.4e-4.
    const auto standard = gainsFor ({ 20, 50, 1 }, 40960.0f);
    EXPECT_NEAR (1.0f - standard[100], 5.4e-4f, 0.1e-4f);
    EXPECT_NEAR (1.0f - standard[400], 3.4e-3f, 0.1e-3f);
    EXPECT_NEAR (1.0f - standard[1000], 1.8e-2f, 0.1e-2f);
}

TEST (AirAbsorption, WaterVapourAndRelaxationFrequencies)
{
    // The concentration is inversely proportional to pressure: twice the pressure halves 1.15 to
    // 0.58, and half of it doubles it to 2.31.
    EXPECT_NEAR (AirAbsorption::waterVapourConcentration (20, 50, 1), 1.15f, 0.01f);
    EXPECT_NEAR (AirAbsorption::waterVapourConcentration (20, 50, 2), 0.58f, 0.01f);
    EXPECT_NEAR (AirAbsorption::waterVapourConcentration (20, 50, 0.5f), 2.31f, 0.01f);

    const auto standard = AirAbsorption::relaxationFrequencies (20, 50, 1);
    EXPECT_NEAR (standard.oxygen, 35400.0f, 100.0f);
    EXPECT_NEAR (standard.nitrogen, 332.0f, 1.0f);

    // Dry air: h = 0 leaves the constant terms alone.
    EXPECT_EQ (AirAbsorption::waterVapourConcentration (20, 0, 1), 0.0f);
    const auto dry = AirAbsorption::relaxationFrequencies (20, 0, 1);
    // Exact for oxygen, whose humidity term vanishes; nitrogen also passes through a temperature
    // factor and gets a small tolerance.
    EXPECT_EQ (dry.oxygen, 24.0f);
    EXPECT_NEAR (dry.nitrogen, 9.0f, 1.0e-5f);

    const auto coldDry = AirAbsorption::relaxationFrequencies (-50, 0, 1);
    // The factor is the square root of 20 degrees over -50 degrees in kelvin, about 1.146, which
    // raises 9 to about 10.3.
    EXPECT_NEAR (coldDry.nitrogen, 9.0f * std::sqrt (293.15f / 223.15f), 1.0e-4f);

    // The model reports pressure-scaled values: ISO's frequencies divided by p.
    for (auto p : { 0.5f, 2.0f })
    {
        const auto scaled = AirAbsorption::relaxationFrequencies (10, 70, p);
        const IsoReference::Air air { 10, 70, p };
        EXPECT_NEAR (scaled.oxygen, IsoReference::oxygenRelaxation (air) / p, 1.0e-5 * scaled.oxygen);
        EXPECT_NEAR (scaled.nitrogen, IsoReference::nitrogenRelaxation (air) / p, 1.0e-5 * scaled.nitrogen);
    }
}

TEST (AirAbsorption, GainsFollowTheSampleRateAndKeepTheirStorage)
{
    std::vector<float> gains;
    AirAbsorption::computeGainsPerMetre (20, 50, 1, 44100.0f, fftSize, gains);
    // Copied, because the second run overwrites the vector.
    const auto at44 = gains;
    // Only compared afterwards, never read through, so it does no harm if the vector were to
    // reallocate.
    const auto* storage = gains.data();

    AirAbsorption::computeGainsPerMetre (20, 50, 1, 96000.0f, fftSize, gains);
    EXPECT_EQ (gains.data(), storage) << "a second run must reuse the vector's storage";
    EXPECT_EQ (gains.size(), at44.size());
    // Bin 1000 moves from about 10767 Hz to 23437.5 Hz, where more is absorbed.
    EXPECT_LT (gains[1000], at44[1000]) << "bin 1000 lies higher in frequency at 96 kHz";
}
