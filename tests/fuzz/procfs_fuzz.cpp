// The /proc parsers on any text: /proc/meminfo figures or a std::runtime_error, and the mount
// table and file-system list parsed and selected, never a crash.

#include "fuzzsupport.hpp"

#include "tarvimedic/collect/procfs.hpp"
#include "tarvimedic/core/partitions.hpp"

#include <cmath>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using tarvimedic::fuzz::check;
    const std::string_view text = tarvimedic::fuzz::asText(data, size);
    // parseMeminfo may refuse the text with std::runtime_error. Only that type is caught, so any
    // other exception escapes and the fuzzer reports it as a failure.
    try {
        const tarvimedic::VirtualMemoryInfo memory = tarvimedic::procfs::parseMeminfo(text);
        check(!std::isnan(memory.percent), "the percentage is a number");
    } catch (const std::runtime_error&) {
    }
    // parseMounts runs on the same text with no try around it, so it must accept any input without
    // throwing.
    const auto mounts = tarvimedic::procfs::parseMounts(text);
    for (const auto& mount : mounts) {
        // A mount point may hold a newline only when the input holds the octal escape "\012" that
        // decodes to one. A raw newline would already have ended the line.
        check(mount.mountpoint.find('\n') == std::string::npos ||
                  text.find("\\012") != std::string_view::npos,
              "a line end in a field comes from its escape");
    }
    check(tarvimedic::procfs::decodeMountField(text).size() <= text.size(),
          "decoding never lengthens a field");
    const auto filesystems = tarvimedic::procfs::parseDeviceFilesystems(text);
    // The predicate accepts every file-system type, so selection can only drop mounts. The check
    // below therefore bounds the result by the mount count.
    const auto partitions = tarvimedic::procfs::selectPartitions(
        mounts, filesystems, [](const std::string&) { return true; });
    check(partitions.size() <= mounts.size(), "partitions are some of the mounts");
    return 0;
}
