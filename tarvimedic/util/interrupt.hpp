#pragma once
// Ctrl+C handling, and the other requests to stop that unwind the same way: SIGTERM, SIGHUP
// (a dropped SSH session) and standard output gone. The signal handler only sets atomics; long
// or blocking work calls throwIfInterrupted() at its checkpoints, and the Interrupted exception
// unwinds from there. The same checkpoints also honour the calling thread's cancellation token
// (cancellation.hpp), which is how a run on a worker thread is cancelled.

#include "tarvimedic/util/cancellation.hpp"

namespace tarvimedic {

// The user pressed Ctrl+C, the process was asked to end, or nobody reads its output any more.
// Deliberately not a std::exception: no error guard of a run catches it, so it unwinds
// (removing scratch directories) up to main, which maps stopSignal() to the exit status.
struct Interrupted {};

// Installs the handlers of SIGINT, SIGTERM and SIGHUP (once per process) and ignores SIGPIPE,
// so that a closed standard output shows as a failed write instead of killing the process.
// Throws std::system_error when the system refuses one: without the handler, the signal would
// end the program without removing its scratch directories.
void installInterruptHandler();

// True once a stop signal has arrived (it cancels every run of the process), or when the
// calling thread's cancellation token has been asked to stop.
bool interruptRequested() noexcept;

// The signal that requested the stop (the first one when several arrived): SIGINT, SIGTERM,
// SIGHUP, or SIGPIPE when standard output could not be written; 0 when none did.
int stopSignal() noexcept;

// The exit status of a process that stops for stopSignal(), the same for every front end:
// 1 for Ctrl+C (and when no signal was recorded), 128 + the signal for SIGTERM, SIGHUP and a
// lost standard output.
int stopExitStatus() noexcept;

// Throws Interrupted when interruptRequested().
void throwIfInterrupted();

// Standard output cannot be written (its reader went away): records the stop as SIGPIPE's and
// throws Interrupted, so that the run unwinds as it does for Ctrl+C.
[[noreturn]] void stopForLostOutput();

// Records a request to stop as `signal`'s, unless an earlier one was recorded; safe in a signal
// handler. Called by the system's handlers (interrupt-posix, interrupt-win32).
void requestStop(int signal) noexcept;

// The number recorded when standard output is lost: SIGPIPE's on POSIX systems, and the same
// number on Windows, so that the exit status is the same everywhere.
inline constexpr int LOST_OUTPUT_SIGNAL = 13;

// Forgets an earlier interrupt (tests only).
void clearInterrupt() noexcept;

// Installs the flag-setting handler for `signalNumber`; throws std::system_error when
// sigaction(2) fails. Public so that tests can show a refused handler.
void installInterruptHandlerFor(int signalNumber);

} // namespace tarvimedic
