#pragma once
// The program's JSON text form, the text of the summary document moledata.json.

#include "tarvimedic/util/json.hpp"

#include <string>

namespace tarvimedic {

// The JSON text form of `value`: four-space indentation, ": " after keys, "," at line ends,
// {} and [] for empty containers, pure ASCII with lower-case \u escapes (surrogate pairs above
// U+FFFF), fractional numbers in shortest round-trip form, no final line end. Strings that are
// not valid UTF-8 are written losslessly, each undecodable byte as \udcXX (see the source).
// Never throws for any value a Json can hold.
std::string jsonText(const Json& value);

} // namespace tarvimedic
