#include "AbsorptionFilter.h"

#include "AirAbsorption.h"
#include "MinimumPhaseDesign.h"

#include <cmath>
#include <limits>

namespace
{
juce::AudioBuffer<float> makeUnitImpulse()
{
    juce::AudioBuffer<float> impulse (1, 1);
    impulse.setSample (0, 0, 1.0f);
    return impulse;
}
} // namespace

AbsorptionFilter::AbsorptionFilter()
    : juce::Thread ("IR Generator"),
      frequencyBuffer ((size_t) fftSize),
      timeBuffer ((size_t) fftSize)
{
    jassert (fft.getSize() == fftSize);
    window = MinimumPhaseDesign::makeTaper (fftSize);
    gains.reserve ((size_t) (fftSize / 2 + 1));
}

AbsorptionFilter::~AbsorptionFilter()
{
    stopThread (2000);
}

void AbsorptionFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto firstPrepare = ! isThreadRunning();
    sampleRate.store ((float) spec.sampleRate);

    // The engine starts from a one-sample impulse tagged 44.1 kHz and resamples it
    // to the processing rate, which at other rates turns it into a plain gain
    // (about -2.3 dB at 48 kHz) until the first design arrives. Hand it a
    // transparent response at the right rate instead; prepare() applies it
    // before returning.
    if (firstPrepare)
        convolution.loadImpulseResponse (makeUnitImpulse(),
                                         spec.sampleRate,
                                         juce::dsp::Convolution::Stereo::no,
                                         juce::dsp::Convolution::Trim::no,
                                         juce::dsp::Convolution::Normalise::no);

    convolution.prepare (spec);
    needsUpdate.store (true);

    if (firstPrepare)
        startThread (juce::Thread::Priority::normal);
}

void AbsorptionFilter::setParameters (float newTemperature, float newHumidity, float newPressure, float newDistance)
{
    temperature.store (newTemperature);
    humidity.store (newHumidity);
    pressure.store (newPressure);
    distance.store (newDistance);
}

void AbsorptionFilter::process (const juce::dsp::ProcessContextReplacing<float>& context)
{
    const auto loadResponse = [this] (juce::AudioBuffer<float>&& response, double responseSampleRate)
    {
        convolution.loadImpulseResponse (std::move (response),
                                         responseSampleRate,
                                         juce::dsp::Convolution::Stereo::no,
                                         juce::dsp::Convolution::Trim::no,
                                         juce::dsp::Convolution::Normalise::no);
    };

    if (handOff.take (loadResponse))
        numResponsesLoaded.fetch_add (1, std::memory_order_relaxed);

    convolution.process (context);
}

//==============================================================================
void AbsorptionFilter::run()
{
    constexpr auto unset = std::numeric_limits<float>::quiet_NaN();
    auto lastTemperature = unset;
    auto lastHumidity = unset;
    auto lastPressure = unset;
    auto lastDistance = unset;

    // Any comparison with NaN is unequal, so the first pass always designs.
    const auto differs = [] (float a, float b)
    { return std::isnan (a) || std::isnan (b) || std::abs (a - b) > 0.0f; };

    while (! threadShouldExit())
    {
        const auto t = temperature.load();
        const auto hr = humidity.load();
        const auto p = pressure.load();
        const auto d = distance.load();

        const auto forced = needsUpdate.exchange (false);
        const auto airChanged = forced || differs (t, lastTemperature) || differs (hr, lastHumidity) || differs (p, lastPressure);
        const auto distanceChanged = forced || differs (d, lastDistance);

        if (airChanged)
        {
            currentTemperature = t;
            currentHumidity = hr;
            currentPressure = p;
            updateGains();
        }

        if (airChanged || distanceChanged)
        {
            currentDistance = d;
            generateImpulseResponse();

            lastTemperature = t;
            lastHumidity = hr;
            lastPressure = p;
            lastDistance = d;
        }

        numPasses.fetch_add (1);
        wait ((int) pollIntervalMs);
    }
}

void AbsorptionFilter::updateGains()
{
    const auto relaxation = AirAbsorption::computeGainsPerMetre (currentTemperature,
                                                                 currentHumidity,
                                                                 currentPressure,
                                                                 sampleRate.load(),
                                                                 fftSize,
                                                                 gains);
    oxygenRelaxation = relaxation.oxygen;
    nitrogenRelaxation = relaxation.nitrogen;
    numGainUpdates.fetch_add (1);
}

void AbsorptionFilter::generateImpulseResponse()
{
    MinimumPhaseDesign::design (gains,
                                currentDistance,
                                window,
                                fft,
                                frequencyBuffer,
                                timeBuffer,
                                impulseResponse.getWritePointer (0));

    const auto rate = sampleRate.load();
    handOff.publish (std::move (impulseResponse), (double) rate);
    impulseResponse = juce::AudioBuffer<float> (1, fftSize);

    designSampleRate.store (rate);
    numDesigns.fetch_add (1);
}
