#pragma once

#include <vector>

/** Atmospheric absorption of sound after ISO 9613-1.

    Pure functions, callable from any thread: the filter's worker uses them, and so
    do the tests and tools.
*/
namespace AirAbsorption
{
/** Relaxation frequencies of oxygen and nitrogen divided by the pressure ratio, in Hz. */
struct RelaxationFrequencies
{
    float oxygen = 0.0f;
    float nitrogen = 0.0f;
};

/** Molar concentration of water vapour in percent. */
float waterVapourConcentration (float temperatureCelsius, float relativeHumidity, float pressureAtmospheres);

RelaxationFrequencies relaxationFrequencies (float temperatureCelsius, float relativeHumidity, float pressureAtmospheres);

/** Fills gains with fftSize / 2 + 1 linear amplitude factors per metre, one for
    each bin i at the frequency i * sampleRate / fftSize. The vector keeps its
    capacity, so only the first call for a given size allocates.
*/
RelaxationFrequencies computeGainsPerMetre (float temperatureCelsius,
                                            float relativeHumidity,
                                            float pressureAtmospheres,
                                            float sampleRate,
                                            int fftSize,
                                            std::vector<float>& gains);
} // namespace AirAbsorption
