// Writes the LV2 bundle's manifest.ttl, quillmote.ttl and presets.ttl from the parameter table, the port layout and
// the factory presets, at build time, so that nothing about a port or a preset is written twice by hand.
//   quillmote-lv2-turtle FOLDER BINARY-NAME UI-BINARY-NAME
#include "FactoryPresets.h"
#include "PortLayout.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace
{
using namespace quillmote;
using namespace quillmote::lv2;

// Has to be defined before the three URIs below, which are built from it: objects in one source
// file are initialised in the order of their definitions.
const std::string stereoUri = QUILLMOTE_LV2_URI;
const std::string monoUri = stereoUri + monoUriSuffix;
const std::string stereoUiUri = stereoUri + stereoUiUriSuffix;
const std::string monoUiUri = stereoUri + monoUiUriSuffix;

// Both plug-ins share one preset resource, named under the stereo URI: a slug "warm" would give
// that URI followed by "#preset-warm". The manifest and presets.ttl must name it alike, so both go
// through here.
std::string presetUriOf (const FactoryPreset& preset) { return stereoUri + "#preset-" + preset.slug; }

std::string uiUriOf (const std::string& pluginUri) { return pluginUri == stereoUri ? stereoUiUri : monoUiUri; }

// Six significant digits, the stream's default: -100 becomes "-100.0", 0.5 stays "0.5", and an
// exponent form such as 1e-05 is left as it is.
std::string number (float value)
{
    std::ostringstream text;
    // Keeps the decimal point a point: a locale with a decimal comma would break the Turtle.
    text.imbue (std::locale::classic());
    text << value;
    const auto digits = text.str();
    // Turtle reads a number without a point as an integer; ranges are decimals.
    return digits.find_first_of (".e") == std::string::npos ? digits + ".0" : digits;
}

// Adds the quotes without escaping anything, so the text must hold no double quote, backslash or
// line break.
std::string quoted (const std::string& text) { return "\"" + text + "\""; }

// Null means the port gets no units:unit line; the caller tests for it. With no default case, a
// compiler that warns about unhandled enumerators points here when a unit is added.
const char* unitOf (ParameterUnit unit)
{
    switch (unit)
    {
        case ParameterUnit::decibelsFullScale:
        case ParameterUnit::decibels:
            return "units:db";
        case ParameterUnit::position: // a place between dark and bright: no unit says that better than none
        case ParameterUnit::onOff:
            break;
    }
    return nullptr;
}

// Writes a plug-in's lv2:port list one port at a time: begin, then the property calls, then end.
// Each piece leaves its statement open and the next one supplies the separator, so no port ends in
// a dangling semicolon. The caller closes the list as a whole, and its stream has to outlive the
// writer.
class PortWriter
{
public:
    explicit PortWriter (std::ostream& stream) : out (stream) {}

    // Index 0 opens the list and any other index continues it with a comma, so port 0 must be the
    // first one written. The last line is left without a semicolon for property or end to follow.
    void begin (uint32_t index, const char* direction, const char* kind, const std::string& symbol, const std::string& name)
    {
        out << (index == 0 ? "    lv2:port [\n" : " , [\n");
        out << "        a lv2:" << direction << " , lv2:" << kind << " ;\n"
            << "        lv2:index " << index << " ;\n"
            << "        lv2:symbol " << quoted (symbol) << " ;\n"
            << "        lv2:name " << quoted (name);
    }

    // The object goes out verbatim: a text literal needs its quotes from quoted, and one string
    // may hold several objects joined by commas.
    void property (const std::string& predicate, const std::string& object) { out << " ;\n        " << predicate << " " << object; }
    void end() { out << "\n    ]"; }

private:
    std::ostream& out;
};

// Empty for mono, so the input port is plain "in"; stereo gives "in_left" and "in_right". writeUi
// uses the same suffixes for the meters, so that its symbols match the ports'.
const char* channelSymbol (const PortLayout& layout, uint32_t channel)
{
    return layout.numChannels == 1 ? "" : (channel == 0 ? "_left" : "_right");
}

const char* channelName (const PortLayout& layout, uint32_t channel)
{
    return layout.numChannels == 1 ? "" : (channel == 0 ? " Left" : " Right");
}

const char* channelDesignation (const PortLayout& layout, uint32_t channel)
{
    return layout.numChannels == 1 ? "pg:center" : (channel == 0 ? "pg:left" : "pg:right");
}

// Inputs go first because the list has to start with port 0, which PortWriter needs to open it.
// groupPrefix arrives as an unclosed "<..." and is closed here after the direction, giving the
// same group URI that writePlugin declares.
void writeAudioPorts (PortWriter& ports, const PortLayout& layout, const std::string& groupPrefix)
{
    for (const bool isInput : { true, false })
        for (uint32_t channel = 0; channel < layout.numChannels; ++channel)
        {
            const auto index = isInput ? layout.audioInput (channel) : layout.audioOutput (channel);
            const std::string direction = isInput ? "in" : "out";
            ports.begin (index, isInput ? "InputPort" : "OutputPort", "AudioPort", direction + channelSymbol (layout, channel),
                         std::string (isInput ? "Input" : "Output") + channelName (layout, channel));
            ports.property ("pg:group", groupPrefix + direction + ">");
            ports.property ("lv2:designation", channelDesignation (layout, channel));
            ports.end();
        }
}

/** The name a generic host window shows: the table's, except where the audio ports use the same word. */
std::string portName (const ParameterInfo& parameter)
{
    // Only the shown name changes; the symbol stays the table's id, which the presets and the UI
    // refer to.
    return std::string_view (parameter.id) == ParameterIds::output ? "Output Gain" : parameter.name;
}

void writeParameterPorts (PortWriter& ports, const PortLayout& layout)
{
    for (uint32_t index = 0; index < numParameters; ++index)
    {
        const auto& parameter = parameterTable[index];
        if (parameter.isSwitch())
        {
            // Bypass is the plug-in's enabled switch: hosts with a bypass of their own (Ardour) drive this very
            // port with it. 1 processes, 0 passes the audio through. An integer with two named values rather than
            // a toggle: GStreamer's lv2 element gives a toggled port its own default (off) and so would leave the
            // plug-in bypassed, but takes the default of an integer port with scale points.
            ports.begin (layout.parameter (index), "InputPort", "ControlPort", "enabled", "Enabled");
            ports.property ("lv2:designation", "lv2:enabled");
            ports.property ("lv2:portProperty", "lv2:integer , lv2:enumeration");
            // The sense is the reverse of the table's bypass value: bypass 0 corresponds to 1
            // here, hence a literal default instead of the table's.
            ports.property ("lv2:default", "1");
            ports.property ("lv2:minimum", "0");
            ports.property ("lv2:maximum", "1");
            ports.property ("lv2:scalePoint", "[ rdfs:label \"Bypassed\" ; rdf:value 0 ] , [ rdfs:label \"Processing\" ; rdf:value 1 ]");
            ports.property ("rdfs:comment", quoted ("Processes when on; off passes the audio through untouched, as Bypass does in the VST3."));
            ports.end();
            continue;
        }

        ports.begin (layout.parameter (index), "InputPort", "ControlPort", parameter.id, portName (parameter));
        ports.property ("lv2:default", number (parameter.defaultValue));
        ports.property ("lv2:minimum", number (parameter.minimum));
        ports.property ("lv2:maximum", number (parameter.maximum));
        if (const auto* unit = unitOf (parameter.unit))
            ports.property ("units:unit", unit);
        ports.property ("rdfs:comment", quoted (parameter.description));
        ports.end();
    }
}

void writeMeterPorts (PortWriter& ports, const PortLayout& layout)
{
    struct MeterText
    {
        const char* symbol;
        const char* name;
        float maximum;
        const char* comment;
    };
    // The meters read as the editor's: smoothed peak levels in dB, -100 for silence or bypass. Their names say
    // "Level" so that none reads as an audio port's.
    const MeterText meters[] = {
        { "input", "Input Level", 24.0f, "Peak level of the incoming audio, smoothed as the editor's meter." },
        { "reduction", "Gain Reduction", 0.0f, "Gain the clipper takes off (0 or less), smoothed as the editor's meter." },
        { "output_level", "Output Level", 24.0f, "Peak level of the outgoing audio, smoothed as the editor's meter." },
    };

    // The row number doubles as the Meter value, so the rows above must follow that enumeration's
    // order, with one for each meter.
    for (uint32_t meter = 0; meter < numMeters; ++meter)
        for (uint32_t channel = 0; channel < layout.numChannels; ++channel)
        {
            const auto& text = meters[meter];
            ports.begin (layout.meter ((Meter) meter, channel), "OutputPort", "ControlPort", std::string (text.symbol) + channelSymbol (layout, channel),
                         std::string (text.name) + channelName (layout, channel));
            ports.property ("lv2:default", number (-100.0f));
            ports.property ("lv2:minimum", number (-100.0f));
            ports.property ("lv2:maximum", number (text.maximum));
            ports.property ("units:unit", "units:db");
            ports.property ("rdfs:comment", quoted (text.comment));
            ports.end();
        }
}

// Writes the input and output groups, each a finished statement, then the plug-in itself: one long
// statement that stays open through the port writers until the final full stop. main calls it once
// for each layout.
void writePlugin (std::ostream& out, const std::string& uri, const PortLayout& layout, const std::string& name)
{
    // Left without its closing bracket so that each use can append "in>" or "out>". Stereo groups
    // extend the URI with "#", mono ones with "-".
    const auto groupPrefix = "<" + uri + (layout.numChannels == 1 ? "-" : "#");
    const char* groupKind = layout.numChannels == 1 ? "pg:MonoGroup" : "pg:StereoGroup";
    // The element type is std::string so that the == tests below compare text, not the addresses
    // of literals.
    for (const std::string direction : { "in", "out" })
        out << groupPrefix << direction << ">\n"
            << "    a " << (direction == "in" ? "pg:InputGroup" : "pg:OutputGroup") << " , " << groupKind << " ;\n"
            << "    lv2:name " << quoted (direction == "in" ? "Input" : "Output") << " ;\n"
            << "    lv2:symbol " << quoted (direction) << " .\n\n";

    out << "<" << uri << ">\n"
        << "    a lv2:Plugin , lv2:LimiterPlugin , doap:Project ;\n"
        << "    doap:name " << quoted (name) << " ;\n"
        << "    doap:license <https://spdx.org/licenses/GPL-3.0-or-later> ;\n"
        << "    doap:maintainer [ foaf:name \"Brindlecroft\" ; foaf:homepage <https://brindlecroft.example> ] ;\n"
        << "    lv2:minorVersion " << QUILLMOTE_LV2_MINOR_VERSION << " ;\n"
        << "    lv2:microVersion " << QUILLMOTE_LV2_MICRO_VERSION << " ;\n"
        << "    rdfs:comment \"A soft clipper that holds the signal under an adjustable ceiling.\" ;\n"
        << "    lv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options , log:log , bufsz:boundedBlockLength ;\n"
        << "    opts:supportedOption bufsz:maxBlockLength , bufsz:nominalBlockLength ;\n"
        << "    lv2:extensionData state:interface ;\n"
        << "    ui:ui <" << uiUriOf (uri) << "> ;\n"
        << "    pg:mainInput " << groupPrefix << "in> ;\n"
        << "    pg:mainOutput " << groupPrefix << "out> ;\n";

    // From here to the closing full stop only ports may go to the stream: they are the objects of
    // a single lv2:port property, separated by commas.
    PortWriter ports (out);
    writeAudioPorts (ports, layout, groupPrefix);
    writeParameterPorts (ports, layout);
    writeMeterPorts (ports, layout);

    ports.begin (layout.latency(), "OutputPort", "ControlPort", "latency", "Latency");
    ports.property ("lv2:designation", "lv2:latency");
    // Always 0: for the host to read, not a bar for people beside the meters.
    ports.property ("lv2:portProperty", "lv2:integer , pprops:notOnGUI");
    // Written as literals because the port is declared lv2:integer; number would turn 0 into
    // "0.0".
    ports.property ("lv2:minimum", "0");
    ports.property ("lv2:maximum", "0");
    ports.property ("units:unit", "units:frame");
    ports.end();
    out << " .\n\n";
}

/** The editor's UI: an X11 window driven by the host's idle calls, told of every parameter and meter port. */
void writeUi (std::ostream& out, const std::string& uri, const PortLayout& layout)
{
    out << "<" << uiUriOf (uri) << ">\n"
        << "    a ui:X11UI ;\n"
        << "    lv2:requiredFeature ui:parent ;\n"
        << "    lv2:optionalFeature ui:resize , ui:noUserResize ;\n"
        << "    lv2:extensionData ui:idleInterface ;\n"
        << "    ui:portNotification ";
    // Gathered first so that the loop that writes them can tell the first entry from the rest.
    // They must spell the symbols exactly as writeParameterPorts and writeMeterPorts do, so a
    // meter renamed or added there has to change here as well.
    std::vector<std::string> symbols;
    for (uint32_t index = 0; index < numParameters; ++index)
        symbols.push_back (parameterTable[index].isSwitch() ? "enabled" : parameterTable[index].id);
    for (const char* meter : { "input", "reduction", "output_level" })
        for (uint32_t channel = 0; channel < layout.numChannels; ++channel)
            symbols.push_back (std::string (meter) + channelSymbol (layout, channel));
    for (std::size_t index = 0; index < symbols.size(); ++index)
        out << (index == 0 ? "[\n" : " , [\n") << "        ui:plugin <" << uri << "> ;\n"
            << "        lv2:symbol " << quoted (symbols[index]) << " ;\n"
            << "        ui:notifyType ui:floatProtocol\n    ]";
    out << " .\n\n";
}

/** A factory preset as a resource the manifest lists: hosts find it there and read its ports from presets.ttl. */
void writePresetEntry (std::ostream& out, const FactoryPreset& preset)
{
    out << "<" << presetUriOf (preset) << ">\n"
        << "    a pset:Preset ;\n"
        << "    lv2:appliesTo <" << stereoUri << "> , <" << monoUri << "> ;\n"
        << "    rdfs:label " << quoted (preset.name) << " ;\n"
        << "    rdfs:seeAlso <presets.ttl> .\n\n";
}

/** The preset's port values. The enabled port is left out: choosing a preset never switches a bypass. */
void writePreset (std::ostream& out, const FactoryPreset& preset)
{
    out << "<" << presetUriOf (preset) << ">\n"
        << "    a pset:Preset ;\n"
        << "    lv2:appliesTo <" << stereoUri << "> , <" << monoUri << "> ;\n"
        << "    rdfs:label " << quoted (preset.name) << " ;\n"
        << "    rdfs:comment " << quoted (preset.purpose);
    // Index 0 opens the list, so the table's first entry must not be the switch. Skipping it at a
    // later place does not upset the commas, because each entry writes its separator before
    // itself.
    for (uint32_t index = 0; index < numParameters; ++index)
        if (! parameterTable[index].isSwitch())
            out << (index == 0 ? " ;\n    lv2:port [\n" : " , [\n") << "        lv2:symbol " << quoted (parameterTable[index].id) << " ;\n"
                << "        pset:value " << number (preset.value (index)) << "\n    ]";
    out << " .\n\n";
}

// For quillmote.ttl alone; main declares shorter sets for the manifest and presets.ttl. A prefix
// newly used by writePlugin or writeUi has to be added here, or the file will not parse.
const char* prefixes = "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                       "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                       "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                       "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                       "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                       "@prefix log:   <http://lv2plug.in/ns/ext/log#> .\n"
                       "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                       "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
                       "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
                       "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                       "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                       "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                       "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                       "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

// The stream keeps its error state, so the one test at the end covers opening, writing and
// closing. Binary mode keeps the line ends the same on Windows.
bool writeFile (const std::string& path, const std::string& text)
{
    std::ofstream file (path, std::ios::binary);
    file << text;
    // Closed before the test, since buffered text may reach the disk only now and a full disk
    // would show up here.
    file.close();
    if (! file)
        std::cerr << "quillmote-lv2-turtle: could not write " << path << "\n";
    return static_cast<bool> (file);
}
} // namespace

