/*
 * Turns the Turtle text of one LV2 preset into a plug-in URI, a label and a full set of parameter
 * values, or into a sentence saying why it cannot. The parser flattens the text into a list of
 * statements, and readPresetTurtle then queries that list, following ports and state through the
 * labels of their blank nodes. The parsing methods share one cursor and one problem text; the
 * first failure recorded ends the parse. The plug-in URI has to be settled before the state is
 * looked up, since the state property's key is built from it, and state values replace port
 * values.
 */
#include "PresetTurtle.h"

#include "PortLayout.h"

#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

namespace quillmote::lv2
{
namespace
{
constexpr const char* rdfType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";
constexpr const char* presetClass = "http://lv2plug.in/ns/ext/presets#Preset";
constexpr const char* presetValue = "http://lv2plug.in/ns/ext/presets#value";
constexpr const char* appliesTo = "http://lv2plug.in/ns/lv2core#appliesTo";
constexpr const char* portPredicate = "http://lv2plug.in/ns/lv2core#port";
constexpr const char* symbolPredicate = "http://lv2plug.in/ns/lv2core#symbol";
constexpr const char* labelPredicate = "http://www.w3.org/2000/01/rdf-schema#label";
constexpr const char* statePredicate = "http://lv2plug.in/ns/ext/state#state";

// A preset is a few dozen statements; these bound the work a hostile text can ask for.
constexpr int deepestNesting = 16;
// A text may hold exactly 4096 statements; add refuses the next one and the whole parse fails.
constexpr size_t mostTriples = 4096;

/** A node of the graph: an IRI, a blank node's label, or a literal (numbers are literals flagged as such). */
struct Term
{
    enum class Kind
    {
        iri,
        blank,
        literal,
    } kind = Kind::iri;
    // The full IRI with its prefix expanded, the blank node's label, or the literal's text without
    // quotes. Numbers stay as text so that an error message can quote them as written.
    std::string value;
    // Set for bare numbers and for strings typed as one of a few XSD number types. A plain "0.5"
    // in quotes leaves it false, and numberOf then refuses it.
    bool isNumber = false;
};

struct Triple
{
    // The predicate needs no Term because the parser accepts only an IRI there, while a subject
    // may also be a blank node.
    Term subject;
    std::string predicate;
    Term object;
};

/** A recursive-descent reader of the Turtle that LV2 hosts and bundles write, into a list of statements. */
class TurtleParser
{
public:
    // Only a view is kept, so the source text has to outlive the parser.
    explicit TurtleParser (std::string_view source)
        : text (source)
    {
    }

    /** The statements, or nothing with the reason in problem(). */
    std::optional<std::vector<Triple>> parse()
    {
        // Space is skipped before the end test, so trailing blank lines or comments do not start
        // another statement. The parsing methods called here return nothing; a failure reaches
        // this loop only through problem.
        while (skipSpace(), at < text.size() && problem.empty())
        {
            if (startsWith ("@prefix") || startsWithWord ("PREFIX"))
                parsePrefix();
            else if (startsWith ("@base") || startsWithWord ("BASE"))
                parseBase();
            else
                parseStatement();
        }
        if (! problem.empty())
            return std::nullopt;
        // The statements are moved out, so a parser serves for one parse.
        return std::move (triples);
    }

    const std::string& reason() const { return problem; }

private:
    bool fail (const std::string& why)
    {
        // The first reason wins: callers further up may fail as well while unwinding, and the
        // innermost failure names the actual spot.
        if (problem.empty())
            problem = why + " at byte " + std::to_string (at);
        // Returning false lets bool methods write "return fail (...)"; those returning an optional
        // discard it with a comma and give nullopt.
        return false;
    }

    // The cursor may equal the text's size, where substr gives an empty view, but must never pass
    // it, where substr throws.
    bool startsWith (std::string_view word) const { return text.substr (at, word.size()) == word; }
    bool startsWithWord (std::string_view word) const
    {
        // The blank after the word keeps a prefixed name such as PREFIXES:x from being taken for
        // the directive.
        return startsWith (word) && at + word.size() < text.size() && (text[at + word.size()] == ' ' || text[at + word.size()] == '\t');
    }

    // A '#' starts a comment only where a token could start. One inside an IRI, as in <...#mono>,
    // is never seen here because parseIriRef reads on to the '>'.
    void skipSpace()
    {
        while (at < text.size())
        {
            const auto c = text[at];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
                ++at;
            else if (c == '#')
                while (at < text.size() && text[at] != '\n')
                    ++at;
            else
                break;
        }
    }

