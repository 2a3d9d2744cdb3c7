#pragma once
// Runs a piece of a test without root's right to read any file, so that permission failures
// can be tested in CI, which runs as root.

#include <functional>
#include <string>

namespace tarvimedic::test {

// Runs `body` and returns its text. As root, it runs in a child process that has dropped to
// the user and group "nobody" (65534); the text comes back through a pipe, and an exception in
// `body` is rethrown here as std::runtime_error with its message. Otherwise it runs in place.
// The files that `body` reads must be reachable by that user (see openUpForOthers).
std::string runUnprivileged(const std::function<std::string()>& body);

// Adds read and search permission for everyone on `path` and each of its parent directories
// up to the system's temporary directory, so that runUnprivileged can reach a test tree.
void openUpForOthers(const std::string& path);

} // namespace tarvimedic::test
