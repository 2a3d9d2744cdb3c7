#pragma once
// Host facts as the program's own small records, read from the host's system-information
// facilities (on Linux: /proc and statvfs).

#include "tarvimedic/core/partitions.hpp"
#include "tarvimedic/util/json.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvimedic {

// Physical memory, in bytes; `percent` in use with one decimal place.
struct VirtualMemoryInfo {
    std::uint64_t total = 0;
    std::uint64_t available = 0;
    double percent = 0.0;
    std::uint64_t used = 0;
    std::uint64_t free = 0;

    nlohmann::ordered_json toDict() const;

    bool operator==(const VirtualMemoryInfo&) const = default;
};

// The file system at one mount point, in bytes; `percent` in use with one decimal place.
struct DiskUsageInfo {
    std::uint64_t total = 0;
    std::uint64_t used = 0;
    std::uint64_t free = 0;
    double percent = 0.0;

    nlohmann::ordered_json toDict() const;

    bool operator==(const DiskUsageInfo&) const = default;
};

// The system refused to report a file system's usage.
class AccessRefusedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the host's figures; holds no state. Virtual so that tests can substitute a host.
class SystemInfo {
public:
    virtual ~SystemInfo() = default;

    // Logical CPUs (hardware threads), or absent when the system cannot tell.
    virtual std::optional<unsigned> getCPUCount() const;
    // Throws std::filesystem::filesystem_error when the figures cannot be read.
    virtual VirtualMemoryInfo getVirtualMemory() const;
    // mountedPartitions() of the host.
    virtual std::vector<DiskInfo> getDiskPartitions() const;
    // Throws AccessRefusedError when the system refuses; other failures as
    // std::filesystem::filesystem_error carrying the system's error.
    virtual DiskUsageInfo getDiskUsage(const std::string& mountpoint) const;
};

// `x` rounded to one decimal place, to the double nearest to the correctly rounded decimal
// (halves of the exact binary value go to even), as Python's round(x, 1) does.
double roundToOneDecimal(double x);

// `part` / `whole` × 100 with one decimal place; 0.0 when `whole` is 0.
double percentOf(double part, double whole);

// The usage of a file system from its statvfs block counts: `total` all blocks, `free` the
// blocks available to unprivileged users, `used` all blocks less the free ones (reserved
// blocks included), `percent` = used / (used + free) × 100, so that the space reserved for the
// administrator counts neither as free nor in the percentage.
DiskUsageInfo diskUsageFromBlocks(std::uint64_t blocks, std::uint64_t freeBlocks,
                                  std::uint64_t availableBlocks, std::uint64_t blockSize);

} // namespace tarvimedic
