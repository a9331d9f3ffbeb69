// Fuzzes the LV2 state property's reader with what a session file might hold: any text, and JUCE's base-64 form
// around any block. Whatever it accepts must be settings a host could have set.

#include "FuzzChecks.h"
#include "lv2/StateString.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize (int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const std::string_view asText (reinterpret_cast<const char*> (data), size);
    // Most inputs are framed as a state block first, so that they reach the XML reader.
    juce::MemoryBlock block;
    const std::uint32_t header[2] = { 0x21324356, (std::uint32_t) size };
    block.append (header, sizeof (header));
    block.append (data, size);
    block.append ("", 1);
    const auto framed = block.toBase64Encoding().toStdString();

    for (const auto text : { asText, std::string_view (framed) })
    {
        const auto values = quillmote::lv2::readStateString (text);
        if (! values.has_value())
            continue;

        for (size_t index = 0; index < values->size(); ++index)
        {
            const auto& parameter = quillmote::parameterTable[index];
            const auto value = (*values)[index];
            if (! (value >= parameter.minimum && value <= parameter.maximum))
                FuzzChecks::fail ("a restored value lies outside its parameter's range");
        }
    }
    return 0;
}
