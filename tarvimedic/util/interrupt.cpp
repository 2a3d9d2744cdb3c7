// The stop flags that every system's handler sets, and the checks of them.

#include "tarvimedic/util/interrupt.hpp"

#include <atomic>
#include <csignal>

namespace tarvimedic {
namespace {

// Written from a signal handler, so they must be lock-free.
std::atomic<bool> interrupted{false};
// The first signal that asked to stop; later ones do not change the exit status.
std::atomic<int> firstSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

} // namespace

void requestStop(int signal) noexcept {
    int none = 0;
    firstSignal.compare_exchange_strong(none, signal);
    interrupted.store(true);
}

bool interruptRequested() noexcept {
    return interrupted.load() || cancellationRequested();
}

int stopSignal() noexcept {
    return firstSignal.load();
}

int stopExitStatus() noexcept {
    const int signal = stopSignal();
    return signal == 0 || signal == SIGINT ? 1 : 128 + signal;
}

void throwIfInterrupted() {
    if (interruptRequested()) {
        throw Interrupted{};
    }
}

void stopForLostOutput() {
    requestStop(LOST_OUTPUT_SIGNAL);
    throw Interrupted{};
}

void clearInterrupt() noexcept {
    interrupted.store(false);
    firstSignal.store(0);
}

} // namespace tarvimedic
