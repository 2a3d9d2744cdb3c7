/*
 * Fills "{name}" markers in one left-to-right scan into a new string; fillPlaceholder is the case
 * of a single value named "0".
 */
#include "tarvimedic/util/textformat.hpp"

namespace tarvimedic {

std::string fillPlaceholders(std::string_view pattern,
                             const std::vector<std::pair<std::string, std::string>>& values) {
    // One pass over the pattern: a value that itself holds a marker is never filled again.
    std::string text;
    text.reserve(pattern.size());
    std::string_view::size_type at = 0;
    while (at < pattern.size()) {
        bool replaced = false;
        if (pattern[at] == '{') {
            for (const auto& [name, value] : values) {
                // A name counts only when "}" follows it at once; the first matching pair wins,
                // and an unmatched "{", as in "{1}" with only "0" given, is copied literally.
                if (pattern.substr(at + 1, name.size()) == name &&
                    pattern.substr(at + 1 + name.size(), 1) == "}") {
                    text += value;
                    at += name.size() + 2;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) {
            text += pattern[at++];
        }
    }
    return text;
}

std::string fillPlaceholder(std::string_view pattern, std::string_view value) {
    return fillPlaceholders(pattern, {{"0", std::string(value)}});
}

} // namespace tarvimedic
