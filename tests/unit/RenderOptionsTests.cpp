/*
 * Checks how a render command line becomes settings, and how one block's reduction is read. The
 * parser yields either RenderOptions or a RenderFailure holding an exit code and a message; parsed
 * options then go on to a separate check of parameter ranges or into a delivery request. The
 * output format is chosen apart from that, from a requested format, a file name and the input's
 * own format. The last two tests leave the command line and look at the levels the processor
 * records for its latest block.
 */
#include "input/AudioFiles.h"
#include "job/OfflineRenderer.h"
#include "output/OutputFiles.h"
#include "Parameters.h"
#include "PluginProcessor.h"
#include "command/RenderOptions.h"
#include "support/ProcessorHarness.h"
#include "support/RenderFixture.h"

#include <gtest/gtest.h>

namespace
{
ParsedOptions parse (const char* commandLine)
{
    // The empty last argument turns quote handling off, so a space ends an argument wherever it
    // stands. File names in the tables below therefore can't contain spaces.
    return parseRenderOptions (juce::StringArray::fromTokens (commandLine, " ", ""));
}
} // namespace

// The two file names stand between options, so a name's role comes from its order among the names
// and not from its place on the line: the first is the input, the second the output.
TEST (RenderOptions, ReadsFilesAndEveryOptionInAnyOrder)
{
    // --drive=+3 covers two spellings at once, a value joined with an equals sign and an explicit
    // plus sign. The other options take the next argument, and a leading minus, as in -6.5, must
    // not make that argument look like an option.
    const auto parsed = parse ("--ceiling -6.5 in.wav --drive=+3 out.flac --color 0.25 --output -1 --bypass --block 64 "
                               "--state a.state --save-state b.state --format flac:16 --force");
    // The message after << is evaluated only when the assertion fails. That matters because
    // std::get throws if the variant holds the other alternative, which it does on success.
    ASSERT_TRUE (std::holds_alternative<RenderOptions> (parsed)) << std::get<RenderFailure> (parsed).message;

    const auto& options = std::get<RenderOptions> (parsed);
    EXPECT_EQ (options.inputPath, "in.wav");
    EXPECT_EQ (options.outputPath, "out.flac");
    // Comparing floats exactly works because -6.5, 3, 0.25 and -1 all have exact binary forms. A
    // value such as 0.1 would need care with its type.
    EXPECT_EQ (options.ceiling, -6.5f);
    EXPECT_EQ (options.drive, 3.0f);
    EXPECT_EQ (options.color, 0.25f);
    EXPECT_EQ (options.output, -1.0f);
    EXPECT_TRUE (options.bypass);
    EXPECT_EQ (options.blockSize, 64);
    EXPECT_EQ (options.stateFilePath, "a.state");
    EXPECT_EQ (options.saveStateFilePath, "b.state");
    ASSERT_TRUE (options.format.has_value());
    EXPECT_EQ (options.format->kind, "flac");
    EXPECT_EQ (options.format->bitsPerSample, 16);
    EXPECT_TRUE (options.force);
    EXPECT_FALSE (options.rendersDemo());
    EXPECT_FALSE (options.batch);
}

TEST (RenderOptions, BatchTakesEveryFileNameAsAnInput)
{
    // The inputs are scattered among options that take values, so out, 3 and 2 must be consumed by
    // their options and not be counted as inputs.
    const auto parsed = parse ("--batch a.wav stems --into out --jobs 3 b.flac --json --drive 2");
    ASSERT_TRUE (std::holds_alternative<RenderOptions> (parsed)) << std::get<RenderFailure> (parsed).message;

    const auto& options = std::get<RenderOptions> (parsed);
    EXPECT_TRUE (options.batch);
    // The names stay as typed and in order. The folder name stems is kept as one entry, so parsing
    // doesn't replace it with the files inside.
    EXPECT_EQ (options.batchInputs, juce::StringArray ({ "a.wav", "stems", "b.flac" }));
    EXPECT_EQ (options.intoFolder, "out");
    EXPECT_EQ (options.jobs, 3);
    EXPECT_TRUE (options.json);
    EXPECT_EQ (options.drive, 2.0f);
    EXPECT_FALSE (options.rendersDemo());
}

TEST (RenderOptions, NoFilesMeansTheDemoAndUnsetValuesStayUnset)
{
    // An option alone doesn't count as naming a file, so this still asks for the demo, with a
    // block size of 256.
    const auto parsed = parse ("--block 256");
    ASSERT_TRUE (std::holds_alternative<RenderOptions> (parsed));

    const auto& options = std::get<RenderOptions> (parsed);
    EXPECT_TRUE (options.rendersDemo());
    // An empty optional keeps "not given" apart from "given as 0", which a plain float could not
    // do.
    EXPECT_FALSE (options.ceiling.has_value());
    EXPECT_FALSE (options.format.has_value());
    EXPECT_EQ (options.blockSize, 256);
}

