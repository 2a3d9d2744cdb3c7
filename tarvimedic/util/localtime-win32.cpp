/*
 * Converts a moment to local calendar time with localtime_s, which reports failure through its
 * return code; that code is then thrown inside a std::system_error.
 */
#include "tarvimedic/util/localtime.hpp"

#include <string>
#include <system_error>

namespace tarvimedic {

std::tm localTime(std::time_t t) {
    std::tm local{};
    if (const errno_t error = ::localtime_s(&local, &t); error != 0) {
        throw std::system_error(error, std::generic_category(),
                                "Cannot convert the time " + std::to_string(t) + " to local time");
    }
    return local;
}

} // namespace tarvimedic
