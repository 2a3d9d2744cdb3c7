#pragma once
// Small text helpers shared by the parsers.

#include <string>
#include <string_view>
#include <vector>

namespace tarvimedic {

// The lines of `text`, without their line ends; a final line without one counts too.
std::vector<std::string_view> splitLines(std::string_view text);

// The fields of `line` separated by runs of spaces and tabs.
std::vector<std::string_view> splitFields(std::string_view line);

// The pieces of `text` between each `separator`, empty ones kept: "a::b" gives "a", "", "b"
// and "" gives one empty piece.
std::vector<std::string> split(std::string_view text, char separator);

// `pieces` with `separator` between each two.
std::string join(const std::vector<std::string>& pieces, std::string_view separator);

// `text` with the ASCII letters in lower case (upper case); other bytes stay as they are, so
// that UTF-8 text stays intact whatever the locale.
std::string toLower(std::string_view text);
std::string toUpper(std::string_view text);

} // namespace tarvimedic
