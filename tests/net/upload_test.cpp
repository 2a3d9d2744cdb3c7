#include "tarvimedic/net/upload.hpp"

#include "support/connectproxy.hpp"
#include "support/files.hpp"
#include "support/httpsserver.hpp"
#include "support/process.hpp"
#include "support/scopedenvironment.hpp"
#include "tarvimedic/core/errors.hpp"
#include "tarvimedic/util/interrupt.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>

namespace tarvimedic {
namespace {

using test::HttpsServer;
using test::HttpsServerOptions;
using test::RecordedRequest;
using test::ServerBehaviour;
using test::testPki;
using testing::AllOf;
using testing::ElementsAre;
using testing::Eq;
using testing::HasSubstr;
using testing::Matcher;
using testing::StartsWith;

const std::string TICKET = "0012345";
const std::string ARCHIVE_NAME = "TarviMedic-2024-03-05_14-07-09.012345_0012345.zip";

// Bytes that a careless multipart writer or reader would damage: every byte value, CR LF,
// boundary-like dashes, NUL.
std::string awkwardBytes(std::size_t size) {
    std::mt19937 random(1234);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) {
        byte = static_cast<char>(random() & 0xFF);
    }
    const std::string nasty = "\r\n--\r\n\r\n--boundary\0\xff";
    bytes.replace(0, nasty.size(), nasty);
    bytes.replace(size - nasty.size(), nasty.size(), nasty);
    return bytes;
}

// One message as the run's channels received it.
struct Message {
    std::string channel;
    std::string text;
};
std::ostream& operator<<(std::ostream& out, const Message& message) {
    return out << message.channel << ": " << message.text;
}
Matcher<Message> message(const std::string& channel, Matcher<std::string> text) {
    return AllOf(testing::Field(&Message::channel, Eq(channel)),
                 testing::Field(&Message::text, std::move(text)));
}

// Records every message of the upload on its channel.
struct RecordingIo {
    IOManager io;
    std::vector<Message> messages;

    RecordingIo() {
        io.output = [this](const std::string& text) { messages.push_back({"output", text}); };
        io.warn = [this](const std::string& text) { messages.push_back({"warn", text}); };
        io.error = [this](const std::string& text) { messages.push_back({"error", text}); };
    }
};

void expectUploadRecorded(const RecordedRequest& request, const std::string& archiveBytes) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/FileUpload/");
    const auto contentType = request.headers.find("Content-Type");
    ASSERT_NE(contentType, request.headers.end());
    EXPECT_THAT(contentType->second, StartsWith("multipart/form-data; boundary="));
    ASSERT_EQ(request.parts.size(), 2U);
    EXPECT_EQ(request.parts[0].name, "ticketNumber");
    EXPECT_EQ(request.parts[0].fileName, "");
    EXPECT_EQ(request.parts[0].contentType, "");
    EXPECT_EQ(request.parts[0].content, TICKET);
    EXPECT_EQ(request.parts[1].name, "file");
    EXPECT_EQ(request.parts[1].fileName, ARCHIVE_NAME);
    EXPECT_EQ(request.parts[1].contentType, "");
    EXPECT_TRUE(request.parts[1].content == archiveBytes)
        << "the uploaded file differs from the archive (" << request.parts[1].content.size()
        << " bytes received, " << archiveBytes.size() << " expected)";
}

enum class ArchiveKind { file, missing, directory };
enum class Trust { testCa, systemStore };

struct UploadCase {
    std::string name;
    // No server: nothing listens at the address.
    std::optional<HttpsServerOptions> server;
    ArchiveKind archive = ArchiveKind::file;
    std::size_t archiveSize = 200 * 1024;
    Trust trust = Trust::testCa;
    long timeoutSeconds = 30;
    // The messages expected, given the upload address and the archive's path.
    std::function<std::vector<Matcher<Message>>(const std::string& url, const std::string& path)>
        expected;
    // Whether the server must have received the whole request.
    bool recorded = false;
};

Matcher<Message> attempt(const std::string& url) {
    return message("output", "Attempting to upload '" + ARCHIVE_NAME + "' to: " + url +
                                 " with ticket number: " + TICKET);
}

