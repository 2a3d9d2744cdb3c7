/*
 * Tests SystemCollector against a scripted SystemInfo that lists chosen partitions and, for each
 * mount point, returns usage figures, refuses access or fails. The collector reads the partitions,
 * then the usage of each one in order, then the CPU count, then memory, and emits disks, cores and
 * memory items in that order. A refused usage is recorded as DEVICE_UNAVAILABLE and collection
 * goes on, while any other failure stops collect() at that mount point. The call log kept by the
 * fake checks the exact query order.
 */
#include "tarvimedic/collect/nesteddata.hpp"
#include "tarvimedic/collect/systemcollector.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tarvimedic {
namespace {

// A host with chosen partitions; each mount point's usage is a figure, a refusal or a failure.
class ScriptedSystemInfo : public SystemInfo {
public:
    std::vector<DiskInfo> partitions;
    std::map<std::string, std::function<DiskUsageInfo()>> usage;
    // Eight by default; std::nullopt stands for a CPU count the host cannot report.
    std::optional<unsigned> cpus = 8;
    VirtualMemoryInfo memory{17179869184u, 4294967296u, 75.0, 11811160064u, 1073741824u};
    // Mutable because the overridden queries are const, yet each one logs its name here.
    mutable std::vector<std::string> calls;

    std::optional<unsigned> getCPUCount() const override {
        calls.push_back("cpu");
        return cpus;
    }
    VirtualMemoryInfo getVirtualMemory() const override {
        calls.push_back("memory");
        return memory;
    }
    std::vector<DiskInfo> getDiskPartitions() const override {
        calls.push_back("partitions");
        return partitions;
    }
    DiskUsageInfo getDiskUsage(const std::string& mountpoint) const override {
        calls.push_back("usage " + mountpoint);
        // at() throws std::out_of_range for a mount point the test did not script.
        return usage.at(mountpoint)();
    }
};

std::function<DiskUsageInfo()> figures(DiskUsageInfo info) {
    return [info] { return info; };
}

// Declared to return DiskUsageInfo so it can be stored as a usage producer, but it always throws
// the refusal.
DiskUsageInfo refused() {
    throw AccessRefusedError("Permission denied");
}

// The first partition is refused, so the tests show that later partitions are still read after a
// refusal.
std::shared_ptr<ScriptedSystemInfo> threePartitions() {
    auto host = std::make_shared<ScriptedSystemInfo>();
    host->partitions = {{"/dev/sdb1", "/media/usb", "vfat"},
                        {"/dev/sda1", "/", "ext4"},
                        {"/dev/sda2", "/home", "xfs"}};
    host->usage["/media/usb"] = refused;
    host->usage["/"] = figures({1000, 600, 300, 66.7});
    host->usage["/home"] = figures({2000, 500, 1500, 25.0});
    return host;
}

TEST(SystemCollectorTest, ARefusedUsageGivesTheUnavailableFormAndTheOthersFollow) {
    // The test peer: the disks step on its own.
    struct Peer : SystemCollector {
        using SystemCollector::_getDiskStatus;
        using SystemCollector::SystemCollector;
    };
    const Json disks = Peer(threePartitions())._getDiskStatus();
    // A refused disk gets the string "Device Unavailable" as its usage and has no fstype member,
    // while readable ones carry fstype and a usage object; the mount point is written under
    // "mount", and the list keeps partition order.
    EXPECT_EQ(jsonText(disks), R"([
    {
        "device": "/dev/sdb1",
        "mount": "/media/usb",
        "usage": "Device Unavailable"
    },
    {
        "device": "/dev/sda1",
        "mount": "/",
        "fstype": "ext4",
        "usage": {
            "total": 1000,
            "used": 600,
            "free": 300,
            "percent": 66.7
        }
    },
    {
        "device": "/dev/sda2",
        "mount": "/home",
        "fstype": "xfs",
        "usage": {
            "total": 2000,
            "used": 500,
            "free": 1500,
            "percent": 25.0
        }
    }
])");
}

