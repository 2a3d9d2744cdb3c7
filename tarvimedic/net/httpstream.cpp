#include "tarvimedic/net/httpstream.hpp"

#include "tarvimedic/core/buildconfig.hpp"

#include <http_parser.h>

#include <array>
#include <exception>
#include <string>

namespace tarvimedic {
namespace {

// What the parser's callbacks gather for one answer.
struct Exchange {
    const std::function<void(std::string_view)>* sink = nullptr;
    HttpAnswer answer;
    bool complete = false;
    // An error of the sink, carried across the parser's C frames.
    std::exception_ptr sinkError;
    // A status that no answer to a plain GET has; 0 while none came.
    long refusedStatus = 0;
};

Exchange& exchangeOf(http_parser* parser) {
    return *static_cast<Exchange*>(parser->data);
}

bool toSink(const Exchange& exchange) {
    return exchange.sink != nullptr && exchange.answer.status >= 200 &&
           exchange.answer.status <= 299;
}

// A final answer's status is from 200 to 599; interim answers (1xx) may come before it, but not
// 101, which switches protocols and which a plain GET never asks for.
int onHeadersComplete(http_parser* parser) {
    Exchange& exchange = exchangeOf(parser);
    const auto status = static_cast<long>(parser->status_code);
    if (status < 100 || status > 599 || status == 101) {
        exchange.refusedStatus = status;
        return -1; // the parser's error
    }
    exchange.answer.status = status;
    return 0;
}

int onBody(http_parser* parser, const char* data, std::size_t length) {
    Exchange& exchange = exchangeOf(parser);
    if (!toSink(exchange)) {
        exchange.answer.body.append(data, length);
        return 0;
    }
    try {
        (*exchange.sink)(std::string_view(data, length));
    } catch (...) {
        exchange.sinkError = std::current_exception();
        return 1;
    }
    return 0;
}

int onMessageComplete(http_parser* parser) {
    Exchange& exchange = exchangeOf(parser);
    if (exchange.answer.status < 200) {
        // An interim answer (100 Continue, 103 Early Hints): the final one follows.
        exchange.answer = HttpAnswer();
        return 0;
    }
    exchange.complete = true;
    // Nothing after the answer is read: the request asked for the connection to close.
    http_parser_pause(parser, 1);
    return 0;
}

http_parser_settings parserSettings() {
    http_parser_settings settings;
    http_parser_settings_init(&settings);
    settings.on_headers_complete = &onHeadersComplete;
    settings.on_body = &onBody;
    settings.on_message_complete = &onMessageComplete;
    return settings;
}

// Feeds `length` bytes to the parser; throws for a parse error and rethrows the sink's.
void feed(http_parser& parser, const http_parser_settings& settings, Exchange& exchange,
          const char* data, std::size_t length) {
    http_parser_execute(&parser, &settings, data, length);
    const auto error = static_cast<http_errno>(parser.http_errno);
    if (exchange.sinkError) {
        std::rethrow_exception(exchange.sinkError);
    }
    if (exchange.refusedStatus != 0) {
        throw HttpStreamError("The answer is not valid HTTP: its status " +
                              std::to_string(exchange.refusedStatus) +
                              " is not one that ends a request");
    }
    if (error != HPE_OK && error != HPE_PAUSED) {
        throw HttpStreamError(std::string("The answer is not valid HTTP: ") +
                              http_errno_description(error));
    }
}

} // namespace

HttpAnswer httpGet(ByteStream& stream, const std::string& host, const std::string& target,
                   const std::function<void(std::string_view)>* sink) {
    stream.write("GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: TarviMedic/" +
                 buildconfig::VERSION + "\r\nAccept: */*\r\nConnection: close\r\n\r\n");
    Exchange exchange;
    exchange.sink = sink;
    http_parser parser;
    http_parser_init(&parser, HTTP_RESPONSE);
    parser.data = &exchange;
    const http_parser_settings settings = parserSettings();
    // One buffer for the whole answer: memory stays flat however long the body is.
    std::array<char, 64 << 10> buffer{};
    while (!exchange.complete) {
        const std::size_t got = stream.read(buffer.data(), buffer.size());
        if (got == 0) {
            // The end of the stream completes an answer whose body runs until the close.
            http_parser_execute(&parser, &settings, nullptr, 0);
            if (!exchange.complete) {
                throw HttpStreamError(exchange.answer.status == 0
                                          ? "The connection closed before an answer came"
                                          : "The connection closed before the answer was "
                                            "complete");
            }
            break;
        }
        feed(parser, settings, exchange, buffer.data(), got);
    }
    return std::move(exchange.answer);
}

} // namespace tarvimedic