HttpsServerOptions answering(int status) {
    HttpsServerOptions options;
    options.status = status;
    options.responseBody = "the answer's body is not read";
    return options;
}

HttpsServerOptions stalling() {
    HttpsServerOptions options;
    options.behaviour = ServerBehaviour::stall;
    return options;
}

HttpsServerOptions untrusted() {
    HttpsServerOptions options;
    options.untrusted = true;
    return options;
}

std::vector<UploadCase> uploadCases() {
    auto requestFailed = [](const std::string& url, const std::string& detail) {
        return message("error", "Error during file upload to " + url + ": " + detail);
    };
    return {
        {"200 is success", answering(200), ArchiveKind::file, 3 << 20, Trust::testCa, 30,
         [](const std::string& url, const std::string&) -> std::vector<Matcher<Message>> {
             return {attempt(url), message("output", "Upload successful!")};
         },
         true},
        {"201 is taken silently", answering(201), ArchiveKind::file, 200 * 1024, Trust::testCa, 30,
         [](const std::string& url, const std::string&) -> std::vector<Matcher<Message>> {
             return {attempt(url)};
         },
         true},
        {"204 is taken silently", answering(204), ArchiveKind::file, 200 * 1024, Trust::testCa, 30,
         [](const std::string& url, const std::string&) -> std::vector<Matcher<Message>> {
             return {attempt(url)};
         },
         true},
        {"404 is a failure naming the status", answering(404), ArchiveKind::file, 200 * 1024,
         Trust::testCa, 30,
         [=](const std::string& url, const std::string&) -> std::vector<Matcher<Message>> {
             return {attempt(url),
                     requestFailed(url, "404 Client Error: Not Found for url: " + url)};
         },
         true},
        {"500 is a failure naming the status", answering(500), ArchiveKind::file, 200 * 1024,
         Trust::testCa, 30,
         [=](const std::string& url, const std::string&) -> std::vector<Matcher<Message>> {
             return {attempt(url),
                     requestFailed(url, "500 Server Error: Internal Server Error for url: " + url)};
         },
         true},
        {"a server that never answers times out", stalling(), ArchiveKind::file, 200 * 1024,
         Trust::testCa, 1,
         [](const std::string& url, const std::string&) -> std::vector<Matcher<Message>> {
             return {attempt(url),
                     message("error", "Error: The upload request timed out after 1 seconds.")};
         }},
        {"a server that stops reading the body times out", stalling(), ArchiveKind::file, 48 << 20,
         Trust::testCa, 2,
         [](const std::string& url, const std::string&) -> std::vector<Matcher<Message>> {
             return {attempt(url),
                     message("error", "Error: The upload request timed out after 2 seconds.")};
         }},
        {"a certificate from an unknown CA is refused", untrusted(), ArchiveKind::file, 200 * 1024,
         Trust::testCa, 30,
         [](const std::string& url, const std::string&) -> std::vector<Matcher<Message>> {
             return {attempt(url),
                     message("error", AllOf(StartsWith("Error during file upload to " + url + ": "),
                                            HasSubstr("certificate")))};
         }},
        {"without a CA file only the system store is trusted", answering(200), ArchiveKind::file,
         200 * 1024, Trust::systemStore, 30,
         [](const std::string& url, const std::string&) -> std::vector<Matcher<Message>> {
             return {attempt(url),
                     message("error", AllOf(StartsWith("Error during file upload to " + url + ": "),
                                            HasSubstr("certificate")))};
         }},
        {"nothing listening is a request failure", std::nullopt, ArchiveKind::file, 200 * 1024,
         Trust::testCa, 30,
         [](const std::string& url, const std::string&) -> std::vector<Matcher<Message>> {
             return {attempt(url),
                     message("error", AllOf(StartsWith("Error during file upload to " + url + ": "),
                                            HasSubstr("127.0.0.1")))};
         }},
        {"a missing archive is reported before any attempt", answering(200), ArchiveKind::missing,
         0, Trust::testCa, 30,
         [](const std::string&, const std::string& path) -> std::vector<Matcher<Message>> {
             return {message("error", "Error: Archive file not found at " + path)};
         }},
        {"an archive that cannot be read is an unexpected error", answering(200),
         ArchiveKind::directory, 0, Trust::testCa, 30,
         [](const std::string&, const std::string& path) -> std::vector<Matcher<Message>> {
             return {message("error", "An unexpected error occurred during file upload: "
                                      "Cannot open '" +
                                          path + "': Is a directory")};
         }},
    };
}

