/*
 * Gives the effect of air on a sound in two ways that can be compared. design turns per-metre
 * gains and the distance into an impulse response, whose level at one frequency responseDecibels
 * then reads. isoDecibels evaluates the standard's formulas directly, with no filter in between.
 * The functions share no state.
 */
#include "AirResponse.h"

#include "AirAbsorption.h"
#include "MinimumPhaseDesign.h"

#include <cmath>
#include <complex>

namespace AirResponse
{
std::vector<float> design (const RenderOptions::AirState& air, double sampleRate)
{
    using namespace RenderOptions;

    // The same float steps as the plug-in's worker, so that the two agree to rounding.
    std::vector<float> gains;
    AirAbsorption::computeGainsPerMetre (air.get (temperature),
                                         air.get (humidity),
                                         air.get (pressure),
                                         (float) sampleRate,
                                         responseLength,
                                         gains);

    // The FFT takes its size as a power of two: log2 of 4096 is 12. The buffers must have that
    // same length, and response is sized beforehand because the design writes through a bare
    // pointer.
    const juce::dsp::FFT fft (juce::roundToInt (std::log2 (responseLength)));
    std::vector<std::complex<float>> frequencyBuffer ((size_t) responseLength);
    std::vector<std::complex<float>> timeBuffer ((size_t) responseLength);
    std::vector<float> response ((size_t) responseLength);

    MinimumPhaseDesign::design (gains,
                                air.get (distance),
                                MinimumPhaseDesign::makeTaper (responseLength),
                                fft,
                                frequencyBuffer,
                                timeBuffer,
                                response.data());
    return response;
}

double responseDecibels (const std::vector<float>& response, double frequency, double sampleRate)
{
    // One bin of a DFT at exactly this frequency, rather than the nearest FFT bin.
    const auto step = -2.0 * juce::MathConstants<double>::pi * frequency / sampleRate;
    std::complex<double> sum;

    for (size_t n = 0; n < response.size(); ++n)
        sum += (double) response[n] * std::polar (1.0, step * (double) n);

    // The floor keeps the logarithm finite: a silent response gives -240 dB.
    return 20.0 * std::log10 (std::max (std::abs (sum), 1.0e-12));
}

double isoDecibels (const RenderOptions::AirState& air, double frequency)
{
    using namespace RenderOptions;

    // ISO 9613-1, equations (3) to (5) and (B.1) to (B.3); pressure as a ratio to 101.325 kPa.
    const auto pressureRatio = (double) air.get (pressure);
    const auto kelvin = (double) air.get (temperature) + 273.15;
    const auto temperatureRatio = kelvin / 293.15;

    const auto saturation = std::pow (10.0, -6.8346 * std::pow (273.16 / kelvin, 1.261) + 4.6151);
    // Humidity is in percent, and so is h, the share of water vapour. At 20 degrees, 50 percent
    // and a pressure ratio of 1, saturation is about 0.0231 and h about 1.15.
    const auto h = (double) air.get (humidity) * saturation / pressureRatio;

    // The relaxation frequencies of oxygen and nitrogen in Hz; for the air above they are about
    // 35400 and 332.
    const auto oxygen = pressureRatio * (24.0 + 4.04e4 * h * (0.02 + h) / (0.391 + h));
    const auto nitrogen = pressureRatio * std::pow (temperatureRatio, -0.5)
                          * (9.0 + 280.0 * h * std::exp (-4.17 * (std::pow (temperatureRatio, -1.0 / 3.0) - 1.0)));

    const auto f2 = frequency * frequency;
    // The factor 20 / ln 10, about 8.686, turns nepers into decibels. For the same air at 1000 Hz
    // the result is about 0.0047 dB per metre, so 100 m give -0.47 dB.
    const auto decibelsPerMetre = 20.0 / std::log (10.0) * f2
                                  * (1.84e-11 / pressureRatio * std::sqrt (temperatureRatio)
                                     + std::pow (temperatureRatio, -2.5)
                                           * (0.01275 * std::exp (-2239.1 / kelvin) / (oxygen + f2 / oxygen)
                                              + 0.1068 * std::exp (-3352.0 / kelvin) / (nitrogen + f2 / nitrogen)));

    return -decibelsPerMetre * (double) air.get (distance);
}
} // namespace AirResponse
