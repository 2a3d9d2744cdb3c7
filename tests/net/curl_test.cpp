#include "tarvimedic/net/curl.hpp"

#include "support/files.hpp"
#include "support/httpsserver.hpp"
#include "tarvimedic/util/interrupt.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace tarvimedic {
namespace {

using test::HttpsServer;
using test::HttpsServerOptions;
using test::testPki;

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

// A streamed form file whose announced size differs from what the file holds on disk: the
// request must send exactly the announced bytes, or fail rather than send a broken body.
TEST(CurlRequestTest, AStreamedFileSendsExactlyItsAnnouncedSize) {
    const TempDirectory dir;
    const std::string path = dir.path() + "/archive.zip";
    test::writeFile(path, std::string(100000, 'a') + std::string(100000, 'b'));
    struct Case {
        std::string name;
        std::uint64_t announced;
        bool sent;
    };
    const std::vector<Case> cases = {
        {"the file grew after its size was taken", 100000, true},
        {"the file shrank after its size was taken", 300000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpsServer server;
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
        ASSERT_TRUE(file);
        CurlRequest request;
        request.setUrl(server.url());
        request.setCaFile(testPki().caFile);
        request.setTimeouts(std::chrono::seconds(10), std::chrono::seconds(10));
        request.addFormFile("file", "archive.zip", file.get(), c.announced, path);

        if (c.sent) {
            EXPECT_EQ(request.perform().status, 200);
            const auto requests = server.requests();
            ASSERT_EQ(requests.size(), 1U);
            ASSERT_EQ(requests[0].parts.size(), 1U);
            EXPECT_TRUE(requests[0].parts[0].content == std::string(100000, 'a'));
        } else {
            try {
                request.perform();
                ADD_FAILURE() << "a short file was sent as if complete";
            } catch (const std::runtime_error& e) {
                EXPECT_THAT(e.what(), testing::HasSubstr("became shorter"));
            }
        }
    }
}

// Only a success's body is the data a sink waits for (a file, a tar stream); a redirect's or an
// error's body (the Docker Engine answers 301 with an HTML page) never reaches it.
TEST(CurlRequestTest, SuccessfulBodiesGoToTheSinkAndOtherBodiesAreKept) {
    struct Case {
        int status;
        std::string reason;
        bool sunk;
    };
    const std::vector<Case> cases = {
        {200, "OK", true},
        {206, "Partial Content", true},
        {301, "Moved Permanently", false},
        {302, "Found", false},
        {404, "Not Found", false},
        {500, "Internal Server Error", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        HttpsServerOptions options;
        options.status = c.status;
        options.responseBody = std::string(300000, 'x');
        HttpsServer server(options);
        std::string sunk;
        int chunks = 0;
        CurlRequest request;
        request.setUrl(server.url("/data"));
        request.setCaFile(testPki().caFile);
        request.setSink([&](std::string_view chunk) {
            sunk.append(chunk);
            ++chunks;
        });

        const CurlResponse response = request.perform();

        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.reason, c.reason);
        if (c.sunk) {
            EXPECT_EQ(sunk, options.responseBody);
            EXPECT_GT(chunks, 1);
            EXPECT_EQ(response.body, "");
        } else {
            EXPECT_EQ(sunk, "");
            EXPECT_EQ(chunks, 0);
            EXPECT_EQ(response.body, options.responseBody);
        }
    }
}

TEST(CurlRequestTest, AnErrorOfTheSinkLeavesPerformUnchanged) {
    HttpsServerOptions options;
    options.responseBody = "payload";
    HttpsServer server(options);
    CurlRequest request;
    request.setUrl(server.url("/data"));
    request.setCaFile(testPki().caFile);
    request.setSink([](std::string_view) {
        throw std::system_error(std::make_error_code(std::errc::no_space_on_device), "disk full");
    });

    try {
        request.perform();
        FAIL() << "the sink's error was lost";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_space_on_device);
    }
}

std::size_t openDescriptors() {
    const std::filesystem::directory_iterator fds("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(begin(fds), end(fds)));
}

enum class Callback { uploadProgress, sink };
enum class Thrown { interrupt, systemError };

struct CallbackFailure {
    std::string outcome; // "Interrupted", "the system error", or what else perform() did
    int calls = 0;       // how often the failing callback was called
};

// One transfer to a test server whose `callback` throws `thrown` (the upload's progress hook
// while the 1 MiB file at `path` is sent, or the sink of a 1 MiB answer).
CallbackFailure performWithFailingCallback(Callback callback, Thrown thrown,
                                           const std::string& path) {
    HttpsServerOptions options;
    options.responseBody = std::string(1 << 20, 'x');
    HttpsServer server(options);
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    CallbackFailure failure{"no error", 0};
    const auto fail = [&] {
        ++failure.calls;
        if (thrown == Thrown::interrupt) {
            throw Interrupted{};
        }
        throw std::system_error(std::make_error_code(std::errc::no_space_on_device), "full");
    };
    CurlRequest request;
    request.setUrl(server.url("/data"));
    request.setCaFile(testPki().caFile);
    if (callback == Callback::uploadProgress) {
        request.addFormFile("file", "archive.zip", file.get(), 1 << 20, path);
        request.setUploadProgress([&](std::uint64_t, std::uint64_t) { fail(); });
    } else {
        request.setSink([&](std::string_view) { fail(); });
    }
    try {
        request.perform();
    } catch (const Interrupted&) {
        failure.outcome = "Interrupted";
    } catch (const std::system_error& e) {
        failure.outcome = e.code() == std::errc::no_space_on_device ? "the system error" : e.what();
    }
    return failure;
}

// libcurl's frames are C: whatever a callback of ours throws, Interrupted (Ctrl+C, which is no
// std::exception) included, is carried across them and thrown again by perform(), after
// libcurl has ended the transfer.
TEST(CurlRequestTest, EveryErrorOfACallbackLeavesPerformUnchanged) {
    struct Case {
        std::string name;
        Callback callback;
        Thrown thrown;
    };
    const std::vector<Case> cases = {
        {"upload progress, Ctrl+C", Callback::uploadProgress, Thrown::interrupt},
        {"upload progress, a system error", Callback::uploadProgress, Thrown::systemError},
        {"sink, Ctrl+C", Callback::sink, Thrown::interrupt},
        {"sink, a system error", Callback::sink, Thrown::systemError},
    };
    const TempDirectory dir;
    const std::string path = dir.path() + "/archive.zip";
    test::writeFile(path, std::string(1 << 20, 'a'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t descriptorsBefore = openDescriptors();
        const CallbackFailure failure = performWithFailingCallback(c.callback, c.thrown, path);
        EXPECT_EQ(failure.outcome,
                  c.thrown == Thrown::interrupt ? "Interrupted" : "the system error");
        // The transfer stopped at the first error: the callback was not called again.
        EXPECT_EQ(failure.calls, 1);
        // libcurl ended the transfer and let go of its connection.
        EXPECT_EQ(openDescriptors(), descriptorsBefore);
    }
}

} // namespace
} // namespace tarvimedic
