/*
 * Tests DockerClient at three levels. inspectWithEnvironment sets process environment variables
 * for one call, builds a client from them, inspects a container and folds the document or the
 * error's kind and text into an Outcome. DockerTlsTest and DockerContextTlsTest point that client
 * at a local HTTPS test server built from the test PKI. They configure it through DOCKER_*
 * variables or through a context written to a temporary config directory, and check request
 * targets, TLS refusals and the wording of errors. DockerClientTest needs no server.
 * DockerEngineTest runs against a real engine through EngineTest, whose SetUp imports an image and
 * creates a container before the tests inspect it and stream archives from it.
 */
#include "tarvimedic/net/dockerclient.hpp"

#include "support/dockercontext.hpp"
#include "support/engine.hpp"
#include "support/files.hpp"
#include "support/httpsserver.hpp"
#include "support/process.hpp"
#include "support/scopedenvironment.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace tarvimedic {
namespace {

using test::EngineTest;
using test::HttpsServer;
using test::HttpsServerOptions;
using test::ScopedEnvironment;
using test::testPki;
using testing::AllOf;
using testing::HasSubstr;
using testing::StartsWith;

// What a client made from the environment did: the document, or the error's kind and text.
struct Outcome {
    // Set only when the inspection succeeded. errorKind and message are then empty.
    std::optional<Json> document;
    // The name of the caught class as text, so that tests can compare kinds without rethrowing.
    std::string errorKind;
    std::string message;
};

Outcome inspectWithEnvironment(const std::map<std::string, std::optional<std::string>>& env,
                               const std::string& name) {
    // The variables hold until the function returns. This covers both reading the settings in
    // fromEnvironment and the request itself.
    const ScopedEnvironment scoped(env);
    try {
        return {DockerClient::fromEnvironment().inspectContainer(name), "", ""};
    } catch (const ContainerNotFoundError& e) {
        return {std::nullopt, "ContainerNotFoundError", e.what()};
    } catch (const DockerError& e) {
        return {std::nullopt, "DockerError", e.what()};
    }
}

// The client's TLS settings over tcp, against a real HTTPS server that demands a client
// certificate from the test CA (standing in for an engine started with --tlsverify).
class DockerTlsTest : public testing::Test {
protected:
    // Copies the test PKI under the names the DOCKER_CERT_PATH lookup uses, the same names the
    // settings test below expects for caFile, certFile and keyFile.
    void SetUp() override {
        const test::TestPki& pki = testPki();
        std::filesystem::copy_file(pki.caFile, certs.path() + "/ca.pem");
        std::filesystem::copy_file(pki.clientCert, certs.path() + "/cert.pem");
        std::filesystem::copy_file(pki.clientKey, certs.path() + "/key.pem");
    }

    // DOCKER_API_VERSION is given no value, so the client's default version applies. That is why
    // every expected target starts with /v1.41, the default the settings test pins.
    std::map<std::string, std::optional<std::string>> tlsEnvironment(const HttpsServer& server) {
        return {{"DOCKER_HOST", "tcp://127.0.0.1:" + std::to_string(server.port())},
                {"DOCKER_TLS_VERIFY", "1"},
                {"DOCKER_CERT_PATH", certs.path()},
                {"DOCKER_API_VERSION", std::nullopt}};
    }

    TempDirectory certs;
};

TEST_F(DockerTlsTest, InspectsOverTlsWithTheClientCertificateAndKeepsMemberOrder) {
    HttpsServerOptions options;
    options.requireClientCertificate = true;
    options.responseBody = R"({"Id":"abc","Created":"now","Name":"/web1","Mounts":[],"A":1})";
    options.responseContentType = "application/json";
    HttpsServer server(options);

    const Outcome outcome = inspectWithEnvironment(tlsEnvironment(server), "web1");

    ASSERT_TRUE(outcome.document) << outcome.errorKind << ": " << outcome.message;
    // Compared as text. A document rebuilt with sorted keys would move "A" first and fail this
    // check.
    EXPECT_EQ(outcome.document->dump(), options.responseBody);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "GET");
    // The name becomes a single path segment between the version prefix and /json.
    EXPECT_EQ(requests[0].target, "/v1.41/containers/web1/json");
}

