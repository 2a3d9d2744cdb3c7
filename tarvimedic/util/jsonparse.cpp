/*
 * Parses JSON through nlohmann's SAX interface while counting how deeply arrays and objects nest.
 * NestingLimitedBuilder builds the tree as the library's DOM builder does, but it refuses to open
 * a level beyond the limit, and a refusing callback ends sax_parse. parseJsonDocument keeps the
 * tree only when the parse reached its end without error.
 */
#include "tarvimedic/util/jsonparse.hpp"

#include <utility>

namespace tarvimedic {
namespace {

// Builds the document as nlohmann's own parser does, but stops at the first array or object
// that would open one level too many.
class NestingLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    NestingLimitedBuilder(Json& root, std::size_t maxNesting)
        : json_sax_dom_parser(root, /*allow_exceptions_=*/false)
        , _maxNesting(maxNesting) {}

    bool start_object(std::size_t length) {
        return _enter() && json_sax_dom_parser::start_object(length);
    }
    bool end_object() {
        // Only containers whose start succeeded are ever closed, because a refused start ends the
        // parse, so the depth never drops below zero.
        --_depth;
        return json_sax_dom_parser::end_object();
    }
    bool start_array(std::size_t length) {
        return _enter() && json_sax_dom_parser::start_array(length);
    }
    bool end_array() {
        --_depth;
        return json_sax_dom_parser::end_array();
    }

    bool tooDeep() const { return _tooDeep; }

private:
    bool _enter() {
        // Worked: with maxNesting 1, "[1]" opens depth 1, while the inner "[" of "[[1]]" finds
        // depth 1 == 1 and stops the parse; with 0 only a scalar document passes.
        if (_depth == _maxNesting) {
            _tooDeep = true;
            return false;
        }
        ++_depth;
        return true;
    }

    std::size_t _maxNesting;
    std::size_t _depth = 0;
    bool _tooDeep = false;
};

} // namespace

ParsedJson parseJsonDocument(std::string_view text, std::size_t maxNesting) {
    ParsedJson parsed;
    Json document;
    NestingLimitedBuilder builder(document, maxNesting);
    // With exceptions off, syntax errors are recorded in is_errored instead of thrown; a
    // half-built tree is discarded.
    const bool complete = Json::sax_parse(text, &builder) && !builder.is_errored();
    parsed.tooDeep = builder.tooDeep();
    if (complete) {
        parsed.document = std::move(document);
    }
    return parsed;
}

} // namespace tarvimedic
