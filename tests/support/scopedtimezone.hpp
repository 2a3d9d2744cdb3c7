#pragma once
// Runs a scope in another local time zone and restores the earlier one afterwards.

#include "support/scopedenvironment.hpp"

#include <ctime>
#include <optional>
#include <string>

namespace tarvimedic::test {

class ScopedTimeZone {
public:
    // `zone` is a TZ value, such as "UTC" or "UTC-2" (two hours east, in POSIX's notation).
    explicit ScopedTimeZone(const std::string& zone) {
        _environment.emplace("TZ", zone);
        ::tzset();
    }
    ~ScopedTimeZone() {
        _environment.reset();
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<ScopedEnvironment> _environment;
};

} // namespace tarvimedic::test
