#include "tarvimedic/util/interrupt.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>
#include <system_error>

namespace tarvimedic {
namespace {

// Written from a signal handler, so they must be lock-free.
std::atomic<bool> interrupted{false};
// The first signal that asked to stop; later ones do not change the exit status.
std::atomic<int> firstSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

void requestStop(int signal) noexcept {
    int none = 0;
    firstSignal.compare_exchange_strong(none, signal);
    interrupted.store(true);
}

extern "C" void onStopSignal(int signal) {
    requestStop(signal);
}

void install(int signalNumber, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking read(2) at a prompt returns EINTR so that it can unwind.
    action.sa_flags = 0;
    if (sigaction(signalNumber, &action, nullptr) != 0) {
        throw std::system_error(errno, std::generic_category(),
                                "Cannot install the handler for signal " +
                                    std::to_string(signalNumber));
    }
}

} // namespace

void installInterruptHandlerFor(int signalNumber) {
    install(signalNumber, onStopSignal);
}

void installInterruptHandler() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        installInterruptHandlerFor(signal);
    }
    install(SIGPIPE, SIG_IGN);
}

bool interruptRequested() noexcept {
    return interrupted.load() || cancellationRequested();
}

int stopSignal() noexcept {
    return firstSignal.load();
}

void throwIfInterrupted() {
    if (interruptRequested()) {
        throw Interrupted{};
    }
}

void stopForLostOutput() {
    requestStop(SIGPIPE);
    throw Interrupted{};
}

void clearInterrupt() noexcept {
    interrupted.store(false);
    firstSignal.store(0);
}

} // namespace tarvimedic
