#pragma once
// Mounted partitions of physical devices: the mount-table parsers (pure functions of the /proc
// texts, so that any machine's contents can be fed to them) and the host's own list, which both
// the disk search and the host facts use.

#include "tarvimedic/util/json.hpp"

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarvimedic {

// One mounted partition.
struct DiskInfo {
    std::string device;
    std::string mountpoint;
    std::string fstype;

    // The fields in declaration order.
    Json toDict() const;

    bool operator==(const DiskInfo&) const = default;
};

// Mounted partitions of physical devices, in mount order: file systems that need a block
// device, each device once (its first accessible mount), mount points that cannot be examined
// left out. Throws std::filesystem::filesystem_error when the mount table cannot be read.
std::vector<DiskInfo> mountedPartitions();

namespace procfs {

// A field of the mount table with the kernel's octal escapes decoded: space, tab, line feed and
// backslash stand there as \040, \011, \012 and \134. A backslash not followed by three octal
// digits is kept as it stands.
std::string decodeMountField(std::string_view field);

// Every mount of a /proc/self/mounts (or /proc/mounts) text, in its order: device, mount point
// and file-system type of each line. Lines with fewer than three fields are ignored.
std::vector<DiskInfo> parseMounts(std::string_view text);

// The file-system types of a /proc/filesystems text that need a block device, that is, those
// not marked "nodev".
std::set<std::string> parseDeviceFilesystems(std::string_view text);

// The partitions among `mounts`, in order: a file system of one of `deviceFilesystems`, whose
// mount point `isAccessible` accepts, and whose device has not been listed before. A device
// mounted in several places (a bind mount, a second subvolume, a file bind-mounted into a
// container) is listed once, at its first accessible mount, since the same data would
// otherwise be reported and searched again.
std::vector<DiskInfo> selectPartitions(const std::vector<DiskInfo>& mounts,
                                       const std::set<std::string>& deviceFilesystems,
                                       const std::function<bool(const std::string&)>& isAccessible);

} // namespace procfs
} // namespace tarvimedic
