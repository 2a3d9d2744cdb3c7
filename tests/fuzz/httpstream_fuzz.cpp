// The HTTP/1.1 answer reader of the engine's named pipe (httpstream) on any bytes from the
// engine: it returns a final answer (status 200 to 599) or throws HttpStreamError, nothing else;
// the request it writes is always the same; a body that the sink takes is not kept as well; and
// the outcome does not depend on how the bytes arrive: whole, or cut into reads of sizes that
// the input's first byte picks.

#include "fuzzsupport.hpp"

#include "tarvimedic/net/httpstream.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

namespace {

using tarvimedic::fuzz::check;

// The engine's side of the connection: hands out `answer` in reads of the sizes that `cuts`
// gives in turn (0: as much as the reader asks for), and records what the client writes.
class ScriptedStream : public tarvimedic::ByteStream {
public:
    ScriptedStream(std::string_view answer, unsigned cuts)
        : _answer(answer)
        , _cuts(cuts) {}

    std::size_t read(char* buffer, std::size_t size) override {
        std::size_t wanted = size;
        if (_cuts != 0) {
            // Sizes from 1 to 16, each from the next bits of a small generator.
            _cuts = _cuts * 1103515245U + 12345U;
            wanted = std::min<std::size_t>(size, 1 + ((_cuts >> 16) % 16));
        }
        const std::size_t count = std::min(wanted, _answer.size());
        std::copy_n(_answer.data(), count, buffer);
        _answer.remove_prefix(count);
        return count;
    }

    void write(std::string_view data) override { written.append(data); }

    std::string written;

private:
    std::string_view _answer;
    unsigned _cuts;
};

struct Outcome {
    bool failed = false;
    std::string error;
    long status = 0;
    std::string body;
    std::string sunk; // what the sink received
    std::string request;

    bool operator==(const Outcome&) const = default;
};

Outcome readAnswer(std::string_view answer, unsigned cuts) {
    ScriptedStream stream(answer, cuts);
    Outcome outcome;
    const std::function<void(std::string_view)> sink = [&](std::string_view chunk) {
        check(!chunk.empty(), "the sink gets no empty chunk");
        outcome.sunk.append(chunk);
    };
    try {
        tarvimedic::HttpAnswer got =
            tarvimedic::httpGet(stream, "api.moby.localhost", "/v1.41/containers/web1/json", &sink);
        outcome.status = got.status;
        outcome.body = std::move(got.body);
    } catch (const tarvimedic::HttpStreamError& e) {
        outcome.failed = true;
        outcome.error = e.what();
    }
    outcome.request = stream.written;
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const unsigned cuts = data[0] | 1U; // never 0: the cut reading differs from the whole one
    const std::string_view answer = tarvimedic::fuzz::asText(data + 1, size - 1);

    const Outcome whole = readAnswer(answer, 0);
    check(whole.request.starts_with("GET /v1.41/containers/web1/json HTTP/1.1\r\n") &&
              whole.request.ends_with("\r\n\r\n"),
          "the request is the GET of the target");
    if (!whole.failed) {
        check(whole.status >= 200 && whole.status <= 599, "a final answer's status");
        const bool success = whole.status >= 200 && whole.status <= 299;
        check(!success || whole.body.empty(), "a body that the sink takes is not kept");
        check(success || whole.sunk.empty(), "only a successful answer's body reaches the sink");
        check(whole.body.size() + whole.sunk.size() <= answer.size(),
              "the body is no longer than the answer");
    } else {
        check(!whole.error.empty(), "an error says what went wrong");
    }
    check(readAnswer(answer, cuts) == whole, "the outcome does not depend on the reads' sizes");
    return 0;
}
