/*
 * Renders a job so that the written file meets a loudness and true peak target. runDeliveryJob
 * loads the whole input, has the settings searched for on that audio, and passes them to
 * renderDelivered, which renders and corrects the output gain while the written result misses its
 * limits. withDeliveredSettings links the two steps by putting the found settings and the limits
 * into a copy of the job. Separately, measureAlbumLoudness reads several files block by block and
 * yields one loudness for them together.
 */
#include "job/DeliveryRun.h"

#include "demo/DemoProgramme.h"

namespace
{
// Renders after the first that a delivery may take to correct a miss before it gives up.
constexpr int maximumCorrections = 3;
} // namespace

// Holds the whole input in memory as floats. The demo programme returns early, without touching
// job.input.
std::variant<DeliveryAudio, RenderFailure> loadDeliveryAudio (const RenderJob& job)
{
    if (job.rendersDemo())
        return DeliveryAudio{ makeDemoProgramme(), demoSampleRate };

    RenderFormats formats;
    auto opened = formats.openInput (job.input);
    if (auto* failure = std::get_if<RenderFailure> (&opened))
        return *failure;
    // A reference into opened, which must therefore outlive every use of the reader.
    auto& reader = *std::get<InputFile> (opened).reader;
    DeliveryAudio audio{ juce::AudioBuffer<float> ((int) reader.numChannels, (int) reader.lengthInSamples), reader.sampleRate };
    if (! reader.read (&audio.samples, 0, audio.samples.getNumSamples(), 0, true, true))
    {
        // Tells a damaged file from a failed read, since the two have different exit codes. The
        // damage text has to end its own sentence, as another follows it directly.
        if (const auto damage = findReadDamage (reader))
            return RenderFailure{ ExitCode::inputUnsupported, "INPUT " + job.input.getFullPathName() + " is damaged: " + *damage + " Nothing was written." };
        return RenderFailure{ ExitCode::inputUnreadable, "Reading " + job.input.getFullPathName() + " failed; nothing was written." };
    }
    return audio;
}

// Needs job.delivery to be set. The peak limit is tightened by the margin, so renders are held to
// a stricter ceiling than the target that the report states.
RenderJob withDeliveredSettings (const RenderJob& job, const DeliveredSettings& delivered, std::optional<double> fileLoudnessLufs)
{
    auto rendered = job;
    rendered.settings = delivered.settings;
    rendered.limits = OutputLimits{ fileLoudnessLufs, 0.05, job.delivery->target.truePeakLimitDb - truePeakMarginDb };
    return rendered;
}

// Expects a job from withDeliveredSettings, because job.limits is dereferenced after a miss.
RunResult renderDelivered (const RenderJob& job, const DeliveredSettings& delivered, int searchPasses, QuillmoteAudioProcessor& processor, const ProgressCallback& progress)
{
    auto rendered = job;
    float correction = 0.0f;
    for (int render = 1; render <= 1 + maximumCorrections; ++render)
    {
        // The gain is worked out from the found settings each time, not from the previous
        // render's, so the correction has to be the running total. After misses that call for 0.3
        // and then 0.1, the third render applies 0.4.
        rendered.settings = correctOutputGain (delivered, correction);
        auto result = runRenderJob (rendered, processor, progress);
        if (auto* report = std::get_if<RenderReport> (&result))
        {
            // Counts the renders along with the search: 5 search passes and success on the second
            // render are reported as 7.
            report->delivery = RenderReport::Delivery{ job.delivery->target.loudnessLufs, job.delivery->target.truePeakLimitDb, searchPasses + render };
            return *report;
        }
        // Only a missed limit is worth another render; other failures end the delivery at once.
        if (auto* failure = std::get_if<RenderFailure> (&result))
            return *failure;
        correction += *job.limits->findCorrection (std::get<MissedLimits> (result).written);
    }
    return RenderFailure{ ExitCode::targetUnreachable, "The output as written kept missing the target after " + juce::String (maximumCorrections) + " corrections; nothing was written." };
}

// Needs job.delivery to be set and at least one processor. The search is given all of them, the
// final render just the first.
RunResult runDeliveryJob (const RenderJob& job, const std::vector<QuillmoteAudioProcessor*>& processors, const ProgressCallback& progress)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    auto audio = loadDeliveryAudio (job);
    if (auto* failure = std::get_if<RenderFailure> (&audio))
        return *failure;

    // The search gets a pointer to the audio, so audio must stay alive until it returns.
    const auto found = findDeliverySettings (*job.delivery, { &std::get<DeliveryAudio> (audio) }, job.blockSize, processors);
    if (auto* failure = std::get_if<RenderFailure> (&found))
        return *failure;
    const auto& delivered = std::get<DeliveredSettings> (found);
    auto result = renderDelivered (withDeliveredSettings (job, delivered, job.delivery->target.loudnessLufs), delivered, delivered.chosen.passes, *processors.front(), progress);
    // A delivery's time taken, and so its speed, counts its search as well as the render that wrote the file.
    if (auto* report = std::get_if<RenderReport> (&result))
        report->seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    return result;
}

// Gives nothing as soon as one file cannot be opened or read, rather than a figure for part of the
// album.
std::optional<double> measureAlbumLoudness (const std::vector<juce::File>& files)
{
    // Each file has its own meter, as channel counts and sample rates may differ between files.
    std::vector<std::unique_ptr<LoudnessMeter>> meters;
    for (const auto& file : files)
    {
        RenderFormats formats;
        auto opened = formats.openInput (file);
        if (! std::holds_alternative<InputFile> (opened))
            return std::nullopt;
        auto& reader = *std::get<InputFile> (opened).reader;
        const auto numChannels = (int) reader.numChannels;
        meters.push_back (std::make_unique<LoudnessMeter> (numChannels, reader.sampleRate, LoudnessMeter::Scope::loudness));

        constexpr int blockSize = 1 << 14;
        juce::AudioBuffer<float> block (numChannels, blockSize);
        std::vector<float> frames ((size_t) (blockSize * numChannels));
        for (juce::int64 position = 0; position < reader.lengthInSamples; position += blockSize)
        {
            // The last block may be short: 40000 samples are read as 16384, 16384 and 7232. Only
            // that many frames are handed to the meter, so leftovers of the previous block are not
            // measured.
            const auto numSamples = (int) juce::jmin ((juce::int64) blockSize, reader.lengthInSamples - position);
            if (! reader.read (&block, 0, numSamples, position, true, true))
                return std::nullopt;
            for (int channel = 0; channel < numChannels; ++channel)
                for (int i = 0; i < numSamples; ++i)
                    frames[(size_t) (i * numChannels + channel)] = block.getSample (channel, i);
            meters.back()->addInterleaved (frames.data(), numSamples);
        }
    }

    std::vector<const LoudnessMeter*> all;
    for (const auto& meter : meters)
        all.push_back (meter.get());
    // The meters are combined only after every file has been measured; the pointers stay valid
    // because meters still owns them.
    return LoudnessMeter::readCombinedLoudness (all);
}
