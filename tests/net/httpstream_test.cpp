// HTTP/1.1 over a byte stream: canned Engine API answers, delivered in pieces of several sizes
// so that every boundary (inside the status line, a header, a chunk size, a chunk) is crossed.

#include "tarvimedic/net/httpstream.hpp"

#include "support/files.hpp"
#include "support/httpchunks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvimedic {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

// A stream whose reads return `input` in pieces of at most `piece` bytes, then the end.
class CannedStream : public ByteStream {
public:
    // A piece of 0 would make the first read return 0, which the stream reports as its end.
    CannedStream(std::string input, std::size_t piece)
        : _input(std::move(input))
        , _piece(piece) {}

    std::size_t read(char* buffer, std::size_t size) override {
        // The smallest of the caller's buffer, the piece size and what remains. Once all input is
        // served the remainder is 0, so every later read returns 0.
        const std::size_t n = std::min({size, _piece, _input.size() - _offset});
        std::copy_n(_input.data() + _offset, n, buffer);
        _offset += n;
        return n;
    }
    // Keeps the request bytes so tests can inspect what httpGet sent.
    void write(std::string_view data) override { written.append(data); }

    std::string written;

private:
    std::string _input;
    std::size_t _piece;
    std::size_t _offset = 0;
};

// Each header must already end in \r\n, and the added \r\n closes the header block. For example,
// answer("200 OK", "", "x") gives "HTTP/1.1 200 OK\r\n\r\nx".
std::string answer(const std::string& statusLine, const std::string& headers,
                   const std::string& body) {
    return "HTTP/1.1 " + statusLine + "\r\n" + headers + "\r\n" + body;
}

// Bytes of every value, several MiB, the same each time.
std::string bigBody() {
    // 5 << 20 is 5,242,880 bytes, large enough to need many reads and chunks.
    return test::noise(5 << 20, 12345);
}

const std::string DOCUMENT = R"({"Id":"abc","Name":"/web1","Mounts":[]})";

// keptBody is what the answer's body must hold and sunkBody what the sink must receive. status
// stays 0 for cases that end in an error.
struct Case {
    std::string what;
    std::string input;
    bool withSink = false;
    long status = 0;
    std::string keptBody;
    std::string sunkBody;
    std::optional<std::string> error; // the start of the error's message
};

