#pragma once
// LD_PRELOAD for the built binary in tests: a library of ours that replaces a libc function at
// a known step (end of input, the clock), placed after a sanitizer's runtime when there is one.

#include <string>

namespace tarvimedic::test {

// The value of LD_PRELOAD that loads `library`: after the shared sanitizer runtime of this
// process (the binary under test is built the same way), whose interceptors then reach the
// library's functions as the next definitions, and the library libc's.
std::string preloadAfterSanitizerRuntime(const std::string& library);

} // namespace tarvimedic::test
