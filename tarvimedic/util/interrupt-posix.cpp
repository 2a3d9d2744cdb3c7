#include "tarvimedic/util/interrupt.hpp"

#include <atomic>
#include <csignal>

namespace tarvimedic {
namespace {

std::atomic<bool> interrupted{false};

extern "C" void onInterrupt(int) {
    interrupted.store(true);
}

} // namespace

void installInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking read(2) at a prompt returns EINTR so that it can unwind.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
}

bool interruptRequested() noexcept {
    return interrupted.load();
}

void throwIfInterrupted() {
    if (interrupted.load()) {
        throw Interrupted{};
    }
}

void clearInterrupt() noexcept {
    interrupted.store(false);
}

} // namespace tarvimedic
