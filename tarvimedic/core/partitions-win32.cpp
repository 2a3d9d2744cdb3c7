// The host's partitions on Windows: the drive roots of physical devices (fixed disks, removable
// drives, optical drives), in drive-letter order, each with its file-system name. Network
// shares, RAM disks and unknown kinds are left out. A drive without a medium is listed with an
// empty file-system name; its usage then reads as refused.

#include "tarvimedic/core/partitions.hpp"

#include "tarvimedic/util/win32api.hpp"

#include <filesystem>

#include <windows.h>

namespace tarvimedic {
namespace {

std::string fileSystemName(const std::wstring& root) {
    wchar_t name[MAX_PATH + 1] = {};
    if (::GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, name,
                                MAX_PATH + 1) == 0) {
        return "";
    }
    return win32::toUtf8(name);
}

// No "insert a disk" box for an empty drive while it is examined.
class QuietErrors {
public:
    QuietErrors() { ::SetThreadErrorMode(SEM_FAILCRITICALERRORS, &_previous); }
    ~QuietErrors() { ::SetThreadErrorMode(_previous, nullptr); }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    DWORD _previous = 0;
};

} // namespace

std::vector<DiskInfo> mountedPartitions() {
    const DWORD size = ::GetLogicalDriveStringsW(0, nullptr);
    std::wstring roots(size, L'\0');
    const DWORD length = size == 0 ? 0 : ::GetLogicalDriveStringsW(size, roots.data());
    if (length == 0 || length >= size) {
        throw std::filesystem::filesystem_error("Cannot list the drives", win32::lastError());
    }
    const QuietErrors quiet;
    std::vector<DiskInfo> partitions;
    for (const wchar_t* root = roots.c_str(); *root != L'\0'; root += wcslen(root) + 1) {
        const std::wstring wide(root);
        const UINT type = ::GetDriveTypeW(root);
        if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE && type != DRIVE_CDROM) {
            continue;
        }
        const std::string path = win32::toUtf8(wide);
        partitions.push_back(DiskInfo{path, path, fileSystemName(wide)});
    }
    return partitions;
}

} // namespace tarvimedic
