#pragma once
// The local calendar time of a moment, from the system's time zone rules.

#include <cstdint>
#include <ctime>
#include <optional>

namespace tarvimedic {

// The local time of `t`. Throws std::system_error when the system cannot convert it (a moment
// whose year does not fit, say) rather than return a zeroed date.
std::tm localTime(std::time_t t);

// The moment whose local time is `local` (its fields as `std::mktime` takes them, `tm_isdst`
// -1 to let the rules decide), or none when the system cannot place it.
std::optional<std::int64_t> localMoment(std::tm local);

} // namespace tarvimedic
