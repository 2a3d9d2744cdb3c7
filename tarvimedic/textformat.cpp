#include "tarvimedic/textformat.hpp"

namespace tarvimedic {

std::string fillPlaceholders(std::string_view pattern,
                             const std::vector<std::pair<std::string, std::string>>& values) {
    std::string text(pattern);
    for (const auto& [name, value] : values) {
        const std::string marker = "{" + name + "}";
        // Search after each inserted value, so that a value holding the marker is left alone.
        for (auto at = text.find(marker); at != std::string::npos;
             at = text.find(marker, at + value.size())) {
            text.replace(at, marker.size(), value);
        }
    }
    return text;
}

std::string fillPlaceholder(std::string_view pattern, std::string_view value) {
    return fillPlaceholders(pattern, {{"0", std::string(value)}});
}

} // namespace tarvimedic
