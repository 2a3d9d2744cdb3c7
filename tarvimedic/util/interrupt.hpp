#pragma once
// Ctrl+C handling, and the other requests to stop that unwind the same way: SIGTERM, SIGHUP
// (a dropped SSH session) and standard output gone. The signal handler only sets atomics; long
// or blocking work calls throwIfInterrupted() at its checkpoints, and the Interrupted exception
// unwinds from there.

namespace tarvimedic {

// The user pressed Ctrl+C, the process was asked to end, or nobody reads its output any more.
// Deliberately not a std::exception: no error guard of a run catches it, so it unwinds
// (removing scratch directories) up to main, which maps stopSignal() to the exit status.
struct Interrupted {};

// Installs the handlers of SIGINT, SIGTERM and SIGHUP (once per process) and ignores SIGPIPE,
// so that a closed standard output shows as a failed write instead of killing the process.
void installInterruptHandler();

// True once a stop has been requested.
bool interruptRequested() noexcept;

// The signal that requested the stop (the first one when several arrived): SIGINT, SIGTERM,
// SIGHUP, or SIGPIPE when standard output could not be written; 0 when none did.
int stopSignal() noexcept;

// Throws Interrupted when a stop has been requested.
void throwIfInterrupted();

// Standard output cannot be written (its reader went away): records the stop as SIGPIPE's and
// throws Interrupted, so that the run unwinds as it does for Ctrl+C.
[[noreturn]] void stopForLostOutput();

// Forgets an earlier interrupt (tests only).
void clearInterrupt() noexcept;

} // namespace tarvimedic
