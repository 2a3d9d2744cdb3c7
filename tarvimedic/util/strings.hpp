#pragma once
// Small text helpers shared by the parsers.

#include <string_view>
#include <vector>

namespace tarvimedic {

// The lines of `text`, without their line ends; a final line without one counts too.
std::vector<std::string_view> splitLines(std::string_view text);

// The fields of `line` separated by runs of spaces and tabs.
std::vector<std::string_view> splitFields(std::string_view line);

} // namespace tarvimedic
