// Ctrl+C on Windows: the console control handler runs on a thread of its own and only records
// the stop (interrupt.cpp), as the POSIX signal handler does. Ctrl+C and Ctrl+Break count as
// SIGINT; closing the console window, logging off and shutting down as SIGTERM. For those three
// the system ends the process as soon as the handler returns, so the handler waits (the system
// allows some seconds) while the run unwinds and removes its scratch directories.

#include "tarvimedic/util/interrupt.hpp"

#include "tarvimedic/util/win32api.hpp"

#include <csignal>
#include <string>
#include <system_error>

#include <windows.h>

namespace tarvimedic {
namespace {

// The POSIX numbers, so that the exit status is the same on every system.
constexpr int STOP_SIGINT = 2;
constexpr int STOP_SIGTERM = 15;

BOOL WINAPI onConsoleControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        requestStop(STOP_SIGINT);
        // Wakes a read waiting at the console.
        ::CancelIoEx(::GetStdHandle(STD_INPUT_HANDLE), nullptr);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        requestStop(STOP_SIGTERM);
        // The process ends when main returns (or when the system's grace period is over).
        ::Sleep(INFINITE);
        return TRUE;
    default:
        return FALSE;
    }
}

extern "C" void onStopSignal(int signal) {
    requestStop(signal);
}

} // namespace

void installInterruptHandlerFor(int signalNumber) {
    if (std::signal(signalNumber, onStopSignal) == SIG_ERR) {
        throw std::system_error(EINVAL, std::generic_category(),
                                "Cannot install the handler for signal " +
                                    std::to_string(signalNumber));
    }
}

void installInterruptHandler() {
    static const bool installed = [] {
        if (::SetConsoleCtrlHandler(onConsoleControl, TRUE) == 0) {
            throw std::system_error(win32::lastError(), "Cannot install the Ctrl+C handler");
        }
        return true;
    }();
    (void)installed;
}

} // namespace tarvimedic