// A free port on 127.0.0.1: one that a server just used and gave back.
int closedPort() {
    HttpsServer server;
    return server.port();
}

TEST(UploadFileTest, ReportsEachOutcomeAndSendsTheArchiveAsSpecified) {
    for (const UploadCase& c : uploadCases()) {
        SCOPED_TRACE(c.name);
        const TempDirectory dir;
        const std::string archivePath = dir.path() + "/" + ARCHIVE_NAME;
        const std::string archiveBytes = c.archiveSize > 0 ? awkwardBytes(c.archiveSize) : "";
        if (c.archive == ArchiveKind::file) {
            test::writeFile(archivePath, archiveBytes);
        } else if (c.archive == ArchiveKind::directory) {
            std::filesystem::create_directory(archivePath);
        }

        std::optional<HttpsServer> server;
        std::string url;
        if (c.server) {
            server.emplace(*c.server);
            url = server->url();
        } else {
            url = "https://127.0.0.1:" + std::to_string(closedPort()) + "/FileUpload/";
        }
        UploadSettings settings{url, c.trust == Trust::testCa ? testPki().caFile : "",
                                c.timeoutSeconds};

        RecordingIo recording;
        uploadFile(recording.io, archivePath, TICKET, settings);

        EXPECT_THAT(recording.messages, testing::ElementsAreArray(c.expected(url, archivePath)));
        if (server) {
            const std::vector<RecordedRequest> requests = server->requests();
            if (c.recorded) {
                ASSERT_EQ(requests.size(), 1U);
                expectUploadRecorded(requests[0], archiveBytes);
            } else if (c.archive != ArchiveKind::file) {
                EXPECT_TRUE(requests.empty()) << "nothing may be sent without an archive";
            }
        }
    }
}

TEST(UploadFileTest, AnUploadThatKeepsMovingIsNotCutOffByTheTimeLimit) {
    // Reading 32 MiB at 8 MiB/s takes about four seconds, twice the limit on each wait.
    HttpsServerOptions options;
    options.behaviour = ServerBehaviour::trickle;
    options.trickleBytesPerSecond = 8 << 20;
    HttpsServer server(options);
    const TempDirectory dir;
    const std::string archivePath = dir.path() + "/" + ARCHIVE_NAME;
    const std::string archiveBytes = awkwardBytes(32 << 20);
    test::writeFile(archivePath, archiveBytes);

    RecordingIo recording;
    uploadFile(recording.io, archivePath, TICKET, {server.url(), testPki().caFile, 2});

    EXPECT_THAT(recording.messages,
                ElementsAre(attempt(server.url()), message("output", "Upload successful!")));
    const std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 1U);
    expectUploadRecorded(requests[0], archiveBytes);
}

// Ctrl+C comes the moment the portal has the request's head and the body is on its way (the
// server then reads nothing more): the upload is under way, whatever the machine's speed.
TEST(UploadFileTest, CtrlCDuringTheUploadLeavesWithInterrupted) {
    HttpsServerOptions options = stalling();
    options.onRequest = [](const RecordedRequest&) { std::raise(SIGINT); };
    HttpsServer server(options);
    const TempDirectory dir;
    const std::string archivePath = dir.path() + "/" + ARCHIVE_NAME;
    test::writeFile(archivePath, awkwardBytes(1 << 20));
    installInterruptHandler();
    clearInterrupt();

    RecordingIo recording;
    EXPECT_THROW(
        uploadFile(recording.io, archivePath, TICKET, {server.url(), testPki().caFile, 60}),
        Interrupted);
    clearInterrupt();
    EXPECT_THAT(recording.messages, ElementsAre(attempt(server.url())));
    // The path under test: the request had reached the portal when Ctrl+C came.
    EXPECT_EQ(server.requests().size(), 1U);
}

