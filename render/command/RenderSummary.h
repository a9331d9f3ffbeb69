#pragma once

#include "shared/RenderReport.h"

#include <juce_core/juce_core.h>

#include <ostream>

/** A level with its unit and sign ("+1.20 dBTP", "-14.3 LUFS"), or "silent" when silence has no number. */
juce::String formatLevel (std::optional<double> level, const char* unit, int decimals = 2);

/** The human summary: format, levels in and out, deepest reduction, time taken. */
void printSummary (std::ostream& out, const RenderReport& report);

/** Notes on the standard error when an integer file had to clip the output at full scale. */
void warnIfClipped (std::ostream& err, const RenderReport& report);

/** The summary as one JSON object; --help lists its fields. */
juce::var summaryAsJson (const RenderReport& report);

/** The settings as a JSON object keyed by parameter ID. */
juce::var settingsAsJson (const std::vector<RenderReport::Setting>& settings);

/** A target as JSON: { integratedLufs (null for a limit alone), truePeakDbtp }. */
juce::var targetAsJson (std::optional<double> loudnessLufs, double truePeakLimitDb);

/** JSON text on one line, as scripts read it. */
juce::String toJsonLine (const juce::var& value);
