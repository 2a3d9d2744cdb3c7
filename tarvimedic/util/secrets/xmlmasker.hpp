#pragma once
// The masker of XML text, token by token across lines, without building the document: the text
// of an element whose name is a secret key, and of everything inside it, becomes "********";
// so does an attribute whose name is a secret key, and the setting of the usual pairs: the
// "value" attribute (or the text) of an element whose "key" or "name" attribute names a secret
// (<add key="db.password" value="..."/>), and the <value> that follows a <name> naming a secret.
// Every other attribute value, text and comment gets the value rules (connection strings).
// Markup, names, quotes and blanks stay as they are.

#include "tarvimedic/util/secrets/linemasker.hpp"

#include <string>
#include <vector>

namespace tarvimedic::secrets {

class XmlMasker : public LineMasker {
public:
    void finish(std::string& out) override;

protected:
    void _maskContent(std::string_view content, std::string& out) override;
    void _endLine(std::string_view lineEnd, std::string& out) override;

private:
    enum class Mode { text, tag, comment, cdata, declaration };
    struct Element {
        std::string name;
        // Its text, and everything inside it, is secret.
        bool secret = false;
        // The mask has been written for its text.
        bool masked = false;
        // A <name> element: its text names the setting of the <value> after it.
        bool namesSetting = false;
        std::string settingName;
        // The next <value> child holds a secret.
        bool valueIsSecret = false;
    };

    // Text (of an element or a CDATA section) within one line; `beforeMarkup` when markup
    // follows it on the line.
    void _text(std::string_view text, bool beforeMarkup, std::string& out);
    // Where the tag being read ends in `content` from `at` (one past its '>'), or npos.
    std::size_t _tagEnd(std::string_view content, std::size_t at);
    // A whole tag, from '<' to '>'.
    void _tag(std::string_view tag, std::string& out);
    void _startTag(std::string_view tag, std::string& out);
    void _endTag(std::string_view tag, std::string& out);
    // Enters the mode of the markup that begins at `content[at]` ('<'); returns where it goes on.
    std::size_t _markup(std::string_view content, std::size_t at, std::string& out);

    Mode _mode = Mode::text;
    std::string _pendingTag;
    char _tagQuote = 0;
    std::vector<Element> _elements;
};

} // namespace tarvimedic::secrets
