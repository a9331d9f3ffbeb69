// quillmote-render end to end: a 30 s stereo 24-bit WAV file read, processed and written, at two block sizes; then
// four such files one after another against --batch on one and two threads. The x_realtime counter is seconds of
// audio rendered per second of CPU time for one file, per second of wall-clock time for four.

#include "RenderCommand.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <sstream>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double fileSeconds = 30.0;
constexpr int batchFiles = 4;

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
        for (const auto& name : { "in.wav", "album/1.wav", "album/2.wav", "album/3.wav", "album/4.wav" })
        {
            const auto file = folder.getChildFile (name);
            file.getParentDirectory().createDirectory();
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), sampleRate, 2, 24, {}, 0));
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }
    }

    ~BenchFolder() { folder.deleteRecursively(); }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("quillmote-render-bench", "");
};

BenchFolder& getInput()
{
    static BenchFolder input;
    return input;
}

bool runCommand (benchmark::State& state, const juce::String& commandLine)
{
    std::ostringstream out, err;
    RenderConsole console{ out, err, false };
    if (runRenderCommand (juce::StringArray::fromTokens (commandLine, false), getInput().folder, console) == ExitCode::success)
        return true;

    state.SkipWithError (err.str().c_str());
    return false;
}

void renderFile (benchmark::State& state)
{
    for (auto _ : state)
        runCommand (state, "in.wav out.wav --force --block " + juce::String (state.range (0)));

    state.counters["x_realtime"] = benchmark::Counter (fileSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void renderFilesOneAfterAnother (benchmark::State& state)
{
    for (auto _ : state)
        for (int file = 1; file <= batchFiles; ++file)
            runCommand (state, "album/" + juce::String (file) + ".wav out-" + juce::String (file) + ".wav --force");

    state.counters["x_realtime"] = benchmark::Counter (batchFiles * fileSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void renderBatch (benchmark::State& state)
{
    for (auto _ : state)
        runCommand (state, "--batch album --into mastered --force --jobs " + juce::String (state.range (0)));

    state.counters["x_realtime"] = benchmark::Counter (batchFiles * fileSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
} // namespace

BENCHMARK (renderFile)->Name ("Render/Wav24Stereo30s")->Arg (512)->Arg (4096)->Unit (benchmark::kSecond)->Iterations (2);
BENCHMARK (renderFilesOneAfterAnother)->Name ("Render/FourFilesOneAfterAnother")->Unit (benchmark::kSecond)->Iterations (2)->UseRealTime();
BENCHMARK (renderBatch)->Name ("Render/FourFilesBatch")->Arg (1)->Arg (2)->Unit (benchmark::kSecond)->Iterations (2)->UseRealTime();

int main (int argc, char** argv)
{
    // The processor's parameter tree expects JUCE's message manager and singletons to exist.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
