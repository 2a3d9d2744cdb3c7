#pragma once
// Ctrl+C handling. The signal handler only sets a flag; long or blocking work calls
// throwIfInterrupted() at its checkpoints, and the Interrupted exception unwinds from there.

namespace tarvimedic {

// The user pressed Ctrl+C. Deliberately not a std::exception: no error guard of a run catches
// it, so it unwinds (removing scratch directories) up to main, which exits with status 1.
struct Interrupted {};

// Installs the SIGINT handler (once per process).
void installInterruptHandler();

// True once SIGINT has arrived.
bool interruptRequested() noexcept;

// Throws Interrupted when SIGINT has arrived.
void throwIfInterrupted();

// Forgets an earlier interrupt (tests only).
void clearInterrupt() noexcept;

} // namespace tarvimedic
