#include "tarvimedic/collect/systemcollector.hpp"

#include "tarvimedic/util/defaultifnone.hpp"

namespace tarvimedic {

SystemCollector::SystemCollector(std::shared_ptr<SystemInfo> sysInfo)
    : info(defaultIfNone(std::move(sysInfo))) {}

CollectedItems SystemCollector::collect() {
    data.emplace_back("hardware/disks", _getDiskStatus());
    const std::optional<unsigned> cores = info->getCPUCount();
    data.emplace_back("hardware/cpu/cores", cores ? Json(*cores) : Json(nullptr));
    data.emplace_back("hardware/memory", info->getVirtualMemory().toDict());
    return data;
}

Json SystemCollector::_getDiskStatus() const {
    Json disks = Json::array();
    for (const DiskInfo& partition : info->getDiskPartitions()) {
        try {
            const DiskUsageInfo usage = info->getDiskUsage(partition.mountpoint);
            disks.push_back({{"device", partition.device},
                             {"mount", partition.mountpoint},
                             {"fstype", partition.fstype},
                             {"usage", usage.toDict()}});
        } catch (const AccessRefusedError&) {
            disks.push_back({{"device", partition.device},
                             {"mount", partition.mountpoint},
                             {"usage", DEVICE_UNAVAILABLE}});
        }
    }
    return disks;
}

} // namespace tarvimedic
