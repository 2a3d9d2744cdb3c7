/*
 * Masks secrets in XML text that arrives in pieces. It is a state machine whose mode (text, tag,
 * comment, CDATA, declaration) and partly read tag carry over from one call to the next.
 * `_maskContent` walks each piece: text goes to `_text`, each '<' goes to `_markup`, which picks
 * the mode, and a whole tag goes to `_startTag` or `_endTag`. Those two keep a stack of open
 * elements that marks what is secret: by element name, by a key/name attribute, or by a <name>
 * element followed by a <value> element. `finish` must be called at the end to flush a tag that
 * never closed.
 */
#include "tarvimedic/util/secrets/xmlmasker.hpp"

#include "tarvimedic/util/secrets/secretrule.hpp"
#include "tarvimedic/util/strings.hpp"

#include <cstring>

namespace tarvimedic::secrets {
namespace {

// A tag longer than this is not markup anyone wrote by hand: it is handed on with the value
// rules only, so that memory stays bounded.
constexpr std::size_t MAX_TAG_BYTES = std::size_t{1} << 20;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Drops a namespace prefix at the last colon, so "cfg:password" compares as "password".
std::string_view localName(std::string_view name) {
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Strips blanks at both ends: "  db.pwd \n" gives "db.pwd", and text of blanks only gives an empty
// view.
std::string_view trimmed(std::string_view text) {
    const std::size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

struct Attribute {
    std::string_view name;
    // Offsets of the value (inside the quotes) within the tag.
    std::size_t valueBegin = 0;
    std::size_t valueEnd = 0;
};

// The attributes of the start tag `tag`, after its name.
std::vector<Attribute> attributesOf(std::string_view tag, std::size_t at) {
    std::vector<Attribute> attributes;
    while (at < tag.size()) {
        while (at < tag.size() && isSpace(tag[at])) {
            ++at;
        }
        const std::size_t nameBegin = at;
        while (at < tag.size() && !isSpace(tag[at]) && std::strchr("=/>", tag[at]) == nullptr) {
            ++at;
        }
        const std::string_view name = tag.substr(nameBegin, at - nameBegin);
        while (at < tag.size() && isSpace(tag[at])) {
            ++at;
        }
        // A stray byte with no name, such as the '/' of "/>", is stepped over one at a time so the
        // loop always moves on; a name without '=' is skipped without adding an attribute.
        if (name.empty() || at >= tag.size() || tag[at] != '=') {
            at = name.empty() ? at + 1 : at;
            continue;
        }
        ++at;
        while (at < tag.size() && isSpace(tag[at])) {
            ++at;
        }
        if (at >= tag.size() || (tag[at] != '"' && tag[at] != '\'')) {
            continue;
        }
        // The value ends at the next quote of the same kind; with no closing quote the scan stops
        // and keeps the attributes found so far.
        const std::size_t close = tag.find(tag[at], at + 1);
        if (close == std::string_view::npos) {
            break;
        }
        attributes.push_back({name, at + 1, close});
        at = close + 1;
    }
    return attributes;
}

} // namespace

// Text and tag modes go straight to the next step. The other modes share the tail below: with no
// end in this piece they return and keep their mode for the next piece, otherwise they go back to
// text after their closing marker.
void XmlMasker::_maskContent(std::string_view content, std::string& out) {
    std::size_t at = 0;
    while (at < content.size()) {
        const std::string_view rest = content.substr(at);
        std::size_t end = std::string_view::npos;
        switch (_mode) {
        case Mode::text:
            end = rest.find('<');
            // The flag tells `_text` whether markup follows, so the blanks before a closing tag
            // can be kept.
            _text(rest.substr(0, end), end != std::string_view::npos, out);
            at = end == std::string_view::npos ? content.size() : _markup(content, at + end, out);
            continue;
        case Mode::tag:
            end = _tagEnd(content, at);
            // A tag may span several pieces, so its bytes gather in `_pendingTag` until an
            // unquoted '>' is found.
            _pendingTag.append(content.substr(at, end == std::string_view::npos ? end : end - at));
            if (end != std::string_view::npos) {
                _mode = Mode::text;
                _tag(_pendingTag, out);
                _pendingTag.clear();
            } else if (_pendingTag.size() > MAX_TAG_BYTES) {
                _mode = Mode::text;
                _appendValue(_pendingTag, out);
                _pendingTag.clear();
            }
            at = end == std::string_view::npos ? content.size() : end;
            continue;
        case Mode::comment:
            // Comment bodies, up to and including "-->", go through the value rules only.
            end = rest.find("-->");
            end = end == std::string_view::npos ? end : end + 3;
            _appendValue(rest.substr(0, end), out);
            break;
        case Mode::cdata:
            end = rest.find("]]>");
            // CDATA content is treated like element text, so it is masked inside a secret element;
            // "]]>" is then copied as it stands.
            _text(rest.substr(0, end), end != std::string_view::npos, out);
            if (end != std::string_view::npos) {
                out.append("]]>");
                end += 3;
            }
            break;
        case Mode::declaration:
            end = rest.find('>');
            end = end == std::string_view::npos ? end : end + 1;
            out.append(rest.substr(0, end));
            break;
        }
        if (end == std::string_view::npos) {
            return;
        }
        _mode = Mode::text;
        at += end;
    }
}

std::size_t XmlMasker::_markup(std::string_view content, std::size_t at, std::string& out) {
    const std::string_view rest = content.substr(at);
    // The order matters, because "<!" is a prefix of "<!--" and "<![CDATA[" and would otherwise
    // take them as declarations.
    for (const auto& [opening, mode] : {std::pair<std::string_view, Mode>{"<!--", Mode::comment},
                                        {"<![CDATA[", Mode::cdata},
                                        {"<?", Mode::declaration},
                                        {"<!", Mode::declaration}}) {
        if (rest.starts_with(opening)) {
            out.append(opening);
            _mode = mode;
            return at + opening.size();
        }
    }
    // Anything else is a start or end tag. The quote state is reset so a quote left open by an
    // abandoned tag cannot hide this tag's '>'.
    _mode = Mode::tag;
    _tagQuote = 0;
    _pendingTag = "<";
    return at + 1;
}

std::size_t XmlMasker::_tagEnd(std::string_view content, std::size_t at) {
    for (; at < content.size(); ++at) {
        const char c = content[at];
        // `_tagQuote` persists across calls, so a '>' inside a quoted attribute in a later piece
        // does not end the tag.
        if (_tagQuote != 0) {
            _tagQuote = c == _tagQuote ? '\0' : _tagQuote;
        } else if (c == '"' || c == '\'') {
            _tagQuote = c;
        } else if (c == '>') {
            return at + 1;
        }
    }
    return std::string_view::npos;
}

void XmlMasker::_endLine(std::string_view lineEnd, std::string& out) {
    // Line ends inside an open tag join the pending tag so they come out in their place within it.
    if (_mode == Mode::tag) {
        _pendingTag.append(lineEnd);
    } else {
        out.append(lineEnd);
    }
}

void XmlMasker::finish(std::string& out) {
    _appendValue(_pendingTag, out);
    _pendingTag.clear();
}

void XmlMasker::_text(std::string_view text, bool beforeMarkup, std::string& out) {
    if (_elements.empty()) {
        _appendValue(text, out);
        return;
    }
    Element& element = _elements.back();
    // The text of a <name> element is collected so its closing tag can decide whether the next
    // <value> sibling is secret.
    if (element.namesSetting) {
        element.settingName.append(text);
    }
    if (!element.secret) {
        _appendValue(text, out);
        return;
    }
    // The blanks around the secret stay: those before it on its first line, and those before
    // the markup that ends it.
    const std::size_t first = text.find_first_not_of(" \t");
    // `masked` makes a secret split over several calls produce a single MASK. Example: "  pw  "
    // before "</password>" gives "  ", then MASK, then "  "; non-blank text after the first mask
    // is dropped.
    if (!element.masked) {
        out.append(text.substr(0, first));
        if (first == std::string_view::npos) {
            return;
        }
        _appendMask(out);
        element.masked = true;
    }
    if (beforeMarkup) {
        const std::size_t last = text.find_last_not_of(" \t");
        out.append(last == std::string_view::npos ? text : text.substr(last + 1));
    }
}

void XmlMasker::_tag(std::string_view tag, std::string& out) {
    if (tag.starts_with("</")) {
        _endTag(tag, out);
    } else {
        _startTag(tag, out);
    }
}

void XmlMasker::_endTag(std::string_view tag, std::string& out) {
    out.append(tag);
    // Strips "</" and ">" and surrounding blanks to get the element name.
    const std::string_view name = trimmed(tag.substr(2, tag.size() - 3));
    // Searches from the innermost element and pops the match together with everything opened
    // inside it; an end tag that matches nothing leaves the stack as it is.
    for (std::size_t depth = _elements.size(); depth > 0; --depth) {
        if (_elements[depth - 1].name != name) {
            continue;
        }
        const Element closed = _elements[depth - 1];
        _elements.resize(depth - 1);
        if (closed.namesSetting && !_elements.empty()) {
            // For <entry><name>db.password</name><value>x</value></entry>, this marks the entry so
            // that its next <value> element is masked.
            _elements.back().valueIsSecret = isSecretKey(trimmed(closed.settingName));
        }
        return;
    }
}

void XmlMasker::_startTag(std::string_view tag, std::string& out) {
    std::size_t nameEnd = 1;
    while (nameEnd < tag.size() && !isSpace(tag[nameEnd]) &&
           std::strchr("/>", tag[nameEnd]) == nullptr) {
        ++nameEnd;
    }
    Element element;
    element.name = std::string(tag.substr(1, nameEnd - 1));
    const std::string_view local = localName(element.name);
    const std::vector<Attribute> attributes = attributesOf(tag, nameEnd);
    const Attribute* setting = nullptr;
    bool hasValue = false;
    for (const Attribute& attribute : attributes) {
        const std::string name = toLower(localName(attribute.name));
        // An attribute named key or name (any case, prefix ignored) is the setting's name; the
        // last one wins.
        setting = (name == "key" || name == "name") ? &attribute : setting;
        hasValue = hasValue || name == "value";
    }
    const bool inherited = !_elements.empty() && _elements.back().secret;
    const bool settingSecret =
        setting != nullptr &&
        isSecretKey(tag.substr(setting->valueBegin, setting->valueEnd - setting->valueBegin));
    std::size_t copied = 0;
    for (const Attribute& attribute : attributes) {
        const std::string_view value =
            tag.substr(attribute.valueBegin, attribute.valueEnd - attribute.valueBegin);
        const bool isValue = toLower(localName(attribute.name)) == "value";
        out.append(tag.substr(copied, attribute.valueBegin - copied));
        copied = attribute.valueEnd;
        if (&attribute == setting) {
            // The setting's own name stays readable, so only its value is hidden.
            out.append(value);
        } else if (!value.empty() && (inherited || (isValue && settingSecret) ||
                                      isSecretKey(localName(attribute.name)))) {
            _appendMask(out);
            out += maskFor(value).substr(MASK.size());
        } else {
            _appendValue(value, out);
        }
    }
    out.append(tag.substr(copied));
    // A self-closing element has no content, so nothing is pushed.
    if (tag.ends_with("/>")) {
        return;
    }
    const bool pairedValue =
        !_elements.empty() && _elements.back().valueIsSecret && local == "value";
    if (pairedValue) {
        // Cleared so that only the first <value> after a secret <name> is masked.
        _elements.back().valueIsSecret = false;
    }
    // A setting with a secret key and no value attribute holds its secret as content, as in <add
    // key="password">pw</add>.
    element.secret = inherited || isSecretKey(local) || (settingSecret && !hasValue) || pairedValue;
    element.namesSetting = local == "name";
    _elements.push_back(std::move(element));
}

} // namespace tarvimedic::secrets
