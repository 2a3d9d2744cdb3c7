#pragma once
// Reading a small file whole, in a way that Ctrl+C can interrupt.

#include <string>

namespace tarvimedic {

// The whole content of the file at `path`. Opening a named pipe waits for its writer, as a
// reader of it expects; Ctrl+C while waiting, opening or reading throws Interrupted. Throws
// std::system_error with the system's error for a file that cannot be opened or read (a
// directory gives EISDIR).
std::string readWholeFile(const std::string& path);

} // namespace tarvimedic
