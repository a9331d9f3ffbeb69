/*
 * Turns the command line into a RenderOptions or a RenderFailure, and turns finished options into
 * range checks and a delivery request. Parsing walks the arguments once: switches set a bool,
 * options with a value pass through takesValue and readValueOption, and the rest are collected as
 * file names. Combinations are judged only after the loop, by placeFileNames and
 * checkTargetOptions, so options may come in any order. Loudness, true peak and the sound
 * parameters are stored unchecked while parsing; checkParameterRanges tests them later. The first
 * problem found is the one reported.
 */
#include "command/RenderOptions.h"

#include "Parameters.h"

#include <charconv>
#include <cmath>

namespace
{
// Appends the pointer to --help, so callers pass only their own sentence. Failures about a value's
// range are built without it and carry a different exit code.
RenderFailure usageError (const juce::String& message)
{
    return { ExitCode::usage, message + "\nSee quillmote-render --help." };
}

/** The whole text as a finite number, or nothing: "3dB", "", "nan" and "1e999" are not numbers here. */
std::optional<double> parseNumber (const juce::String& text)
{
    // Spaces around the number are dropped; one inside it, as in "1 2", stops from_chars early and
    // the text is refused. The string must outlive begin and end, which point into it.
    const auto utf8 = text.trim().toStdString();
    if (utf8.empty())
        return std::nullopt;

    // from_chars rejects a leading '+', which people do type.
    const auto begin = utf8.data() + (utf8[0] == '+' ? 1 : 0);
    // For "+3" the range holds just "3"; for a lone "+" it is empty, which from_chars reports as
    // an error.
    const auto end = utf8.data() + utf8.size();

    double value = 0.0;
    // Unlike strtod, from_chars ignores the locale, so the decimal separator is a dot on every
    // machine.
    const auto result = std::from_chars (begin, end, value);
    // Each test catches something different: ec reports text with no number and values too large
    // such as "1e999", ptr short of end reveals trailing text as in "3dB", and isfinite drops
    // "inf" and "nan", which from_chars itself accepts.
    if (result.ec != std::errc() || result.ptr != end || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

// Splits at the first colon, so "WAV:24" gives the kind "wav" and 24 bits. Only the kind and the
// depth are checked, each by itself: whether that kind can hold that depth is not decided here.
std::optional<FormatChoice> parseFormat (const juce::String& text)
{
    const auto kind = text.upToFirstOccurrenceOf (":", false, false).toLowerCase();
    if (kind != "wav" && kind != "aiff" && kind != "flac")
        return std::nullopt;

    // Without a colon the depth stays 0, meaning that none was asked for. "wav:" does have a
    // colon, so it goes on to the depth test and is refused for its empty depth.
    if (! text.containsChar (':'))
        return FormatChoice{ kind, 0 };

    const auto bits = text.fromFirstOccurrenceOf (":", false, false);
    // Compared as text before any conversion, because getIntValue would read "24bit" as 24.
    if (bits != "8" && bits != "16" && bits != "24" && bits != "32" && bits != "64")
        return std::nullopt;

    return FormatChoice{ kind, bits.getIntValue() };
}

// Ties a flag to the RenderOptions member it fills, through a pointer to member. takesValue and
// readValueOption both walk the table built from it, so the two cannot disagree about these flags.
struct FloatOption
{
    const char* flag;
    std::optional<float> RenderOptions::*value;
};

// The range checks do not follow this table: checkParameterRanges handles loudness and true peak
// by name and the other four through listParameterOptions, so a new row needs its check added
// there.
constexpr FloatOption floatOptions[] = {
    { "--ceiling", &RenderOptions::ceiling },
    { "--drive", &RenderOptions::drive },
    { "--color", &RenderOptions::color },
    { "--output", &RenderOptions::output },
    { "--loudness", &RenderOptions::loudness },
    { "--true-peak", &RenderOptions::truePeak },
};

// The same scheme for file and folder names, kept as typed and not resolved against a folder here.
// These members are plain strings, so an empty one means that the option was not given.
struct PathOption
{
    const char* flag;
    juce::String RenderOptions::*value;
};

constexpr PathOption pathOptions[] = {
    { "--state", &RenderOptions::stateFilePath },
    { "--save-state", &RenderOptions::saveStateFilePath },
    { "--into", &RenderOptions::intoFolder },
};

/** A whole number within a range, or the failure to report for the flag. */
std::variant<int, RenderFailure> parseWholeNumber (const juce::String& flag, const juce::String& value, int minimum, int maximum, const juce::String& counted)
{
    const auto number = parseNumber (value);
    // Goes through parseNumber, so "8", "+8" and "8.0" all count as whole, while "2.5" is a usage
    // error whatever the range.
    if (! number.has_value() || *number != std::floor (*number))
        return usageError (flag + " needs a whole number of " + counted + ", not \"" + value + "\".");

    // Tested on the double, before the cast to int, so a number too large for an int, such as
    // 1e10, is refused here and never converted. Both ends of the range are allowed.
    if (*number < minimum || *number > maximum)
        return RenderFailure{ ExitCode::valueOutOfRange,
                              flag + " must be between " + juce::String (minimum) + " and " + juce::String (maximum) + " " + counted + " (got " + value + ")." };

    return (int) *number;
}

/** Reads one option that takes a value; returns a failure for a bad value. */
std::optional<RenderFailure> readValueOption (RenderOptions& options, const juce::String& flag, const juce::String& value)
{
    for (const auto& option : floatOptions)
    {
        if (flag != option.flag)
            continue;

        const auto number = parseNumber (value);
        if (! number.has_value())
            return usageError (flag + " needs a number, not \"" + value + "\".");

        // Member access binds tighter than the .* operator, so option.value is read first and then
        // applied to options. Giving a flag twice overwrites the earlier value: "--drive 3 --drive
        // 6" leaves 6.
        options.*option.value = (float) *number;
        return std::nullopt;
    }

    for (const auto& option : pathOptions)
    {
        if (flag != option.flag)
            continue;

        // An empty name comes from "--into=" or a quoted empty argument. Stored, it could not be
        // told from an option that was never given.
        if (value.isEmpty())
            return usageError (flag + " needs a file name.");

        options.*option.value = value;
        return std::nullopt;
    }

    if (flag == "--block" || flag == "--jobs")
    {
        // Both options share one path: the flag picks the range, the unit named in the messages
        // and the member written.
        const auto isBlock = flag == "--block";
        // The minimum of 1 for --jobs keeps 0 free to mean that the option was not given, which is
        // how placeFileNames reads it.
        const auto number = isBlock ? parseWholeNumber (flag, value, minimumBlockSize, maximumBlockSize, "samples")
                                    : parseWholeNumber (flag, value, 1, maximumJobs, "jobs");
        if (auto* failure = std::get_if<RenderFailure> (&number))
            return *failure;

        (isBlock ? options.blockSize : options.jobs) = std::get<int> (number);
        return std::nullopt;
    }

    if (flag == "--dither")
    {
        // The spelling must match exactly, so "TPDF" is refused, whereas parseFormat accepts its
        // kind in either case.
        if (value != "tpdf" && value != "none")
            return RenderFailure{ ExitCode::valueOutOfRange, "--dither must be tpdf or none (got \"" + value + "\")." };
        options.dither = value == "tpdf";
        return std::nullopt;
    }

    // The branches above cover the other flags takesValue accepts, so only --format is left. A
    // flag added to takesValue without a branch here would be read as a format wherever jassert is
    // compiled out.
    jassert (flag == "--format");
    const auto format = parseFormat (value);
    if (! format.has_value())
        return RenderFailure{ ExitCode::valueOutOfRange,
                              "--format must be wav, aiff or flac, optionally with a bit depth such as wav:24 "
                              "(8, 16, 24, 32 or 64; got \"" +
                                  value + "\")." };

    options.format = format;
    return std::nullopt;
}

// Asked before a value is fetched, so an unknown flag at the end of the line is reported as
// unknown and not as lacking a value. It must accept exactly the flags readValueOption can read.
bool takesValue (const juce::String& flag)
{
    for (const auto& option : floatOptions)
        if (flag == option.flag)
            return true;

    for (const auto& option : pathOptions)
        if (flag == option.flag)
            return true;

    return flag == "--block" || flag == "--jobs" || flag == "--format" || flag == "--dither";
}

/** What a target leaves the renderer to choose, refused where that is nothing. */
std::optional<RenderFailure> checkTargetOptions (const RenderOptions& options)
{
    // Comes before the test for a target, so a stray --album gets this message whether or not a
    // target was given.
    if (options.album && ! options.batch)
        return usageError ("--album belongs to --batch: one setting for all the files of the batch.");
    if (! options.delivers())
    {
        if (options.album)
            return usageError ("--album chooses one setting for a target: give --loudness (or --true-peak).");
        return std::nullopt;
    }

    if (options.bypass)
        return usageError ("--bypass passes the audio through untouched, so it cannot be brought to a target.");
    // The colour is left out of the test because no request ever chooses it. Any two of the three
    // may be fixed: with --ceiling and --drive given, the output gain is still free.
    if (options.loudness.has_value() && options.ceiling.has_value() && options.drive.has_value() && options.output.has_value())
        return usageError ("With --ceiling, --drive and --output all given, nothing is left to choose for --loudness; leave out one of them.");
    // Without a loudness, makeDeliveryRequest leaves only the ceiling to be chosen. A given
    // --drive or --output is therefore fine here, but a given --ceiling is not.
    if (! options.loudness.has_value() && options.ceiling.has_value())
        return usageError ("--true-peak without --loudness chooses the ceiling, so --ceiling leaves it nothing to choose; leave out --ceiling, or add --loudness.");
    return std::nullopt;
}

/** Places the file names: the batch's inputs, or INPUT and OUTPUT, or none for the demo. */
std::optional<RenderFailure> placeFileNames (RenderOptions& options, const juce::StringArray& positional)
{
    if (options.batch)
    {
        if (positional.isEmpty())
            return usageError ("--batch needs at least one INPUT file or folder.");
        if (options.intoFolder.isEmpty())
            return usageError ("--batch needs --into FOLDER, the folder the rendered files go to.");
        if (options.saveStateFilePath.isNotEmpty())
            return usageError ("--save-state saves the settings of one render; use it without --batch.");

        // Kept in the order given, duplicates included; whether a name is a file or a folder is
        // not looked at here.
        options.batchInputs = positional;
        return std::nullopt;
    }

    // Refused instead of ignored, so that someone who forgot --batch does not get a single render
    // or the demo by surprise.
    if (options.intoFolder.isNotEmpty() || options.jobs != 0)
        return usageError ("--into and --jobs belong to --batch.");

    if (positional.size() == 1)
        return usageError ("OUTPUT is missing: give INPUT and OUTPUT, or neither to render the demo.");

    if (positional.size() > 2)
        return usageError ("Too many file names: " + positional.joinIntoString (" ") + ".");

    // With no names at all, JUCE's StringArray returns an empty string for an index past the end,
    // so both paths stay empty, which stands for the demo.
    options.inputPath = positional[0];
    options.outputPath = positional[1];
    return std::nullopt;
}
} // namespace

// The whole line is read before --help or --version takes effect, so a malformed or unknown option
// is reported even beside them.
ParsedOptions parseRenderOptions (const juce::StringArray& arguments)
{
    RenderOptions options;
    juce::StringArray positional;
    // Set by a bare "--", after which every argument is a file name; this is how a file called
    // "-take.wav" can be given.
    bool optionsEnded = false;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        // A lone "-" counts as a file name too. The -3 of "--ceiling -3" does not reach this test,
        // because the option before it has already consumed it.
        if (optionsEnded || ! argument.startsWith ("-") || argument == "-")
        {
            positional.add (argument);
            continue;
        }

        // Both "--ceiling -3" and "--ceiling=-3" are accepted.
        const auto flag = argument.upToFirstOccurrenceOf ("=", false, false);
        // Without an '=' the flag is the whole argument. The switches below are compared with the
        // whole argument, not with flag, so "--force=1" matches none of them and ends as an
        // unknown option.
        const auto hasInlineValue = argument.containsChar ('=');

        if (argument == "--")
            optionsEnded = true;
        else if (argument == "--help" || argument == "-h")
            options.showHelp = true;
        else if (argument == "--version")
            options.showVersion = true;
        else if (argument == "--bypass")
            options.bypass = true;
        else if (argument == "--force")
            options.force = true;
        else if (argument == "--batch")
            options.batch = true;
        else if (argument == "--json")
            options.json = true;
        else if (argument == "--no-tags")
            options.noTags = true;
        else if (argument == "--album")
            options.album = true;
        else if (takesValue (flag))
        {
            // Has to come before the ++i below: past the end, the array would hand back an empty
            // string, and the user would be told of a bad value instead of a missing one.
            if (! hasInlineValue && i + 1 >= arguments.size())
                return usageError (flag + " needs a value.");

            // Advancing i keeps the loop from reading the value again as an argument. The next
            // word is taken even when it starts with a dash, which negative numbers need. An
            // inline value is split at the first '=' only, so "--into=a=b" gives "a=b".
            const auto value = hasInlineValue ? argument.fromFirstOccurrenceOf ("=", false, false) : arguments[++i];
            if (auto failure = readValueOption (options, flag, value))
                return *failure;
        }
        else
            return usageError ("Unknown option " + argument + ".");
    }

    // Returns ahead of the checks on combinations, so --help answers even beside a single file
    // name or a --batch without --into.
    if (options.showHelp || options.showVersion)
        return options;

    if (auto failure = placeFileNames (options, positional))
        return *failure;
    if (auto failure = checkTargetOptions (options))
        return *failure;

    return options;
}

// Pairs each sound option with the plug-in parameter it sets. All four entries are present whether
// given or not, so a caller must test value before reading it. Loudness and true peak are targets,
// not parameters, and have no entry.
std::array<ParameterOption, 4> listParameterOptions (const RenderOptions& options)
{
    return { {
        { options.ceiling, quillmote::ceilingParameter },
        { options.drive, quillmote::driveParameter },
        { options.color, quillmote::colorParameter },
        { options.output, quillmote::outputParameter },
    } };
}

// Covers only what was given on the command line; values loaded from a --state file are not seen
// here. It stops at the first violation, in the order loudness, true peak, then the sound
// parameters as listed.
std::optional<RenderFailure> checkParameterRanges (const RenderOptions& options)
{
    if (options.loudness.has_value() && (*options.loudness < minimumLoudness || *options.loudness > maximumLoudness))
        return RenderFailure{ ExitCode::valueOutOfRange, "--loudness must be between " + juce::String (minimumLoudness) + " and " + juce::String (maximumLoudness) + " LUFS (got " + juce::String (*options.loudness) + ")." };
    if (options.truePeak.has_value() && (*options.truePeak < minimumTruePeak || *options.truePeak > maximumTruePeak))
        return RenderFailure{ ExitCode::valueOutOfRange, "--true-peak must be between " + juce::String (minimumTruePeak) + " and " + juce::String (maximumTruePeak) + " dBTP (got " + juce::String (*options.truePeak) + ")." };

    for (const auto& given : listParameterOptions (options))
    {
        if (! given.value.has_value())
            continue;

        // The table the plug-in builds its parameters from, so the command line can never drift from what a host
        // allows.
        const auto& parameter = given.parameter;
        // Both ends belong to the range, so a value equal to the minimum or maximum passes.
        if (*given.value >= parameter.minimum && *given.value <= parameter.maximum)
            continue;

        // The flag in the message is made from the parameter's id, so the message names the right
        // option only while the id is spelled like the flag in floatOptions.
        return RenderFailure{ ExitCode::valueOutOfRange,
                              "--" + juce::String (parameter.id) + " must be between " + juce::String (parameter.minimum) + " and " + juce::String (parameter.maximum)
                                  + parameter.textSuffix + " (got " + juce::String (*given.value) + ")." };
    }

    return std::nullopt;
}

// Expects options that passed checkTargetOptions, which leaves at least one setting to choose. For
// "--loudness -14 --drive 3" the drive is kept, the ceiling and output are chosen, and the
// true-peak limit is the default.
std::optional<DeliveryRequest> makeDeliveryRequest (const RenderOptions& options, const ProcessorSettings& settings)
{
    if (! options.delivers())
        return std::nullopt;

    DeliveryRequest request;
    // A missing loudness stays empty instead of becoming a number, so a limit alone can still be
    // told from a loudness target.
    request.target = { options.loudness.has_value() ? std::optional<double> (*options.loudness) : std::nullopt,
                       (double) options.truePeak.value_or (defaultTruePeak) };
    // A limit alone keeps drive and output and finds the ceiling; a loudness chooses whatever was not given.
    const auto choosesLevel = options.loudness.has_value();
    // With "--true-peak -2" alone, choosesLevel is false, so drive and output are not chosen even
    // though neither was given; only the ceiling is.
    request.choosesDrive = choosesLevel && ! options.drive.has_value();
    request.choosesCeiling = ! options.ceiling.has_value();
    request.choosesOutput = choosesLevel && ! options.output.has_value();
    request.base = settings;
    return request;
}

namespace
{
/** "-32 to 0 dBFS (default 0)": a parameter's range as the help text gives it. */
juce::String rangeText (const quillmote::ParameterInfo& parameter)
{
    const auto number = [] (float value)
    {
        // The shortest text that reads back as the value: "-32", "0.5".
        char digits[32];
        // to_chars writes no terminating zero, so the length comes from result.ptr. The shortest
        // form of any float fits well within 32 characters, so the conversion cannot run out of
        // room.
        const auto result = std::to_chars (std::begin (digits), std::end (digits), value);
        return juce::String (digits, (size_t) (result.ptr - digits));
    };
    return number (parameter.minimum) + " to " + number (parameter.maximum) + parameter.textSuffix + " (default " + number (parameter.defaultValue) + ")";
}
} // namespace

// The ranges of the sound parameters are filled in from the plug-in's own table, so they follow
// it. The other limits, such as -40 to -5 LUFS or 1 to 16384 samples, and the exit codes are typed
// into the text and must be edited along with the code that enforces them.
juce::String renderHelpText()
{
    // The raw string ends at the first closing parenthesis followed directly by a double quote, so
    // the text must not contain that pair. Placeholders are matched exactly, without spaces inside
    // the braces, which leaves the JSON examples such as { ceiling, drive, color, output }
    // untouched.
    return juce::String (R"(quillmote-render: run audio files through the Quillmote soft clipper.

Usage:
  quillmote-render INPUT OUTPUT [options]
  quillmote-render --batch INPUT... --into FOLDER [options]
  quillmote-render [options]             render the built-in demo

INPUT is a WAV, AIFF or FLAC file, mono or stereo. It is processed in blocks
at its own sample rate and OUTPUT is written in the same format and bit depth,
unless OUTPUT's name ends in another known format (.wav, .aif/.aiff, .flac)
or --format says otherwise. A summary follows, for the input and the output:
integrated loudness (LUFS), loudness range (LU), true peak (dBTP) and sample
peak (dBFS), measured as ITU-R BS.1770-4 and EBU R 128 define them (silence
has no loudness and reads "silent"); then the deepest reduction the REDUCTION
meter measured, the time taken and the speed.

A damaged INPUT is refused, never rendered into a file that looks whole: a
WAV or AIFF file whose header claims more audio than the file holds (cut
short by a failed copy or a full disk), and a FLAC file that does not decode
cleanly or whose audio fails the MD5 sum in its header. A header that left
the length unset (0 or 0xFFFFFFFF, as an unfinished recording has it) is read
to the end of the file, and the summary says so.

With --batch, every INPUT file, and every WAV, AIFF and FLAC file in an INPUT
folder, is rendered with the same settings into FOLDER under its own name
(with --format, under the new kind's extension; FOLDER is made if missing),
several files at once. A table follows, one row
per file: loudness in and out, true peak out and deepest reduction, or why
the file was not rendered. Each file renders exactly as it would alone.

With --loudness, the renderer chooses the settings for a delivery: the drive,
ceiling and output gain that bring OUTPUT to that integrated loudness (within
0.1 LU) with its true peak at most at the --true-peak limit (-1 dBTP when not
given, the streaming norm), measured on the file as written, after dither.
It keeps the colour, and any of --drive, --ceiling and --output given beside
the target, and uses the least clipping that meets it. Its own meter holds
the true peak 0.8 dB under the limit, so that ffmpeg's ebur128 meter, which
reads clipped material's true peaks up to about 0.7 dB higher, passes it too. With --true-peak alone, the drive,
colour and output are kept and the highest ceiling that meets the limit is
found. A target out of reach (or silence, which has no loudness) writes
nothing and exits with 11, saying what is reachable. With --batch --album,
one setting serves every file: the album, all files measured as one
programme, meets the loudness, and every file the true-peak limit.

With no INPUT and OUTPUT, a few seconds of generated drums and bass at 48 kHz
are rendered to quillmote-demo.wav, with a picture of the input and output
waveforms and the reduction over time in quillmote-demo.png, both in the
current folder.

Options:
  --ceiling DB       ceiling, {ceiling}
  --drive DB         drive, {drive}
  --color X          tone colour, dark to bright, {color}
  --output DB        output gain, {output}
  --loudness LUFS    deliver at this integrated loudness, -40 to -5 LUFS,
                     choosing drive, ceiling and output (those given stay)
  --true-peak DBTP   true-peak limit, -9 to 0 dBTP (default with --loudness:
                     -1); alone, it finds the highest ceiling that meets it
  --album            with --batch and a target: one setting for all files,
                     the album's loudness measured as one programme
  --bypass           pass the audio through unprocessed
  --block N          samples per block, 1 to 16384 (default 512)
  --state FILE       load settings saved by --save-state (the plug-in's own
                     state block); options given beside it override it
  --save-state FILE  save the settings used (with a target, those chosen), for
                     the plug-in or a later --state (not with --batch)
  --format F         output format: wav, aiff or flac, optionally with a bit
                     depth: wav:16, wav:24, wav:32 (float), wav:64 (float),
                     aiff:24, flac:24 ... A WAV over 4 GB is written as RF64.
  --dither D         tpdf (default): 8, 16 and 24-bit outputs get triangular
                     dither of one least significant bit, seeded from the
                     input itself, so every render of a file is the same;
                     none: plain rounding. Float outputs get none.
  --no-tags          write none of INPUT's tags into OUTPUT (by default its
                     title, artist, album... and, from a file of OUTPUT's own
                     format, everything of the kind it carries: WAV's INFO
                     list, bext, iXML and cue points, AIFF's text chunks and
                     markers, FLAC's Vorbis comments and pictures; loudness
                     tags such as REPLAYGAIN_* and R128_* are left out, as the
                     processing makes them false)
  --force            replace an existing OUTPUT (or --save-state FILE, or a
                     file in the --batch FOLDER)
  --batch            render many files: every name given is an INPUT
  --into FOLDER      where --batch writes
  --jobs N           files a batch renders at once, 1 to 64 (default: one per
                     processor core)
  --json             print the summary as JSON on the standard output (the
                     human summary goes to the standard error)
  -h, --help         show this text
  --version          show the version

JSON: one object per render on one line; --batch prints an array of them.
  input, output      the files' full paths (input is null for the demo;
                     the demo adds picture)
  format             "WAV", "AIFF" or "FLAC"
  bitsPerSample, sampleRate, channels, durationSeconds
                     OUTPUT's layout and the audio's length
  rf64               true when the WAV output became RF64 (over 4 GB)
  dither             "tpdf" or "none"
  lengthFromFileSize true when INPUT's header left its length unset (an
                     unfinished recording) and it was read to its end
  inputWarnings      only when reading INPUT passed over something: a
                     damaged chunk left out, a header field at odds
                     with the others; one sentence each
  inputLevels, outputLevels
                     each { integratedLufs, loudnessRangeLu, truePeakDbtp,
                     samplePeakDbfs }; null where silence has no number
  deepestReductionDb the deepest reduction, null when none was measured
  settings           the settings used: { ceiling, drive, color, output }
  target, passes, reached
                     with a target: target { integratedLufs (null for a
                     limit alone), truePeakDbtp }, the passes over the audio
                     it took, and reached { integratedLufs, truePeakDbtp }
                     as written; --batch --album prints { files, album },
                     files the array of rows and album { target, passes,
                     reached } measured as one programme
  renderSeconds, timesRealtime
                     time taken and speed (timesRealtime null when too quick)
  rendered           in a --batch: true, or false with error (the message)
                     and exitCode (the code it would have alone) in place of
                     the fields above but input and output

Nothing you own is lost: OUTPUT may not be INPUT (also not through a link),
an existing OUTPUT is only replaced with --force, and every file is written
beside its destination first and moved into place only when complete; Ctrl-C
stops a render and removes its unfinished files.

Exit codes:
  0  success (with --batch: every file rendered)
  2  bad command line: unknown option, missing or malformed value, or a
     target with nothing left to choose
  3  value out of range (the message names the range)
  4  INPUT missing or unreadable (with --batch: no audio file found)
  5  INPUT not a WAV, AIFF or FLAC file, not mono or stereo, not 8 kHz to
     768 kHz, in a sample format that cannot be read, or damaged:
     cut short (its header claims more audio than it holds), or a FLAC
     file that does not decode cleanly or fails its MD5 check
  6  --state FILE missing, unreadable, or not a saved Quillmote state
     (refused whole: nothing of it is applied)
  7  OUTPUT refused: same file as INPUT, already exists without --force,
     or a folder
  8  writing failed (disk full, no permission...); nothing was left behind
  9  with --batch: one or more files were not rendered; their rows say why
     and the other files rendered
  10 the standard output was closed before the summary was printed (a pipe
     whose reader ended); the files were rendered
  11 target out of reach within the parameters' ranges, or INPUT silent;
     nothing was written, and the message says what is reachable
  130 interrupted by Ctrl-C; files not finished were removed
)")
        .replace ("{ceiling}", rangeText (quillmote::ceilingParameter))
        .replace ("{drive}", rangeText (quillmote::driveParameter))
        .replace ("{color}", rangeText (quillmote::colorParameter))
        .replace ("{output}", rangeText (quillmote::outputParameter));
}
