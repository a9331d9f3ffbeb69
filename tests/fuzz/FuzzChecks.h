#pragma once

#include "PluginProcessor.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

/** libFuzzer's entry points, which each harness defines. */
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size);

/** Shared set-up and invariants of the fuzz harnesses: a failed check aborts, which libFuzzer reports as a crash. */
namespace FuzzChecks
{
/** The long-lived instances a harness works on, as in a host session, so one input can follow another. */
struct Processors
{
    QuillmoteAudioProcessor underTest;
    QuillmoteAudioProcessor reloaded;
};

/** Creates JUCE's message manager, as a host's message thread has it, and then the two processors, once. Called
    from LLVMFuzzerInitialize so that the first input's time limit does not pay for it. */
inline Processors& processors()
{
    static Processors& instances = []() -> Processors&
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        static Processors created;
        return created;
    }();
    return instances;
}

/** Reports a broken invariant and aborts, so that libFuzzer keeps the input that broke it. */
inline void fail (const juce::String& what)
{
    std::fprintf (stderr, "Invariant broken: %s\n", what.toRawUTF8());
    std::abort();
}

/** The four bytes that open a block the plug-in saved (JUCE's binary-XML magic). */
inline constexpr std::uint32_t stateMagic = 0x21324356;

inline bool startsWithStateMagic (const std::uint8_t* data, size_t size)
{
    return size >= 4 && juce::ByteOrder::littleEndianInt (data) == stateMagic;
}

/** Frames text as a saved block, so that most inputs reach the XML parser and the value tree. */
inline juce::MemoryBlock frameAsStateBlock (const std::uint8_t* text, size_t size)
{
    juce::MemoryBlock block;
    block.append (&stateMagic, 4);
    const auto length = (std::uint32_t) size;
    block.append (&length, 4);
    block.append (text, size);
    block.append ("", 1);
    return block;
}

/** Every parameter finite and inside its range, both plain and normalised. */
inline void expectParametersInRange (const QuillmoteAudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        const auto normalised = parameter->getValue();
        if (! std::isfinite (normalised) || normalised < 0.0f || normalised > 1.0f)
            fail (parameter->getName (64) + " normalised value " + juce::String (normalised));

        if (auto* floatParameter = dynamic_cast<juce::AudioParameterFloat*> (parameter))
        {
            const auto plain = floatParameter->get();
            const auto& range = floatParameter->range;
            if (! std::isfinite (plain) || plain < range.start || plain > range.end)
                fail (parameter->getName (64) + " plain value " + juce::String (plain));
        }
    }
}

/** Saving and loading the block into another processor gives the same values, bit for bit. The other processor
    starts from different values, so a saved block that it refuses cannot pass for one that loads. */
inline void expectStateRoundTrip (QuillmoteAudioProcessor& source, QuillmoteAudioProcessor& target)
{
    juce::MemoryBlock saved;
    source.getStateInformation (saved);

    for (int index = 0; index < source.getParameters().size(); ++index)
        target.getParameters()[index]->setValueNotifyingHost (source.getParameters()[index]->getValue() < 0.5f ? 1.0f : 0.0f);
    target.setStateInformation (saved.getData(), (int) saved.getSize());

    const auto& sourceParameters = source.getParameters();
    const auto& targetParameters = target.getParameters();
    for (int index = 0; index < sourceParameters.size(); ++index)
    {
        const auto before = sourceParameters[index]->getValue();
        const auto after = targetParameters[index]->getValue();
        if (before != after)
        {
            char values[96];
            std::snprintf (values, sizeof (values), " saved as %a loads back as %a", (double) before, (double) after);
            fail (sourceParameters[index]->getName (64) + juce::String (values));
        }
    }
}
} // namespace FuzzChecks
