#pragma once

#include "ResponseHandOff.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <complex>
#include <limits>
#include <vector>

/** The air-absorption filter of one plug-in instance.

    The audio thread deposits the four parameter values every block and runs the
    convolution; the worker thread "IR Generator" polls those values, recomputes the
    per-metre gains and the minimum-phase response when they change, and hands each
    finished response over without ever making the audio thread wait.
*/
class AbsorptionFilter : public juce::Thread
{
public:
    AbsorptionFilter();
    ~AbsorptionFilter() override;

    /** Message thread, never while audio is processed. Designs the response for the
        values last set and makes it current before returning, so that the first block
        is filtered right; starts the worker the first time.
    */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Audio thread: note the latest parameter values (note the argument order). */
    void setParameters (float temperature, float humidity, float pressure, float distance);

    /** Audio thread, realtime: loads a response the worker has finished, then filters
        the block in place. Never allocates, locks or waits.
    */
    void process (const juce::dsp::ProcessContextReplacing<float>& context);

    /** Audio thread, non-realtime (an offline bounce or freeze): designs the response
        for the values last set if that was not done yet, makes the engine change
        over to it at this block, then filters the block in place. The result does
        not depend on how fast the host calls. May allocate and wait.
    */
    void processNonRealtime (const juce::dsp::ProcessContextReplacing<float>& context);

    /** Progress, for tests and tools: completed passes of the worker's loop,
        responses designed, runs of the air model, and responses that the audio
        thread handed to the convolution.
    */
    int getNumPasses() const noexcept { return numPasses.load(); }
    int getNumDesigns() const noexcept { return numDesigns.load(); }
    int getNumGainUpdates() const noexcept { return numGainUpdates.load(); }
    int getNumResponsesLoaded() const noexcept { return numResponsesLoaded.load(); }

    /** The sample rate that the most recent design was made for. */
    float getDesignSampleRate() const noexcept { return designSampleRate.load(); }

    static constexpr float pollIntervalMs = 30.0f;

private:
    // Who may design: the worker, or (while it is parked) the thread that calls
    // prepare() or processNonRealtime(). The worker parks only between passes.
    enum class Designer
    {
        worker,
        parkRequested,
        parked
    };

    void run() override;
    bool workerMayDesign();
    void parkWorker();
    void resumeWorker() noexcept;

    bool designIfChanged();
    void updateGains (float rate);
    void generateImpulseResponse();
    bool loadWaitingResponse();

    const int fftSize = 4096;
    std::vector<float> window;

    std::atomic<float> temperature { 20.0f };
    std::atomic<float> humidity { 50.0f };
    std::atomic<float> distance { 1.0f };
    std::atomic<float> pressure { 1.0f };

    // Owned by the worker thread.
    float currentDistance = 0.0f;
    float currentTemperature = 0.0f;
    float currentHumidity = 0.0f;
    float currentPressure = 0.0f;
    float oxygenRelaxation = 0.0f;
    float nitrogenRelaxation = 0.0f;
    std::vector<float> gains;
    float gainsSampleRate = 0.0f;
    juce::AudioBuffer<float> impulseResponse { 1, fftSize };
    juce::dsp::FFT fft { 12 };

    juce::dsp::Convolution convolution;

    std::vector<std::complex<float>> frequencyBuffer;
    std::vector<std::complex<float>> timeBuffer;

    std::atomic<float> sampleRate { 0.0f };
    std::atomic<bool> needsUpdate { false };

    ResponseHandOff handOff;

    // The values of the last design; NaN before the first, so that it always runs.
    // Owned by whichever thread may design.
    static constexpr float unset = std::numeric_limits<float>::quiet_NaN();
    float lastTemperature = unset, lastHumidity = unset, lastPressure = unset, lastDistance = unset;

    std::atomic<Designer> designer { Designer::worker };
    juce::WaitableEvent workerParked;

    std::atomic<int> numPasses { 0 };
    std::atomic<int> numDesigns { 0 };
    std::atomic<int> numGainUpdates { 0 };
    std::atomic<int> numResponsesLoaded { 0 };
    std::atomic<float> designSampleRate { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AbsorptionFilter)
};
