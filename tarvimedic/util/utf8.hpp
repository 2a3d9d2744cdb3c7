#pragma once
// UTF-8 decoding by Unicode's table of well-formed byte sequences: no overlong forms, no
// surrogates, nothing above U+10FFFF.

#include <cstddef>
#include <string_view>

namespace tarvimedic {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0 when `text` is
// empty or its first byte does not begin one. `codePoint` receives the decoded code point.
std::size_t decodeUtf8(std::string_view text, char32_t& codePoint);

// True when the whole of `text` is well-formed UTF-8.
bool isValidUtf8(std::string_view text);

} // namespace tarvimedic
