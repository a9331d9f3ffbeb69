// quillmote-render end to end: a 30 s stereo 24-bit WAV file read, processed and written, at two block sizes; then
// four such files one after another against --batch on one and two threads; then one 30-minute file, the length
// a long mix or a live set has. The x_realtime counter is seconds of audio rendered per second of wall-clock time
// (metering runs on threads of its own, so CPU time of the calling thread would flatter it). Last, one delivery of a
// song-length file to -14 LUFS and -1 dBTP, the streaming norm: its time per file and the passes the search took; run
// it with --benchmark_repetitions for the median and spread of both. The search alone, on the song in memory, beside it.

#include "command/RenderCommand.h"
#include "delivery/Delivery.h"
#include "demo/DemoProgramme.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <sstream>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double fileSeconds = 30.0;
constexpr int batchFiles = 4;
constexpr double longFileSeconds = 30.0 * 60.0;
constexpr double songSeconds = 3.5 * 60.0;

/** Loud noise over a low sine, so the clipper works the whole time; sample i of the file, whatever the block. */
float benchSample (juce::Random& random, juce::int64 i)
{
    return (float) (1.5 * std::sin (0.01 * (double) i) + 0.5 * (random.nextDouble() - 0.5));
}

void writeBenchFile (const juce::File& file, double seconds)
{
    file.getParentDirectory().createDirectory();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), sampleRate, 2, 24, {}, 0));

    // Written a minute at a time, so even the long file needs little memory.
    const auto totalSamples = (juce::int64) (seconds * sampleRate);
    juce::AudioBuffer<float> chunk (2, (int) (60.0 * sampleRate));
    juce::Random random (3);
    for (juce::int64 start = 0; start < totalSamples; start += chunk.getNumSamples())
    {
        const auto length = (int) juce::jmin ((juce::int64) chunk.getNumSamples(), totalSamples - start);
        for (int i = 0; i < length; ++i)
            for (int channel = 0; channel < 2; ++channel)
                chunk.setSample (channel, i, benchSample (random, start + i));
        writer->writeFromAudioSampleBuffer (chunk, 0, length);
    }
}

/** The demo's few seconds strung into a song: quiet verses, loud choruses and a quieter bridge (the sections' levels
    give the gating and the loudness range something to do), peaking at -0.1 dBFS as a master does. */
juce::AudioBuffer<float> makeSong()
{
    const auto demo = makeDemoProgramme();
    const auto length = (int) (songSeconds * demoSampleRate);
    juce::AudioBuffer<float> song (2, length);
    const float sectionGains[] = { 0.3f, 0.5f, 0.5f, 1.0f, 1.0f, 0.5f, 0.5f, 1.0f, 1.0f, 0.35f, 1.0f, 1.0f, 1.0f, 0.4f };
    const auto sectionLength = length / (int) std::size (sectionGains) + 1;
    for (int start = 0; start < length; start += demo.getNumSamples())
    {
        const auto count = juce::jmin (demo.getNumSamples(), length - start);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < count; ++i)
                song.setSample (channel, start + i, sectionGains[(start + i) / sectionLength] * demo.getSample (channel, i));
    }
    song.applyGain (juce::Decibels::decibelsToGain (-0.1f) / song.getMagnitude (0, length));
    return song;
}

void writeSongFile (const juce::File& file)
{
    const auto song = makeSong();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), demoSampleRate, 2, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (song, 0, song.getNumSamples());
}

/** A scratch folder holding the input file, removed at exit. */
struct BenchFolder
{
    BenchFolder()
    {
        folder.createDirectory();
        for (const auto& name : { "in.wav", "album/1.wav", "album/2.wav", "album/3.wav", "album/4.wav" })
            writeBenchFile (folder.getChildFile (name), fileSeconds);
    }

    /** The 30-minute file (half a gigabyte), written the first time a benchmark asks for it. */
    void makeLongFile()
    {
        if (! folder.getChildFile ("long.wav").existsAsFile())
            writeBenchFile (folder.getChildFile ("long.wav"), longFileSeconds);
    }

    /** The song-length file, written the first time a benchmark asks for it. */
    void makeSongFile()
    {
        if (! folder.getChildFile ("song.wav").existsAsFile())
            writeSongFile (folder.getChildFile ("song.wav"));
    }

    ~BenchFolder() { folder.deleteRecursively(); }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("quillmote-render-bench", "");
};

BenchFolder& getInput()
{
    static BenchFolder input;
    return input;
}

/** Runs the command line in the scratch folder and gives what it printed on the standard output; an empty string
    (and the benchmark skipped with the error) if it failed. */
