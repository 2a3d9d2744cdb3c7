/*
 * Decides for a root-only test: returns when the effective user is root, fails the test when root
 * is required here, and skips it otherwise.
 */
#include "support/root.hpp"

#include <cstdlib>
#include <string>

#include <unistd.h>

namespace tarvimedic::test {

void requireRoot() {
    if (::geteuid() == 0) {
        return;
    }
    const char* required = std::getenv("TARVIMEDIC_REQUIRE_ROOT");
    const char* ci = std::getenv("CI");
    // TARVIMEDIC_REQUIRE_ROOT must be exactly "1", while any non-empty CI counts. FAIL and
    // GTEST_SKIP leave only this function, so callers use the macro to leave the test.
    if ((required != nullptr && std::string(required) == "1") || (ci != nullptr && ci[0] != '\0')) {
        FAIL() << "This test needs root, and root is required here (TARVIMEDIC_REQUIRE_ROOT=1 or "
                  "CI set)";
    }
    GTEST_SKIP() << "This test needs root (mounts, chroot, port 443); run the suite as root";
}

} // namespace tarvimedic::test
