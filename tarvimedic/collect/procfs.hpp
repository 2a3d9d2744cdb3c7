#pragma once
// The parser of the Linux /proc memory text behind the host facts (the mount-table parsers are
// in core/partitions.hpp). A pure function of the text, so that any machine's contents can be fed
// to it; systeminfo-linux.cpp reads the real file.

#include "tarvimedic/collect/systeminfo.hpp"
#include "tarvimedic/core/partitions.hpp"

#include <string_view>
#include <vector>

namespace tarvimedic::procfs {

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
