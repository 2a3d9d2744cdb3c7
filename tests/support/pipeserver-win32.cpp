#include "support/pipeserver.hpp"

#include "support/httpchunks.hpp"

#include "tarvimedic/util/win32api.hpp"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

namespace tarvimedic::test {
namespace {

std::atomic<int> serverCount{0};

std::string notFound(const std::string& target) {
    const std::string body = R"({"message":"No such container: )" + target + "\"}";
    return lengthAnswer("404 Not Found", "application/json", body);
}

// The request's target: the second word of its first line.
std::string targetOf(const std::string& requestLine) {
    const auto first = requestLine.find(' ');
    const auto second = requestLine.find(' ', first + 1);
    return first == std::string::npos ? "" : requestLine.substr(first + 1, second - first - 1);
}

void writeAll(HANDLE pipe, const std::string& data) {
    std::size_t at = 0;
    while (at < data.size()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - at, 1 << 16));
        if (WriteFile(pipe, data.data() + at, chunk, &written, nullptr) == FALSE) {
            return; // the client went away
        }
        at += written;
    }
}

// The request's head (up to its empty line), or what came before the client went away.
std::string readRequest(HANDLE pipe) {
    std::string request;
    char buffer[4096];
    DWORD got = 0;
    while (request.find("\r\n\r\n") == std::string::npos &&
           ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) != FALSE && got > 0) {
        request.append(buffer, got);
    }
    return request;
}

// Waits while the client keeps its end open, for at most `limit`: true when it let go.
bool clientLetGo(HANDLE pipe, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (PeekNamedPipe(pipe, nullptr, 0, nullptr, nullptr, nullptr) == FALSE) {
            return true;
        }
        Sleep(10);
    }
    return false;
}

HANDLE newInstance(const std::string& path) {
    return CreateNamedPipeW(win32::toWide(path).c_str(), PIPE_ACCESS_DUPLEX,
                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 1 << 16, 1 << 16, 0,
                            nullptr);
}

} // namespace

std::string lengthAnswer(const std::string& status, const std::string& contentType,
                         const std::string& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string chunkedAnswer(const std::string& status, const std::string& contentType,
                          const std::string& body, std::size_t chunkSize) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + contentType +
           "\r\nTransfer-Encoding: chunked\r\n\r\n" + chunkedBody(body, chunkSize);
}

PipeServer::PipeServer(std::map<std::string, std::string> answers, PipeServerOptions options)
    : _answers(std::move(answers))
    , _options(std::move(options))
    , _name(_options.name.empty() ? "tarvimedic-test-" + std::to_string(GetCurrentProcessId()) +
                                        "-" + std::to_string(++serverCount)
                                  : _options.name)
    , _path("\\\\.\\pipe\\" + _name) {
    // The first instance exists before the constructor returns, so a client never races it.
    HANDLE first = newInstance(_path);
    if (first == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("CreateNamedPipeW failed for " + _path);
    }
    if (_options.holdEveryInstance) {
        // A client may connect before the server waits for one: the instance is taken now.
        _holder = CreateFileW(win32::toWide(_path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                              nullptr, OPEN_EXISTING, 0, nullptr);
        if (_holder == INVALID_HANDLE_VALUE) {
            CloseHandle(first);
            throw std::runtime_error("Cannot hold the instance of " + _path);
        }
    }
    _thread = std::thread([this, first] {
        _run(first);
        _finished = true;
    });
}

void PipeServer::_run(void* first) {
    HANDLE pipe = first;
    for (;;) {
        const BOOL connected =
            ConnectNamedPipe(pipe, nullptr) != FALSE || GetLastError() == ERROR_PIPE_CONNECTED;
        {
            const std::lock_guard lock(_mutex);
            if (_stopping) {
                CloseHandle(pipe);
                return;
            }
        }
        if (connected) {
            _serve(pipe, readRequest(pipe));
        }
        {
            const std::lock_guard lock(_mutex);
            ++_handled;
        }
        _handledChanged.notify_all();
        DisconnectNamedPipe(pipe);
        CloseHandle(pipe);
        pipe = newInstance(_path);
        if (pipe == INVALID_HANDLE_VALUE) {
            return;
        }
    }
}

void PipeServer::_serve(void* pipe, const std::string& request) {
    const std::string line = request.substr(0, request.find("\r\n"));
    if (line.empty()) {
        return; // the holder of every instance, or a client that sent nothing
    }
    {
        const std::lock_guard lock(_mutex);
        _requests.push_back(line);
    }
    if (_options.onRequest) {
        _options.onRequest(line);
    }
    if (_options.silence && clientLetGo(pipe, *_options.silence)) {
        ++_leftWhileSilent;
        return;
    }
    // Written from the map itself (which never changes): no copy of a large answer shows in
    // the memory figures of the client in the same process.
    const auto known = _answers.find(targetOf(line));
    if (known != _answers.end()) {
        writeAll(pipe, known->second);
    } else {
        writeAll(pipe, notFound(targetOf(line)));
    }
    FlushFileBuffers(pipe);
}

PipeServer::~PipeServer() {
    {
        const std::lock_guard lock(_mutex);
        _stopping = true;
    }
    if (_holder != nullptr) {
        CloseHandle(_holder);
    }
    // A client of our own ends the server's wait for one; while the instance is busy or being
    // made anew, it tries again.
    const std::wstring path = win32::toWide(_path);
    while (!_finished.load()) {
        HANDLE wake = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (wake != INVALID_HANDLE_VALUE) {
            CloseHandle(wake);
        }
        Sleep(10);
    }
    _thread.join();
}

std::string PipeServer::host() const {
    return "npipe:////./pipe/" + _name;
}

void PipeServer::waitUntilHandled(std::size_t count) const {
    std::unique_lock lock(_mutex);
    _handledChanged.wait(lock, [&] { return _handled >= count; });
}

std::vector<std::string> PipeServer::requests() const {
    const std::lock_guard lock(_mutex);
    return _requests;
}

} // namespace tarvimedic::test
