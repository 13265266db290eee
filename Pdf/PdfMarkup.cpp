// Reading the layout markup: the XML tree and the values of its attributes.
#include "Pdf/PdfLayout.h"

#include <expat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

namespace pdfdoc {

const std::string* XmlElement::Attribute(const char* key) const {
    const auto it = attributes.find(key);
    return it == attributes.end() ? nullptr : &it->second;
}

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct ParseState {
    std::vector<XmlElement*> open;
    bool inRoot = false;  // our own root element has begun
};

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* state = static_cast<ParseState*>(data);
    XmlElement* parent = state->open.back();
    if (!state->inRoot) {
        state->inRoot = true;
        state->open.push_back(parent);
        return;
    }
    parent->children.push_back({std::make_unique<XmlElement>(), {}});
    XmlElement* element = parent->children.back().element.get();
    // The tags are an HTML subset: accept them in any case.
    element->name = Lower(name);
    for (int i = 0; attributes[i]; i += 2) element->attributes[Lower(attributes[i])] = attributes[i + 1];
    state->open.push_back(element);
}

void XMLCALL OnEnd(void* data, const XML_Char*) { static_cast<ParseState*>(data)->open.pop_back(); }

void XMLCALL OnText(void* data, const XML_Char* text, int length) {
    XmlElement* parent = static_cast<ParseState*>(data)->open.back();
    // The parser hands a text over in pieces; keep it one node.
    if (parent->children.empty() || parent->children.back().element)
        parent->children.push_back({nullptr, {}});
    parent->children.back().text.append(text, static_cast<size_t>(length));
}

}  // namespace

bool ParseMarkup(const std::string& utf8, XmlElement& root, std::string& error, long& line,
                 long& column) {
    // A template is a fragment of several elements: parse it inside a root of our own,
    // written on the first line so that line numbers stay the fragment's.
    static const std::string open = "<r>", close = "</r>";
    std::string text = utf8;
    // A byte-order mark or an XML declaration would be out of place inside the root;
    // blank them out so positions do not move.
    size_t start = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        text.replace(0, 3, " ");
        start = 1;
    }
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    if (text.compare(start, 5, "<?xml") == 0) {
        const size_t end = text.find("?>", start);
        if (end != std::string::npos)
            for (size_t i = start; i < end + 2; ++i)
                if (text[i] != '\n') text[i] = ' ';
    }

    root = XmlElement();
    ParseState state;
    state.open.push_back(&root);
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (!parser) {
        error = "out of memory";
        line = column = 0;
        return false;
    }
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser, OnText);
    const std::string whole = open + text + close;
    const bool ok = XML_Parse(parser, whole.data(), static_cast<int>(whole.size()), 1) == XML_STATUS_OK;
    if (!ok) {
        error = XML_ErrorString(XML_GetErrorCode(parser));
        line = static_cast<long>(XML_GetCurrentLineNumber(parser));
        column = static_cast<long>(XML_GetCurrentColumnNumber(parser));
        if (line == 1) column -= static_cast<long>(open.size());
        // An error found in our closing tag lies at the end of the fragment; a mismatch
        // there means an element of the fragment was left open.
        if (XML_GetCurrentByteIndex(parser) >= static_cast<XML_Index>(open.size() + text.size())) {
            if (XML_GetErrorCode(parser) == XML_ERROR_TAG_MISMATCH && state.open.size() > 2)
                error = "no end tag for <" + state.open.back()->name + ">";
            line = 1 + static_cast<long>(std::count(text.begin(), text.end(), '\n'));
            const size_t lastBreak = text.rfind('\n');
            const std::string tail = lastBreak == std::string::npos ? text : text.substr(lastBreak + 1);
            column = 0;
            for (unsigned char c : tail)
                if ((c & 0xC0) != 0x80) ++column;
        }
        column = std::max(0L, column) + 1;
        root = XmlElement();
    }
    XML_ParserFree(parser);
    return ok;
}

bool ParseNumber(const std::string& text, double& value) {
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    if (b < e && text[b] == '+') ++b;
    if (b == e) return false;
    double v = 0;
    const auto [ptr, ec] = std::from_chars(text.data() + b, text.data() + e, v);
    if (ec != std::errc() || ptr != text.data() + e) return false;
    value = v;
    return true;
}

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool ParseColour(const std::string& raw, Rgb& colour) {
    std::string text = Lower(raw);
    text.erase(std::remove_if(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); }),
               text.end());
    if (!text.empty() && text[0] == '#') {
        const std::string hex = text.substr(1);
        int v[6];
        for (size_t i = 0; i < hex.size() && i < 6; ++i)
            if ((v[i] = HexDigit(hex[i])) < 0) return false;
        if (hex.size() == 6) {
            colour = {(v[0] * 16 + v[1]) / 255.0, (v[2] * 16 + v[3]) / 255.0, (v[4] * 16 + v[5]) / 255.0};
            return true;
        }
        if (hex.size() == 3) {
            colour = {v[0] * 17 / 255.0, v[1] * 17 / 255.0, v[2] * 17 / 255.0};
            return true;
        }
        return false;
    }
    // The sixteen HTML colour names, and a few more that templates use.
    static const std::map<std::string, unsigned> names = {
        {"black", 0x000000},  {"silver", 0xC0C0C0}, {"gray", 0x808080},   {"grey", 0x808080},
        {"white", 0xFFFFFF},  {"maroon", 0x800000}, {"red", 0xFF0000},    {"purple", 0x800080},
        {"fuchsia", 0xFF00FF}, {"magenta", 0xFF00FF}, {"green", 0x008000}, {"lime", 0x00FF00},
        {"olive", 0x808000},  {"yellow", 0xFFFF00}, {"navy", 0x000080},   {"blue", 0x0000FF},
        {"teal", 0x008080},   {"aqua", 0x00FFFF},   {"cyan", 0x00FFFF},   {"orange", 0xFFA500},
        {"lightgray", 0xD3D3D3}, {"lightgrey", 0xD3D3D3}, {"darkgray", 0xA9A9A9},
        {"darkgrey", 0xA9A9A9},
    };
    const auto it = names.find(text);
    if (it == names.end()) return false;
    colour = {((it->second >> 16) & 0xFF) / 255.0, ((it->second >> 8) & 0xFF) / 255.0,
              (it->second & 0xFF) / 255.0};
    return true;
}

std::string FontFamily(const std::string& name) {
    const std::string key = Lower(name);
    if (key == "arial" || key == "helvetica" || key == "sans" || key == "sans-serif")
        return "Liberation Sans";
    if (key == "times" || key == "times new roman" || key == "times-roman" || key == "serif")
        return "Liberation Serif";
    if (key == "courier" || key == "courier new" || key == "monospace") return "Liberation Mono";
    return name;
}

}  // namespace pdfdoc