// An inspect document of `levels` nested arrays and objects: the document, then arrays.
std::string nestedInspectDocument(std::size_t levels) {
    // The outer object counts as one level, so levels - 1 arrays follow. For example, levels 3
    // gives {"Id":"abc","Mounts":[],"Deep":[[]]}. levels must be at least 1, or levels - 1 wraps
    // around as a size_t.
    return R"({"Id":"abc","Mounts":[],"Deep":)" + std::string(levels - 1, '[') +
           std::string(levels - 1, ']') + "}";
}

// An engine's answer nested deeper than any inspect document is refused before it is built,
// with an error naming the container; copying, printing or freeing it can then never run out
// of stack.
TEST_F(DockerTlsTest, InspectDocumentsNestedTooDeeplyAreRefused) {
    struct Case {
        std::size_t levels;
        bool accepted;
    };
    // 512 is the deepest document accepted and 513 the shallowest refused. 100000 checks input far
    // past the limit.
    for (const Case c : {Case{512, true}, Case{513, false}, Case{100000, false}}) {
        SCOPED_TRACE(c.levels);
        HttpsServerOptions options;
        options.requireClientCertificate = true;
        options.responseBody = nestedInspectDocument(c.levels);
        options.responseContentType = "application/json";
        HttpsServer server(options);

        const Outcome outcome = inspectWithEnvironment(tlsEnvironment(server), "web1");

        if (c.accepted) {
            ASSERT_TRUE(outcome.document) << outcome.errorKind << ": " << outcome.message;
            EXPECT_EQ(outcome.document->dump(), options.responseBody);
        } else {
            EXPECT_EQ(outcome.errorKind, "DockerError");
            // The refusal names both the container and the 512-level limit.
            EXPECT_EQ(outcome.message, "The Docker Engine sent an inspect document of container "
                                       "\"web1\" nested deeper than 512 levels");
        }
    }
}

TEST_F(DockerTlsTest, RefusesAnEngineWhoseCertificateItCannotVerify) {
    HttpsServerOptions options;
    // The server presents a certificate that the test CA does not vouch for.
    options.untrusted = true;
    options.responseBody = R"({"Id":"abc"})";
    HttpsServer server(options);

    const Outcome outcome = inspectWithEnvironment(tlsEnvironment(server), "web1");

    EXPECT_EQ(outcome.errorKind, "DockerError");
    EXPECT_THAT(outcome.message,
                AllOf(HasSubstr("tcp://127.0.0.1:" + std::to_string(server.port())),
                      HasSubstr("certificate")));
    // No request is recorded, so the refusal happens before any HTTP request is sent.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(DockerTlsTest, EveryNameStaysOnePathSegmentOfTheInspectEndpoint) {
    HttpsServerOptions options;
    options.requireClientCertificate = true;
    options.status = 404;
    options.responseBody = R"({"message":"No such container"})";
    // One server serves every case and always answers 404. The request count taken before each
    // call finds that call's request.
    HttpsServer server(options);
    // Slash, '?', '#', '%' and dots are all percent-encoded, so none of them can change the path.
    // For example, "%2e" becomes "%252e" because the '%' itself is encoded, and ".." becomes
    // "%2E%2E". Non-ASCII names are encoded byte by byte from their UTF-8 form.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"web1", "/v1.41/containers/web1/json"},
        {"../../images/json", "/v1.41/containers/%2E%2E%2F%2E%2E%2Fimages%2Fjson/json"},
        {"a?b", "/v1.41/containers/a%3Fb/json"},
        {"x#y", "/v1.41/containers/x%23y/json"},
        {"%2e", "/v1.41/containers/%252e/json"},
        {"..", "/v1.41/containers/%2E%2E/json"},
        {"a b/c\xc3\xa9", "/v1.41/containers/a%20b%2Fc%C3%A9/json"},
    };
    for (const auto& [name, target] : cases) {
        SCOPED_TRACE(name);
        const auto before = server.requests().size();
        const Outcome outcome = inspectWithEnvironment(tlsEnvironment(server), name);
        // The 404 answer is expected to surface as ContainerNotFoundError for every name.
        EXPECT_EQ(outcome.errorKind, "ContainerNotFoundError");
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().target, target);
    }
}

