/*
 * Turns one finished render's report into text for a person and into JSON for scripts. Both forms
 * take their numbers from the same report and share the speed calculation, so they agree on it,
 * while the text rounds and the JSON keeps the values unrounded. A measurement without a value
 * becomes a word or a dash in the text and null in the JSON. The functions hold no state between
 * calls; the printing ones write to the stream they are given, the others return a value for the
 * caller to output or nest.
 */
#include "command/RenderSummary.h"

namespace
{
// Whole minutes, then seconds with two decimals, padded to two digits before the point: 125.5 s
// gives 2 minutes and a rest of 5.5, so "2:05.50". Hours are not split off; 3600 s reads
// "60:00.00".
juce::String formatDuration (double seconds)
{
    const auto minutes = (int) (seconds / 60.0);
    const auto rest = seconds - 60.0 * minutes;
    return juce::String (minutes) + ":" + (rest < 10.0 ? "0" : "") + juce::String (rest, 2);
}

// A depth of 32 bits or more is labelled float, the same threshold the dither text and the
// clipping note use. Any channel count other than one reads "stereo".
juce::String describeLayout (const RenderReport& report)
{
    return report.formatName + (report.rf64 ? " (RF64, over 4 GB)" : "") + ", " + juce::String (report.bitsPerSample) + " bit" + (report.bitsPerSample >= 32 ? " float" : "") + ", " + juce::String (report.sampleRate, 0) + " Hz, " + (report.numChannels == 1 ? "mono" : "stereo") + ", " + formatDuration (report.audioSeconds);
}

/** The speed as times realtime, or nothing when the render was too quick to time. */
std::optional<double> timesRealtime (const RenderReport& report)
{
    // 180 s of audio rendered in 4 s gives 45. The check keeps a zero time from becoming a
    // division by zero.
    return report.seconds > 0.0 ? std::optional<double> (report.audioSeconds / report.seconds) : std::nullopt;
}

/** A row of the input/output table: the label, then both readings in fixed-width columns. */
juce::String levelRow (const char* label, const juce::String& input, const juce::String& output)
{
    // Two spaces and a 19-character label put the readings at column 21, where the rows written by
    // hand in printSummary also start their values. Padding never cuts, so a longer label or
    // reading pushes the rest of its row to the right.
    return "  " + juce::String (label).paddedRight (' ', 19) + input.paddedRight (' ', 15) + output + "\n";
}

// Without TPDF the depth decides the wording: float output needs no rounding to an integer step, a
// lower depth is reported as rounded.
juce::String describeDither (const RenderReport& report)
{
    if (report.dither == RenderReport::Dither::tpdf)
        return "TPDF, 1 LSB at " + juce::String (report.bitsPerSample) + " bit";
    return report.bitsPerSample >= 32 ? "none (float output)" : "none (rounded)";
}

// A default-constructed var is written as null, so the key stays in the object even when there is
// no measurement.
juce::var numberOrNull (std::optional<double> value)
{
    return value.has_value() ? juce::var (*value) : juce::var();
}

// A default-constructed File stands for no file here and becomes null instead of an empty path.
juce::var fileOrNull (const juce::File& file)
{
    return file == juce::File() ? juce::var() : juce::var (file.getFullPathName());
}

juce::var levelsAsJson (const LoudnessReading& reading)
{
    // The object is reference-counted: the var made from the raw pointer on return takes
    // ownership, so nothing here deletes it. The other JSON builders below rely on the same
    // conversion.
    auto* levels = new juce::DynamicObject();
    levels->setProperty ("integratedLufs", numberOrNull (reading.integratedLufs));
    levels->setProperty ("loudnessRangeLu", numberOrNull (reading.rangeLu));
    levels->setProperty ("truePeakDbtp", numberOrNull (reading.truePeakDb));
    levels->setProperty ("samplePeakDbfs", numberOrNull (reading.samplePeakDb));
    return levels;
}
// Lists the entries in the report's order, each as its ID and a value with two decimals, separated
// by commas.
juce::String describeSettings (const RenderReport& report)
{
    juce::StringArray parts;
    for (const auto& setting : report.settings)
        parts.add (juce::String (setting.id) + " " + juce::String (setting.value, 2));
    return parts.joinIntoString (", ");
}

// Without a loudness the target is a peak limit alone and the first text is returned. With -14
// LUFS and a limit of -1 dBTP it reads "-14.0 LUFS, true peak at most -1.0 dBTP (the streaming
// norm)"; a limit of -2 drops the bracket.
juce::String describeTarget (const RenderReport::Delivery& delivery)
{
    const auto limit = formatLevel (delivery.truePeakLimitDb, "dBTP", 1);
    if (! delivery.loudnessLufs.has_value())
        return "true peak at most " + limit + " (the highest ceiling that meets it)";
    // -1 dBTP is what --loudness takes when no limit is given: most streaming services ask for it.
    const auto norm = delivery.truePeakLimitDb == -1.0 ? " (the streaming norm)" : "";
    return formatLevel (*delivery.loudnessLufs, "LUFS", 1) + ", true peak at most " + limit + norm;
}
} // namespace