// Two exit codes are told apart: usage for a line that can't be understood, valueOutOfRange for a
// value that reads well but isn't allowed. For --block, 1.5 is no whole number and gives usage,
// while 0 and 20000 are whole numbers outside 1 to 16384 and give valueOutOfRange.
TEST (RenderOptions, BadCommandLinesAreRefusedWithTheirCodeAndReason)
{
    struct Case
    {
        const char* commandLine;
        ExitCode code;
        // Matched as a substring, so a row pins the part of the message that matters and leaves
        // the rest free to change.
        const char* messagePart;
    };

    // The number rows show that the whole argument must be a finite number: 3dB has trailing
    // letters, nan is not a number, and 1e999 is beyond what a double can hold. The batch rows
    // check both directions: what --batch requires, and what is refused without it or beside it.
    const Case cases[] = {
        { "in.wav", ExitCode::usage, "OUTPUT is missing" },
        { "a.wav b.wav c.wav", ExitCode::usage, "Too many file names" },
        { "in.wav out.wav --loud", ExitCode::usage, "Unknown option --loud" },
        { "in.wav out.wav --ceiling", ExitCode::usage, "--ceiling needs a value" },
        { "in.wav out.wav --drive 3dB", ExitCode::usage, "--drive needs a number, not \"3dB\"" },
        { "in.wav out.wav --color nan", ExitCode::usage, "--color needs a number" },
        { "in.wav out.wav --output 1e999", ExitCode::usage, "--output needs a number" },
        { "in.wav out.wav --block 1.5", ExitCode::usage, "--block needs a whole number" },
        { "in.wav out.wav --block 0", ExitCode::valueOutOfRange, "--block must be between 1 and 16384" },
        { "in.wav out.wav --block 20000", ExitCode::valueOutOfRange, "--block must be between 1 and 16384" },
        { "in.wav out.wav --format mp3", ExitCode::valueOutOfRange, "--format must be wav, aiff or flac" },
        { "in.wav out.wav --format wav:12", ExitCode::valueOutOfRange, "--format must be wav, aiff or flac" },
        { "in.wav out.wav --dither rectangular", ExitCode::valueOutOfRange, "--dither must be tpdf or none" },
        { "in.wav out.wav --dither", ExitCode::usage, "--dither needs a value" },
        { "--batch --into out", ExitCode::usage, "--batch needs at least one INPUT" },
        { "--batch a.wav b.wav", ExitCode::usage, "--batch needs --into FOLDER" },
        { "--batch a.wav --into out --save-state s.state", ExitCode::usage, "--save-state saves the settings of one render" },
        { "in.wav out.wav --into folder", ExitCode::usage, "--into and --jobs belong to --batch" },
        { "in.wav out.wav --jobs 2", ExitCode::usage, "--into and --jobs belong to --batch" },
        { "--batch a.wav --into out --jobs 0", ExitCode::valueOutOfRange, "--jobs must be between 1 and 64 jobs" },
        { "--batch a.wav --into out --jobs two", ExitCode::usage, "--jobs needs a whole number of jobs" },
    };

    for (const auto& testCase : cases)
    {
        const auto parsed = parse (testCase.commandLine);
        ASSERT_TRUE (std::holds_alternative<RenderFailure> (parsed)) << testCase.commandLine;

        const auto& failure = std::get<RenderFailure> (parsed);
        EXPECT_EQ (failure.code, testCase.code) << testCase.commandLine;
        EXPECT_TRUE (failure.message.contains (testCase.messagePart)) << testCase.commandLine << ": " << failure.message;
    }
}

TEST (RenderOptions, ParameterValuesAreCheckedAgainstThePluginsOwnRanges)
{
    struct Case
    {
        const char* commandLine;
        const char* messagePart; // empty when the values are accepted
    };

    // The first two rows sit exactly on the limits of ceiling, drive, color and output, which
    // shows that both ends of each range are allowed. The others step just outside or well beyond
    // one limit.
    const Case cases[] = {
        { "a b --ceiling -32 --drive 12 --color 0 --output -12", "" },
        { "a b --ceiling 0 --drive -12 --color 1 --output 12", "" },
        { "a b --ceiling 0.5", "--ceiling must be between -32 and 0 dBFS (got 0.5)" },
        { "a b --ceiling -40", "--ceiling must be between -32 and 0 dBFS" },
        { "a b --drive 13", "--drive must be between -12 and 12 dB" },
        { "a b --color -0.1", "--color must be between 0 and 1 (got -0.1)" },
        { "a b --output -12.5", "--output must be between -12 and 12 dB" },
    };

    for (const auto& testCase : cases)
    {
        const auto parsed = parse (testCase.commandLine);
        // Parsing must succeed even for --drive 13: a parameter's range is checked in the next
        // step, unlike the range of --block, which the parser itself enforces.
        ASSERT_TRUE (std::holds_alternative<RenderOptions> (parsed)) << testCase.commandLine;

        const auto failure = checkParameterRanges (std::get<RenderOptions> (parsed));
        if (juce::String (testCase.messagePart).isEmpty())
        {
            EXPECT_FALSE (failure.has_value()) << testCase.commandLine << ": " << failure->message;
            continue;
        }

        ASSERT_TRUE (failure.has_value()) << testCase.commandLine;
        EXPECT_EQ (failure->code, ExitCode::valueOutOfRange);
        EXPECT_TRUE (failure->message.contains (testCase.messagePart)) << failure->message;
    }
}

