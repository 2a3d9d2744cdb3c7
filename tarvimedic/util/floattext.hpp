#pragma once
// The text Python's repr gives a float.

#include <string>

namespace tarvimedic {

// The shortest decimal text that reads back as `value`, laid out as Python's float repr does:
// positional for decimal exponents from -4 up to 15 ("0.0001", "37.5", "12.0"), exponent
// notation beyond ("1e-05", "1.5e+16"); "nan", "inf" and "-inf" for the values without digits.
std::string pythonFloatText(double value);

} // namespace tarvimedic
