#pragma once
// Where the running program's own executable file lies.

#include <string>

namespace tarvimedic {

// The absolute path of the running executable, symbolic links resolved.
std::string executablePath();

} // namespace tarvimedic
