#include "tarvimedic/util/interrupt.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>
#include <system_error>

namespace tarvimedic {
namespace {

// Written from a signal handler, so it must be lock-free.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void onInterrupt(int) {
    interrupted.store(true);
}

} // namespace

void installInterruptHandlerFor(int signalNumber) {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking read(2) at a prompt returns EINTR so that it can unwind.
    action.sa_flags = 0;
    if (sigaction(signalNumber, &action, nullptr) != 0) {
        throw std::system_error(errno, std::generic_category(),
                                "Cannot install the handler for signal " +
                                    std::to_string(signalNumber));
    }
}

void installInterruptHandler() {
    installInterruptHandlerFor(SIGINT);
}

bool interruptRequested() noexcept {
    return interrupted.load() || cancellationRequested();
}

void throwIfInterrupted() {
    if (interruptRequested()) {
        throw Interrupted{};
    }
}

void clearInterrupt() noexcept {
    interrupted.store(false);
}

} // namespace tarvimedic
