#include "SavedState.h"

#include <cmath>

namespace
{
/** Calls visit (child, parameterValue) for every child that carries a parameter's ID. JUCE's tree applies each such
    child in turn, so the last one decides, and each must be looked after. */
template <typename Visitor>
void forEachParameterChild (juce::ValueTree& state, const juce::AudioProcessorValueTreeState& parameters, Visitor&& visit)
{
    for (auto child : state)
        if (auto* value = parameters.getRawParameterValue (child.getProperty ("id").toString()))
            visit (child, *value);
}
} // namespace

namespace SavedState
{
void makeValuesSafeToRead (juce::ValueTree& restored, const juce::AudioProcessorValueTreeState& parameters)
{
    forEachParameterChild (restored,
                           parameters,
                           [] (juce::ValueTree& child, const std::atomic<float>&)
                           {
                               const auto& value = child.getProperty ("value");
                               if (value.isString())
                                   if (const auto meaning = valueOfOverlongExponent (value.toString()))
                                       child.setProperty ("value", *meaning, nullptr);

                               if (std::isnan ((double) child.getProperty ("value")))
                                   child.setProperty ("value", 0.0, nullptr);
                           });
}

void writeExactValues (juce::ValueTree& state, const juce::AudioProcessorValueTreeState& parameters)
{
    // The tree skips a change of "value" smaller than about 2e-16, because juce::var compares doubles with that
    // tolerance, so without this a parameter set just off zero would save as zero.
    forEachParameterChild (state,
                           parameters,
                           [] (juce::ValueTree& child, const std::atomic<float>& value)
                           {
                               const auto exact = (double) value.load();
                               if ((double) child.getProperty ("value") != exact)
                               {
                                   child.removeProperty ("value", nullptr);
                                   child.setProperty ("value", exact, nullptr);
                               }
                           });
}
} // namespace SavedState
