// The TarviMedic executable offers the console only on this system: no Qt library may be among
// its dependencies, whether named directly or pulled in by another library.

#include "support/installedbinary.hpp"
#include "support/process.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarvimedic::test {
namespace {

TEST(ExecutableDependencies, NoQtLibraryIsNeeded) {
    if (PORTABLE_BUILD) {
        GTEST_SKIP() << "the portable binary is statically linked and needs no library at all "
                        "(PortableChrootTest.TheBinaryIsStaticallyLinked)";
    }
    for (const std::string tool : {"readelf -d", "ldd"}) {
        SCOPED_TRACE(tool);
        const ProcessResult result = runShell(tool + " '" TARVIMEDIC_BINARY "'");
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // The listing is real: it names the C++ runtime that every build needs.
        EXPECT_NE(result.out.find("libstdc++"), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("libQt"), std::string::npos) << result.out;
    }
}

} // namespace
} // namespace tarvimedic::test
