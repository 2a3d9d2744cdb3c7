// TLS client certificates for an engine over tcp://, from a context or from DOCKER_CERT_PATH:
// presented where libcurl's TLS takes PEM files (OpenSSL on Linux), refused before any request
// where it does not (Schannel on Windows), with a message naming where the certificate came from
// and what works there. A CA file alone serves on every host.

#include "support/dockercontext.hpp"
#include "support/files.hpp"
#include "tarvimedic/core/filesystem.hpp"
#include "tarvimedic/net/dockerclient.hpp"
#include "tarvimedic/util/sha256.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace tarvimedic {
namespace {

using testing::HasSubstr;

// The tcp address shared by both written contexts and by the DOCKER_HOST cases.
constexpr const char* ENGINE = "tcp://engine.example:2376";
// The three file names that TLS settings look for. The bodies are short text, since only settings
// resolution and client construction are exercised here.
const std::map<std::string, std::string> WITH_CERTIFICATE = {
    {"ca.pem", "CA\n"}, {"cert.pem", "CERT\n"}, {"key.pem", "KEY\n"}};
// Without cert.pem, the CA-only cases expect an empty certFile.
const std::map<std::string, std::string> CA_ONLY = {{"ca.pem", "CA\n"}};

// This is decided at run time from the file system's path flavour. Both env.windows and the
// separators in expected paths follow it.
bool onWindows() {
    return FileSystem::hostFlavour() == paths::Flavour::nt;
}

// `base` and `parts` joined with the host's separator, as the settings name files.
std::string joined(std::string base, std::initializer_list<std::string> parts) {
    for (const std::string& part : parts) {
        // The separator is chosen for each part. For example, joined("/c", {"a", "b"}) gives
        // "/c/a/b" off Windows and "/c\a\b" on Windows.
        base += (onWindows() ? "\\" : "/") + part;
    }
    return base;
}

class ClientCertificateTest : public testing::Test {
protected:
    // Writes one context with full TLS material and one with only ca.pem, both for ENGINE. It also
    // puts the three files in certs and directly in the config directory. The config-directory
    // copy is what the DOCKER_TLS_VERIFY-only case expects to be used.
    ClientCertificateTest() {
        test::writeDockerContext(config.path(), "remote-tls", ENGINE, false, WITH_CERTIFICATE);
        test::writeDockerContext(config.path(), "remote-ca", ENGINE, false, CA_ONLY);
        for (const auto& [file, content] : WITH_CERTIFICATE) {
            test::writeFile(certs.path() + "/" + file, content);
            test::writeFile(config.path() + "/" + file, content);
        }
        // The DOCKER_CERT_PATH counterpart of the "remote-ca" context.
        test::writeFile(caOnly.path() + "/ca.pem", "CA\n");
    }

    // The base environment: the host flavour and the config directory. Host, context and TLS
    // fields stay at their defaults.
    DockerEnvironment environment() const {
        DockerEnvironment env;
        env.windows = onWindows();
        env.dockerConfig = config.path();
        return env;
    }
    DockerEnvironment byContext(const std::string& name) const {
        DockerEnvironment env = environment();
        env.dockerContext = name;
        return env;
    }
    // An empty certPath leaves DOCKER_CERT_PATH unset in effect. The third refusal case expects
    // the config directory's files to be used then.
    DockerEnvironment byVariables(const std::string& certPath) const {
        DockerEnvironment env = environment();
        env.dockerHost = ENGINE;
        env.tlsVerify = "1";
        env.certPath = certPath;
        return env;
    }

    TempDirectory config{"tarvimedic-docker-config-"};
    TempDirectory certs{"tarvimedic-docker-certs-"};
    TempDirectory caOnly{"tarvimedic-docker-ca-"};
};

TEST_F(ClientCertificateTest, AClientCertificateIsRefusedAtOnceWhereTlsTakesNoPemFiles) {
    struct Case {
        std::string what;
        DockerEnvironment env;
        std::vector<std::string> expectedParts; // of the refusal
    };
    // The context's certificate is expected under contexts/tls/<sha256Hex of the
    // name>/docker/cert.pem in the config directory.
    const std::string contextCert =
        joined(config.path(), {"contexts", "tls", sha256Hex("remote-tls"), "docker", "cert.pem"});
    const std::vector<Case> cases = {
        {"a context's",
         byContext("remote-tls"),
         {"Cannot present the client certificate " + contextCert + " of context \"remote-tls\"",
          std::string(ENGINE) + " (context \"remote-tls\" from DOCKER_CONTEXT; endpoint in "}},
        {"DOCKER_CERT_PATH's",
         byVariables(certs.path()),
         {"Cannot present the client certificate " + joined(certs.path(), {"cert.pem"}) +
              " of DOCKER_CERT_PATH",
          std::string(ENGINE) + " (DOCKER_HOST)"}},
        {"the configuration directory's, with DOCKER_TLS_VERIFY alone",
         byVariables(""),
         {"Cannot present the client certificate " + joined(config.path(), {"cert.pem"}) +
          " of the Docker configuration directory (DOCKER_TLS_VERIFY without "
          "DOCKER_CERT_PATH)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DockerSettings settings = resolveDockerSettings(c.env);
        // The expected refusal parts apply only on Windows. Elsewhere the test checks only that
        // construction succeeds.
        if (!onWindows()) {
            // OpenSSL takes the PEM files: the client is made, and presents them.
            EXPECT_NO_THROW(DockerClient{settings});
            continue;
        }
        try {
            const DockerClient client(settings);
            FAIL() << "no error";
        } catch (const DockerError& e) {
            for (const std::string& part : c.expectedParts) {
                EXPECT_THAT(e.what(), HasSubstr(part));
            }
            EXPECT_THAT(e.what(), HasSubstr("named pipe (npipe://"));
            EXPECT_THAT(e.what(), HasSubstr("over tcp:// with TLS that checks the engine's "
                                            "certificate (ca.pem) and presents none"));
        }
    }
}

TEST_F(ClientCertificateTest, ACaFileAloneServesOnEveryHost) {
    // Both ways of naming a CA-only setup: a context, and DOCKER_CERT_PATH pointing at caOnly.
    for (const DockerEnvironment& env : {byContext("remote-ca"), byVariables(caOnly.path())}) {
        // Only byContext sets dockerContext, so an empty value marks the variables case.
        SCOPED_TRACE(env.dockerContext.empty() ? "DOCKER_CERT_PATH" : "context");
        const DockerSettings settings = resolveDockerSettings(env);
        EXPECT_TRUE(settings.tls.enabled);
        EXPECT_THAT(settings.tls.caFile, testing::EndsWith("ca.pem"));
        // With no client certificate file, nothing is to be presented, so construction is expected
        // to succeed on Windows as well.
        EXPECT_EQ(settings.tls.certFile, "");
        EXPECT_NO_THROW(DockerClient{settings});
    }
}

} // namespace
} // namespace tarvimedic
