/*
 * Counts the CPUs this process may use on Linux and derives the worker thread count from that, an
 * environment override and a build cap.
 */
#include "tarvimedic/util/cpucount.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

#include <sched.h>

namespace tarvimedic {

unsigned usableCpuCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Pid 0 asks for the calling thread's affinity mask, so under `taskset -c 0-3` this gives 4;
    // the fallback is raised to 1 because hardware_concurrency may report 0.
    if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
        return std::max(1, CPU_COUNT(&set));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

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
    // With 16 usable CPUs and buildLimit 4 this gives 4; buildLimit 0 means no cap.
    return buildLimit == 0 ? cpus : std::min(cpus, buildLimit);
}

} // namespace tarvimedic
