#pragma once

#include "job/RenderJob.h"

/** A delivery's audio read whole into memory, for the search's passes: a file's, or the demo's. */
std::variant<DeliveryAudio, RenderFailure> loadDeliveryAudio (const RenderJob& job);

/** The job with the settings a delivery chose, and the limits its output as written must meet. */
RenderJob withDeliveredSettings (const RenderJob& job, const DeliveredSettings& delivered, std::optional<double> fileLoudnessLufs);

/** Renders a job whose settings a delivery chose: a render that misses its limits as written (dither can move the
    true peak by a trace) is corrected by the output gain and rendered again, so that no file that misses is ever
    written. The report says the target and the passes, searchPasses and the renders together. */
RunResult renderDelivered (const RenderJob& job, const DeliveredSettings& delivered, int searchPasses, QuillmoteAudioProcessor& processor, const ProgressCallback& progress);

/** A delivery of one file: finds its settings on the processors given (two search two candidates at once), then
    renders it with the first. */
RunResult runDeliveryJob (const RenderJob& job, const std::vector<QuillmoteAudioProcessor*>& processors, const ProgressCallback& progress);

/** The loudness of written files measured as one programme (an album's), none for silence or a file that cannot
    be read. */
std::optional<double> measureAlbumLoudness (const std::vector<juce::File>& files);
