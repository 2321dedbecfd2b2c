#include "BenchmarkSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#ifndef MISTWRIGHT_RENDER_PATH
    #error "the build names the renderer that this benchmark runs"
#endif

using namespace BenchmarkSupport;

namespace
{
/** What one render took, as its --report tells it. */
struct RenderTimes
{
    double elapsed = 0.0, plugin = 0.0;
};

/** Runs the built renderer on a file; empty times (and the reason) if it fails. */
RenderTimes renderOnce (const juce::File& input, const juce::File& folder, const juce::String& loopOption, juce::String& error)
{
    const auto output = folder.getChildFile ("out.wav");
    const auto report = folder.getChildFile ("report.json");
    juce::ChildProcess process;
    const juce::StringArray arguments { MISTWRIGHT_RENDER_PATH, "--quiet", "--force", "--distance", "100", loopOption, "--report", report.getFullPathName(), input.getFullPathName(), output.getFullPathName() };

    if (! process.start (arguments, juce::ChildProcess::wantStdErr) || ! process.waitForProcessToFinish (120000) || process.getExitCode() != 0)
    {
        error = "the renderer failed: " + process.readAllProcessOutput();
        return {};
    }

    const auto parsed = juce::JSON::parse (report);
    return { (double) parsed["elapsedSeconds"], (double) parsed["outputs"][0]["pluginSeconds"] };
}

/** The same 10-second stereo file rendered as a seamless loop (--loop) and one-shot
    (--no-loop), alternately, through the built renderer. The report's times
    exclude starting the program: elapsed runs from opening the input (loading
    and checking the plug-in included) to the committed output, plugin is the
    time inside the plug-in, where a loop's extra work (what precedes the loop
    in the repetition, fed before the file) goes.
*/
void renderLoop (benchmark::State& state)
{
    const juce::TemporaryFile scratch;
    const auto folder = scratch.getFile();

    if (! folder.createDirectory())
    {
        state.SkipWithError ("cannot make a scratch folder");
        return;
    }

    const auto input = folder.getChildFile ("ambience.wav");
    const auto length = (int) (10 * sampleRate);
    juce::AudioBuffer<float> noise (numChannels, length);
    juce::Random random (1);

    for (int channel = 0; channel < numChannels; ++channel)
        for (int n = 0; n < length; ++n)
            noise.setSample (channel, n, 0.5f * (2.0f * random.nextFloat() - 1.0f));

    {
        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream> (input);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, 24, {}, 0));

        if (writer == nullptr)
        {
            state.SkipWithError ("cannot write the input");
            return;
        }

        stream.release();
        writer->writeFromAudioSampleBuffer (noise, 0, length);
    }

    RenderTimes looped, oneShot;
    juce::String error;

    for (auto _ : state)
    {
        // Alternating which goes first, so that neither always finds the caches warm.
        const auto loopFirst = state.iterations() % 2 == 0;

        for (const auto loop : { loopFirst, ! loopFirst })
        {
            const auto times = renderOnce (input, folder, loop ? "--loop" : "--no-loop", error);

            if (error.isNotEmpty())
            {
                state.SkipWithError (error.toRawUTF8());
                folder.deleteRecursively();
                return;
            }

            auto& sum = loop ? looped : oneShot;
            sum.elapsed += times.elapsed;
            sum.plugin += times.plugin;
        }
    }

    const auto runs = (double) state.iterations();
    state.counters["oneshot_s"] = oneShot.elapsed / runs;
    state.counters["looped_s"] = looped.elapsed / runs;
    state.counters["oneshot_plugin_s"] = oneShot.plugin / runs;
    state.counters["looped_plugin_s"] = looped.plugin / runs;
    state.counters["ratio"] = looped.elapsed / oneShot.elapsed;
    state.counters["plugin_ratio"] = looped.plugin / oneShot.plugin;
    folder.deleteRecursively();
}
} // namespace

BENCHMARK (renderLoop)->Name ("RenderLoop")->Iterations (20)->UseRealTime()->Unit (benchmark::kMillisecond);
