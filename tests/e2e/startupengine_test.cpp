// Start-up with the container type, against a real Docker Engine.

#include "support/dockercontext.hpp"
#include "support/engine.hpp"
#include "support/files.hpp"
#include "support/httpsserver.hpp"
#include "support/installedbinary.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tarvimedic::test {
namespace {

using ::testing::StartsWith;

// StartupEngineTest adds nothing to EngineTest; the tests that use it work through the fixture's
// engine member, which hands out unique names, imports images and creates containers.
class StartupEngineTest : public EngineTest {};

// No container in this test is given the name from uniqueName, so start-up must end with exit code
// 255 and exactly one line on standard output that quotes that name.
TEST_F(StartupEngineTest, UnknownContainerEndsStartUp) {
    InstalledBinary binary;
    const std::string missing = engine.uniqueName("missing");
    const auto result = binary.run({"-d", "-dir", missing});
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(result.out, "Could not retrieve container: \"" + missing + "\"\n");
}

TEST_F(StartupEngineTest, KnownContainerIsAccepted) {
    // The imported image holds a single file, given as a path and its contents; a container under
    // a fresh unique name is then created from it.
    const std::string image = engine.importImage({{"usr/share/tarvi/version.txt", "2.3\n"}});
    const std::string name = engine.uniqueName("web");
    engine.createContainer(image, name);
    InstalledBinary binary;
    // Accepted at start-up, so the ticket intake follows.
    const auto result = binary.run({"-d", "-dir", name});
    // A refused container would print the "Could not retrieve container" line instead, so matching
    // the start of this prompt shows that the container check was passed.
    EXPECT_THAT(result.out, StartsWith("Please enter your Support Ticket Number"));
}

TEST_F(StartupEngineTest, FirstUnknownContainerDecides) {
    const std::string image = engine.importImage();
    const std::string known = engine.uniqueName("known");
    engine.createContainer(image, known);
    const std::string missing = engine.uniqueName("missing");
    InstalledBinary binary;
    // The known container comes first and the missing one second; the run passes only if the exit
    // code is 255 and the single output line names the missing container, with the trailing -o
    // changing nothing.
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

// An engine whose inspect answer nests 100,000 arrays deep (a hostile or broken engine, here an
// HTTPS server that asks for the client certificate as an engine started with --tlsverify
// does): start-up ends with a message naming the container, before the answer is ever built.
TEST(StartupNoEngineTest, InspectAnswerNestedTooDeeplyEndsStartUp) {
    HttpsServerOptions engineOptions;
    engineOptions.requireClientCertificate = true;
    engineOptions.responseContentType = "application/json";
    // Worked example: "Deep" opens 100,000 arrays and then closes them, so the document is well
    // formed but nests about 100,000 levels, far beyond the 512 that the expected message names.
    engineOptions.responseBody = R"({"Id":"abc","Mounts":[],"Deep":)" + std::string(100000, '[') +
                                 std::string(100000, ']') + "}";
    HttpsServer engine(engineOptions);
    const TempDirectory certs("tarvimedic-engine-certs-");
    const TestPki& pki = testPki();
    // The Docker client reads its TLS files as ca.pem, cert.pem and key.pem from DOCKER_CERT_PATH,
    // so the test PKI is copied under exactly those names into a fresh directory.
    std::filesystem::copy_file(pki.caFile, certs.path() + "/ca.pem");
    std::filesystem::copy_file(pki.clientCert, certs.path() + "/cert.pem");
    std::filesystem::copy_file(pki.clientKey, certs.path() + "/key.pem");
    InstalledBinary binary;
    ProcessOptions options;
    options.argv = {"-d", "-dir", "web1"};
    options.env["DOCKER_HOST"] = "tcp://127.0.0.1:" + std::to_string(engine.port());
    options.env["DOCKER_TLS_VERIFY"] = "1";
    options.env["DOCKER_CERT_PATH"] = certs.path();
    const auto result = binary.run(options);
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(result.out, "The Docker Engine sent an inspect document of container \"web1\" "
                          "nested deeper than 512 levels\n");
    // Exactly one request arrives, so the inspect is not repeated, and no scratch files may be
    // left behind once the answer is refused.
    EXPECT_EQ(engine.requests().size(), 1U);
    EXPECT_THAT(binary.tmpLeftovers(), ::testing::IsEmpty());
}

// A start-up that has to find the engine through the user's docker configuration, with DOCKER_HOST
// and DOCKER_CONTEXT unset: every problem with those files ends start-up with a message that
// names the file, or the context and what is supported.
TEST(StartupDockerConfigurationTest, ProblemsOfTheDockerConfigurationEndStartUp) {
    // Each expected part is searched for on its own, so other text may stand between the parts,
    // such as the path of the meta.json directory.
    struct Case {
        std::string what;
        std::string configJson;
        std::vector<std::string> expectedParts;
    };
    // All cases share one configuration directory whose contexts are written once; only
    // config.json changes from case to case.
    const TempDirectory config("tarvimedic-docker-config-");
    writeDockerContext(config.path(), "remote-ssh", "ssh://admin@engine.example");
    // The meta.json of "broken" is written by hand in a directory under contexts/meta/ named by
    // the SHA-256 hex of the context name. It holds cut-off JSON, so the context can be found but
    // not read.
    writeFile(config.path() + "/contexts/meta/" + sha256Hex("broken") + "/meta.json", "{\"Name\":");
    writeDockerContext(config.path(), "gone", "unix://" + config.path() + "/no-engine.sock");
    const std::string configFile = config.path() + "/config.json";
    const std::vector<Case> cases = {
        {"broken config.json",
         "{\"currentContext\":",
         {"Cannot use the Docker configuration file " + configFile + ": not valid JSON"}},
        {"a context that does not exist",
         R"({"currentContext":"ghost"})",
         {"The Docker context \"ghost\" (from currentContext in " + configFile +
          ") does not exist"}},
        {"broken meta.json",
         R"({"currentContext":"broken"})",
         {"Cannot use the file of the Docker context \"broken\"",
          sha256Hex("broken") + "/meta.json: not valid JSON"}},
        {"an ssh endpoint",
         R"({"currentContext":"remote-ssh"})",
         {"ssh://admin@engine.example (context \"remote-ssh\" from currentContext in " + configFile,
          "is not supported", "unix:// and tcp://"}},
        {"an engine that is not there",
         R"({"currentContext":"gone"})",
         {"Cannot connect to the Docker Engine at unix://" + config.path() +
          "/no-engine.sock (context \"gone\" from currentContext in " + configFile +
          "; endpoint in "}},
    };
    InstalledBinary binary;
    // One installed binary serves every case, and config.json is rewritten before each run, so a
    // case sees only its own currentContext.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(configFile, c.configJson);
        ProcessOptions options;
        options.argv = {"-d", "-dir", "web1"};
        options.env["DOCKER_CONFIG"] = config.path();
        // With both variables removed from the child's environment, the engine can only be found
        // through DOCKER_CONFIG and the currentContext of config.json.
        options.unsetEnv = {"DOCKER_HOST", "DOCKER_CONTEXT"};
        const auto result = binary.run(options);
        EXPECT_EQ(result.exitCode, 255);
        for (const std::string& part : c.expectedParts) {
            EXPECT_THAT(result.out, ::testing::HasSubstr(part));
        }
    }
}

} // namespace
} // namespace tarvimedic::test