TEST (RenderOptions, TargetsChooseWhatIsNotGivenAndRefuseWhereNothingIsLeft)
{
    struct Case
    {
        const char* commandLine;
        std::optional<ExitCode> refusal;
        // Refused rows leave these out, so they are false there and are not read.
        bool drive, ceiling, output; // what the delivery chooses
    };
    // --loudness leaves drive, ceiling and output to be chosen, and each one given by hand is
    // taken off that list. --true-peak alone doesn't choose the output gain, even when none is
    // given. A line is refused when nothing is left to choose: all three given beside --loudness,
    // or the ceiling given beside --true-peak. --album needs both --batch and a target.
    const Case cases[] = {
        { "in.wav out.wav --loudness -14", std::nullopt, true, true, true },
        { "in.wav out.wav --loudness -14 --drive 3", std::nullopt, false, true, true },
        { "in.wav out.wav --loudness -14 --ceiling -1 --output 0", std::nullopt, true, false, false },
        { "in.wav out.wav --true-peak -1 --drive 3", std::nullopt, false, true, false },
        { "--batch a b --into c --loudness -9 --album", std::nullopt, true, true, true },
        { "in.wav out.wav --loudness -14 --ceiling -1 --drive 0 --output 0", ExitCode::usage },
        { "in.wav out.wav --true-peak -1 --ceiling -2", ExitCode::usage },
        { "in.wav out.wav --loudness -14 --bypass", ExitCode::usage },
        { "in.wav out.wav --loudness -14 --album", ExitCode::usage },
        { "--batch a --into c --album", ExitCode::usage },
        { "in.wav out.wav --loudness loud", ExitCode::usage },
    };
    for (const auto& c : cases)
    {
        const auto parsed = parse (c.commandLine);
        if (c.refusal.has_value())
        {
            ASSERT_TRUE (std::holds_alternative<RenderFailure> (parsed)) << c.commandLine;
            EXPECT_EQ (std::get<RenderFailure> (parsed).code, *c.refusal) << c.commandLine;
            continue;
        }
        ASSERT_TRUE (std::holds_alternative<RenderOptions> (parsed)) << c.commandLine << ": " << std::get<RenderFailure> (parsed).message;
        const auto request = makeDeliveryRequest (std::get<RenderOptions> (parsed), {});
        ASSERT_TRUE (request.has_value()) << c.commandLine;
        EXPECT_EQ (request->choosesDrive, c.drive) << c.commandLine;
        EXPECT_EQ (request->choosesCeiling, c.ceiling) << c.commandLine;
        EXPECT_EQ (request->choosesOutput, c.output) << c.commandLine;
        // Just one accepted row gives --true-peak, and it asks for -1; in the others -1 is the
        // limit that applies by default.
        EXPECT_EQ (request->target.truePeakLimitDb, -1.0) << c.commandLine;
    }

    // Out of the ranges: exit 3 with the range.
    for (const auto* commandLine : { "in.wav out.wav --loudness -41", "in.wav out.wav --loudness -4", "in.wav out.wav --loudness -14 --true-peak 0.5", "in.wav out.wav --true-peak -10" })
    {
        // These lines must get through the parser, as std::get would throw on a failure; the range
        // check is what refuses them.
        const auto failure = checkParameterRanges (std::get<RenderOptions> (parse (commandLine)));
        ASSERT_TRUE (failure.has_value()) << commandLine;
        EXPECT_EQ (failure->code, ExitCode::valueOutOfRange) << commandLine;
        EXPECT_TRUE (failure->message.contains (" and ")) << failure->message;
    }
}

