/*
 * Chooses the worker thread count: TARVIMEDIC_THREADS wins when it is a whole number from 1 to
 * 256, so "8" gives 8, while "0", "300" or "8x" fall back to the usable CPUs, capped by
 * `buildLimit` unless that is 0.
 */
#include "tarvimedic/util/cpucount.hpp"

#include <algorithm>
#include <cstdlib>

namespace tarvimedic {

unsigned workerThreadCount(unsigned buildLimit) {
    constexpr unsigned MAX_SETTING = 256;
    if (const char* setting = std::getenv("TARVIMEDIC_THREADS"); setting != nullptr) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(setting, &end, 10);
        if (end != setting && *end == '\0' && value >= 1 && value <= MAX_SETTING) {
            return static_cast<unsigned>(value);
        }
    }
    const unsigned cpus = usableCpuCount();
    return buildLimit == 0 ? cpus : std::min(cpus, buildLimit);
}

} // namespace tarvimedic