// Contexts over tcp against a real HTTPS server: the context's TLS material, SkipTLSVerify,
// and the context named in every message.
class DockerContextTlsTest : public testing::Test {
protected:
    // The host, TLS and cert-path variables get no value, so only DOCKER_CONTEXT and DOCKER_CONFIG
    // choose the engine.
    std::map<std::string, std::optional<std::string>> contextEnvironment(const std::string& name) {
        return {{"DOCKER_HOST", std::nullopt},      {"DOCKER_CONTEXT", name},
                {"DOCKER_CONFIG", config.path()},   {"DOCKER_TLS_VERIFY", std::nullopt},
                {"DOCKER_CERT_PATH", std::nullopt}, {"DOCKER_API_VERSION", std::nullopt}};
    }
    // With withTlsMaterial false, the context gets no files. This is used together with
    // skipTlsVerify for the unchecked context.
    void writeContext(const std::string& name, int port, bool skipTlsVerify, bool withTlsMaterial) {
        std::map<std::string, std::string> tls;
        if (withTlsMaterial) {
            const test::TestPki& pki = testPki();
            tls = {{"ca.pem", test::readFile(pki.caFile)},
                   {"cert.pem", test::readFile(pki.clientCert)},
                   {"key.pem", test::readFile(pki.clientKey)}};
        }
        test::writeDockerContext(config.path(), name, "tcp://127.0.0.1:" + std::to_string(port),
                                 skipTlsVerify, tls);
    }
    // Where the context's metadata lives. Messages are expected to name this file after "endpoint
    // in".
    std::string metaFile(const std::string& name) const {
        return config.path() + "/contexts/meta/" + sha256Hex(name) + "/meta.json";
    }

    TempDirectory config;
};

TEST_F(DockerContextTlsTest, PresentsTheContextsClientCertificateAndChecksTheEngine) {
    HttpsServerOptions options;
    options.requireClientCertificate = true;
    options.responseBody = R"({"Id":"abc","Name":"/web1"})";
    HttpsServer server(options);
    writeContext("secure", server.port(), false, true);

    const Outcome outcome = inspectWithEnvironment(contextEnvironment("secure"), "web1");

    ASSERT_TRUE(outcome.document) << outcome.errorKind << ": " << outcome.message;
    EXPECT_EQ(outcome.document->dump(), options.responseBody);
    ASSERT_EQ(server.requests().size(), 1U);
    EXPECT_EQ(server.requests()[0].target, "/v1.41/containers/web1/json");
}

// Both contexts point at the same untrusted server. The checked one must fail before any request.
// The one that skips verification, and has no material, must then make exactly one request.
TEST_F(DockerContextTlsTest, CertificateChecksStayOnUnlessTheContextSkipsThem) {
    HttpsServerOptions options;
    options.untrusted = true;
    options.responseBody = R"({"Id":"abc"})";
    HttpsServer server(options);
    writeContext("checked", server.port(), false, true);
    writeContext("unchecked", server.port(), true, false);

    const Outcome refused = inspectWithEnvironment(contextEnvironment("checked"), "web1");
    EXPECT_EQ(refused.errorKind, "DockerError");
    EXPECT_THAT(refused.message,
                AllOf(HasSubstr("(context \"checked\" from DOCKER_CONTEXT; endpoint in " +
                                metaFile("checked") + ")"),
                      HasSubstr("certificate")));
    EXPECT_TRUE(server.requests().empty());

    const Outcome skipped = inspectWithEnvironment(contextEnvironment("unchecked"), "web1");
    ASSERT_TRUE(skipped.document) << skipped.errorKind << ": " << skipped.message;
    EXPECT_EQ(server.requests().size(), 1U);
}

TEST_F(DockerContextTlsTest, AnEngineThatCannotBeReachedIsNamedWithItsContext) {
    int closedPort = 0;
    {
        HttpsServer server;
        // The server is started only to take a free port. Once the block ends it is gone, and
        // connections to that port are expected to be refused.
        closedPort = server.port();
    }
    writeContext("gone", closedPort, false, true);
    const Outcome outcome = inspectWithEnvironment(contextEnvironment("gone"), "web1");
    EXPECT_EQ(outcome.errorKind, "DockerError");
    EXPECT_THAT(outcome.message,
                HasSubstr("Cannot connect to the Docker Engine at tcp://127.0.0.1:" +
                          std::to_string(closedPort) +
                          " (context \"gone\" from DOCKER_CONTEXT; endpoint in " +
                          metaFile("gone") + "): Connection refused"));
}