TEST (RenderOptions, OutputFormatFollowsFormatOptionThenExtensionThenInput)
{
    struct Case
    {
        std::optional<FormatChoice> requested;
        const char* outputName;
        const char* inputKind;
        int inputBits;
        const char* expectedKind;
        int expectedBits;
    };

    // A depth of 0 in a FormatChoice means none was asked for, so wav with 0 takes the 16 bits of
    // its FLAC input, while flac with 24 overrides the 16 bits of its WAV input.
    const Case cases[] = {
        { std::nullopt, "out.wav", "wav", 24, "wav", 24 },
        { std::nullopt, "out.wav", "wav", 32, "wav", 32 },
        { std::nullopt, "out.flac", "wav", 16, "flac", 16 },
        { std::nullopt, "out.flac", "wav", 32, "flac", 24 }, // FLAC has no float: its deepest
        { std::nullopt, "out.aif", "flac", 24, "aiff", 24 },
        { std::nullopt, "out.audio", "aiff", 16, "aiff", 16 }, // unknown extension: the input's format
        { FormatChoice{ "wav", 0 }, "out", "flac", 16, "wav", 16 },
        { FormatChoice{ "flac", 24 }, "out.flac", "wav", 16, "flac", 24 },
    };

    RenderFormats formats;
    for (const auto& testCase : cases)
    {
        // The folder only completes the path: the choice rests on the name's extension, and the
        // test writes no audio there.
        auto chosen = chooseOutputFormat (formats, testCase.requested, juce::File ("/tmp").getChildFile (testCase.outputName), *formats.findByKind (testCase.inputKind), testCase.inputBits);
        ASSERT_TRUE (std::holds_alternative<OutputFormat> (chosen)) << testCase.outputName << ": " << std::get<RenderFailure> (chosen).message;

        const auto& format = std::get<OutputFormat> (chosen);
        // Compares with the entry of the same RenderFormats object, so the lookup has to use the
        // instance the choice was made from.
        EXPECT_EQ (format.format, formats.findByKind (testCase.expectedKind)) << testCase.outputName;
        EXPECT_EQ (format.bitsPerSample, testCase.expectedBits) << testCase.outputName;
    }
}

TEST (BlockLevels, GiveTheRendererEachBlocksOwnReductionWhereTheMeterIsSmoothed)
{
    using namespace quillmote::test;
    QuillmoteAudioProcessor processor;
    setParameter (processor, ParameterIds::ceiling, -12.0f);
    prepareForFile (processor, 2, testFileRate, 512);

    // A quiet stretch, then one loud block: the smoothed meter moves only part of the way down at once, so it would
    // hide how deep the clipper cut; what the block itself measured does not.
    for (int i = 0; i < 20; ++i)
    {
        // An amplitude of 0.05 is about -26 dBFS, well under the -12 dBFS ceiling, so these blocks
        // pass without being clipped.
        auto quiet = makeSine (2, 512, 0.05f, 750.0, testFileRate);
        processInBlocks (processor, quiet, 512);
    }
    // A block with signal but no clipping must read about 0 dB and not nothing; nothing is kept
    // for silence.
    const auto unclipped = findBlockReduction (processor.getLastBlockLevels());
    ASSERT_TRUE (unclipped.has_value());
    EXPECT_NEAR (*unclipped, 0.0f, 0.1f);

    auto loud = makeSine (2, 512, 1.0f, 750.0, testFileRate);
    // 512 samples in blocks of 512 make exactly one block, so the levels read next describe the
    // loud sine alone and the smoothed meter has had just one block to react.
    processInBlocks (processor, loud, 512);
    const auto clipping = findBlockReduction (processor.getLastBlockLevels());
    ASSERT_TRUE (clipping.has_value());
    EXPECT_NEAR (*clipping, -12.7f, 0.5f); // a 0 dBFS sine into a -12 dBFS ceiling
    // With a block reading of -12.7 dB, the smoothed meter must still be above -7.7 dB.
    EXPECT_GT (processor.reductionLevelL.load(), *clipping + 5.0f) << "the smoothed meter is still far above it";
}

TEST (BlockLevels, ReductionIsTheDeeperChannelsAndNothingForSilence)
{
    struct Case
    {
        float left, right;
        std::optional<float> expected;
    };
    // -100 is the floor and stands for no reading, so it has to be left out before the lower value
    // is picked: -6 and -100 give -6, not -100. A reading of 0 does count, which keeps an
    // unclipped block apart from a silent one.
    const Case cases[] = {
        { -100.0f, -100.0f, std::nullopt },
        { -6.0f, -100.0f, -6.0f }, // a mono file's right slot stays at the floor
        { -3.0f, -6.0f, -6.0f },
        { 0.0f, -100.0f, 0.0f },
    };

    for (const auto& testCase : cases)
    {
        quillmote::BlockLevels levels;
        levels.reduction[0] = testCase.left;
        levels.reduction[1] = testCase.right;
        EXPECT_EQ (findBlockReduction (levels), testCase.expected) << testCase.left << ", " << testCase.right;
    }
}
