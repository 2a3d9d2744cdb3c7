#pragma once
// A masker of one file's text, fed one line at a time: it hands every byte on except the
// secret values, which become MASK, and keeps every line end, so that the file keeps its line
// count. Each format has its own masker (yamlmasker, keyvaluemasker, jsonmasker, xmlmasker);
// this header holds their base and the masker of plain text, which applies the value rules of
// secretrule to each line.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tarvimedic::secrets {

class LineMasker {
public:
    virtual ~LineMasker() = default;

    // Appends `line` (one line with its line end, or a last line without one) to `out` with its
    // secrets masked. The lines of a PEM private key block are masked here for every format.
    void maskLine(std::string_view line, std::string& out);
    // Appends whatever the masker still holds back at the end of the file.
    virtual void finish(std::string& out);

    // How many values were masked so far.
    std::uint64_t maskedValues() const { return _masked; }

protected:
    // Appends the masked `content` of one line (without its line end) to `out`.
    virtual void _maskContent(std::string_view content, std::string& out) = 0;

    // Appends the line end `lineEnd` of the line just masked; a masker that holds part of the
    // line back keeps its line end with it.
    virtual void _endLine(std::string_view lineEnd, std::string& out);

    // Appends MASK to `out` and counts one masked value.
    void _appendMask(std::string& out);
    // Appends `value` with the secrets that the value rules find masked, and counts them.
    void _appendValue(std::string_view value, std::string& out);

private:
    // Masks `content`, a line inside a private key block's body or its END line.
    void _maskPemLine(std::string_view content, std::string& out);

    std::uint64_t _masked = 0;
    bool _inPrivateKey = false;
    bool _privateKeyMasked = false;
};

// The value rules of secretrule applied to each line as a whole: for logs and any text of no
// known format.
class PlainTextMasker : public LineMasker {
protected:
    void _maskContent(std::string_view content, std::string& out) override;
};

// The length of the line end ("\n", "\r\n", "\r") at the end of `line`, or 0.
std::size_t lineEndLength(std::string_view line);

// The number of leading spaces and tabs of `text`.
std::size_t indentOf(std::string_view text);

} // namespace tarvimedic::secrets
