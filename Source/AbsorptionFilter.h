#pragma once

#include "ResponseHandOff.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <complex>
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

    /** Message thread, never while process() runs. Starts the worker the first time. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Audio thread: note the latest parameter values (note the argument order). */
    void setParameters (float temperature, float humidity, float pressure, float distance);

    /** Audio thread: loads a waiting response, then filters the block in place. */
    void process (const juce::dsp::ProcessContextReplacing<float>& context);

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
    void run() override;
    void updateGains();
    void generateImpulseResponse();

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
    juce::AudioBuffer<float> impulseResponse { 1, fftSize };
    juce::dsp::FFT fft { 12 };

    juce::dsp::Convolution convolution;

    std::vector<std::complex<float>> frequencyBuffer;
    std::vector<std::complex<float>> timeBuffer;

    std::atomic<float> sampleRate { 0.0f };
    std::atomic<bool> needsUpdate { false };

    ResponseHandOff handOff;

    std::atomic<int> numPasses { 0 };
    std::atomic<int> numDesigns { 0 };
    std::atomic<int> numGainUpdates { 0 };
    std::atomic<int> numResponsesLoaded { 0 };
    std::atomic<float> designSampleRate { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AbsorptionFilter)
};
