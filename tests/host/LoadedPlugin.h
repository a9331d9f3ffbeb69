#pragma once

#include "BuiltPaths.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstdlib>

/** The built bundle, loaded the way a host loads it. */
struct LoadedPlugin
{
    /** The built bundle, or the one QUILLMOTE_VST3_BUNDLE names (an installed copy, say). */
    static juce::String bundlePath()
    {
        const auto* named = std::getenv ("QUILLMOTE_VST3_BUNDLE");
        return named != nullptr && *named != 0 ? juce::String::fromUTF8 (named) : juce::String (quillmote::built::vst3Bundle);
    }

    /** The binary inside the bundle, where this platform's VST 3 hosts look for it. */
    static juce::File moduleBinary()
    {
#if JUCE_WINDOWS
        return juce::File (bundlePath()).getChildFile ("Contents/x86_64-win/Quillmote.vst3");
#else
        return juce::File (bundlePath()).getChildFile ("Contents/x86_64-linux/Quillmote.so");
#endif
    }

    /** What the host's scan is given: JUCE 7.0.5 takes the bundle on Linux but the binary itself on Windows. */
    static juce::String scanPath()
    {
#if JUCE_WINDOWS
        return moduleBinary().getFullPathName();
#else
        return bundlePath();
#endif
    }

    /** What the host's plug-in scan finds in the bundle. */
    static juce::OwnedArray<juce::PluginDescription> scan()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, scanPath());
        return found;
    }

    /** A new instance of the plug-in, or null with the reason in a test failure. */
    static std::unique_ptr<juce::AudioPluginInstance> create (double sampleRate = 48000.0, int blockSize = 512)
    {
        const auto found = scan();
        if (found.size() != 1)
        {
            ADD_FAILURE() << "expected one plug-in in " << scanPath() << ", found " << found.size();
            return nullptr;
        }

        juce::VST3PluginFormat format;
        juce::String error;
        auto instance = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
        if (instance == nullptr)
            ADD_FAILURE() << "could not create an instance: " << error;
        return instance;
    }

    /** The host parameter with the given name, or null. */
    static juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* parameter : instance.getParameters())
            if (parameter->getName (100) == name)
                return parameter;
        return nullptr;
    }
};