std::string runCommand (benchmark::State& state, const juce::String& commandLine)
{
    std::ostringstream out, err;
    RenderConsole console{ out, err, false };
    if (runRenderCommand (juce::StringArray::fromTokens (commandLine, false), getInput().folder, console) == ExitCode::success)
        return out.str();

    state.SkipWithError (err.str().c_str());
    return {};
}

/** The first value named key anywhere in a JSON value, or void. */
juce::var findInJson (const juce::var& value, const juce::Identifier& key)
{
    if (auto* object = value.getDynamicObject())
    {
        if (object->hasProperty (key))
            return object->getProperty (key);
        for (const auto& property : object->getProperties())
            if (auto found = findInJson (property.value, key); ! found.isVoid())
                return found;
    }
    if (auto* array = value.getArray())
        for (const auto& item : *array)
            if (auto found = findInJson (item, key); ! found.isVoid())
                return found;
    return {};
}

void renderFile (benchmark::State& state)
{
    for (auto _ : state)
        runCommand (state, "in.wav out.wav --force --block " + juce::String (state.range (0)));

    state.counters["x_realtime"] = benchmark::Counter (fileSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void renderLongFile (benchmark::State& state)
{
    getInput().makeLongFile();
    for (auto _ : state)
        runCommand (state, "long.wav long-out.wav --force");

    getInput().folder.getChildFile ("long-out.wav").deleteFile();
    state.counters["x_realtime"] = benchmark::Counter (longFileSeconds, benchmark::Counter::kIsIterationInvariantRate);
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

void deliverSong (benchmark::State& state)
{
    getInput().makeSongFile();
    double passes = 0.0;
    for (auto _ : state)
    {
        const auto summary = runCommand (state, "song.wav song-delivered.wav --force --json --loudness -14 --true-peak -1");
        if (summary.empty())
            break;
        passes += (double) findInJson (juce::JSON::parse (juce::String (summary)), "passes");
    }

    getInput().folder.getChildFile ("song-delivered.wav").deleteFile();
    state.counters["passes"] = benchmark::Counter (passes, benchmark::Counter::kAvgIterations);
    state.counters["x_realtime"] = benchmark::Counter (songSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

/** The search alone, without reading or writing a file: its passes over the song in memory, two at a time. */
void searchSong (benchmark::State& state)
{
    const DeliveryAudio song { makeSong(), demoSampleRate };
    QuillmoteAudioProcessor first, second;
    DeliveryRequest request;
    request.target = { -14.0, -1.0 };
    double passes = 0.0;
    for (auto _ : state)
    {
        const auto found = findDeliverySettings (request, { &song }, 512, { &first, &second });
        if (const auto* failure = std::get_if<RenderFailure> (&found))
        {
            state.SkipWithError (failure->message.toRawUTF8());
            break;
        }
        passes += std::get<DeliveredSettings> (found).chosen.passes;
    }

    state.counters["passes"] = benchmark::Counter (passes, benchmark::Counter::kAvgIterations);
    state.counters["x_realtime"] = benchmark::Counter (songSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

// The spread of repetitions, beside the median and mean Google Benchmark gives.
double lowest (const std::vector<double>& values) { return *std::min_element (values.begin(), values.end()); }
double highest (const std::vector<double>& values) { return *std::max_element (values.begin(), values.end()); }
} // namespace

BENCHMARK (renderFile)->Name ("Render/Wav24Stereo30s")->Arg (512)->Arg (4096)->Unit (benchmark::kSecond)->Iterations (2)->UseRealTime();
BENCHMARK (renderFilesOneAfterAnother)->Name ("Render/FourFilesOneAfterAnother")->Unit (benchmark::kSecond)->Iterations (2)->UseRealTime();
BENCHMARK (renderBatch)->Name ("Render/FourFilesBatch")->Arg (1)->Arg (2)->Unit (benchmark::kSecond)->Iterations (2)->UseRealTime();
BENCHMARK (renderLongFile)->Name ("Render/Wav24Stereo30min")->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();
// Wall-clock time per file, the delivery's own measure: the search may use every core.
BENCHMARK (deliverSong)
    ->Name ("Deliver/Song3m30sTo-14LufsMinus1Dbtp")
    ->Unit (benchmark::kSecond)
    ->Iterations (1)
    ->UseRealTime()
    ->ComputeStatistics ("min", lowest)
    ->ComputeStatistics ("max", highest);
BENCHMARK (searchSong)
    ->Name ("Deliver/SearchOnlySong3m30sTo-14LufsMinus1Dbtp")
    ->Unit (benchmark::kSecond)
    ->Iterations (1)
    ->UseRealTime()
    ->ComputeStatistics ("min", lowest)
    ->ComputeStatistics ("max", highest);

int main (int argc, char** argv)
{
    // The processor's parameter tree expects JUCE's message manager and singletons to exist.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
