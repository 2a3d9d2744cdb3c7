#pragma once
// Reading the small text files of Linux's /proc.

#include <string>

namespace tarvimedic {

// The whole text of a /proc file. Their sizes read as 0, so the file is read to its end.
// Throws std::filesystem::filesystem_error naming `path` when it cannot be opened or read.
std::string readProcText(const char* path);

} // namespace tarvimedic
