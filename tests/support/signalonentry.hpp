#pragma once
// Sends a signal to a process the moment a chosen entry appears in a directory (inotify), so
// that a test interrupts a run at a known step (its scratch directories exist, a partial file
// is being written) rather than after a guessed delay.

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace tarvimedic::test {

class SignalOnEntry {
public:
    // Whether the entry just created, named `name`, is the one to signal on; called on the
    // watching thread, in creation order.
    using Match = std::function<bool(const std::string& name)>;

    // Watches `dir` for entries created there (directories only when `directoriesOnly`).
    SignalOnEntry(const std::string& dir, bool directoriesOnly, Match match, int signal);
    ~SignalOnEntry();
    SignalOnEntry(const SignalOnEntry&) = delete;
    SignalOnEntry& operator=(const SignalOnEntry&) = delete;

    // Starts watching on a thread of its own; the signal goes to `pid`, once.
    void start(int pid);

    // Whether the signal was sent.
    std::atomic<bool> signalled{false};

private:
    void _watch(int pid);

    int _fd;
    Match _match;
    int _signal;
    std::atomic<bool> _done{false};
    std::thread _thread;
};

} // namespace tarvimedic::test
