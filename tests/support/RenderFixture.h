#pragma once

#include "shared/Interruption.h"
#include "job/OfflineRenderer.h"
#include "PluginProcessor.h"
#include "command/RenderCommand.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <map>
#include <sstream>

/** Shows exit codes as numbers in failure messages. */
inline void PrintTo (ExitCode code, std::ostream* stream)
{
    *stream << "exit code " << (int) code;
}

namespace quillmote::test
{
/** The rate of the files the tests write. */
inline constexpr double testFileRate = 48000.0;

/** A new, not yet created folder in the temporary directory. CTest runs tests in parallel processes, which could
    both pick the same free name; a random part keeps each in a folder of its own. */
inline juce::File newScratchFolder (const juce::String& prefix)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (prefix + "-" + juce::Uuid().toString(), "");
}

/** Seeded loud programme: a 110 Hz sine with noise, peaking near +6 dBFS, so the clipper has work to do. */
inline juce::AudioBuffer<float> makeLoudProgramme (int numChannels, double seconds)
{
    const auto numSamples = (int) (seconds * testFileRate);
    juce::AudioBuffer<float> audio (numChannels, numSamples);
    juce::Random random (42);
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            audio.setSample (channel, i, (float) (1.6 * std::sin (juce::MathConstants<double>::twoPi * 110.0 * i / testFileRate) + 0.3 * (random.nextDouble() - 0.5)));
    return audio;
}

inline void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, int bitsPerSample)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), testFileRate, (unsigned int) audio.getNumChannels(), bitsPerSample, {}, 0));
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

inline juce::AudioBuffer<float> readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

/** Every file in a folder (hidden ones too) with its bytes' hash, to prove a refused run changed nothing. */
inline std::map<juce::String, juce::String> snapshot (const juce::File& folder)
{
    std::map<juce::String, juce::String> files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
    {
        const auto& file = entry.getFile();
        juce::MemoryBlock bytes;
        if (! file.isDirectory())
            file.loadFileAsData (bytes);
        files[file.getRelativePathFrom (folder)] = juce::String (bytes.getSize()) + ":" + juce::String (juce::DefaultHashFunctions::generateHash (bytes.toString(), 1 << 30));
    }
    return files;
}

/** One run of the command in a scratch folder, with what it printed. */
struct CommandRun
{
    ExitCode code;
    std::string out, err;
};

class RenderCommandTest : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = newScratchFolder ("quillmote-render-test");
        ASSERT_TRUE (folder.createDirectory());
        writeWav (file ("in.wav"), makeLoudProgramme (2, 1.5), 32);
    }

    void TearDown() override
    {
        clearInterruption();
        folder.deleteRecursively();
    }

    juce::File file (const char* name) const { return folder.getChildFile (name); }

    CommandRun run (const juce::String& commandLine, bool errIsTerminal = false) const
    {
        std::ostringstream out, err;
        RenderConsole console{ out, err, errIsTerminal };
        const auto code = runRenderCommand (juce::StringArray::fromTokens (commandLine, " ", "\""), folder, console);
        return { code, out.str(), err.str() };
    }

    /** The processor run directly over the same samples, as a host with the same block size would run it. */
    static juce::AudioBuffer<float> processDirectly (juce::AudioBuffer<float> audio, const std::map<const char*, float>& settings, int blockSize)
    {
        QuillmoteAudioProcessor processor;
        prepareForFile (processor, audio.getNumChannels(), testFileRate, blockSize);
        for (const auto& [id, value] : settings)
        {
            auto* parameter = processor.apvts.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        juce::MidiBuffer midi;
        for (int start = 0; start < audio.getNumSamples(); start += blockSize)
        {
            const auto length = juce::jmin (blockSize, audio.getNumSamples() - start);
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, length);
            processor.processBlock (block, midi);
        }
        return audio;
    }

    juce::File folder;
};
} // namespace quillmote::test
