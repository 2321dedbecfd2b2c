/*
 * Averages windowed spectra of two equally long signals and returns the magnitude of their ratio
 * per bin, from DC to Nyquist. At least 2^order samples are needed: with fewer, no segment is
 * taken and every quotient is 0/0, NaN.
 */
#pragma once

#include <juce_dsp/juce_dsp.h>

#include <complex>
#include <vector>

/** Welch's H1 estimate |Sxy / Sxx| of a system's transfer function from its input
    and output, with Hann-windowed, half-overlapping segments: one value for every
    bin of a 2^order-point FFT.
*/
inline std::vector<double> measureTransferMagnitude (const float* input, const float* output, int numSamples, int order)
{
    const auto size = 1 << order;
    const juce::dsp::FFT fft (order);
    std::vector<std::complex<double>> cross ((size_t) size / 2 + 1);
    std::vector<double> power ((size_t) size / 2 + 1);
    /* The transform works in place: size real samples go in, interleaved real and imaginary parts
       come out, hence twice the length. */
    std::vector<float> x ((size_t) size * 2), y ((size_t) size * 2);

    /* With order 10 and 4096 samples, segments start at 0, 512, ... 3072: seven in all. */
    for (int start = 0; start + size <= numSamples; start += size / 2)
    {
        std::fill (x.begin(), x.end(), 0.0f);
        std::fill (y.begin(), y.end(), 0.0f);

        for (int n = 0; n < size; ++n)
        {
            const auto w = 0.5f - 0.5f * std::cos (2.0f * juce::MathConstants<float>::pi * (float) n / (float) size);
            x[(size_t) n] = w * input[start + n];
            y[(size_t) n] = w * output[start + n];
        }

        fft.performRealOnlyForwardTransform (x.data(), true);
        fft.performRealOnlyForwardTransform (y.data(), true);

        for (size_t k = 0; k < cross.size(); ++k)
        {
            const std::complex<double> inputBin (x[2 * k], x[2 * k + 1]), outputBin (y[2 * k], y[2 * k + 1]);
            /* Summed as complex numbers, so output unrelated to the input tends to cancel. */
            cross[k] += std::conj (inputBin) * outputBin;
            power[k] += std::norm (inputBin);
        }
    }

    std::vector<double> magnitude (cross.size());

    for (size_t k = 0; k < magnitude.size(); ++k)
        magnitude[k] = std::abs (cross[k]) / power[k];

    return magnitude;
}
