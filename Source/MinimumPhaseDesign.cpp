#include "MinimumPhaseDesign.h"

#include <algorithm>
#include <cmath>

namespace MinimumPhaseDesign
{
std::vector<float> makeTaper (int size)
{
    std::vector<float> taper ((size_t) size);

    for (int n = 0; n < size; ++n)
        taper[(size_t) n] = 0.5f * std::cos (juce::MathConstants<float>::pi * (float) n / (float) size) + 0.5f;

    return taper;
}

void design (const std::vector<float>& gainsPerMetre,
             float distance,
             const std::vector<float>& taper,
             const juce::dsp::FFT& fft,
             std::vector<std::complex<float>>& frequencyBuffer,
             std::vector<std::complex<float>>& timeBuffer,
             float* response)
{
    const auto size = fft.getSize();
    const auto half = size / 2;

    // The floor keeps the logarithm finite where the loss underflows: at most 100 dB per bin.
    constexpr float magnitudeFloor = 1.0e-5f;

    // 1. Log-magnitude of the whole path, as a real and even spectrum.
    for (int i = 0; i <= half; ++i)
    {
        const auto magnitude = std::max (magnitudeFloor, std::pow (gainsPerMetre[(size_t) i], distance));
        frequencyBuffer[(size_t) i] = { std::log (magnitude), 0.0f };

        if (i > 0)
            frequencyBuffer[(size_t) (size - i)] = frequencyBuffer[(size_t) i];
    }

    // 2. Real cepstrum (the inverse transform scales by 1 / size).
    fft.perform (frequencyBuffer.data(), timeBuffer.data(), true);

    // 3. Fold to the causal part: quefrencies 0 and size / 2 stay, the rest doubles or goes.
    for (int i = 1; i < half; ++i)
        timeBuffer[(size_t) i] *= 2.0f;

    for (int i = half + 1; i < size; ++i)
        timeBuffer[(size_t) i] = {};

    // 4. and 5. Back to the complex log spectrum of the minimum-phase filter, then its exponential.
    fft.perform (timeBuffer.data(), frequencyBuffer.data(), false);

    for (auto& bin : frequencyBuffer)
        bin = std::exp (bin);

    // 6. and 7. Impulse response, tapered; the imaginary parts are rounding noise.
    fft.perform (frequencyBuffer.data(), timeBuffer.data(), true);

    for (int n = 0; n < size; ++n)
        response[n] = taper[(size_t) n] * timeBuffer[(size_t) n].real();
}
} // namespace MinimumPhaseDesign
