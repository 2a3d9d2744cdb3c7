#pragma once
// Where the running program's own executable file lies.

#include <string>
#include <vector>

namespace tarvimedic {

// The absolute path of the running executable, symbolic links resolved.
std::string executablePath();

// The program's arguments after its name, in UTF-8: on POSIX systems `argv` as it stands, on
// Windows the command line as the system keeps it (UTF-16), since `argv` there is in the
// legacy code page and loses every character outside it.
std::vector<std::string> programArguments(int argc, char** argv);

} // namespace tarvimedic