    // Skips space first, then consumes the character if it matches; on a mismatch the cursor stays
    // on the offending byte, which the message reports.
    bool expect (char c)
    {
        skipSpace();
        if (at < text.size() && text[at] == c)
        {
            ++at;
            return true;
        }
        return fail (std::string ("expected '") + c + "'");
    }

    /** What a backslash and this character stand for in a string, or 0 for an escape that is not a single character. */
    static char unescaped (char c)
    {
        switch (c)
        {
            case 't':
                return '\t';
            case 'n':
                return '\n';
            case 'r':
                return '\r';
            case 'b':
                return '\b';
            case 'f':
                return '\f';
            case '"':
            case '\'':
            case '\\':
                return c;
            default:
                return 0;
        }
    }

    static bool isNameChar (char c)
    {
        // Bytes from 0x80 up are let through so that UTF-8 letters pass as they are; the cast
        // matters where char is signed. The point counts as a name character, so a caller may have
        // to give back one that ends the statement.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' || (unsigned char) c >= 0x80;
    }

    void parsePrefix()
    {
        // Turtle's @prefix ends with a point and the SPARQL form PREFIX does not, so the form
        // decides both how many bytes to step over and whether a point is required.
        const auto sparql = ! startsWith ("@");
        at += sparql ? 6 : 7;
        skipSpace();
        const auto start = at;
        while (at < text.size() && isNameChar (text[at]))
            ++at;
        const std::string name (text.substr (start, at - start));
        if (! expect (':'))
            return;
        skipSpace();
        auto iri = parseIriRef();
        if (! iri.has_value())
            return;
        // Names are expanded as they are read, so declaring a prefix again affects only the names
        // after it.
        prefixes[name] = *iri;
        if (! sparql)
            expect ('.');
    }

    void parseBase()
    {
        const auto sparql = ! startsWith ("@");
        at += sparql ? 4 : 5;
        skipSpace();
        // The base IRI is checked for form but not kept, so a relative IRI stays as written, for
        // example <preset.ttl>.
        if (parseIriRef().has_value() && ! sparql)
            expect ('.');
    }

    std::optional<std::string> parseIriRef()
    {
        if (at >= text.size() || text[at] != '<')
            return fail ("expected an IRI"), std::nullopt;
        const auto end = text.find ('>', at + 1);
        // Without a closing '>' there is no end to cut at, so the parse stops here with the cursor
        // still on the '<'.
        if (end == std::string_view::npos)
            return fail ("an IRI runs to the end of the text"), std::nullopt;
        std::string iri (text.substr (at + 1, end - at - 1));
        at = end + 1;
        return iri;
    }

    std::optional<std::string> parsePrefixedName()
    {
        const auto start = at;
        while (at < text.size() && isNameChar (text[at]))
            ++at;
        if (at >= text.size() || text[at] != ':')
            return fail ("expected a name"), std::nullopt;
        // The prefix may be empty, as in ":gain", which is looked up under the empty name and
        // needs its own declaration.
        const std::string prefix (text.substr (start, at - start));
        ++at;
        const auto localStart = at;
        while (at < text.size() && (isNameChar (text[at]) || text[at] == ':' || text[at] == '%'))
            ++at;
        // A name never ends with a point: that one ends the statement.
        while (at > localStart && text[at - 1] == '.')
            --at;
        const auto found = prefixes.find (prefix);
        if (found == prefixes.end())
            return fail ("the prefix \"" + prefix + ":\" is not declared"), std::nullopt;
        return found->second + std::string (text.substr (localStart, at - localStart));
    }

    std::optional<std::string> parseIri()
    {
        skipSpace();
        if (at < text.size() && text[at] == '<')
            return parseIriRef();
        return parsePrefixedName();
    }

    std::optional<Term> parseBlankNode (int depth)
    {
        ++at; // '['
        // Generated labels start "_:b" and labels written in the text become "_:n" plus their
        // name, so a written _:b1 turns into _:nb1 and cannot be confused with the first generated
        // node.
        Term node{ Term::Kind::blank, "_:b" + std::to_string (++blankCount) };
        skipSpace();
        if (at < text.size() && text[at] == ']')
        {
            ++at;
            return node;
        }
        // The node's own statements are added while it is being read, so they stand in the list
        // before the statement that points to it. The depth grows here, once per bracket, and
        // parseObject checks it.
        if (! parsePredicateObjectList (node, depth + 1) || ! expect (']'))
            return std::nullopt;
        return node;
    }

