#pragma once
// The local calendar time of a moment, from the system's time zone rules.

#include <ctime>

namespace tarvimedic {

// The local time of `t`. Throws std::system_error when the system cannot convert it (a moment
// whose year does not fit, say) rather than return a zeroed date.
std::tm localTime(std::time_t t);

} // namespace tarvimedic