// Setting a property again replaces its value, so if an ID occurs twice the last entry wins. The
// text summary would list both.
juce::var settingsAsJson (const std::vector<RenderReport::Setting>& settings)
{
    auto* object = new juce::DynamicObject();
    for (const auto& setting : settings)
        object->setProperty (setting.id, setting.value);
    return object;
}

juce::var targetAsJson (std::optional<double> loudnessLufs, double truePeakLimitDb)
{
    auto* target = new juce::DynamicObject();
    target->setProperty ("integratedLufs", numberOrNull (loudnessLufs));
    target->setProperty ("truePeakDbtp", truePeakLimitDb);
    return target;
}

// Only values above zero get a plus, since negative ones bring their own sign and zero stays bare:
// 0 with two decimals reads "0.00 dBFS". A missing level drops the unit as well.
juce::String formatLevel (std::optional<double> level, const char* unit, int decimals)
{
    if (! level.has_value())
        return "silent";
    return (*level > 0.0 ? "+" : "") + juce::String (*level, decimals) + " " + unit;
}

// Rows appear in a fixed order; the input notes and the target rows are printed only when the
// report has something for them.
void printSummary (std::ostream& out, const RenderReport& report)
{
    const auto& statistics = report.statistics;
    const auto& in = statistics.input;
    const auto& outLevels = statistics.output;
    const auto deepest = statistics.deepestReductionDb.has_value()
                             ? juce::String (*statistics.deepestReductionDb, 2) + " dB"
                             : juce::String ("none measured (bypassed or silent)");
    const auto speed = timesRealtime (report);
    const auto speedText = speed.has_value() ? juce::String (*speed, 1) + "x realtime" : juce::String ("too fast to time");
    // A missing loudness range prints as a dash, not as "silent", because this row doesn't go
    // through formatLevel.
    const auto range = [] (const LoudnessReading& reading)
    { return reading.rangeLu.has_value() ? juce::String (*reading.rangeLu, 1) + " LU" : juce::String ("-"); };

    out << report.heading << "\n"
        << "  format             " << describeLayout (report) << "\n"
        << "  dither             " << describeDither (report) << "\n";
    if (report.lengthFromFileSize)
        out << "  input length       taken from the file's size (its header left the length unset)\n";
    for (const auto& warning : report.inputWarnings)
        out << "  input warning      " << warning << "\n";
    out
        << levelRow ("", "input", "output")
        << levelRow ("loudness", formatLevel (in.integratedLufs, "LUFS", 1), formatLevel (outLevels.integratedLufs, "LUFS", 1))
        << levelRow ("loudness range", range (in), range (outLevels))
        << levelRow ("true peak", formatLevel (in.truePeakDb, "dBTP"), formatLevel (outLevels.truePeakDb, "dBTP"))
        << levelRow ("sample peak", formatLevel (in.samplePeakDb, "dBFS"), formatLevel (outLevels.samplePeakDb, "dBFS"))
        << "  deepest reduction  " << deepest << "\n"
        << "  settings           " << describeSettings (report) << "\n";
    // The reached levels are the output levels from the table again, with the loudness at two
    // decimals: -14.04 LUFS reads -14.0 above and -14.04 here, so a small distance from the target
    // stays visible.
    if (report.delivery.has_value())
        out << "  target             " << describeTarget (*report.delivery) << "\n"
            << "  reached            " << formatLevel (outLevels.integratedLufs, "LUFS", 2) << ", " << formatLevel (outLevels.truePeakDb, "dBTP")
            << " true peak, as written, in " << report.delivery->passes << " passes\n";
    out
        << "  time taken         " << juce::String (report.seconds, 3) << " s (" << speedText << ")\n";
}