TEST(DockerClientTest, AnEngineThatCannotBeReachedIsNamedInTheMessage) {
    const TempDirectory dir;
    const std::string missingSocket = "unix://" + dir.path() + "/no-engine.sock";
    int closedPort = 0;
    {
        HttpsServer server;
        closedPort = server.port();
    }
    const std::string refusingTcp = "tcp://127.0.0.1:" + std::to_string(closedPort);
    struct Case {
        std::optional<std::string> dockerHost;
        std::vector<std::string> expectedParts;
    };
    const std::vector<Case> cases = {
        {missingSocket,
         {"Cannot connect to the Docker Engine at " + missingSocket + " (DOCKER_HOST)",
          "No such file or directory"}},
        {refusingTcp,
         {"Cannot connect to the Docker Engine at " + refusingTcp + " (DOCKER_HOST)",
          "Connection refused"}},
        {"ssh://user@host", {"ssh://user@host", "not supported"}},
        {"unix://", {"names no socket"}},
        // Docker Desktop's default on Windows: a named pipe exists only there.
        {"npipe:////./pipe/docker_engine",
         {"npipe:////./pipe/docker_engine (DOCKER_HOST)",
          "is a Windows named pipe, which exists only on Windows", "unix:// and tcp://"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dockerHost.value_or("(unset)"));
        // An empty DOCKER_TLS_VERIFY keeps TLS out of these cases.
        const Outcome outcome = inspectWithEnvironment(
            {{"DOCKER_HOST", c.dockerHost}, {"DOCKER_TLS_VERIFY", ""}}, "web1");
        EXPECT_EQ(outcome.errorKind, "DockerError");
        for (const std::string& part : c.expectedParts) {
            EXPECT_THAT(outcome.message, HasSubstr(part));
        }
    }
}

TEST(DockerClientTest, SettingsFollowTheDockerEnvironmentVariables) {
    {
        const ScopedEnvironment env({{"DOCKER_HOST", std::nullopt},
                                     {"DOCKER_CONTEXT", std::nullopt},
                                     {"DOCKER_CONFIG", std::nullopt},
                                     {"DOCKER_TLS_VERIFY", std::nullopt},
                                     {"DOCKER_CERT_PATH", std::nullopt},
                                     {"DOCKER_API_VERSION", std::nullopt},
                                     {"HOME", "/home/admin"}});
        // With every DOCKER_* variable unset, HOME decides where config.json is looked for, and
        // the origin names that file.
        const DockerSettings settings = DockerSettings::fromEnvironment();
        EXPECT_EQ(settings.host, "unix:///var/run/docker.sock");
        EXPECT_EQ(settings.origin, "the default address; no DOCKER_HOST, DOCKER_CONTEXT or "
                                   "currentContext in /home/admin/.docker/config.json");
        EXPECT_FALSE(settings.tls.enabled);
        EXPECT_EQ(settings.apiVersion, "1.41");
    }
    {
        // The client certificate is named when its files are there, as the docker command does.
        const TempDirectory certs("tarvimedic-docker-certs-");
        test::writeFile(certs.path() + "/cert.pem", "CERT\n");
        test::writeFile(certs.path() + "/key.pem", "KEY\n");
        // Only cert.pem and key.pem exist, yet caFile is still expected at
        // DOCKER_CERT_PATH/ca.pem.
        const ScopedEnvironment env({{"DOCKER_HOST", "tcp://10.0.0.5:2376"},
                                     {"DOCKER_TLS_VERIFY", "1"},
                                     {"DOCKER_CERT_PATH", certs.path()},
                                     {"DOCKER_API_VERSION", "1.40"}});
        const DockerSettings settings = DockerSettings::fromEnvironment();
        EXPECT_EQ(settings.host, "tcp://10.0.0.5:2376");
        EXPECT_EQ(settings.origin, "DOCKER_HOST");
        EXPECT_TRUE(settings.tls.enabled);
        EXPECT_TRUE(settings.tls.verifyEngine);
        EXPECT_EQ(settings.tls.caFile, certs.path() + "/ca.pem");
        EXPECT_EQ(settings.tls.certFile, certs.path() + "/cert.pem");
        EXPECT_EQ(settings.tls.keyFile, certs.path() + "/key.pem");
        EXPECT_EQ(settings.apiVersion, "1.40");
    }
}

// The engine's own inspect document of `name`, as the docker command line prints it.
Json engineInspectDocument(const std::string& name) {
    // The command runs with the client's default API version, so both documents come from the same
    // API version. inspect prints an array, hence at(0).
    const Json documents =
        Json::parse(test::docker({"inspect", "--type", "container", name},
                                 {{"DOCKER_API_VERSION", DockerSettings().apiVersion}}));
    return documents.at(0);
}

class DockerEngineTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The image holds a file name with a space and a log of at least 3 MiB, so that archives
        // span many chunks.
        image = engine.importImage({{"usr/share/tarvi/version.txt", "2.3.0\n"},
                                    {"usr/share/tarvi/logs/big.log", bigLog()},
                                    {"usr/share/tarvi/config/a b.yml", "logging:\n  x: 1\n"}});
        name = engine.uniqueName("web");
        // Binds the mounts directory at /config, which the inspect test expects as the container's
        // only mount.
        id = engine.createContainer(image, name, {mounts.path() + ":/config"});
    }

    static std::string bigLog() {
        std::string log;
        // Grows line by line until the log reaches 3 << 20 = 3145728 bytes. The output is
        // deterministic, so later calls rebuild the same text to compare against.
        for (int line = 0; log.size() < (3 << 20); ++line) {
            log += "line " + std::to_string(line) + " of a log that spans many chunks\n";
        }
        return log;
    }

    TempDirectory mounts;
    std::string image;
    std::string name;
    std::string id;
};