TEST(SystemCollectorTest, CollectsDisksThenCpusThenMemory) {
    const auto host = threePartitions();
    SystemCollector collector(host);
    const CollectedItems items = collector.collect();

    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].first, "hardware/disks");
    EXPECT_EQ(items[0].second.size(), 3u);
    EXPECT_EQ(items[1], CollectedItem("hardware/cpu/cores", 8));
    EXPECT_EQ(items[2].first, "hardware/memory");
    EXPECT_EQ(jsonText(items[2].second), R"({
    "total": 17179869184,
    "available": 4294967296,
    "percent": 75.0,
    "used": 11811160064,
    "free": 1073741824
})");
    EXPECT_EQ(collector.data, items);
    // All usages are read before the CPU count and memory, in partition order.
    EXPECT_EQ(host->calls, (std::vector<std::string>{"partitions", "usage /media/usb", "usage /",
                                                     "usage /home", "cpu", "memory"}));
}

// A second run reads the host again and gets each item once, not the first run's items too.
TEST(SystemCollectorTest, ASecondCallCollectsAnewWithoutRepeatingItems) {
    const auto host = threePartitions();
    SystemCollector collector(host);
    const CollectedItems first = collector.collect();
    // Changing only the CPU count shows that the second collect() queries the host again instead
    // of reusing the first result.
    host->cpus = 4;
    const CollectedItems second = collector.collect();

    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[0], first[0]);
    EXPECT_EQ(second[1], CollectedItem("hardware/cpu/cores", 4));
    EXPECT_EQ(second[2], first[2]);
    EXPECT_EQ(collector.data, second);
}

TEST(SystemCollectorTest, AnUnknownCpuCountAndNoPartitions) {
    auto host = std::make_shared<ScriptedSystemInfo>();
    host->cpus = std::nullopt;
    NestedData tree;
    // With no partitions the disks item is an empty array, and an unknown CPU count is stored as
    // JSON null, which the tree keeps as a real member.
    tree.insertData(SystemCollector(host).collect());
    EXPECT_EQ(jsonText(tree.at("hardware/disks")), "[]");
    EXPECT_TRUE(tree.at("hardware/cpu/cores").is_null());
    EXPECT_EQ(jsonText(tree.at("hardware/cpu")), "{\n    \"cores\": null\n}");
}

TEST(SystemCollectorTest, OtherUsageFailuresEndTheCollection) {
    auto host = threePartitions();
    host->usage["/"] = []() -> DiskUsageInfo {
        throw std::filesystem::filesystem_error("Cannot read the usage of the file system", "/",
                                                std::make_error_code(std::errc::io_error));
    };
    SystemCollector collector(host);
    try {
        collector.collect();
        ADD_FAILURE() << "no error";
    } catch (const std::filesystem::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::io_error);
    }
    // The log stops at "/": the failure ends collect() before /home, the CPU count or memory are
    // read.
    EXPECT_EQ(host->calls, (std::vector<std::string>{"partitions", "usage /media/usb", "usage /"}));
}

TEST(SystemCollectorTest, DescribesThisHost) {
    NestedData tree;
    tree.insertData(SystemCollector().collect());
    const Json& hardware = tree.at("hardware");
    std::vector<std::string> members;
    for (const auto& [key, value] : hardware.items()) {
        members.push_back(key);
    }
    EXPECT_EQ(members, (std::vector<std::string>{"disks", "cpu", "memory"}));
    for (const Json& disk : hardware["disks"]) {
        ASSERT_TRUE(disk.is_object());
        ASSERT_TRUE(disk.contains("usage"));
        if (disk["usage"].is_object()) {
            // Four members on a readable disk: device, mount, fstype and usage.
            EXPECT_EQ(disk.size(), 4u);
            EXPECT_TRUE(disk["usage"]["percent"].is_number_float());
        } else {
            // Any disk whose usage is not an object must carry the unavailable marker.
            EXPECT_EQ(disk["usage"], DEVICE_UNAVAILABLE);
        }
    }
    EXPECT_GE(hardware["cpu"]["cores"].get<unsigned>(), 1u);
    EXPECT_GT(hardware["memory"]["total"].get<std::uint64_t>(), 0u);
}

} // namespace
} // namespace tarvimedic
