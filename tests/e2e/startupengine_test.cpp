// Start-up with the container type, against a real Docker Engine.

#include "support/engine.hpp"
#include "support/installedbinary.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tarvimedic::test {
namespace {

using ::testing::StartsWith;

class StartupEngineTest : public EngineTest {};

TEST_F(StartupEngineTest, UnknownContainerEndsStartUp) {
    InstalledBinary binary;
    const std::string missing = engine.uniqueName("missing");
    const auto result = binary.run({"-d", "-dir", missing});
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(result.out, "Could not retrieve container: \"" + missing + "\"\n");
}

TEST_F(StartupEngineTest, KnownContainerIsAccepted) {
    const std::string image = engine.importImage({{"usr/share/tarvi/version.txt", "2.3\n"}});
    const std::string name = engine.uniqueName("web");
    engine.createContainer(image, name);
    InstalledBinary binary;
    // Accepted at start-up, so the ticket intake follows.
    const auto result = binary.run({"-d", "-dir", name});
    EXPECT_THAT(result.out, StartsWith("Please enter your Support Ticket Number"));
}

TEST_F(StartupEngineTest, FirstUnknownContainerDecides) {
    const std::string image = engine.importImage();
    const std::string known = engine.uniqueName("known");
    engine.createContainer(image, known);
    const std::string missing = engine.uniqueName("missing");
    InstalledBinary binary;
    const auto result = binary.run({"--docker", "-dir", known, missing, "-o"});
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(result.out, "Could not retrieve container: \"" + missing + "\"\n");
}

TEST(StartupNoEngineTest, UnreachableEngineGivesTheClientsMessage) {
    InstalledBinary binary;
    ProcessOptions options;
    options.argv = {"-d", "-dir", "web1"};
    options.env["DOCKER_HOST"] = "unix://" + binary.tmpDir() + "/no-engine.sock";
    const auto result = binary.run(options);
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_THAT(result.out, StartsWith("Cannot connect to the Docker Engine at unix://"));
}

} // namespace
} // namespace tarvimedic::test
