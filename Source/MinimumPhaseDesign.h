#pragma once

#include <juce_dsp/juce_dsp.h>

#include <complex>
#include <vector>

/** Minimum-phase FIR design by the real-cepstrum method.

    Pure computation on caller-owned buffers, so that the worker can keep its
    buffers for its whole life and the tests can call it directly.
*/
namespace MinimumPhaseDesign
{
/** The decaying half of a Hann window: w[n] = 0.5 cos (pi n / size) + 0.5. */
std::vector<float> makeTaper (int size);

/** Designs a response of fft.getSize() samples whose magnitude at bin i is
    gainsPerMetre[i] ^ distance (floored at -100 dB) and whose phase is minimum.

    gainsPerMetre holds size / 2 + 1 entries; both work buffers and the taper hold
    size entries; response receives size samples. Allocates nothing.
*/
void design (const std::vector<float>& gainsPerMetre,
             float distance,
             const std::vector<float>& taper,
             const juce::dsp::FFT& fft,
             std::vector<std::complex<float>>& frequencyBuffer,
             std::vector<std::complex<float>>& timeBuffer,
             float* response);
} // namespace MinimumPhaseDesign
