#pragma once

#include <cmath>

/** An independent double-precision evaluation of ISO 9613-1, written straight from
    the standard's equations (pressure in ratios to 101.325 kPa), for checking the
    plug-in's single-precision model.
*/
namespace IsoReference
{
struct Air
{
    double temperatureCelsius, relativeHumidity, pressureAtmospheres;
};

inline double kelvin (const Air& air) { return air.temperatureCelsius + 273.15; }

/** Molar concentration of water vapour, percent. */
inline double waterVapour (const Air& air)
{
    const auto c = -6.8346 * std::pow (273.16 / kelvin (air), 1.261) + 4.6151;
    return air.relativeHumidity * std::pow (10.0, c) / air.pressureAtmospheres;
}

inline double oxygenRelaxation (const Air& air)
{
    const auto h = waterVapour (air);
    return air.pressureAtmospheres * (24.0 + 4.04e4 * h * (0.02 + h) / (0.391 + h));
}

inline double nitrogenRelaxation (const Air& air)
{
    const auto h = waterVapour (air);
    const auto ratio = kelvin (air) / 293.15;
    return air.pressureAtmospheres * std::pow (ratio, -0.5) * (9.0 + 280.0 * h * std::exp (-4.17 * (std::pow (ratio, -1.0 / 3.0) - 1.0)));
}

/** Attenuation in dB per metre at frequency f (Hz), with 20 / ln 10 as the neper-to-decibel factor. */
inline double decibelsPerMetre (const Air& air, double f)
{
    const auto ratio = kelvin (air) / 293.15;
    const auto frO = oxygenRelaxation (air);
    const auto frN = nitrogenRelaxation (air);
    const auto f2 = f * f;

    return (20.0 / std::log (10.0)) * f2
           * (1.84e-11 / air.pressureAtmospheres * std::sqrt (ratio)
              + std::pow (ratio, -2.5)
                    * (0.01275 * std::exp (-2239.1 / kelvin (air)) / (frO + f2 / frO)
                       + 0.1068 * std::exp (-3352.0 / kelvin (air)) / (frN + f2 / frN)));
}

/** Linear amplitude factor of a path of the given length. */
inline double pathGain (const Air& air, double f, double metres)
{
    return std::pow (10.0, -decibelsPerMetre (air, f) * metres / 20.0);
}
} // namespace IsoReference
