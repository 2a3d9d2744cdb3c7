#pragma once
// Hardware facts: mounted partitions with their usage, logical CPU count and memory, read
// through a replaceable SystemInfo.

#include "tarvimedic/collect/systeminfo.hpp"
#include "tarvimedic/core/collected.hpp"

#include <memory>

namespace tarvimedic {

// The usage text of a partition whose usage the system refuses to report.
inline constexpr const char* DEVICE_UNAVAILABLE = "Device Unavailable";

class SystemCollector : public FactCollector {
public:
    // Reads the host through a new SystemInfo when `sysInfo` is null.
    explicit SystemCollector(std::shared_ptr<SystemInfo> sysInfo = nullptr);

    // Collects "hardware/disks", "hardware/cpu/cores" and "hardware/memory", in that order, into
    // `data`, replacing an earlier call's items, and returns them. The disks are read first.
    CollectedItems collect() override;

    CollectedItems data;
    std::shared_ptr<SystemInfo> info;

protected:
    // One entry per partition, in the order listed: {"device", "mount", "fstype", "usage": the
    // usage map} or, when the system refuses the usage, {"device", "mount", "usage":
    // "Device Unavailable"}. Every other error travels unchanged.
    Json _getDiskStatus() const;
};

} // namespace tarvimedic
