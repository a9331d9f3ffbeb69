// Fuzzes the text a person types into a host's parameter field, for each of the four float parameters.

#include "FuzzChecks.h"

#include "Parameters.h"

#include <cstdint>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    FuzzChecks::processors();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    // Long-lived, as in a host session, so that one input follows another.
    auto& [processor, reloaded] = FuzzChecks::processors();

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    if (! std::isfinite (parseLeadingNumber (text)))
        FuzzChecks::fail ("parseLeadingNumber gave " + juce::String (parseLeadingNumber (text)));

    for (const auto* id : { ParameterIds::ceiling, ParameterIds::drive, ParameterIds::output, ParameterIds::color })
    {
        auto* parameter = processor.apvts.getParameter (id);
        const auto normalised = parameter->getValueForText (text);
        if (! std::isfinite (normalised) || normalised < 0.0f || normalised > 1.0f)
            FuzzChecks::fail (juce::String (id) + " text gives normalised " + juce::String (normalised));

        parameter->setValueNotifyingHost (normalised);
    }

    FuzzChecks::expectParametersInRange (processor);
    FuzzChecks::expectStateRoundTrip (processor, reloaded);
    return 0;
}
