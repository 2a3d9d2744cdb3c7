#pragma once
// Reads a JSON document that comes from outside the program (a file, an answer over the
// network) without trusting its shape: arrays and objects nested deeper than a limit stop the
// parse before the deeper levels are built, so that copying, printing or freeing the document
// never runs out of stack, whatever the text.

#include "tarvimedic/util/json.hpp"

#include <cstddef>
#include <optional>
#include <string_view>

namespace tarvimedic {

struct ParsedJson {
    // The document, with its members in their order; absent when the text is not one JSON
    // document or nests too deeply.
    std::optional<Json> document;
    // True when the text nests arrays and objects deeper than the limit.
    bool tooDeep = false;
};

// Parses `text`; at most `maxNesting` levels of arrays and objects are accepted (`[[1]]` has
// two). The parse itself never recurses.
ParsedJson parseJsonDocument(std::string_view text, std::size_t maxNesting);

} // namespace tarvimedic
