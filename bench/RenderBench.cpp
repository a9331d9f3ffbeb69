// quillmote-render end to end: a 30 s stereo 24-bit WAV file read, processed and written, at two block sizes.
// The x_realtime counter is seconds of audio rendered per second of CPU time.

#include "RenderCommand.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <sstream>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double fileSeconds = 30.0;

/** A scratch folder holding the input file, removed at exit. */
struct BenchFolder
{
    BenchFolder()
    {
        folder.createDirectory();

        // Loud noise over a low sine, so the clipper works the whole time.
        juce::AudioBuffer<float> audio (2, (int) (fileSeconds * sampleRate));
        juce::Random random (3);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (channel, i, (float) (1.5 * std::sin (0.01 * i) + 0.5 * (random.nextDouble() - 0.5)));

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (folder.getChildFile ("in.wav").createOutputStream().release(), sampleRate, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    ~BenchFolder() { folder.deleteRecursively(); }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("quillmote-render-bench", "");
};

void renderFile (benchmark::State& state)
{
    static BenchFolder input;
    const auto arguments = juce::StringArray::fromTokens ("in.wav out.wav --force --block " + juce::String (state.range (0)), false);

    for (auto _ : state)
    {
        std::ostringstream out, err;
        RenderConsole console{ out, err, false };
        if (runRenderCommand (arguments, input.folder, console) != ExitCode::success)
            state.SkipWithError (err.str().c_str());
    }

    state.counters["x_realtime"] = benchmark::Counter (fileSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
} // namespace

BENCHMARK (renderFile)->Name ("Render/Wav24Stereo30s")->Arg (512)->Arg (4096)->Unit (benchmark::kSecond)->Iterations (2);

int main (int argc, char** argv)
{
    // The processor's parameter tree expects JUCE's message manager and singletons to exist.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
