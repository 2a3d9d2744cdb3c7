#pragma once
// Host facts as the program's own small records, read from the host's system-information
// facilities (on Linux: /proc and statvfs).

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvimedic {

// One mounted partition.
struct DiskInfo {
    std::string device;
    std::string mountpoint;
    std::string fstype;

    // The fields in declaration order.
    nlohmann::ordered_json toDict() const;
};

// Physical memory, in bytes; `percent` in use with one decimal place.
struct VirtualMemoryInfo {
    std::uint64_t total = 0;
    std::uint64_t available = 0;
    double percent = 0.0;
    std::uint64_t used = 0;
    std::uint64_t free = 0;

    nlohmann::ordered_json toDict() const;
};

// The file system at one mount point, in bytes; `percent` in use with one decimal place.
struct DiskUsageInfo {
    std::uint64_t total = 0;
    std::uint64_t used = 0;
    std::uint64_t free = 0;
    double percent = 0.0;

    nlohmann::ordered_json toDict() const;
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
    virtual VirtualMemoryInfo getVirtualMemory() const;
    // Mounted partitions of physical devices, in mount order.
    virtual std::vector<DiskInfo> getDiskPartitions() const;
    // Throws AccessRefusedError when the system refuses; other failures as other errors.
    virtual DiskUsageInfo getDiskUsage(const std::string& mountpoint) const;
};

} // namespace tarvimedic
