// The Docker Engine's named pipe: opened with CreateFileW for overlapped I/O, so that every
// wait (an instance to come free, bytes to arrive) can be cut short by Ctrl+C or a run's
// cancellation and by the time limit, checked every tenth of a second; Ctrl+C is checked after
// every transfer too, so that a stream that never pauses stops as well.

#include "tarvimedic/net/pipeenginetransport.hpp"

#include "tarvimedic/net/httpstream.hpp"
#include "tarvimedic/util/interrupt.hpp"
#include "tarvimedic/util/win32api.hpp"

#include <windows.h>

#include <chrono>
#include <limits>
#include <memory>

namespace tarvimedic {
namespace {

using Clock = std::chrono::steady_clock;
constexpr DWORD POLL_MILLISECONDS = 100;
const std::chrono::seconds WAIT_LIMIT(ENGINE_WAIT_LIMIT_SECONDS);

struct HandleCloser {
    void operator()(void* handle) const noexcept { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

std::string systemMessage(DWORD error) {
    return win32::errorFrom(error).message();
}

// Opens the pipe; while every instance is busy, waits for one (WaitNamedPipeW), in slices so
// that Ctrl+C and the time limit are noticed.
OwnedHandle openPipe(const std::wstring& path, const DockerSettings& settings) {
    const auto deadline = Clock::now() + WAIT_LIMIT;
    for (;;) {
        throwIfInterrupted();
        HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            return OwnedHandle(handle);
        }
        const DWORD error = GetLastError();
        if (error != ERROR_PIPE_BUSY) {
            throw cannotConnect(settings, systemMessage(error));
        }
        if (Clock::now() >= deadline) {
            throw cannotConnect(settings, "every instance of the pipe stayed busy for " +
                                              std::to_string(WAIT_LIMIT.count()) + " seconds");
        }
        // Fails at once when the pipe went away meanwhile; CreateFileW then says why.
        WaitNamedPipeW(path.c_str(), POLL_MILLISECONDS);
    }
}

// One pipe connection as a byte stream for httpstream.
class PipeStream : public ByteStream {
public:
    PipeStream(OwnedHandle pipe, const DockerSettings& settings)
        : _pipe(std::move(pipe))
        , _event(CreateEventW(nullptr, TRUE, FALSE, nullptr))
        , _settings(settings) {
        if (!_event) {
            throw DockerError("Cannot create an event for the Docker Engine's pipe: " +
                              systemMessage(GetLastError()));
        }
    }

    std::size_t read(char* buffer, std::size_t size) override {
        const DWORD wanted =
            static_cast<DWORD>(std::min<std::size_t>(size, std::numeric_limits<DWORD>::max()));
        return _transfer([&](OVERLAPPED& overlapped) {
            return ReadFile(_pipe.get(), buffer, wanted, nullptr, &overlapped);
        });
    }

    void write(std::string_view data) override {
        while (!data.empty()) {
            const DWORD chunk = static_cast<DWORD>(
                std::min<std::size_t>(data.size(), std::numeric_limits<DWORD>::max()));
            const std::size_t written = _transfer([&](OVERLAPPED& overlapped) {
                return WriteFile(_pipe.get(), data.data(), chunk, nullptr, &overlapped);
            });
            if (written == 0) {
                throw DockerError("The Docker Engine at " + describeEngine(_settings) +
                                  " closed the pipe before the request was sent");
            }
            data.remove_prefix(written);
        }
    }

private:
    // Starts one overlapped read or write with `start` and waits for it: the bytes moved, 0
    // when the other end closed the pipe.
    template <typename Start> std::size_t _transfer(Start start) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = _event.get();
        ResetEvent(_event.get());
        if (start(overlapped) == FALSE && GetLastError() != ERROR_IO_PENDING) {
            return _finished(GetLastError(), 0);
        }
        const auto deadline = Clock::now() + WAIT_LIMIT;
        while (WaitForSingleObject(_event.get(), POLL_MILLISECONDS) == WAIT_TIMEOUT) {
            const bool interrupted = interruptRequested();
            if (interrupted || Clock::now() >= deadline) {
                _cancel(overlapped);
                throwIfInterrupted();
                throw DockerError("The request to the Docker Engine at " +
                                  describeEngine(_settings) + " failed: Nothing was sent or " +
                                  "received for " + std::to_string(WAIT_LIMIT.count()) +
                                  " seconds");
            }
        }
        DWORD moved = 0;
        const BOOL done = GetOverlappedResult(_pipe.get(), &overlapped, &moved, FALSE);
        const DWORD error = done ? ERROR_SUCCESS : GetLastError();
        // While the bytes keep coming (a long archive stream) no wait runs out: Ctrl+C is
        // checked after every transfer as well.
        throwIfInterrupted();
        return _finished(error, moved);
    }

    // The outcome of a transfer that ended with `error`: a closed pipe is the end of the
    // stream; a message longer than the buffer (a pipe in message mode) is partly read.
    std::size_t _finished(DWORD error, DWORD moved) {
        if (error == ERROR_SUCCESS || error == ERROR_MORE_DATA) {
            return moved;
        }
        if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED ||
            error == ERROR_NO_DATA) {
            return 0;
        }
        throw DockerError("The request to the Docker Engine at " + describeEngine(_settings) +
                          " failed: " + systemMessage(error));
    }

    // Cancels the pending transfer and waits until the system no longer uses `overlapped`.
    void _cancel(OVERLAPPED& overlapped) {
        CancelIoEx(_pipe.get(), &overlapped);
        DWORD ignored = 0;
        GetOverlappedResult(_pipe.get(), &overlapped, &ignored, TRUE);
    }

    OwnedHandle _pipe;
    OwnedHandle _event;
    const DockerSettings& _settings;
};

} // namespace

PipeEngineTransport::PipeEngineTransport(DockerSettings settings)
    : _settings(std::move(settings))
    , _path(pipePath(_settings.host)) {
    if (_path.empty()) {
        throw DockerError("The Docker Engine address " + describeEngine(_settings) +
                          " names no pipe");
    }
}

EngineAnswer PipeEngineTransport::get(const std::string& pathAndQuery,
                                      const EngineSink* sink) const {
    PipeStream stream(openPipe(win32::toWide(_path), _settings), _settings);
    try {
        // The engine ignores the host of a request over its pipe; the docker command sends
        // this one.
        HttpAnswer answer = httpGet(stream, "api.moby.localhost", pathAndQuery, sink);
        return {answer.status, std::move(answer.body)};
    } catch (const HttpStreamError& e) {
        throw DockerError("The request to the Docker Engine at " + describeEngine(_settings) +
                          " failed: " + e.what());
    }
}

} // namespace tarvimedic
