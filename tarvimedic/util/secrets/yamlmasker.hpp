#pragma once
// The masker of YAML text, line by line, without building the document: a scalar under a key
// whose name is secret becomes "********" (plain scalars in double quotes, so that the mask is
// not read as an alias; quoted ones in their own quotes), in block and flow mappings alike, and
// so does every scalar nested under such a key. A block scalar under a secret key keeps its
// indentation and the mask on its first line, its other lines become empty; so do the lines that
// continue a secret plain or quoted scalar. Every other scalar, and comments, get the value rules.
// Keys, indicators, anchors, tags, comments and blanks stay as they are, so the text keeps its
// line count and still parses.

#include "tarvimedic/util/secrets/linemasker.hpp"

#include <cstddef>
#include <vector>

namespace tarvimedic::secrets {

class YamlMasker : public LineMasker {
protected:
    void _maskContent(std::string_view content, std::string& out) override;

private:
    enum class ScopeKind {
        // The lines of the value of a secret key whose value begins on the next line.
        nested,
        // The lines of a block scalar ("|", ">").
        blockScalar,
        // The lines that continue a secret plain scalar.
        continuation,
    };
    // Lines indented more than `indent` (for `nested`, also "- " items at `indent`) belong to
    // the value that opened the scope.
    struct Scope {
        std::size_t indent = 0;
        ScopeKind kind = ScopeKind::nested;
        bool secret = false;
        // The mask has been written for this value.
        bool masked = false;
    };
    struct FlowFrame {
        bool isMap = false;
        bool secret = false;
        bool expectKey = false;
        bool valueSecret = false;
    };

    // Leaves the scopes that `content` (indented by `indent`) does not belong to.
    void _closeScopes(std::string_view content, std::size_t indent);
    // A line of block context; `nested` is the secret scope it lies in, if any.
    void _blockLine(std::string_view content, std::size_t indent, Scope* nested, std::string& out);
    // The node that starts at or after `at`; `secret` says whether its scalars are masked;
    // `scopeIndent` is the indentation that lines of its value must exceed.
    void _value(std::string_view content, std::size_t at, std::size_t scopeIndent, bool secret,
                std::string& out);
    // A quoted scalar opening at `at`; returns where it ends (the end of the line when it goes
    // on to the next one).
    std::size_t _quoted(std::string_view content, std::size_t at, bool secret, std::string& out);
    // The rest of a quoted scalar that began on an earlier line.
    std::size_t _quotedGoesOn(std::string_view content, std::string& out);
    // Flow context from `at` to the end of the line (or of the outermost collection).
    void _flow(std::string_view content, std::size_t at, std::string& out);
    // A key or scalar in flow context at `at`; returns where it ends.
    std::size_t _flowScalar(std::string_view content, std::size_t at, std::string& out);
    bool _flowValueSecret() const;

    std::vector<Scope> _scopes;
    std::vector<FlowFrame> _flowFrames;
    // Whether the scalars of the flow collection being opened are secret.
    bool _flowBaseSecret = false;
    // The quote of a quoted scalar that goes on to the next line, or 0.
    char _openQuote = 0;
    bool _openQuoteSecret = false;
};

} // namespace tarvimedic::secrets
