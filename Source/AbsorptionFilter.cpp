#include "AbsorptionFilter.h"

#include "AirAbsorption.h"
#include "MinimumPhaseDesign.h"

#include <cmath>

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
    // Designing here rather than leaving it to the worker means the first block
    // after prepare is already filtered with the values in force (a restored
    // project at 1000 m must not start with a burst of unfiltered sound).
    parkWorker();

    sampleRate.store ((float) spec.sampleRate);
    needsUpdate.store (true);
    designIfChanged();
    loadWaitingResponse();

    // The engine runs the load queued above before it returns, so the new
    // response is current from the first block, without a crossfade.
    convolution.prepare (spec);

    if (! isThreadRunning())
        startThread (juce::Thread::Priority::normal);

    resumeWorker();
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
    // After non-realtime blocks the worker is parked; handing the design back to
    // it is a single store. It knows what was designed meanwhile.
    if (designer.load (std::memory_order_relaxed) != Designer::worker)
        resumeWorker();

    loadWaitingResponse();
    convolution.process (context);
}

void AbsorptionFilter::processNonRealtime (const juce::dsp::ProcessContextReplacing<float>& context)
{
    // Before the first prepare there is nothing to design for, and the engine
    // leaves the block alone.
    if (sampleRate.load() > 0.0f)
    {
        parkWorker();

        // A response the worker published before it parked is the one its
        // bookkeeping counts as done, so it goes in first.
        loadWaitingResponse();

        if (designIfChanged())
            loadWaitingResponse();

        convolution.finishLoading();
    }

    convolution.process (context);
}

bool AbsorptionFilter::loadWaitingResponse()
{
    const auto loadResponse = [this] (juce::AudioBuffer<float>&& response, double responseSampleRate)
    {
        convolution.loadImpulseResponse (std::move (response),
                                         responseSampleRate,
                                         juce::dsp::Convolution::Stereo::no,
                                         juce::dsp::Convolution::Trim::no,
                                         juce::dsp::Convolution::Normalise::no);
    };

    if (! handOff.take (loadResponse))
        return false;

    numResponsesLoaded.fetch_add (1, std::memory_order_relaxed);
    return true;
}

//==============================================================================
void AbsorptionFilter::run()
{
    while (! threadShouldExit())
    {
        if (workerMayDesign())
        {
            designIfChanged();
            numPasses.fetch_add (1);
        }

        wait ((int) pollIntervalMs);
    }
}

bool AbsorptionFilter::workerMayDesign()
{
    auto state = Designer::parkRequested;

    if (designer.compare_exchange_strong (state, Designer::parked))
    {
        workerParked.signal();
        return false;
    }

    return state == Designer::worker;
}

void AbsorptionFilter::parkWorker()
{
    if (designer.load() == Designer::parked)
        return;

    if (! isThreadRunning())
    {
        designer.store (Designer::parked);
        return;
    }

    // The worker finishes the pass it is in, then parks at the top of its loop.
    designer.store (Designer::parkRequested);
    notify();

    while (designer.load() != Designer::parked)
        workerParked.wait ((int) pollIntervalMs);
}

void AbsorptionFilter::resumeWorker() noexcept
{
    designer.store (Designer::worker);
}

bool AbsorptionFilter::designIfChanged()
{
    const auto t = temperature.load();
    const auto hr = humidity.load();
    const auto p = pressure.load();
    const auto d = distance.load();

    // The rate is read after the flag: prepare() stores the rate before it sets
    // the flag, so a pass that sees the flag also sees the new rate.
    const auto forced = needsUpdate.exchange (false);
    const auto rate = sampleRate.load();

    // Any comparison with NaN is unequal, so the first pass always designs.
    const auto differs = [] (float a, float b)
    { return std::isnan (a) || std::isnan (b) || std::abs (a - b) > 0.0f; };

    const auto airChanged = forced || differs (t, lastTemperature) || differs (hr, lastHumidity) || differs (p, lastPressure);
    const auto distanceChanged = forced || differs (d, lastDistance);

    if (airChanged)
    {
        currentTemperature = t;
        currentHumidity = hr;
        currentPressure = p;
        updateGains (rate);
    }

    if (! (airChanged || distanceChanged))
        return false;

    currentDistance = d;
    generateImpulseResponse();

    lastTemperature = t;
    lastHumidity = hr;
    lastPressure = p;
    lastDistance = d;
    return true;
}

void AbsorptionFilter::updateGains (float rate)
{
    const auto relaxation = AirAbsorption::computeGainsPerMetre (currentTemperature,
                                                                 currentHumidity,
                                                                 currentPressure,
                                                                 rate,
                                                                 fftSize,
                                                                 gains);
    oxygenRelaxation = relaxation.oxygen;
    nitrogenRelaxation = relaxation.nitrogen;
    gainsSampleRate = rate;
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

    // Tagged with the rate of the grid the gains were computed on, which a
    // distance-only design shares with the last full one, whatever prepare()
    // has stored since: the engine then resamples it correctly until the forced
    // redesign for the new rate replaces it.
    handOff.publish (std::move (impulseResponse), (double) gainsSampleRate);
    impulseResponse = juce::AudioBuffer<float> (1, fftSize);

    designSampleRate.store (gainsSampleRate);
    numDesigns.fetch_add (1);
}
