#pragma once
// Parsers of the Linux /proc texts behind the host facts. Pure functions of the text, so that
// any machine's contents can be fed to them; systeminfo-posix.cpp reads the real files.

#include "tarvimedic/systeminfo.hpp"

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarvimedic::procfs {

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

// The memory figures of a /proc/meminfo text (kB values, converted to bytes):
// - total: MemTotal; free: MemFree (memory not used at all);
// - available: MemAvailable, the kernel's own estimate of what can be given to processes
//   without swapping (kernels before 3.14 lack it; then MemFree + Buffers + Cached);
// - percent: (total - available) / total x 100, one decimal place;
// - used: total - MemFree - Buffers - Cached - SReclaimable, the memory that processes and the
//   kernel hold and that cannot be dropped at once; never negative: should the caches exceed
//   what is not free, total - MemFree.
// Throws std::runtime_error when MemTotal is missing.
VirtualMemoryInfo parseMeminfo(std::string_view text);

} // namespace tarvimedic::procfs
