// A preload library for the built binary: the monotonic clock moves on by one second at every
// reading, so that a step throttled by time (the progress line, drawn at most every 250 ms) is
// due at each of its checks however fast the machine, and a test can rely on it happening.
// The wall clock is left alone.

#include <atomic>
#include <ctime>

#include <dlfcn.h>

extern "C" int clock_gettime(clockid_t clock, timespec* time) {
    using ClockGettime = int (*)(clockid_t, timespec*);
    static const auto realClockGettime =
        reinterpret_cast<ClockGettime>(::dlsym(RTLD_NEXT, "clock_gettime"));
    static std::atomic<long> readings{0};
    const int result = realClockGettime(clock, time);
    if (result == 0 && clock == CLOCK_MONOTONIC) {
        time->tv_sec += readings.fetch_add(1);
    }
    return result;
}
