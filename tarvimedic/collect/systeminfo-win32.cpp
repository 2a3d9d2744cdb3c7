// SystemInfo on Windows: GlobalMemoryStatusEx for memory, GetActiveProcessorCount for the CPUs,
// GetDiskFreeSpaceExW for the usage of a drive.

#include "tarvimedic/collect/systeminfo.hpp"
#include "tarvimedic/util/fileio.hpp"
#include "tarvimedic/util/win32api.hpp"

#include <filesystem>
#include <system_error>

#include <windows.h>

namespace tarvimedic {

std::optional<unsigned> SystemInfo::getCPUCount() const {
    const DWORD count = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    if (count < 1) {
        return std::nullopt;
    }
    return static_cast<unsigned>(count);
}

VirtualMemoryInfo SystemInfo::getVirtualMemory() const {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (::GlobalMemoryStatusEx(&status) == 0) {
        throw std::filesystem::filesystem_error("Cannot read the memory figures",
                                                win32::lastError());
    }
    VirtualMemoryInfo info;
    info.total = status.ullTotalPhys;
    info.available = status.ullAvailPhys;
    info.free = status.ullAvailPhys;
    info.used = info.total - info.available;
    info.percent = percentOf(static_cast<double>(info.used), static_cast<double>(info.total));
    return info;
}

std::vector<DiskInfo> SystemInfo::getDiskPartitions() const {
    return mountedPartitions();
}

// `used` is the total less the free bytes, `percent` used / total × 100. A drive without a
// medium (not ready) counts as refused, like a drive the user may not examine.
DiskUsageInfo SystemInfo::getDiskUsage(const std::string& mountpoint) const {
    ULARGE_INTEGER availableToCaller{};
    ULARGE_INTEGER total{};
    ULARGE_INTEGER free{};
    if (::GetDiskFreeSpaceExW(win32::toWide(mountpoint).c_str(), &availableToCaller, &total,
                              &free) == 0) {
        const DWORD code = ::GetLastError();
        const std::error_code error = win32::errorFrom(code);
        if (code == ERROR_NOT_READY || isPermissionError(error)) {
            throw AccessRefusedError("The system refused to report the usage of \"" + mountpoint +
                                     "\": " + error.message());
        }
        throw std::filesystem::filesystem_error("Cannot read the usage of the file system",
                                                mountpoint, error);
    }
    DiskUsageInfo usage;
    usage.total = total.QuadPart;
    usage.free = free.QuadPart;
    usage.used = usage.total - usage.free;
    usage.percent = percentOf(static_cast<double>(usage.used), static_cast<double>(usage.total));
    return usage;
}

} // namespace tarvimedic
