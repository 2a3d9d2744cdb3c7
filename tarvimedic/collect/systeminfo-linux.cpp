// SystemInfo on Linux: /proc for memory, the mount table for partitions, sysconf for the CPU count,
// statvfs for the usage of a file system.

#include "tarvimedic/collect/procfs.hpp"
#include "tarvimedic/collect/systeminfo.hpp"
#include "tarvimedic/util/fileio.hpp"
#include "tarvimedic/util/procfile.hpp"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <sys/statvfs.h>
#include <unistd.h>

namespace tarvimedic {
namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

} // namespace

std::optional<unsigned> SystemInfo::getCPUCount() const {
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (count < 1) {
        return std::nullopt;
    }
    return static_cast<unsigned>(count);
}

VirtualMemoryInfo SystemInfo::getVirtualMemory() const {
    return procfs::parseMeminfo(readProcText("/proc/meminfo"));
}

std::vector<DiskInfo> SystemInfo::getDiskPartitions() const {
    return mountedPartitions();
}

DiskUsageInfo SystemInfo::getDiskUsage(const std::string& mountpoint) const {
    struct statvfs figures {};
    if (::statvfs(mountpoint.c_str(), &figures) != 0) {
        const std::error_code error = lastError();
        if (isPermissionError(error)) {
            throw AccessRefusedError("The system refused to report the usage of \"" + mountpoint +
                                     "\": " + error.message());
        }
        throw std::filesystem::filesystem_error("Cannot read the usage of the file system",
                                                mountpoint, error);
    }
    // f_frsize is the unit of the block counts; a few old file systems leave it 0.
    const unsigned long blockSize = figures.f_frsize != 0 ? figures.f_frsize : figures.f_bsize;
    return diskUsageFromBlocks(figures.f_blocks, figures.f_bfree, figures.f_bavail, blockSize);
}

} // namespace tarvimedic