// Without a CA file, the system's store is the first well-known place that exists on the host
// (here below a fixture root): a bundle file or a hashed directory. Without one nothing is sent.
TEST(UploadFileTest, WithoutACaFileTheHostsStoreIsFoundOrTheUploadFails) {
    enum class Store { none, rhelBundle, hashedDirectory, rogueBundle };
    struct StoreCase {
        std::string name;
        Store store;
        bool uploaded;
        Matcher<std::string> error; // when not uploaded
    };
    const std::vector<StoreCase> cases = {
        {"the test CA as RHEL's bundle", Store::rhelBundle, true, testing::_},
        {"the test CA in the hashed directory", Store::hashedDirectory, true, testing::_},
        {"no store at all", Store::none, false,
         AllOf(HasSubstr("No trusted CA certificates found on this system"),
               HasSubstr("/etc/pki/tls/certs/ca-bundle.crt"))},
        {"a store without the portal's CA", Store::rogueBundle, false, HasSubstr("certificate")},
    };
    HttpsServer server(answering(200));
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDirectory root;
        switch (c.store) {
        case Store::none:
            break;
        case Store::rhelBundle:
            test::writeFile(root.path() + "/etc/pki/tls/certs/ca-bundle.crt",
                            test::readFile(testPki().caFile));
            break;
        case Store::hashedDirectory: {
            const test::ProcessResult hash =
                test::runShell("openssl x509 -hash -noout -in '" + testPki().caFile + "'");
            ASSERT_EQ(hash.exitCode, 0) << hash.err;
            test::writeFile(root.path() + "/etc/ssl/certs/" +
                                hash.out.substr(0, hash.out.find('\n')) + ".0",
                            test::readFile(testPki().caFile));
            break;
        }
        case Store::rogueBundle:
            test::writeFile(root.path() + "/etc/ssl/certs/ca-certificates.crt",
                            test::readFile(testPki().rogueCaFile));
            break;
        }
        const std::string archivePath = root.path() + "/" + ARCHIVE_NAME;
        const std::string archiveBytes = awkwardBytes(64 * 1024);
        test::writeFile(archivePath, archiveBytes);
        const std::size_t before = server.requests().size();

        RecordingIo recording;
        uploadFile(recording.io, archivePath, TICKET, {server.url(), "", 30}, root.path());

        const std::vector<RecordedRequest> requests = server.requests();
        if (c.uploaded) {
            EXPECT_THAT(recording.messages, ElementsAre(attempt(server.url()),
                                                        message("output", "Upload successful!")));
            ASSERT_EQ(requests.size(), before + 1);
            expectUploadRecorded(requests.back(), archiveBytes);
        } else {
            EXPECT_THAT(
                recording.messages,
                ElementsAre(attempt(server.url()),
                            message("error", AllOf(StartsWith("Error during file upload to " +
                                                              server.url() + ": "),
                                                   c.error))));
            EXPECT_EQ(requests.size(), before) << "nothing may reach the portal";
            EXPECT_EQ(test::readFile(archivePath), archiveBytes) << "the archive stays";
        }
    }
}

// Uploads through a real CONNECT proxy on the loopback address, chosen by HTTPS_PROXY. The
// portal is named by a host name that no resolver knows: only the proxy, which tunnels to the
// loopback address, can reach it, so a success proves the request went through the proxy.
class UploadThroughProxyTest : public testing::Test {
protected:
    static constexpr const char* PORTAL_HOST = "portal.tarvimedic.test";

    void SetUp() override {
        archivePath = dir.path() + "/" + ARCHIVE_NAME;
        archiveBytes = awkwardBytes(1 << 20);
        test::writeFile(archivePath, archiveBytes);
        HttpsServerOptions options;
        options.hostName = PORTAL_HOST;
        server.emplace(options);
        url = "https://" + std::string(PORTAL_HOST) + ":" + std::to_string(server->port()) +
              "/FileUpload/";
    }