    std::optional<std::string> parseString()
    {
        const auto quote = text[at];
        const std::string longQuote (3, quote);
        // Three quotes open a long string. An empty string "" followed by anything but a third
        // quote is short, and its second quote closes it at once.
        const auto isLong = text.substr (at, 3) == longQuote;
        // This view points either into longQuote or into the source text, so longQuote has to live
        // as long as the loop below.
        const std::string_view closing = isLong ? std::string_view (longQuote) : text.substr (at, 1);
        at += closing.size();
        std::string value;
        while (at < text.size())
        {
            const auto c = text[at];
            if (text.substr (at, closing.size()) == closing)
            {
                at += closing.size();
                return value;
            }
            // Only a long string may run over line ends; a short one leaves the loop here and
            // reaches the shared failure at the bottom.
            if (! isLong && (c == '\n' || c == '\r'))
                break;
            if (c == '\\')
            {
                if (at + 1 >= text.size())
                    break;
                const auto escaped = text[at + 1];
                // Zero can serve as "no such escape" because none of the accepted escapes stands
                // for a zero byte.
                if (const auto meant = unescaped (escaped); meant != 0)
                {
                    value += meant;
                    at += 2;
                    continue;
                }
                // \u and \U escapes: the settings never need them, so they stay as written.
                if (escaped != 'u' && escaped != 'U')
                    return fail ("a string holds the unknown escape \\" + std::string (1, escaped)), std::nullopt;
            }
            value += c;
            ++at;
        }
        return fail ("a string runs to the end of its line or of the text"), std::nullopt;
    }

    std::optional<Term> parseLiteral()
    {
        auto value = parseString();
        if (! value.has_value())
            return std::nullopt;
        Term literal{ Term::Kind::literal, *value };
        if (at < text.size() && text[at] == '@')
        {
            // The language tag is stepped over and not kept, so labels in several languages look
            // alike to the caller.
            ++at;
            while (at < text.size() && (isNameChar (text[at])))
                ++at;
        }
        else if (startsWith ("^^"))
        {
            at += 2;
            const auto type = parseIri();
            if (! type.has_value())
                return std::nullopt;
            const auto xsd = std::string ("http://www.w3.org/2001/XMLSchema#");
            // The type is compared after expansion, so xsd:float and the full IRI in angle
            // brackets count the same. A literal of another type is still accepted, just not as a
            // number.
            literal.isNumber = *type == xsd + "float" || *type == xsd + "double" || *type == xsd + "decimal" || *type == xsd + "integer" || *type == xsd + "int";
        }
        return literal;
    }

    std::optional<Term> parseNumber()
    {
        const auto start = at;
        if (text[at] == '+' || text[at] == '-')
            ++at;
        // A sign is taken only straight after an exponent letter: "-1.5e-3" is one token, while
        // "1-2" stops after the 1. The scan is loose about form, and numberOf decides later
        // whether the text really is a number.
        while (at < text.size() && ((text[at] >= '0' && text[at] <= '9') || text[at] == '.' || text[at] == 'e' || text[at] == 'E' || ((text[at] == '+' || text[at] == '-') && (text[at - 1] == 'e' || text[at - 1] == 'E'))))
            ++at;
        // A trailing point ends the statement.
        while (at > start && text[at - 1] == '.')
            --at;
        // A lone point is scanned and then given back, which leaves nothing read.
        if (at == start)
            return fail ("expected a value"), std::nullopt;
        return Term{ Term::Kind::literal, std::string (text.substr (start, at - start)), true };
    }

    std::optional<Term> parseObject (int depth)
    {
        skipSpace();
        if (at >= text.size())
            return fail ("a statement is cut short"), std::nullopt;
        const auto c = text[at];
        if (c == '[')
        {
            // With the limit at 16, objects at depths 0 to 16 may open a bracket, so 17 can be
            // open at once; the next one fails before it recurses, which bounds the stack.
            if (depth > deepestNesting)
                return fail ("blank nodes nest too deep"), std::nullopt;
            return parseBlankNode (depth);
        }
        if (c == '"' || c == '\'')
            return parseLiteral();
        if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')
            return parseNumber();
        if (c == '(')
            return fail ("lists are not part of a preset"), std::nullopt;
        if (startsWith ("true") || startsWith ("false"))
        {
            const auto isTrue = startsWith ("true");
            // The word must end here, so a prefix that merely begins with "true" is read as a
            // name; a point is allowed because it may end the statement. The result is not flagged
            // as a number, so a port value of true is refused.
            if (at + (isTrue ? 4 : 5) >= text.size() || ! isNameChar (text[at + (isTrue ? 4 : 5)]) || text[at + (isTrue ? 4 : 5)] == '.')
            {
                at += isTrue ? 4 : 5;
                return Term{ Term::Kind::literal, isTrue ? "true" : "false" };
            }
        }
        if (c == '_' && startsWith ("_:"))
        {
            at += 2;
            const auto start = at;
            while (at < text.size() && isNameChar (text[at]))
                ++at;
            return Term{ Term::Kind::blank, "_:n" + std::string (text.substr (start, at - start)) };
        }
        auto iri = parseIri();
        if (! iri.has_value())
            return std::nullopt;
        return Term{ Term::Kind::iri, *iri };
    }