void warnIfClipped (std::ostream& err, const RenderReport& report)
{
    // Integer files cannot hold more than full scale; the output gain can ask for up to +12 dB above the ceiling.
    const auto outputPeak = report.statistics.output.samplePeakDb;
    // The sample peak decides, not the true peak, because the file stores samples; a peak between
    // them is not cut by the integer format. Exactly 0 dBFS gives no note, nor does an output
    // without a peak value. At +0.5 dBFS a 24-bit file is noted and a 32-bit one is not.
    if (outputPeak.has_value() && *outputPeak > 0.0 && report.bitsPerSample < 32)
        err << "quillmote-render: note: the output peaks at " << formatLevel (outputPeak, "dBFS")
            << "; the " << report.bitsPerSample << "-bit file " << report.output.getFileName() << " clips it at 0 dBFS.\n";
}

// Two conventions for missing data meet here. Measurements and the input and output paths keep
// their key and become null, while the picture, the input warnings and the delivery's target,
// passes and reached levels leave their keys out. Scripts must test for presence in the second
// group.
juce::var summaryAsJson (const RenderReport& report)
{
    auto* summary = new juce::DynamicObject();
    summary->setProperty ("input", fileOrNull (report.input));
    summary->setProperty ("output", fileOrNull (report.output));
    if (report.picture != juce::File())
        summary->setProperty ("picture", report.picture.getFullPathName());

    summary->setProperty ("format", report.formatName);
    summary->setProperty ("bitsPerSample", report.bitsPerSample);
    summary->setProperty ("sampleRate", report.sampleRate);
    summary->setProperty ("channels", report.numChannels);
    summary->setProperty ("durationSeconds", report.audioSeconds);
    summary->setProperty ("rf64", report.rf64);
    summary->setProperty ("dither", report.dither == RenderReport::Dither::tpdf ? "tpdf" : "none");
    summary->setProperty ("lengthFromFileSize", report.lengthFromFileSize);
    if (! report.inputWarnings.empty())
    {
        juce::Array<juce::var> warnings;
        for (const auto& warning : report.inputWarnings)
            warnings.add (warning);
        summary->setProperty ("inputWarnings", warnings);
    }

    summary->setProperty ("inputLevels", levelsAsJson (report.statistics.input));
    summary->setProperty ("outputLevels", levelsAsJson (report.statistics.output));
    summary->setProperty ("deepestReductionDb", numberOrNull (report.statistics.deepestReductionDb));
    summary->setProperty ("settings", settingsAsJson (report.settings));
    if (report.delivery.has_value())
    {
        const auto& delivery = *report.delivery;
        summary->setProperty ("target", targetAsJson (delivery.loudnessLufs, delivery.truePeakLimitDb));
        summary->setProperty ("passes", delivery.passes);
        // Holds the same two keys as the target object, so a script can compare target and result
        // field by field.
        auto* reached = new juce::DynamicObject();
        reached->setProperty ("integratedLufs", numberOrNull (report.statistics.output.integratedLufs));
        reached->setProperty ("truePeakDbtp", numberOrNull (report.statistics.output.truePeakDb));
        summary->setProperty ("reached", reached);
    }
    summary->setProperty ("renderSeconds", report.seconds);
    // Null when the render time is zero, although renderSeconds is still written as a number.
    summary->setProperty ("timesRealtime", numberOrNull (timesRealtime (report)));
    return summary;
}

juce::String toJsonLine (const juce::var& value)
{
    // The second argument asks JUCE for single-line output. No line break is appended, so the
    // caller has to end the line.
    return juce::JSON::toString (value, true);
}
