/*
 * Parses /proc/meminfo text into a VirtualMemoryInfo. Each "Name: value kB" line goes into a map
 * from name to kilobytes, and every figure is then derived from that map in bytes.
 */
#include "tarvimedic/collect/procfs.hpp"

#include "tarvimedic/util/strings.hpp"

#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>

namespace tarvimedic::procfs {

VirtualMemoryInfo parseMeminfo(std::string_view text) {
    // "MemTotal:       16318480 kB"
    std::map<std::string, std::uint64_t, std::less<>> kilobytes;
    for (std::string_view line : splitLines(text)) {
        // Lines without a colon, or without a leading number after it, are skipped silently.
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::vector<std::string_view> fields = splitFields(line.substr(colon + 1));
        std::uint64_t value = 0;
        if (fields.empty() ||
            std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), value).ec !=
                std::errc{}) {
            continue;
        }
        // emplace keeps the first value when a name appears twice.
        kilobytes.emplace(line.substr(0, colon), value);
    }
    const auto bytes = [&](std::string_view name) -> std::optional<std::uint64_t> {
        const auto found = kilobytes.find(name);
        if (found == kilobytes.end()) {
            return std::nullopt;
        }
        return found->second * 1024;
    };
    const std::optional<std::uint64_t> total = bytes("MemTotal");
    if (!total) {
        throw std::runtime_error("The memory figures hold no \"MemTotal\"");
    }
    VirtualMemoryInfo memory;
    memory.total = *total;
    memory.free = bytes("MemFree").value_or(0);
    const std::uint64_t buffers = bytes("Buffers").value_or(0);
    // SReclaimable counts as cache for `used` only; the fallback for `available` uses Cached
    // alone.
    const std::uint64_t cached = bytes("Cached").value_or(0) + bytes("SReclaimable").value_or(0);
    memory.available =
        bytes("MemAvailable").value_or(memory.free + buffers + bytes("Cached").value_or(0));
    // The clamps stop the unsigned subtraction from wrapping. Example: with total 1000, free 200,
    // buffers 100 and cached 900, notFree is 800. That is less than 1000, so used stays 800.
    const std::uint64_t notFree = memory.total > memory.free ? memory.total - memory.free : 0;
    memory.used = notFree >= buffers + cached ? notFree - buffers - cached : notFree;
    memory.percent =
        percentOf(static_cast<double>(memory.total) - static_cast<double>(memory.available),
                  static_cast<double>(memory.total));
    return memory;
}

} // namespace tarvimedic::procfs
