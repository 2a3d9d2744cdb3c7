#pragma once
// Windows only: a stand-in Docker Engine on a named pipe, for tests under Wine. It answers each
// request by its target with canned raw HTTP/1.1 bytes (length-delimited, chunked, cut short:
// whatever the test writes), with a 404 "No such container" for any target it does not know,
// and records the request lines. One instance of the pipe exists at a time, served in turn.
// Options make it an engine that stays silent after each request, or a pipe whose every
// instance stays busy.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarvimedic::test {

struct PipeServerOptions {
    // The pipe's name; by default one of its own.
    std::string name;
    // Called on the server's thread with each request line, once the request has been read.
    std::function<void(const std::string& requestLine)> onRequest;
    // Set: after each request the server stays silent while the client holds on, for at most
    // this long; a client that lets go meanwhile counts in leftWhileSilent(), one that is still
    // there afterwards gets its answer after all (and so does not wait for its own time limit).
    std::optional<std::chrono::milliseconds> silence;
    // True: a client of the server's own holds the pipe's one instance until the server ends,
    // so that every other client finds every instance busy.
    bool holdEveryInstance = false;
};

class PipeServer {
public:
    // Serves `answers` (request target → the raw answer) on a new pipe, as `options` say.
    explicit PipeServer(std::map<std::string, std::string> answers, PipeServerOptions options = {});
    ~PipeServer();
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    // "npipe:////./pipe/{name}", as DOCKER_HOST names it.
    std::string host() const;
    // "\\.\pipe\{name}"
    const std::string& path() const { return _path; }
    // The request lines received so far ("GET /v1.41/containers/web1/json HTTP/1.1").
    std::vector<std::string> requests() const;
    // Waits until the server is done with `count` connections (answered, or let go of).
    void waitUntilHandled(std::size_t count) const;
    // How many clients let go of the pipe while the server was silent (options.silence).
    int leftWhileSilent() const { return _leftWhileSilent.load(); }

private:
    void _run(void* firstInstance);
    void _serve(void* instance, const std::string& request);

    std::map<std::string, std::string> _answers;
    PipeServerOptions _options;
    std::string _name;
    std::string _path;
    bool _stopping = false;
    std::atomic<bool> _finished{false};
    std::atomic<int> _leftWhileSilent{0};
    mutable std::mutex _mutex;
    mutable std::condition_variable _handledChanged;
    std::size_t _handled = 0;
    std::vector<std::string> _requests;
    std::thread _thread;
    // The server's own client while it holds every instance.
    void* _holder = nullptr;
};

// A raw HTTP/1.1 answer with status line `status` ("200 OK"), a Content-Length and `body`.
std::string lengthAnswer(const std::string& status, const std::string& contentType,
                         const std::string& body);
// The same with the body in chunks of `chunkSize` bytes (Transfer-Encoding: chunked).
std::string chunkedAnswer(const std::string& status, const std::string& contentType,
                          const std::string& body, std::size_t chunkSize);

} // namespace tarvimedic::test
