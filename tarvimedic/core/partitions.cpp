/*
 * Holds the DiskInfo JSON form and the /proc parsers. parseMounts turns each mount-table line into
 * a DiskInfo with decoded fields, parseDeviceFilesystems gathers the device-backed types, and
 * selectPartitions filters the mounts by those types, accessibility and first sighting of a
 * device.
 */
#include "tarvimedic/core/partitions.hpp"

#include "tarvimedic/util/strings.hpp"

namespace tarvimedic {

Json DiskInfo::toDict() const {
    return {{"device", device}, {"mountpoint", mountpoint}, {"fstype", fstype}};
}

namespace procfs {
namespace {

bool isOctalDigit(char c) {
    return c >= '0' && c <= '7';
}

} // namespace

std::string decodeMountField(std::string_view field) {
    std::string decoded;
    decoded.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The bound needs three characters after the backslash, so a backslash near the end is
        // copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && isOctalDigit(field[i + 1]) &&
            isOctalDigit(field[i + 2]) && isOctalDigit(field[i + 3])) {
            // Example: \134 gives 1*64 + 3*8 + 4 = 92, a backslash.
            const int value =
                (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            // Three octal digits reach 0777 (511); a value above 0xFF keeps its backslash and
            // digits as text.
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
        // A "nodev" line has two fields, so only the lines with a bare type are kept.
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
        // The device is recorded only after a mount is accepted, so an inaccessible first mount
        // lets a later mount of that device be listed.
        if (!deviceFilesystems.contains(mount.fstype) || devicesListed.contains(mount.device) ||
            !isAccessible(mount.mountpoint)) {
            continue;
        }
        devicesListed.insert(mount.device);
        partitions.push_back(mount);
    }
    return partitions;
}

} // namespace procfs
} // namespace tarvimedic
