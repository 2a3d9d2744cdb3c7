// The POSIX signal handlers: they only record the stop (interrupt.cpp).

#include "tarvimedic/util/interrupt.hpp"

#include <cerrno>
#include <csignal>
#include <string>
#include <system_error>

namespace tarvimedic {
namespace {

static_assert(SIGPIPE == LOST_OUTPUT_SIGNAL);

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

} // namespace tarvimedic
