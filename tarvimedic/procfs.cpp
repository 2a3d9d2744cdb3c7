/*
 * Turns the texts of the mount table, the file-system list and the memory figures into host facts,
 * working only on the text it is handed. splitLines and splitFields cut a text into lines and
 * blank-separated fields for every parser. parseMounts turns each line into a DiskInfo with its
 * escapes decoded. selectPartitions filters those mounts by the types that parseDeviceFilesystems
 * keeps, by an accessibility callback and by device. parseMeminfo gathers each "name: number" line
 * into a kilobyte map and derives every memory figure from it.
 */
#include "tarvimedic/procfs.hpp"

#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>

namespace tarvimedic::procfs {
namespace {

bool isOctalDigit(char c) {
    return c >= '0' && c <= '7';
}

// The lines of `text`, without their line ends; a final line without one counts too.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    // The loop ends once the rest is empty, so a final line end adds no empty line: "a\nb\n" gives
    // "a" and "b", "a\n\nb" gives "a", "" and "b", and an empty text gives none.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The fields of `line` separated by runs of spaces and tabs.
std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    // Leading and trailing blanks yield no empty fields, so "  nodev\tproc " gives "nodev" and
    // "proc"; at the last field find_first_of returns npos, substr takes the rest and the loop
    // ends.
    std::size_t start = line.find_first_not_of(" \t");
    while (start != std::string_view::npos) {
        const std::size_t end = line.find_first_of(" \t", start);
        fields.push_back(line.substr(start, end - start));
        start = end == std::string_view::npos ? end : line.find_first_not_of(" \t", end);
    }
    return fields;
}

} // namespace

std::string decodeMountField(std::string_view field) {
    std::string decoded;
    decoded.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // An escape needs three more characters, so "\12" at the end is kept as it stands;
        // "a\040b" decodes 0*64 + 4*8 + 0 = 32, a space.
        if (field[i] == '\\' && i + 3 < field.size() && isOctalDigit(field[i + 1]) &&
            isOctalDigit(field[i + 2]) && isOctalDigit(field[i + 3])) {
            const int value =
                (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            // Three octal digits reach 0777 = 511, so an escape such as \777 that no byte can hold
            // is copied literally.
            if (value <= 0xFF) {
                decoded += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        decoded += field[i];
    }
    return decoded;
}

std::vector<DiskInfo> parseMounts(std::string_view text) {
    std::vector<DiskInfo> mounts;
    for (std::string_view line : splitLines(text)) {
        const std::vector<std::string_view> fields = splitFields(line);
        // Fields past the third (options and the two numbers) are ignored.
        if (fields.size() < 3) {
            continue;
        }
        mounts.push_back(DiskInfo{decodeMountField(fields[0]), decodeMountField(fields[1]),
                                  decodeMountField(fields[2])});
    }
    return mounts;
}

std::set<std::string> parseDeviceFilesystems(std::string_view text) {
    std::set<std::string> types;
    for (std::string_view line : splitLines(text)) {
        const std::vector<std::string_view> fields = splitFields(line);
        // Only a type needing a device stands alone on its line; "nodev<TAB>proc" has two fields
        // and a blank line none, so both are skipped.
        if (fields.size() == 1) {
            types.emplace(fields[0]);
        }
    }
    return types;
}

std::vector<DiskInfo>
selectPartitions(const std::vector<DiskInfo>& mounts,
                 const std::set<std::string>& deviceFilesystems,
                 const std::function<bool(const std::string&)>& isAccessible) {
    std::vector<DiskInfo> partitions;
    std::set<std::string> devicesListed;
    for (const DiskInfo& mount : mounts) {
        // The device is recorded only once a mount is accepted, so when its first mount is
        // inaccessible a later mount of the same device can still be listed; isAccessible is only
        // asked about mounts that passed the two cheaper tests.
        if (!deviceFilesystems.contains(mount.fstype) || devicesListed.contains(mount.device) ||
            !isAccessible(mount.mountpoint)) {
            continue;
        }
        devicesListed.insert(mount.device);
        partitions.push_back(mount);
    }
    return partitions;
}

VirtualMemoryInfo parseMeminfo(std::string_view text) {
    // "MemTotal:       16318480 kB"
    std::map<std::string, std::uint64_t, std::less<>> kilobytes;
    for (std::string_view line : splitLines(text)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::vector<std::string_view> fields = splitFields(line.substr(colon + 1));
        std::uint64_t value = 0;
        // The unit is a second field and is ignored; a line whose first field is not a number,
        // such as a malformed one, is skipped.
        if (fields.empty() ||
            std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), value).ec !=
                std::errc{}) {
            continue;
        }
        kilobytes.emplace(line.substr(0, colon), value);
    }
    const auto bytes = [&](std::string_view name) -> std::optional<std::uint64_t> {
        const auto found = kilobytes.find(name);
        if (found == kilobytes.end()) {
            return std::nullopt;
        }
        // 16318480 kB becomes 16318480 * 1024 = 16710123520 bytes.
        return found->second * 1024;
    };
    const std::optional<std::uint64_t> total = bytes("MemTotal");
    if (!total) {
        throw std::runtime_error("The memory figures hold no \"MemTotal\"");
    }
    VirtualMemoryInfo memory;
    memory.total = *total;
    memory.free = bytes("MemFree").value_or(0);
    const std::uint64_t buffers = bytes("Buffers").value_or(0);
    // The used figure subtracts Cached plus SReclaimable, while the fallback for available adds
    // Cached alone.
    const std::uint64_t cached = bytes("Cached").value_or(0) + bytes("SReclaimable").value_or(0);
    memory.available =
        bytes("MemAvailable").value_or(memory.free + buffers + bytes("Cached").value_or(0));
    const std::uint64_t notFree = memory.total > memory.free ? memory.total - memory.free : 0;
    // With total 1000 kB, MemFree 200, Buffers 50, Cached 300 and SReclaimable 50, notFree is 800
    // and used is 800 - 50 - 350 = 400; if the caches came to 900 instead, used stays 800.
    memory.used = notFree >= buffers + cached ? notFree - buffers - cached : notFree;
    memory.percent =
        percentOf(static_cast<double>(memory.total) - static_cast<double>(memory.available),
                  static_cast<double>(memory.total));
    return memory;
}

} // namespace tarvimedic::procfs
