#pragma once
// Small helpers for building fixture trees in tests.

#include <string>
#include <vector>

namespace tarvimedic::test {

// Writes `content` to `path`, creating parent directories.
void writeFile(const std::string& path, const std::string& content);

// The whole content of `path`.
std::string readFile(const std::string& path);

// The names of the entries of directory `dir`, sorted.
std::vector<std::string> sortedNames(const std::string& dir);

} // namespace tarvimedic::test
