// The host's partitions on Linux, from the mount table and the kernel's list of file systems.

#include "tarvimedic/core/partitions.hpp"

#include "tarvimedic/util/procfile.hpp"

#include <sys/stat.h>

namespace tarvimedic {
namespace {

// A mount point that this process cannot examine (hidden by permissions, or gone since it was
// listed) yields no partition.
bool isAccessible(const std::string& mountpoint) {
    struct stat status {};
    return ::stat(mountpoint.c_str(), &status) == 0;
}

} // namespace

std::vector<DiskInfo> mountedPartitions() {
    return procfs::selectPartitions(
        procfs::parseMounts(readProcText("/proc/self/mounts")),
        procfs::parseDeviceFilesystems(readProcText("/proc/filesystems")), isAccessible);
}

} // namespace tarvimedic