TEST_F(DockerEngineTest, InspectsByNameAndByIdWithTheEnginesMemberOrder) {
    const Json expected = engineInspectDocument(name);
    const DockerClient client = DockerClient::fromEnvironment();
    // The container is looked up by its name, its full id and the id's first 12 characters. Each
    // must give the same document.
    for (const std::string& idOrName : {name, id, id.substr(0, 12)}) {
        SCOPED_TRACE(idOrName);
        const Json document = client.inspectContainer(idOrName);
        // Compared as text, so that a change of member order is a difference.
        EXPECT_EQ(document.dump(), expected.dump());
        EXPECT_EQ(document.at("Id"), id);
        EXPECT_EQ(document.at("Name"), "/" + name);
        ASSERT_EQ(document.at("Mounts").size(), 1U);
        EXPECT_EQ(document.at("Mounts")[0].at("Source"), mounts.path());
        EXPECT_EQ(document.at("Mounts")[0].at("Destination"), "/config");
    }
    // The first member stays "Id", as the engine sends it.
    EXPECT_EQ(client.inspectContainer(name).begin().key(), "Id");
}

TEST_F(DockerEngineTest, NamesTheEngineDoesNotKnowAreNotFoundAndNeverReachAnotherEndpoint) {
    const DockerClient client = DockerClient::fromEnvironment();
    // Each of these would address another endpoint (or this container's document) if it
    // reached the request path unencoded.
    const std::vector<std::string> names = {
        engine.uniqueName("absent"),
        "../../images/json",
        "a?b",
        "x#y",
        "%2e",
        "..",
        ".",
        name + "/json?x=",
        name + "/json#",
        name + "%2Fjson",
        "",
    };
    for (const std::string& unknown : names) {
        SCOPED_TRACE(unknown);
        try {
            const Json document = client.inspectContainer(unknown);
            ADD_FAILURE() << "found a document: " << document.dump().substr(0, 200);
        } catch (const ContainerNotFoundError& e) {
            EXPECT_THAT(e.what(), StartsWith("No such container: "));
            // An empty name is skipped for the substring check, since every message contains the
            // empty string.
            if (!unknown.empty()) {
                EXPECT_THAT(e.what(), HasSubstr(unknown));
            }
        }
    }
}