    bool add (const Term& subject, const std::string& predicate, const Term& object)
    {
        // Every statement goes in through here, nested ones included, so this one test caps the
        // list and the cost of the repeated scans over it.
        if (triples.size() >= mostTriples)
            return fail ("it holds more statements than any preset");
        triples.push_back ({ subject, predicate, object });
        return true;
    }

    // Reads "predicate object, object; predicate object ..." for one subject. It stops in front of
    // the closing '.' or ']' without consuming it, since the caller knows which of the two to
    // expect.
    bool parsePredicateObjectList (const Term& subject, int depth)
    {
        for (;;)
        {
            skipSpace();
            std::string predicate;
            // A lone "a" is Turtle's shorthand for rdf:type. The next character is checked so that
            // "a:b" and "appliesTo:x" are still read as prefixed names.
            if (at < text.size() && text[at] == 'a' && at + 1 < text.size() && ! isNameChar (text[at + 1]) && text[at + 1] != ':')
            {
                ++at;
                predicate = rdfType;
            }
            else if (auto iri = parseIri())
                predicate = *iri;
            else
                return false;

            for (;;)
            {
                // A nested blank node is read completely inside this call, so the subject and
                // predicate here are untouched when the next comma is handled.
                auto object = parseObject (depth);
                if (! object.has_value() || ! add (subject, predicate, *object))
                    return false;
                skipSpace();
                if (at < text.size() && text[at] == ',')
                {
                    ++at;
                    continue;
                }
                break;
            }

            if (at >= text.size() || text[at] != ';')
                return true;
            // One or more semicolons, possibly ending the list.
            while (at < text.size() && text[at] == ';')
            {
                ++at;
                skipSpace();
            }
            // A semicolon may be followed by the end of the list, as in "lv2:symbol "x" ; ]", so
            // the loop must not demand another predicate. At the end of the text it also returns
            // true, and the caller's expect reports the missing character.
            if (at >= text.size() || text[at] == '.' || text[at] == ']')
                return true;
        }
    }

    void parseStatement()
    {
        std::optional<Term> subject;
        if (text[at] == '[')
        {
            // A bracketed subject may be the whole statement, "[ ... ] .", or may be followed by
            // more predicates about the same node; only the first form returns early.
            subject = parseBlankNode (0);
            if (! subject.has_value())
                return;
            skipSpace();
            if (at < text.size() && text[at] == '.')
            {
                ++at;
                return;
            }
        }
        else if (startsWith ("_:"))
            subject = parseObject (0);
        else if (auto iri = parseIri())
            subject = Term{ Term::Kind::iri, *iri };
        if (! subject.has_value())
            return;
        if (parsePredicateObjectList (*subject, 0))
            expect ('.');
    }

