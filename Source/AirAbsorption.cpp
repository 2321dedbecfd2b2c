/*
 * Turns temperature, humidity and pressure into one linear gain per metre for each FFT bin. The
 * data runs one way: the water vapour concentration feeds the two relaxation frequencies, and
 * these feed the loop over the bins. Nothing is kept between calls; the gains go into the caller's
 * vector and the relaxation frequencies are returned beside them.
 */
#include "AirAbsorption.h"

#include <cmath>

namespace AirAbsorption
{
namespace
{
    constexpr float referenceTemperature = 293.15f; // T0, kelvin
    constexpr float triplePointTemperature = 273.16f; // T01, kelvin
    constexpr float celsiusToKelvin = 273.15f;
} // namespace

float waterVapourConcentration (float temperatureCelsius, float relativeHumidity, float pressureAtmospheres)
{
    const auto kelvin = temperatureCelsius + celsiusToKelvin;
    // A ratio to one atmosphere, not pascals. At 20 degrees the power is about 0.915 and the
    // exponent about -1.637, which gives 0.0231; 50 % humidity at 1 atmosphere then yields h of
    // about 1.15.
    const auto saturationPressure = std::pow (10.0f, 4.6151f - 6.8346f * std::pow (triplePointTemperature / kelvin, 1.261f));
    return (relativeHumidity / pressureAtmospheres) * saturationPressure;
}

RelaxationFrequencies relaxationFrequencies (float temperatureCelsius, float relativeHumidity, float pressureAtmospheres)
{
    const auto kelvin = temperatureCelsius + celsiusToKelvin;
    const auto h = waterVapourConcentration (temperatureCelsius, relativeHumidity, pressureAtmospheres);
    const auto ratio = referenceTemperature / kelvin;

    RelaxationFrequencies result;
    // Dry air (h = 0) leaves 24 here and 9 times the root of the ratio below, so neither frequency
    // reaches zero and computeGainsPerMetre can divide by both.
    result.oxygen = 24.0f + 4.04e4f * h * (0.02f + h) / (0.391f + h);
    result.nitrogen = std::pow (ratio, 0.5f)
                      * (9.0f + 280.0f * h * std::exp (-4.17f * (std::pow (ratio, 1.0f / 3.0f) - 1.0f)));
    return result;
}

RelaxationFrequencies computeGainsPerMetre (float temperatureCelsius,
                                            float relativeHumidity,
                                            float pressureAtmospheres,
                                            float sampleRate,
                                            int fftSize,
                                            std::vector<float>& gains)
{
    const auto relaxation = relaxationFrequencies (temperatureCelsius, relativeHumidity, pressureAtmospheres);
    const auto frO = relaxation.oxygen;
    const auto frN = relaxation.nitrogen;

    const auto kelvin = temperatureCelsius + celsiusToKelvin;
    const auto p = pressureAtmospheres;
    const auto binSpacing = sampleRate / (float) fftSize;
    const auto nepersToDecibels = 20.0f / std::log (10.0f);

    // Terms that do not depend on frequency.
    const auto classical = 1.84e-11 * std::sqrt ((double) (kelvin / referenceTemperature));
    const auto relaxationScale = std::pow (kelvin / referenceTemperature, -2.5f);
    const auto oxygenStrength = 0.01275f * std::exp (-2239.1f / kelvin);
    const auto nitrogenStrength = 0.1068f * std::exp (-3352.0f / kelvin);

    gains.clear();

    for (int i = 0; i <= fftSize / 2; ++i)
    {
        const auto f = (float) i * binSpacing;
        // The relaxation frequencies are already divided by pressure, so the bin's frequency must
        // be as well; the single factor p in decibelsPerMetre restores the actual pressure.
        const auto scaled = f / p;
        const auto scaledSquared = scaled * scaled;

        const auto oxygen = oxygenStrength / (frO + scaledSquared / frO);
        const auto nitrogen = nitrogenStrength / (frN + scaledSquared / frN);
        const auto bracket = classical + (double) (relaxationScale * (oxygen + nitrogen));
        const auto decibelsPerMetre = (float) ((double) (nepersToDecibels * p * scaledSquared) * bracket);

        // Bin 0 has no loss and gets exactly 1; a loss of 6 dB per metre would give about 0.5.
        gains.push_back (std::pow (10.0f, -decibelsPerMetre / 20.0f));
    }

    return relaxation;
}
} // namespace AirAbsorption
