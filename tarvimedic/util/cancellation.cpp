#include "tarvimedic/util/cancellation.hpp"

#include <utility>

namespace tarvimedic {
namespace {

// The innermost scope's token on this thread; null outside every scope.
thread_local const std::stop_token* current = nullptr;

} // namespace

CancellationScope::CancellationScope(std::stop_token token) noexcept
    : _token(std::move(token))
    , _previous(current) {
    current = &_token;
}

CancellationScope::~CancellationScope() {
    current = _previous;
}

std::stop_token currentStopToken() noexcept {
    return current != nullptr ? *current : std::stop_token{};
}

bool cancellationRequested() noexcept {
    return current != nullptr && current->stop_requested();
}

} // namespace tarvimedic
