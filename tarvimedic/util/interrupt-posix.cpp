#include "tarvimedic/util/interrupt.hpp"

#include <atomic>
#include <csignal>

namespace tarvimedic {
namespace {

std::atomic<bool> interrupted{false};
// The first signal that asked to stop; later ones do not change the exit status.
std::atomic<int> firstSignal{0};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handler may only touch lock-free atomics");

void requestStop(int signal) noexcept {
    int none = 0;
    firstSignal.compare_exchange_strong(none, signal);
    interrupted.store(true);
}

extern "C" void onStopSignal(int signal) {
    requestStop(signal);
}

} // namespace

void installInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking read(2) at a prompt returns EINTR so that it can unwind.
    action.sa_flags = 0;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

bool interruptRequested() noexcept {
    return interrupted.load();
}

int stopSignal() noexcept {
    return firstSignal.load();
}

void throwIfInterrupted() {
    if (interrupted.load()) {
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
