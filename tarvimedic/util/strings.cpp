/*
 * Provides splitting, joining and ASCII-only case changes on byte strings.
 */
#include "tarvimedic/util/strings.hpp"

namespace tarvimedic {

// Only '\n' splits, so a '\r' stays on its line. "a\nb\n" gives "a", "b"; "\n\n" gives two empty
// lines; "" gives none.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    // Example: "  a\tb " gives "a" and "b"; a line of only blanks gives no fields.
    std::size_t start = line.find_first_not_of(" \t");
    while (start != std::string_view::npos) {
        const std::size_t end = line.find_first_of(" \t", start);
        fields.push_back(line.substr(start, end - start));
        start = end == std::string_view::npos ? end : line.find_first_not_of(" \t", end);
    }
    return fields;
}

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    for (;;) {
        const std::size_t at = text.find(separator);
        pieces.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return pieces;
        }
        text.remove_prefix(at + 1);
    }
}

std::string join(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string result;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            result += separator;
        }
        result += pieces[i];
    }
    return result;
}

namespace {

// `text` with each ASCII letter from `first` to `first` + 25 changed to the letter at the same
// place from `to` on.
std::string replaceLetters(std::string_view text, char first, char to) {
    std::string result(text);
    for (char& c : result) {
        // Bytes of UTF-8 sequences lie outside both letter ranges whether char is signed or not.
        // Example: 'Q' (81) - 'A' (65) + 'a' (97) = 113, which is 'q'.
        if (c >= first && c <= first + 25) {
            c = static_cast<char>(c - first + to);
        }
    }
    return result;
}

} // namespace

std::string toLower(std::string_view text) {
    return replaceLetters(text, 'A', 'a');
}

std::string toUpper(std::string_view text) {
    return replaceLetters(text, 'a', 'A');
}

} // namespace tarvimedic