    std::string_view text;
    // Byte offset of the next unread character, used by all parsing methods and quoted in failure
    // messages.
    size_t at = 0;
    std::map<std::string, std::string> prefixes;
    std::vector<Triple> triples;
    int blankCount = 0;
    // Empty while all is well; once set, it is not overwritten and parse stops.
    std::string problem;
};

/** The objects of every statement about the subject with the predicate. */
std::vector<Term> objectsOf (const std::vector<Triple>& triples, const Term& subject, std::string_view predicate)
{
    std::vector<Term> objects;
    // Kind is compared along with value so that an IRI and a blank node with the same text stay
    // apart. Each lookup scans the whole list, so the order of statements in the file does not
    // decide whether one is found.
    for (const auto& triple : triples)
        if (triple.subject.kind == subject.kind && triple.subject.value == subject.value && triple.predicate == predicate)
            objects.push_back (triple.object);
    return objects;
}

std::optional<float> numberOf (const Term& term)
{
    if (term.kind != Term::Kind::literal || ! term.isNumber)
        return std::nullopt;
    double value = 0.0;
    // std::from_chars does not accept a leading '+', which Turtle allows, so it is stepped over.
    const auto* begin = term.value.data() + (term.value.size() > 0 && term.value[0] == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars (begin, term.value.data() + term.value.size(), value);
    // The whole text has to be used up, so "1.5x" is refused; "1e400" fails as out of range, and
    // "inf", which from_chars accepts, is caught by the finite test.
    if (error != std::errc() || end != term.value.data() + term.value.size() || ! std::isfinite (value))
        return std::nullopt;
    return (float) value;
}

/** The port values over the defaults, each taken as the plug-in takes a port's value. */
std::variant<ParameterValues, std::string> readPortValues (const std::vector<Triple>& triples, const Term& preset)
{
    // Starting from the defaults means a preset that lists only some ports still gives a full set
    // of values.
    auto values = defaultValues();
    for (const auto& port : objectsOf (triples, preset, portPredicate))
    {
        const auto symbols = objectsOf (triples, port, symbolPredicate);
        const auto given = objectsOf (triples, port, presetValue);
        // Exactly one symbol and one value are required, because with two there would be no
        // telling which applies. This is checked before the symbol is matched, so a malformed port
        // fails the preset even when its symbol is unknown.
        if (symbols.size() != 1 || symbols[0].kind != Term::Kind::literal || given.size() != 1)
            return std::string ("a port of it has no single symbol and value");

        // A symbol that matches no parameter falls through without an error. If two ports carry
        // the same symbol, the later one in the list wins.
        for (size_t index = 0; index < parameterTable.size(); ++index)
        {
            const auto& parameter = parameterTable[index];
            // The switch is written under the symbol "enabled" rather than its own ID. Its value
            // is turned round below: enabled 1 gives bypass 0, and enabled 0 gives bypass 1.
            if (symbols[0].value != (parameter.isSwitch() ? std::string ("enabled") : std::string (parameter.id)))
                continue;
            const auto value = numberOf (given[0]);
            if (! value.has_value())
                return "its value for " + symbols[0].value + " is \"" + given[0].value + "\", not a number";
            // The enabled port runs the other way from bypass.
            values[index] = parameter.isSwitch() ? (*value >= 0.5f ? 0.0f : 1.0f) : throughNormalisedRange (parameter, *value);
        }
    }
    return values;
}
} // namespace

bool isQuillmoteUri (std::string_view uri)
{
    // An exact comparison: a URI differing in case or carrying another fragment is not matched.
    return uri == QUILLMOTE_LV2_URI || uri == std::string (QUILLMOTE_LV2_URI) + monoUriSuffix;
}

std::variant<PresetTurtle, std::string> readPresetTurtle (std::string_view text)
{
    TurtleParser parser (text);
    const auto triples = parser.parse();
    if (! triples.has_value())
        return "it is not Turtle that can be read: " + parser.reason();

    std::vector<Term> presets;
    for (const auto& triple : *triples)
        if (triple.predicate == rdfType && triple.object.kind == Term::Kind::iri && triple.object.value == presetClass)
            presets.push_back (triple.subject);
    // None and several are both refused, since the result has room for only one preset's settings.
    if (presets.empty())
        return std::string ("it describes no LV2 preset (no pset:Preset)");
    if (presets.size() > 1)
        return "it describes " + std::to_string (presets.size()) + " presets, not one";

    PresetTurtle result;
    const auto& preset = presets[0];
    const auto plugins = objectsOf (*triples, preset, appliesTo);
    if (plugins.empty() || plugins[0].kind != Term::Kind::iri)
        return std::string ("it names no plug-in it applies to (no lv2:appliesTo)");
    // The first plug-in named is the fallback, so a preset for some other plug-in is still
    // returned with its URI, and the caller can test it with isQuillmoteUri. Any Quillmote URI in
    // the list takes its place, whatever its position.
    result.pluginUri = plugins[0].value;
    for (const auto& plugin : plugins)
        if (isQuillmoteUri (plugin.value))
            result.pluginUri = plugin.value;
    for (const auto& label : objectsOf (*triples, preset, labelPredicate))
        if (label.kind == Term::Kind::literal)
            result.label = label.value;

    // Ports are read even when a state property will replace their values, so a port in error
    // refuses the preset in either case.
    auto ports = readPortValues (*triples, preset);
    if (auto* problem = std::get_if<std::string> (&ports))
        return *problem;
    result.values = std::get<ParameterValues> (ports);

    // The plug-in's own property, where a host saved one: restoring it, the plug-in plays these settings.
    for (const auto& state : objectsOf (*triples, preset, statePredicate))
        for (const auto& property : objectsOf (*triples, state, result.pluginUri + stateKeySuffix))
        {
            // The state has to decode completely; if it does not, the preset is refused rather
            // than falling back to its port values.
            const auto values = readStateString (property.value);
            if (property.kind != Term::Kind::literal || ! values.has_value())
                return std::string ("its state property is not a saved Quillmote state");
            result.values = *values;
        }
    return result;
}
} // namespace quillmote::lv2
