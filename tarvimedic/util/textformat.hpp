#pragma once
// Fills the placeholders of the fixed user texts: "{0}" or named ones such as "{containerId}".

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvimedic {

// Replaces every "{name}" in `pattern` by its value, for each (name, value) pair.
std::string fillPlaceholders(std::string_view pattern,
                             const std::vector<std::pair<std::string, std::string>>& values);

// Replaces every "{0}" in `pattern` by `value`.
std::string fillPlaceholder(std::string_view pattern, std::string_view value);

} // namespace tarvimedic
