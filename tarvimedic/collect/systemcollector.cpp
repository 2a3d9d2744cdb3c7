/*
 * Gathers the hardware items through the SystemInfo held in `info`: the disk partitions with their
 * usage, the logical CPU count and the memory figures, each as one (path, value) item.
 */
#include "tarvimedic/collect/systemcollector.hpp"

#include "tarvimedic/util/defaultifnone.hpp"

namespace tarvimedic {

SystemCollector::SystemCollector(std::shared_ptr<SystemInfo> sysInfo)
    : info(defaultIfNone(std::move(sysInfo))) {}

CollectedItems SystemCollector::collect() {
    // Each call collects anew, so that a second run does not repeat the first run's items.
    CollectedItems items;
    items.emplace_back("hardware/disks", _getDiskStatus());
    const std::optional<unsigned> cores = info->getCPUCount();
    // An unknown count is stored as JSON null rather than left out, so the path is present either
    // way.
    items.emplace_back("hardware/cpu/cores", cores ? Json(*cores) : Json(nullptr));
    items.emplace_back("hardware/memory", info->getVirtualMemory().toDict());
    // The items are built locally and assigned only at the end. A read that throws therefore
    // leaves the previous call's `data` unchanged.
    data = std::move(items);
    return data;
}

Json SystemCollector::_getDiskStatus() const {
    Json disks = Json::array();
    for (const DiskInfo& partition : info->getDiskPartitions()) {
        try {
            // Only AccessRefusedError is caught here; any other failure of this partition ends the
            // whole disk listing.
            const DiskUsageInfo usage = info->getDiskUsage(partition.mountpoint);
            disks.push_back({{"device", partition.device},
                             {"mount", partition.mountpoint},
                             {"fstype", partition.fstype},
                             {"usage", usage.toDict()}});
        } catch (const AccessRefusedError&) {
            // A refused partition keeps its device and mount point but drops fstype, and its usage
            // becomes the fixed text.
            disks.push_back({{"device", partition.device},
                             {"mount", partition.mountpoint},
                             {"usage", DEVICE_UNAVAILABLE}});
        }
    }
    return disks;
}

} // namespace tarvimedic
