/*
 * Watches one directory with inotify. start runs a thread that polls every 100 ms, passes each
 * named creation event to the match function and, on the first match, signals the process, sets
 * signalled and ends. The destructor stops and joins that thread before closing the descriptor, so
 * the thread never reads a closed one.
 */
#include "support/signalonentry.hpp"

#include <csignal>
#include <utility>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace tarvimedic::test {

SignalOnEntry::SignalOnEntry(const std::string& dir, bool directoriesOnly, Match match, int signal)
    : _fd(::inotify_init1(IN_CLOEXEC))
    , _match(std::move(match))
    , _signal(signal) {
    ::inotify_add_watch(_fd, dir.c_str(), directoriesOnly ? IN_CREATE | IN_ONLYDIR : IN_CREATE);
}

SignalOnEntry::~SignalOnEntry() {
    _done = true;
    if (_thread.joinable()) {
        _thread.join();
    }
    ::close(_fd);
}

void SignalOnEntry::start(int pid) {
    _thread = std::thread([this, pid] { _watch(pid); });
}

void SignalOnEntry::_watch(int pid) {
    alignas(inotify_event) char buffer[4096];
    while (!_done) {
        pollfd ready{_fd, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) {
            continue;
        }
        const ssize_t n = ::read(_fd, buffer, sizeof buffer);
        // Events differ in length, each being the fixed header plus len name bytes, so at advances
        // by both.
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && _match(event->name)) {
                ::kill(pid, _signal);
                signalled = true;
                return;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

} // namespace tarvimedic::test
