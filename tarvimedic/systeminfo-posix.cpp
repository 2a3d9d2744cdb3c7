// SystemInfo on Linux: /proc for memory and mounts, sysconf for the CPU count, statvfs for the
// usage of a file system.

#include "tarvimedic/procfs.hpp"
#include "tarvimedic/systeminfo.hpp"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tarvimedic {
namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

// The whole text of a /proc file. Their sizes read as 0, so the file is read to its end.
std::string readProcText(const char* path) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "re"),
                                                               &std::fclose);
    if (!file) {
        throw std::filesystem::filesystem_error("Cannot open the system file", path, lastError());
    }
    std::string text;
    char buffer[8192];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        text.append(buffer, count);
    }
    if (std::ferror(file.get())) {
        throw std::filesystem::filesystem_error("Cannot read the system file", path, lastError());
    }
    return text;
}

// A mount point that this process cannot examine (hidden by permissions, or gone since it was
// listed) yields no partition.
bool isAccessible(const std::string& mountpoint) {
    struct stat status {};
    return ::stat(mountpoint.c_str(), &status) == 0;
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
    return procfs::selectPartitions(
        procfs::parseMounts(readProcText("/proc/self/mounts")),
        procfs::parseDeviceFilesystems(readProcText("/proc/filesystems")), isAccessible);
}

DiskUsageInfo SystemInfo::getDiskUsage(const std::string& mountpoint) const {
    struct statvfs figures {};
    if (::statvfs(mountpoint.c_str(), &figures) != 0) {
        const std::error_code error = lastError();
        if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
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
