#pragma once
// Ctrl+C handling. The signal handler only sets a flag; long or blocking work calls
// throwIfInterrupted() at its checkpoints, and the Interrupted exception unwinds from there.
// The same checkpoints also honour the calling thread's cancellation token (cancellation.hpp),
// which is how a run on a worker thread is cancelled.

#include "tarvimedic/util/cancellation.hpp"

namespace tarvimedic {

// The user pressed Ctrl+C. Deliberately not a std::exception: no error guard of a run catches
// it, so it unwinds (removing scratch directories) up to main, which exits with status 1.
struct Interrupted {};

// Installs the SIGINT handler (once per process). Throws std::system_error when the system
// refuses it: without the handler, Ctrl+C would end the program without removing its scratch
// directories.
void installInterruptHandler();

// True once SIGINT has arrived (it cancels every run of the process), or when the calling
// thread's cancellation token has been asked to stop.
bool interruptRequested() noexcept;

// Throws Interrupted when interruptRequested().
void throwIfInterrupted();

// Forgets an earlier interrupt (tests only).
void clearInterrupt() noexcept;

// Installs the flag-setting handler for `signalNumber`; throws std::system_error when
// sigaction(2) fails. Public so that tests can show a refused handler.
void installInterruptHandlerFor(int signalNumber);

} // namespace tarvimedic
