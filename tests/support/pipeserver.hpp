#pragma once
// Windows only: a stand-in Docker Engine on a named pipe, for tests under Wine. It answers each
// request by its target with canned raw HTTP/1.1 bytes (length-delimited, chunked, cut short:
// whatever the test writes), with a 404 "No such container" for any target it does not know,
// and records the request lines. One instance of the pipe exists at a time, served in turn.

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarvimedic::test {

class PipeServer {
public:
    // Serves `answers` (request target → the raw answer) on a new pipe named `name`, or by
    // default one of its own name.
    explicit PipeServer(std::map<std::string, std::string> answers, std::string name = "");
    ~PipeServer();
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    // "npipe:////./pipe/{name}", as DOCKER_HOST names it.
    std::string host() const;
    // "\\.\pipe\{name}"
    const std::string& path() const { return _path; }
    // The request lines received so far ("GET /v1.41/containers/web1/json HTTP/1.1").
    std::vector<std::string> requests() const;

private:
    void _run(void* firstInstance);

    std::map<std::string, std::string> _answers;
    std::string _name;
    std::string _path;
    bool _stopping = false;
    std::atomic<bool> _finished{false};
    mutable std::mutex _mutex;
    std::vector<std::string> _requests;
    std::thread _thread;
};

// A raw HTTP/1.1 answer with status line `status` ("200 OK"), a Content-Length and `body`.
std::string lengthAnswer(const std::string& status, const std::string& contentType,
                         const std::string& body);
// The same with the body in chunks of `chunkSize` bytes (Transfer-Encoding: chunked).
std::string chunkedAnswer(const std::string& status, const std::string& contentType,
                          const std::string& body, std::size_t chunkSize);

} // namespace tarvimedic::test
