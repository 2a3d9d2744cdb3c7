#pragma once
// Small helpers for building fixture trees in tests.

#include <string>

namespace tarvimedic::test {

// Writes `content` to `path`, creating parent directories.
void writeFile(const std::string& path, const std::string& content);

// The whole content of `path`.
std::string readFile(const std::string& path);

} // namespace tarvimedic::test
