#include "tarvimedic/util/secrets/linemasker.hpp"

#include "tarvimedic/util/secrets/secretrule.hpp"

namespace tarvimedic::secrets {
namespace {

// A line that opens a PEM private key block whose body follows on the next lines. The label is
// looked for first: its 'P' is rarer in text than the dashes of the marker.
bool opensPrivateKeyBlock(std::string_view content) {
    const std::size_t label = content.find("PRIVATE KEY-----");
    if (label == std::string_view::npos) {
        return false;
    }
    const std::size_t begin = content.rfind("-----BEGIN ", label);
    return begin != std::string_view::npos &&
           content.find("-----END", label) == std::string_view::npos;
}

} // namespace

std::size_t lineEndLength(std::string_view line) {
    if (line.ends_with("\r\n")) {
        return 2;
    }
    return line.ends_with('\n') || line.ends_with('\r') ? 1 : 0;
}

std::size_t indentOf(std::string_view text) {
    const std::size_t indent = text.find_first_not_of(" \t");
    return indent == std::string_view::npos ? text.size() : indent;
}

void LineMasker::maskLine(std::string_view line, std::string& out) {
    const std::size_t endLength = lineEndLength(line);
    const std::string_view content = line.substr(0, line.size() - endLength);
    if (_inPrivateKey) {
        _maskPemLine(content, out);
    } else {
        _maskContent(content, out);
        if (opensPrivateKeyBlock(content)) {
            _inPrivateKey = true;
            _privateKeyMasked = false;
        }
    }
    _endLine(line.substr(content.size()), out);
}

void LineMasker::_endLine(std::string_view lineEnd, std::string& out) {
    out.append(lineEnd);
}

void LineMasker::_maskPemLine(std::string_view content, std::string& out) {
    const std::size_t end = content.find("-----END");
    const std::size_t indent = indentOf(content);
    if (end != std::string_view::npos && end == indent) {
        // The END line alone: the format's masker sees it whole, as any other line.
        _inPrivateKey = false;
        _maskContent(content, out);
        return;
    }
    // The block's body: its first line becomes the mask, the others keep only their indentation.
    out.append(content.substr(0, indent));
    if (!_privateKeyMasked) {
        _appendMask(out);
        _privateKeyMasked = true;
    }
    if (end != std::string_view::npos) {
        _inPrivateKey = false;
        out.append(content.substr(end));
    }
}

void LineMasker::finish(std::string&) {}

void LineMasker::_appendMask(std::string& out) {
    out += MASK;
    ++_masked;
}

void LineMasker::_appendValue(std::string_view value, std::string& out) {
    _masked += appendValueMasked(value, out);
}

void PlainTextMasker::_maskContent(std::string_view content, std::string& out) {
    _appendValue(content, out);
}

} // namespace tarvimedic::secrets
