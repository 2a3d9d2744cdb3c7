#pragma once
// HTTP/1.1 GET over a byte stream that the caller opened (the Docker Engine's named pipe on
// Windows, where libcurl cannot go): the request written, the answer read with nodejs'
// http-parser (length-delimited, chunked, or ended by the end of the stream), the body of a
// successful answer handed on chunk by chunk as it arrives, never gathered.

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvimedic {

// A connection to read from and write to. Failures (and time limits) are the stream's own
// errors, thrown from read and write.
class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Reads up to `size` bytes into `buffer`; 0 at the end of the stream.
    virtual std::size_t read(char* buffer, std::size_t size) = 0;
    // Writes all of `data`.
    virtual void write(std::string_view data) = 0;
};

// The stream ended before the answer was complete, or what came is not an HTTP/1.x answer.
class HttpStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct HttpAnswer {
    long status = 0;
    std::string body; // empty when the sink took it
};

// Sends "GET `target` HTTP/1.1" with the Host header `host` and reads the whole answer. The
// body of an answer with a status from 200 to 299 goes to `sink`, when given, and is not kept;
// every other body is kept. Throws HttpStreamError, and whatever the stream or the sink throw.
HttpAnswer httpGet(ByteStream& stream, const std::string& host, const std::string& target,
                   const std::function<void(std::string_view)>* sink);

} // namespace tarvimedic