TEST_F(DockerEngineTest, StreamsAPathOfTheContainerAsATarArchiveInChunks) {
    const DockerClient client = DockerClient::fromEnvironment();
    const std::string tarPath = mounts.path() + "/tarvi.tar";
    std::size_t chunks = 0;
    {
        std::ofstream out(tarPath, std::ios::binary);
        // The doubled slashes are part of the path handed to the engine. The listing below expects
        // entries rooted at tarvi/, the path's last component.
        client.getArchive(name, "//usr//share//tarvi", [&](std::string_view chunk) {
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            ++chunks;
        });
    }
    // More than one chunk shows that the archive arrives in pieces rather than as one buffer.
    EXPECT_GT(chunks, 1U);

    // Read back by an independent reader.
    const test::ProcessResult listing = test::runShell("tar -tf '" + tarPath + "' | sort");
    ASSERT_EQ(listing.exitCode, 0) << listing.err;
    EXPECT_EQ(listing.out, "tarvi/\ntarvi/config/\ntarvi/config/a b.yml\ntarvi/logs/\n"
                           "tarvi/logs/big.log\ntarvi/version.txt\n");
    const test::ProcessResult log = test::runShell("tar -xOf '" + tarPath + "' tarvi/logs/big.log");
    // Compared inside EXPECT_TRUE, so that a failure does not print two 3 MiB strings.
    EXPECT_TRUE(log.out == bigLog());
}

TEST_F(DockerEngineTest, ArchiveOfAMissingPathOrContainerIsNotFound) {
    const DockerClient client = DockerClient::fromEnvironment();
    std::string received;
    auto sink = [&](std::string_view chunk) { received.append(chunk); };
    // The container exists but the path does not: a different error from a missing container.
    EXPECT_THROW(client.getArchive(name, "/no/such/path", sink), ContainerPathNotFoundError);
    EXPECT_THROW(client.getArchive(engine.uniqueName("absent"), "/usr", sink),
                 ContainerNotFoundError);
    // Neither error answer may pass any bytes to the sink.
    EXPECT_EQ(received, "") << "an error answer must not reach the sink";
}

TEST_F(DockerEngineTest, WritesThePathOfTheContainerToAFileAsItArrives) {
    const DockerClient client = DockerClient::fromEnvironment();
    const std::string tarPath = mounts.path() + "/copy.tar";
    // The old 10 MiB file is longer than the archive. Matching the stream exactly below shows it
    // was truncated, not overwritten in place.
    test::writeFile(tarPath, std::string(10 << 20, 'o')); // an older, longer file is replaced
    client.archiveToFile(name, "//usr//share//tarvi", tarPath);

    std::string streamed;
    client.getArchive(name, "//usr//share//tarvi",
                      [&](std::string_view chunk) { streamed.append(chunk); });
    // A second, streamed copy must match the file byte for byte.
    EXPECT_TRUE(test::readFile(tarPath) == streamed) << "the file differs from the stream";
    const test::ProcessResult log =
        test::runShell("bsdtar -xOf '" + tarPath + "' tarvi/logs/big.log");
    EXPECT_EQ(log.exitCode, 0) << log.err;
    EXPECT_TRUE(log.out == bigLog());
}

TEST_F(DockerEngineTest, OnlyASuccessfulAnswerReachesTheFile) {
    const DockerClient client = DockerClient::fromEnvironment();
    const std::string tarPath = mounts.path() + "/copy.tar";
    struct Case {
        std::string container;
        std::string path;
    };
    const std::vector<Case> cases = {
        {name, "/no/such/path"}, {engine.uniqueName("absent"), "/usr"}, {name + "/../x", "/usr"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.container + " " + c.path);
        // Refilled before each case. Afterwards the file is expected to be empty, keeping neither
        // "old" nor any error body.
        test::writeFile(tarPath, "old");
        EXPECT_THROW(client.archiveToFile(c.container, c.path, tarPath), DockerError);
        EXPECT_EQ(test::readFile(tarPath), "");
    }
}

TEST_F(DockerEngineTest, AFileThatCannotBeCreatedIsAnErrorNamingIt) {
    const DockerClient client = DockerClient::fromEnvironment();
    // The parent directories do not exist, so creating the file is expected to fail with ENOENT,
    // naming the path.
    const std::string tarPath = mounts.path() + "/no/such/dir/copy.tar";
    try {
        client.archiveToFile(name, "//usr//share//tarvi", tarPath);
        FAIL() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
        EXPECT_THAT(e.what(), HasSubstr(tarPath));
    }
}

} // namespace
} // namespace tarvimedic
