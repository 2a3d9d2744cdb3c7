#pragma once
// A host file system whose mounted partitions are fixture directories, so that the automatic
// search can be run on small trees.

#include "tarvimedic/core/filesystem.hpp"

#include <string>
#include <vector>

namespace tarvimedic::test {

class FixtureDisks : public FileSystem {
public:
    explicit FixtureDisks(std::vector<std::string> mounts, std::string osname = hostOsName())
        : FileSystem(std::move(osname))
        , mounts(std::move(mounts)) {}

    // One partition per fixture directory, in order.
    std::vector<DiskInfo> disks() const override {
        ++asked;
        std::vector<DiskInfo> result;
        for (const std::string& mount : mounts) {
            result.push_back(DiskInfo{"/dev/fixture", mount, "ext4"});
        }
        return result;
    }

    std::vector<std::string> mounts;
    // How often the partitions were asked for.
    mutable int asked = 0;
};

} // namespace tarvimedic::test
