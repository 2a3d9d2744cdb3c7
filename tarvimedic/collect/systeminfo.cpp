/*
 * Turns memory and disk figures into ordered JSON maps and derives percentages rounded to one
 * decimal place. diskUsageFromBlocks converts statvfs-style block counts into byte figures.
 */
#include "tarvimedic/collect/systeminfo.hpp"

#include <charconv>
#include <cmath>

namespace tarvimedic {

nlohmann::ordered_json VirtualMemoryInfo::toDict() const {
    // ordered_json keeps the keys in this insertion order when written out.
    return {{"total", total},
            {"available", available},
            {"percent", percent},
            {"used", used},
            {"free", free}};
}

nlohmann::ordered_json DiskUsageInfo::toDict() const {
    return {{"total", total}, {"used", used}, {"free", free}, {"percent", percent}};
}

double roundToOneDecimal(double x) {
    if (!std::isfinite(x)) {
        return x;
    }
    // Formatting with a fixed precision rounds the exact binary value correctly; reading the
    // text back gives the double nearest to that decimal.
    char text[400];
    // With x = 100/3 the text is "33.3", and reading it back gives the double nearest to 33.3. The
    // buffer leaves room for the largest finite doubles, whose fixed form runs past 300 digits.
    const auto written = std::to_chars(text, text + sizeof text, x, std::chars_format::fixed, 1);
    double rounded = x;
    // If parsing fails, `rounded` keeps the unrounded x.
    std::from_chars(text, written.ptr, rounded);
    return rounded;
}

double percentOf(double part, double whole) {
    return whole == 0.0 ? 0.0 : roundToOneDecimal(part / whole * 100.0);
}

DiskUsageInfo diskUsageFromBlocks(std::uint64_t blocks, std::uint64_t freeBlocks,
                                  std::uint64_t availableBlocks, std::uint64_t blockSize) {
    DiskUsageInfo usage;
    usage.total = blocks * blockSize;
    usage.free = availableBlocks * blockSize;
    // Clamped at zero when the free count exceeds the total.
    usage.used = (blocks >= freeBlocks ? blocks - freeBlocks : 0) * blockSize;
    // Example: 1000 blocks, 200 free and 150 available at size 4096 give used 800 blocks and free
    // 150 blocks. The percent is 800 / 950 × 100, which rounds to 84.2.
    usage.percent = percentOf(static_cast<double>(usage.used),
                              static_cast<double>(usage.used) + static_cast<double>(usage.free));
    return usage;
}

} // namespace tarvimedic
