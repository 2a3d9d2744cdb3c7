#include "tarvimedic/net/curl.hpp"

#include "support/files.hpp"
#include "support/httpsserver.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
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

} // namespace
} // namespace tarvimedic