// Composes the three files in memory before writing any. Returns 0 when all were written, 1 when a
// write failed and 2 for a wrong number of arguments.
int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::cerr << "usage: quillmote-lv2-turtle FOLDER BINARY-NAME UI-BINARY-NAME\n";
        return 2;
    }
    // The folder has to exist already: an ofstream creates files, not folders.
    const std::string folder = argv[1];
    const std::string binary = argv[2];
    const std::string uiBinary = argv[3];

    std::ostringstream manifest;
    manifest.imbue (std::locale::classic());
    manifest << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
             << "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
             << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
             << "@prefix ui:   <http://lv2plug.in/ns/extensions/ui#> .\n\n";
    // Both plug-ins name the same binary, and both UIs the same UI binary, so each binary must
    // serve the stereo and the mono URI.
    for (const auto& uri : { stereoUri, monoUri })
        manifest << "<" << uri << ">\n    a lv2:Plugin ;\n    lv2:binary <" << binary << "> ;\n    rdfs:seeAlso <quillmote.ttl> .\n\n"
                 << "<" << uiUriOf (uri) << ">\n    a ui:X11UI ;\n    ui:binary <" << uiBinary << "> ;\n    rdfs:seeAlso <quillmote.ttl> .\n\n";

    for (const auto& preset : factoryPresets)
        writePresetEntry (manifest, preset);

    std::ostringstream presets;
    presets.imbue (std::locale::classic());
    presets << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
            << "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
            << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n";
    for (const auto& preset : factoryPresets)
        writePreset (presets, preset);

    std::ostringstream description;
    description.imbue (std::locale::classic());
    description << prefixes;
    writePlugin (description, stereoUri, stereoLayout, "Quillmote");
    writePlugin (description, monoUri, monoLayout, "Quillmote Mono");
    writeUi (description, stereoUri, stereoLayout);
    writeUi (description, monoUri, monoLayout);

    // The && chain stops at the first file that fails: later ones are not attempted, while those
    // already written stay.
    return writeFile (folder + "/manifest.ttl", manifest.str()) && writeFile (folder + "/quillmote.ttl", description.str())
                   && writeFile (folder + "/presets.ttl", presets.str())
               ? 0
               : 1;
}