TEST(HttpStream, AnswersAsTheEngineSendsThem) {
    const std::string big = bigBody();
    // With a sink, a 2xx body goes to the sink and the kept body stays empty, while an error
    // status keeps its body. Interim 1xx answers are skipped, but 101 is rejected.
    const std::vector<Case> cases = {
        {"length-delimited JSON",
         answer("200 OK",
                "Content-Type: application/json\r\nContent-Length: " +
                    std::to_string(DOCUMENT.size()) + "\r\n",
                DOCUMENT),
         false, 200, DOCUMENT, "", std::nullopt},
        {"chunked JSON",
         answer("200 OK", "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n",
                test::chunkedBody(DOCUMENT, 7)),
         false, 200, DOCUMENT, "", std::nullopt},
        {"a chunked tar stream of several MiB goes to the sink",
         answer("200 OK", "Content-Type: application/x-tar\r\nTransfer-Encoding: chunked\r\n",
                test::chunkedBody(big, 32771)),
         true, 200, "", big, std::nullopt},
        {"an error's body is kept and never reaches the sink",
         answer("404 Not Found", "Content-Type: application/json\r\nContent-Length: 37\r\n",
                R"({"message":"No such container: web9"})"),
         true, 404, R"({"message":"No such container: web9"})", "", std::nullopt},
        {"a body that runs until the close", answer("200 OK", "", "until the end"), true, 200, "",
         "until the end", std::nullopt},
        {"an engine that stops mid-answer",
         answer("200 OK", "Content-Length: 100\r\n", std::string(40, 'x')), true, 0, "", "",
         "The connection closed before the answer was complete"},
        {"a chunked answer cut inside a chunk",
         answer("200 OK", "Transfer-Encoding: chunked\r\n",
                test::chunkedBody(big, 4096).substr(0, 9000)),
         true, 0, "", "", "The connection closed before the answer was complete"},
        {"no answer at all", "", false, 0, "", "", "The connection closed before an answer came"},
        {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n", false, 0, "", "", "The answer is not valid HTTP: "},
        {"interim answers before the final one",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" +
             answer("200 OK", "Content-Length: " + std::to_string(DOCUMENT.size()) + "\r\n",
                    DOCUMENT),
         false, 200, DOCUMENT, "", std::nullopt},
        {"only an interim answer", "HTTP/1.1 100 Continue\r\n\r\n", false, 0, "", "",
         "The connection closed before an answer came"},
        {"a status below 100", answer("045 Odd", "Content-Length: 0\r\n", ""), false, 0, "", "",
         "The answer is not valid HTTP: its status 45 is not one that ends a request"},
        {"a status above 599", answer("999 Odd", "Content-Length: 0\r\n", ""), false, 0, "", "",
         "The answer is not valid HTTP: its status 999 is not one that ends a request"},
        {"a switch of protocols that no one asked for",
         answer("101 Switching Protocols", "Upgrade: h2c\r\nConnection: Upgrade\r\n", ""), true, 0,
         "", "", "The answer is not valid HTTP: its status 101 is not one that ends a request"},
    };
    for (const Case& c : cases) {
        // 1 MiB reads cover the ordinary case and 3-byte reads split nearly every token. 4093
        // makes read boundaries drift against the chunk sizes.
        for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{4093}, std::size_t{3}}) {
            // Only the inputs built from bigBody exceed 1 MiB; every smaller case still runs in
            // pieces of 3.
            if (piece == 3 && c.input.size() > (1 << 20)) {
                continue; // byte triples through 5 MiB add nothing but time
            }
            SCOPED_TRACE(c.what + ", pieces of " + std::to_string(piece));
            CannedStream stream(c.input, piece);
            std::string sunk;
            // Defined in every case, but httpGet receives its address only when the case wants a
            // sink.
            const std::function<void(std::string_view)> sink = [&](std::string_view chunk) {
                sunk.append(chunk);
            };
            try {
                const HttpAnswer got =
                    httpGet(stream, "api.moby.localhost", "/v1.41/containers/web1/json",
                            c.withSink ? &sink : nullptr);
                // A missing expected error returns from the whole test.
                ASSERT_FALSE(c.error) << "no error";
                EXPECT_EQ(got.status, c.status);
                // Compared with == rather than EXPECT_EQ, so a mismatch prints sizes instead of
                // megabytes of body.
                EXPECT_TRUE(got.body == c.keptBody) << got.body.size() << " bytes kept";
                EXPECT_TRUE(sunk == c.sunkBody) << sunk.size() << " bytes to the sink";
            } catch (const HttpStreamError& e) {
                ASSERT_TRUE(c.error) << e.what();
                EXPECT_THAT(e.what(), StartsWith(*c.error));
            }
        }
    }
}

// The request is checked byte for byte at its start. It must ask for the connection to close and
// end with the blank line that closes its headers.
TEST(HttpStream, WritesOneGetThatAsksForTheClose) {
    CannedStream stream(answer("200 OK", "Content-Length: 2\r\n", "{}"), 1 << 20);
    httpGet(stream, "api.moby.localhost", "/v1.41/containers/web1/json", nullptr);
    EXPECT_THAT(stream.written, StartsWith("GET /v1.41/containers/web1/json HTTP/1.1\r\n"
                                           "Host: api.moby.localhost\r\n"));
    EXPECT_THAT(stream.written, HasSubstr("\r\nConnection: close\r\n"));
    EXPECT_TRUE(stream.written.ends_with("\r\n\r\n"));
}

// 64 KiB reads of 1000-byte chunks leave many chunks after the third sink call. calls staying at 3
// shows that reading stopped once the sink threw, and that the exception came out of httpGet
// unchanged.
TEST(HttpStream, AnErrorOfTheSinkEndsTheExchange) {
    CannedStream stream(
        answer("200 OK", "Transfer-Encoding: chunked\r\n", test::chunkedBody(bigBody(), 1000)),
        1 << 16);
    int calls = 0;
    const std::function<void(std::string_view)> sink = [&](std::string_view) {
        if (++calls == 3) {
            throw std::runtime_error("disk full");
        }
    };
    EXPECT_THROW(httpGet(stream, "h", "/x", &sink), std::runtime_error);
    EXPECT_EQ(calls, 3);
}

} // namespace
} // namespace tarvimedic
