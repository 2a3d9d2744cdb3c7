#pragma once
// Tests that need root's privileges (mounts, chroot, ports below 1024) run only as root. Other
// users skip them with a message, unless root is required here (TARVIMEDIC_REQUIRE_ROOT=1, or
// CI set, as in CI), where they fail instead: the same rule as for the Docker Engine.

#include <gtest/gtest.h>

namespace tarvimedic::test {

// Does nothing as root. Otherwise skips the current test, or fails it when root is required.
void requireRoot();

#define TARVIMEDIC_REQUIRE_ROOT()                                                                  \
    do {                                                                                           \
        ::tarvimedic::test::requireRoot();                                                         \
        if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) {                  \
            return;                                                                                \
        }                                                                                          \
    } while (0)

} // namespace tarvimedic::test
