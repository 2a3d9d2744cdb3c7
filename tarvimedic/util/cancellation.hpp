#pragma once
// Cancellation of a run that may execute on any thread.
//
// A run is cancelled through a std::stop_token. The thread that performs the run installs the
// token with a CancellationScope; the checkpoints of long or blocking work (throwIfInterrupted()
// in interrupt.hpp: walks, file copies, compression, HTTP transfers, console reads) then throw
// Interrupted once the token's std::stop_source has requested a stop. The token is kept per
// thread, so two runs on two threads are cancelled independently, and nothing has to carry the
// token through every call.
//
// Use from a front end that runs the pipeline on a worker thread:
//
//     std::stop_source source;                       // owned by the front end's thread
//     std::thread worker([&params, token = source.get_token()] {
//         try { start(params, nullptr, portalSettings(), token); }  // installs the scope
//         catch (const Interrupted&) { /* cancelled: scratch directories are removed */ }
//     });
//     source.request_stop();                         // from any thread, e.g. a Cancel button
//
// std::jthread's own token works as well. A thread that the run itself starts (parallel work)
// installs currentStopToken() in a scope of its own.

#include <stop_token>

namespace tarvimedic {

// Makes `token` the calling thread's cancellation until the scope ends; the scope it replaced
// (if any) comes back then. Scopes nest and belong to the thread that created them: create and
// destroy one on the same thread.
class CancellationScope {
public:
    explicit CancellationScope(std::stop_token token) noexcept;
    ~CancellationScope();

    CancellationScope(const CancellationScope&) = delete;
    CancellationScope& operator=(const CancellationScope&) = delete;

private:
    std::stop_token _token;
    const std::stop_token* _previous;
};

// The calling thread's token: that of its innermost CancellationScope, or, outside every
// scope, a token that never stops.
std::stop_token currentStopToken() noexcept;

// True when the calling thread's token has been asked to stop.
bool cancellationRequested() noexcept;

} // namespace tarvimedic
