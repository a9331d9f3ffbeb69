// The LV2 preset reader on the Turtle forms hosts and people write beyond what lilv writes: typed literals, SPARQL
// prefixes, comments, single quotes, exponents, trailing semicolons; and its refusals.
#include "lv2/PresetTurtle.h"

#include <gtest/gtest.h>

namespace
{
// rdfs is left out on purpose of the declared prefixes: one refusal below depends on it being
// unknown.
const std::string prefixes = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                             "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n";

// ports must be a complete bracketed node, or several separated by commas, because the closing
// full stop follows directly.
std::string presetWithPorts (const std::string& ports)
{
    return prefixes + "<> a pset:Preset ; lv2:appliesTo <https://brindlecroft.example/plugins/quillmote> ; lv2:port " + ports + " .\n";
}

float valueOf (const quillmote::lv2::PresetTurtle& preset, const char* id)
{
    // Values are stored by parameter index, so the id has to be one that parameterIndex knows.
    return preset.values[quillmote::parameterIndex (id)];
}
} // namespace

TEST (Lv2PresetTurtle, ReadsTheTurtleFormsHostsWrite)
{
    struct Case
    {
        const char* name;
        std::string text;
        const char* id;
        float expected;
    };
    // Two rows expect something other than the number written: drive 40 is clamped to 12, and the
    // port symbol enabled maps to bypass with its sense reversed, so 0 becomes 1.
    const Case cases[] = {
        { "typed literal", presetWithPorts (R"([ lv2:symbol "ceiling" ; pset:value "-6"^^xsd:float ])"), ParameterIds::ceiling, -6.0f },
        { "exponent, single quotes", presetWithPorts ("[ lv2:symbol 'color' ; pset:value 6e-1 ]"), ParameterIds::color, 0.6f },
        { "clamped into range", presetWithPorts (R"([ lv2:symbol "drive" ; pset:value 40.0 ])"), ParameterIds::drive, 12.0f },
        { "enabled off is bypass", presetWithPorts (R"([ lv2:symbol "enabled" ; pset:value 0 ])"), ParameterIds::bypass, 1.0f },
        { "SPARQL prefixes, comments, trailing semicolons",
          "PREFIX lv2: <http://lv2plug.in/ns/lv2core#>\nPREFIX pset: <http://lv2plug.in/ns/ext/presets#>\n# a comment\n"
          "<urn:mine> a pset:Preset ;\n lv2:appliesTo <https://brindlecroft.example/plugins/quillmote#mono> ;;\n"
          " lv2:port [ lv2:symbol \"output\" ; pset:value -2.5 ; ] ; .\n",
          ParameterIds::output,
          -2.5f },
    };
    for (const auto& [name, text, id, expected] : cases)
    {
        const auto read = quillmote::lv2::readPresetTurtle (text);
        // A failed read holds the reason as a string. GoogleTest evaluates the streamed part only
        // when the assertion fails; on a successful read std::get would throw.
        ASSERT_TRUE (std::holds_alternative<quillmote::lv2::PresetTurtle> (read)) << name << ": " << std::get<std::string> (read);
        EXPECT_FLOAT_EQ (valueOf (std::get<quillmote::lv2::PresetTurtle> (read), id), expected) << name;
    }
}

TEST (Lv2PresetTurtle, RefusesWhatIsNoSinglePresetSayingWhy)
{
    // Wrapped 40 times around one node, this gives 41 nested brackets before presetWithPorts adds
    // the rest, enough to pass the reader's depth limit.
    std::string deep = "[ lv2:symbol \"x\" ; pset:value 1 ]";
    for (int level = 0; level < 40; ++level)
        deep = "[ lv2:port " + deep + " ]";
    // The last two rows differ in the prefix. The undeclared rdfs: is reported before the reader
    // gets to the open quote, while the declared lv2: lets it go on and find the string unclosed.
    const std::pair<std::string, const char*> cases[] = {
        { presetWithPorts (deep), "nest too deep" },
        { prefixes + "<urn:a> a pset:Preset . <urn:b> a pset:Preset .", "describes 2 presets" },
        { prefixes + "<urn:a> a lv2:Plugin .", "no pset:Preset" },
        { "<urn:a> a undeclared:Preset .", "is not declared" },
        { prefixes + "<urn:a> a pset:Preset ; lv2:appliesTo <urn:x> ; lv2:port ( 1 2 ) .", "lists are not part of a preset" },
        { prefixes + "<urn:a> rdfs:label \"never closed", "prefix \"rdfs:\" is not declared" },
        { prefixes + "<urn:a> lv2:name \"never closed", "runs to the end" },
    };
    for (const auto& [text, expected] : cases)
    {
        const auto read = quillmote::lv2::readPresetTurtle (text);
        ASSERT_TRUE (std::holds_alternative<std::string> (read)) << expected;
        // Only a fragment has to appear, so the wording around it may change, but the reason
        // itself must stay recognisable.
        EXPECT_NE (std::get<std::string> (read).find (expected), std::string::npos) << std::get<std::string> (read);
    }
}