    // Uploads with the proxy variables `env` (the others removed) and returns the messages.
    std::vector<Message> upload(std::map<std::string, std::optional<std::string>> env) {
        for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                                 "NO_PROXY", "http_proxy", "HTTP_PROXY"}) {
            env.emplace(name, std::nullopt);
        }
        const test::ScopedEnvironment scoped(env);
        RecordingIo recording;
        uploadFile(recording.io, archivePath, TICKET, {url, testPki().caFile, 30});
        return recording.messages;
    }

    TempDirectory dir;
    std::string archivePath;
    std::string archiveBytes;
    std::optional<HttpsServer> server;
    std::string url;
};

TEST_F(UploadThroughProxyTest, HttpsProxyCarriesTheUpload) {
    for (const std::string variable : {"HTTPS_PROXY", "https_proxy", "ALL_PROXY"}) {
        SCOPED_TRACE(variable);
        const test::ConnectProxy proxy;
        const auto before = server->requests().size();
        EXPECT_THAT(upload({{variable, proxy.url()}}),
                    ElementsAre(attempt(url), message("output", "Upload successful!")));
        ASSERT_EQ(server->requests().size(), before + 1);
        expectUploadRecorded(server->requests().back(), archiveBytes);
        const std::vector<test::ProxyRequest> tunnels = proxy.requests();
        ASSERT_EQ(tunnels.size(), 1U);
        EXPECT_EQ(tunnels[0].requestLine, "CONNECT " + std::string(PORTAL_HOST) + ":" +
                                              std::to_string(server->port()) + " HTTP/1.1");
    }
}

TEST_F(UploadThroughProxyTest, NoProxyListingThePortalGoesStraightThere) {
    const test::ConnectProxy proxy;
    // The portal's name is unknown to the resolver: going straight there fails, and the
    // proxy must not have been asked.
    for (const std::string list :
         {"portal.tarvimedic.test", ".tarvimedic.test", "other.example, TARVIMEDIC.test", "*"}) {
        SCOPED_TRACE(list);
        const std::vector<Message> messages =
            upload({{"HTTPS_PROXY", proxy.url()}, {"NO_PROXY", list}});
        ASSERT_EQ(messages.size(), 2U);
        EXPECT_THAT(messages[1].text, AllOf(StartsWith("Error during file upload to " + url),
                                            testing::Not(HasSubstr("proxy"))));
    }
    EXPECT_TRUE(proxy.requests().empty());
}

TEST_F(UploadThroughProxyTest, AProxyThatRefusesOrCannotBeReachedIsNamed) {
    test::ConnectProxyOptions refusing;
    refusing.status = 407;
    const test::ConnectProxy proxy(refusing);
    // Credentials in the variable reach the proxy but never a message.
    const std::string withCredentials =
        "http://admin:s3cret-pw@127.0.0.1:" + std::to_string(proxy.port());
    EXPECT_THAT(upload({{"HTTPS_PROXY", withCredentials}}),
                ElementsAre(attempt(url),
                            message("error", "Error during file upload to " + url +
                                                 ": The connection was refused by the proxy " +
                                                 proxy.url() +
                                                 " (HTTPS_PROXY): it answered 407 "
                                                 "Proxy Authentication Required")));
    ASSERT_EQ(proxy.requests().size(), 1U);
    EXPECT_EQ(proxy.requests()[0].proxyAuthorization, "Basic YWRtaW46czNjcmV0LXB3");

    const std::string nowhere = "http://127.0.0.1:" + std::to_string(closedPort());
    const std::vector<Message> unreachable = upload({{"https_proxy", nowhere}});
    ASSERT_EQ(unreachable.size(), 2U);
    EXPECT_THAT(unreachable[1], message("error", StartsWith("Error during file upload to " + url +
                                                            ": Cannot reach the proxy " + nowhere +
                                                            " (https_proxy): ")));
    EXPECT_TRUE(server->requests().empty());
}

} // namespace
} // namespace tarvimedic
