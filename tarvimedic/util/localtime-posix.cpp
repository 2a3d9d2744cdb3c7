#include "tarvimedic/util/localtime.hpp"

#include <cerrno>
#include <string>
#include <system_error>

namespace tarvimedic {

std::tm localTime(std::time_t t) {
    std::tm local{};
    errno = 0;
    if (::localtime_r(&t, &local) == nullptr) {
        const int error = errno != 0 ? errno : EOVERFLOW;
        throw std::system_error(error, std::generic_category(),
                                "Cannot convert the time " + std::to_string(t) + " to local time");
    }
    return local;
}

std::optional<std::int64_t> localMoment(std::tm local) {
    // -1 is the failure; it would also be one second before the epoch, which no setting needs.
    const std::time_t t = std::mktime(&local);
    if (t == static_cast<std::time_t>(-1)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(t);
}

} // namespace tarvimedic
