/*
 * Tests how OsCollector turns platform facts into its three items. joinPlatformParts builds the
 * one-word platform string, a fixed PlatformInfo checks the item order and that a repeat collect()
 * replaces rather than appends, and the host test compares HostPlatformInfo with what uname and
 * getconf print.
 */
#include "tarvimedic/collect/oscollector.hpp"

#include "support/process.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvimedic {
namespace {

// A fixed platform description, injected so that the items do not depend on the host.
class FixedPlatformInfo : public PlatformInfo {
public:
    std::string system() const override { return "Windows"; }
    std::string platform() const override { return "Windows-10-10.0.19045-SP0"; }
    std::string machine() const override { return "AMD64"; }
};

// The first line that `command` prints, without its line end.
std::string firstLineOf(const std::string& command) {
    const test::ProcessResult result = test::runShell(command);
    EXPECT_EQ(result.exitCode, 0) << command << ": " << result.err;
    // find returns npos when there is no line end, and substr then keeps the whole output.
    return result.out.substr(0, result.out.find('\n'));
}

TEST(OsCollectorTest, JoinsPlatformPartsIntoOneWord) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"Linux", "6.1.0-18-amd64", "x86_64", "with", "glibc2.36"},
         "Linux-6.1.0-18-amd64-x86_64-with-glibc2.36"},
        {{"Linux", "", "aarch64"}, "Linux-aarch64"},
        {{"Linux", "5.15.0 custom\tbuild", "x86_64"}, "Linux-5.15.0_custom_build-x86_64"},
        {{"", ""}, ""},
    };
    for (const auto& [parts, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(joinPlatformParts(parts), expected);
    }
}

TEST(OsCollectorTest, AppendsItsThreeItemsInOrder) {
    OsCollector collector(std::make_shared<FixedPlatformInfo>());
    const CollectedItems expected = {{"os/name", "Windows"},
                                     {"os/platform", "Windows-10-10.0.19045-SP0"},
                                     {"hardware/architecture", "AMD64"}};
    EXPECT_EQ(collector.collect(), expected);
    // collect() both returns the items and stores them in data.
    EXPECT_EQ(collector.data, expected);
    // A second run asks again and gets the three items once, not the first run's items too.
    EXPECT_EQ(collector.collect(), expected);
    EXPECT_EQ(collector.data, expected);
}

TEST(OsCollectorTest, DescribesThisHostAsItsOwnToolsDo) {
    const HostPlatformInfo host;
    const std::string system = firstLineOf("uname -s");
    const std::string machine = firstLineOf("uname -m");
    EXPECT_EQ(host.system(), system);
    EXPECT_EQ(host.machine(), machine);

    // The expected platform is system, release and machine joined by '-', plus "-with-" and the C
    // library version when getconf can report one.
    std::string expected = system + "-" + firstLineOf("uname -r") + "-" + machine;
    const test::ProcessResult libc = test::runShell("getconf GNU_LIBC_VERSION");
    if (libc.exitCode == 0) {
        std::string version = libc.out.substr(0, libc.out.find('\n'));
        // getconf prints the version with a space between name and number, while the platform
        // string carries it as one word.
        std::erase(version, ' ');
        expected += "-with-" + version;
    }
    EXPECT_EQ(host.platform(), expected);
    EXPECT_EQ(host.platform().find(' '), std::string::npos);

    const CollectedItems items = OsCollector().collect();
    ASSERT_EQ(items.size(), 3u);
    // Only the first and last items are checked here because the platform string was compared in
    // full above.
    EXPECT_EQ(items[0], CollectedItem("os/name", system));
    EXPECT_EQ(items[2], CollectedItem("hardware/architecture", machine));
}

} // namespace
} // namespace tarvimedic
