/*
 * Tests the /proc parsing helpers and the SystemInfo queries built on them. Fixed
 * /proc/self/mounts and /proc/filesystems text checks decoding, device-filesystem selection and
 * the choice of one accessible mount per device. Meminfo and block-count cases trace the memory
 * and disk figures, including the one-decimal rounding of percentages. The host tests then check
 * the same rules against this machine, including that an unreadable mount point raises
 * AccessRefusedError while a missing one raises a filesystem_error.
 */
#include "tarvimedic/collect/procfs.hpp"
#include "tarvimedic/collect/systeminfo.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include "support/files.hpp"
#include "support/unprivileged.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace tarvimedic {
namespace {

// /proc/self/mounts of a desktop machine with Docker: pseudo file systems, tmpfs, an overlay,
// a snap (squashfs on a loop device), the home partition bind-mounted a second time, a USB key
// whose label has a space, an NTFS disk through FUSE, and a partition below a directory that
// the user cannot enter.
constexpr const char* DESKTOP_MOUNTS =
    "sysfs /sys sysfs rw,nosuid,nodev,noexec,relatime 0 0\n"
    "proc /proc proc rw,nosuid,nodev,noexec,relatime 0 0\n"
    "udev /dev devtmpfs rw,nosuid,relatime,size=8123456k,nr_inodes=2030864,mode=755,inode64 0 0\n"
    "devpts /dev/pts devpts rw,nosuid,noexec,relatime,gid=5,mode=620,ptmxmode=000 0 0\n"
    "tmpfs /run tmpfs rw,nosuid,nodev,noexec,relatime,size=1631428k,mode=755,inode64 0 0\n"
    "/dev/nvme0n1p2 / ext4 rw,relatime,errors=remount-ro 0 0\n"
    "securityfs /sys/kernel/security securityfs rw,nosuid,nodev,noexec,relatime 0 0\n"
    "tmpfs /dev/shm tmpfs rw,nosuid,nodev,inode64 0 0\n"
    "cgroup2 /sys/fs/cgroup cgroup2 rw,nosuid,nodev,noexec,relatime,nsdelegate 0 0\n"
    "/dev/loop0 /snap/core22/1380 squashfs ro,nodev,relatime,errors=continue 0 0\n"
    "/dev/nvme0n1p1 /boot/efi vfat "
    "rw,relatime,fmask=0077,dmask=0077,codepage=437,iocharset=ascii,shortname=mixed,utf8 0 0\n"
    "/dev/nvme0n1p3 /home ext4 rw,relatime 0 0\n"
    "/dev/nvme0n1p3 /srv/tarvi ext4 rw,relatime 0 0\n"
    "overlay /var/lib/docker/overlay2/3f1c9a/merged overlay "
    "rw,relatime,lowerdir=/var/lib/docker/overlay2/l/ABC:/var/lib/docker/overlay2/l/DEF,"
    "upperdir=/var/lib/docker/overlay2/3f1c9a/diff,workdir=/var/lib/docker/overlay2/3f1c9a/work 0 "
    "0\n"
    "nsfs /run/docker/netns/1a2b3c nsfs rw 0 0\n"
    "tmpfs /run/user/1000 tmpfs "
    "rw,nosuid,nodev,relatime,size=1631424k,nr_inodes=407856,mode=700,uid=1000,gid=1000 0 0\n"
    "/dev/sdb1 /media/anna/USB\\040STICK vfat "
    "rw,nosuid,nodev,relatime,uid=1000,gid=1000,fmask=0022,dmask=0022,uhelper=udisks2 0 0\n"
    "/dev/sdc1 /media/anna/Daten fuseblk "
    "rw,nosuid,nodev,relatime,user_id=0,group_id=0,default_permissions,allow_other 0 0\n"
    "/dev/sdd1 /root/backup ext4 rw,relatime 0 0\n";

// Lines with an empty first column are file systems backed by a device; "nodev" lines are not.
constexpr const char* DESKTOP_FILESYSTEMS = "nodev\tsysfs\n"
                                            "nodev\ttmpfs\n"
                                            "nodev\tbdev\n"
                                            "nodev\tproc\n"
                                            "nodev\tcgroup2\n"
                                            "nodev\tdevtmpfs\n"
                                            "nodev\tsecurityfs\n"
                                            "nodev\tsockfs\n"
                                            "nodev\tdevpts\n"
                                            "\text3\n"
                                            "\text2\n"
                                            "\text4\n"
                                            "\tsquashfs\n"
                                            "\tvfat\n"
                                            "nodev\tnsfs\n"
                                            "\tfuseblk\n"
                                            "nodev\tfuse\n"
                                            "nodev\tfusectl\n"
                                            "nodev\toverlay\n";

TEST(ProcfsTest, DecodesTheOctalEscapesOfMountFields) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/media/anna/USB\\040STICK", "/media/anna/USB STICK"},
        {"/mnt/tab\\011and\\012line", "/mnt/tab\tand\nline"},
        {"/mnt/back\\134slash", "/mnt/back\\slash"},
        {"/mnt/caf\\303\\251", "/mnt/caf\xc3\xa9"},
        {"/mnt/plain", "/mnt/plain"},
        {"/mnt/short\\04", "/mnt/short\\04"},
        {"/mnt/not\\08octal", "/mnt/not\\08octal"},
        {"/mnt/end\\", "/mnt/end\\"},
        {"\\040\\040", "  "},
    };
    for (const auto& [field, expected] : cases) {
        SCOPED_TRACE(field);
        EXPECT_EQ(procfs::decodeMountField(field), expected);
    }
}

TEST(ProcfsTest, ParsesEveryMountInOrder) {
    const std::vector<DiskInfo> mounts = procfs::parseMounts(DESKTOP_MOUNTS);
    // One DiskInfo per line, in file order: index 5 is the root line and index 16 is the USB line
    // with its name already decoded.
    ASSERT_EQ(mounts.size(), 19u);
    EXPECT_EQ(mounts.front(), (DiskInfo{"sysfs", "/sys", "sysfs"}));
    EXPECT_EQ(mounts[5], (DiskInfo{"/dev/nvme0n1p2", "/", "ext4"}));
    EXPECT_EQ(mounts[16], (DiskInfo{"/dev/sdb1", "/media/anna/USB STICK", "vfat"}));
    EXPECT_EQ(mounts.back(), (DiskInfo{"/dev/sdd1", "/root/backup", "ext4"}));
    EXPECT_TRUE(procfs::parseMounts("").empty());
    // Blank lines and lines with fewer than three fields are skipped, and a final line with no
    // line end is still read.
    EXPECT_EQ(procfs::parseMounts("a /b\n\nbroken\n/dev/x /y xfs rw 0 0"),
              (std::vector<DiskInfo>{{"/dev/x", "/y", "xfs"}}));
}

TEST(ProcfsTest, DeviceFilesystemsAreThoseNotMarkedNodev) {
    // Six names lack the "nodev" mark, so only those six are returned.
    EXPECT_EQ(procfs::parseDeviceFilesystems(DESKTOP_FILESYSTEMS),
              (std::set<std::string>{"ext2", "ext3", "ext4", "fuseblk", "squashfs", "vfat"}));
}

// Pseudo and memory file systems are dropped by type; the partition mounted at /home and again at
// /srv/tarvi is kept once at /home; and /dev/sdd1 is dropped because its only mount point is
// inaccessible.
TEST(ProcfsTest, SelectsEachPhysicalDeviceOnceAtItsFirstAccessibleMount) {
    const std::set<std::string> inaccessible = {"/root/backup"};
    const std::vector<DiskInfo> partitions = procfs::selectPartitions(
        procfs::parseMounts(DESKTOP_MOUNTS), procfs::parseDeviceFilesystems(DESKTOP_FILESYSTEMS),
        [&](const std::string& mountpoint) { return !inaccessible.contains(mountpoint); });
    const std::vector<DiskInfo> expected = {
        {"/dev/nvme0n1p2", "/", "ext4"},
        {"/dev/loop0", "/snap/core22/1380", "squashfs"},
        {"/dev/nvme0n1p1", "/boot/efi", "vfat"},
        {"/dev/nvme0n1p3", "/home", "ext4"},
        {"/dev/sdb1", "/media/anna/USB STICK", "vfat"},
        {"/dev/sdc1", "/media/anna/Daten", "fuseblk"},
    };
    EXPECT_EQ(partitions, expected);
}

TEST(ProcfsTest, AnInaccessibleFirstMountLeavesTheDeviceToItsNextMount) {
    const std::vector<DiskInfo> mounts = {{"/dev/sda1", "/hidden/data", "ext4"},
                                          {"/dev/sda1", "/srv/data", "ext4"},
                                          {"/dev/sda1", "/srv/again", "ext4"}};
    const auto partitions =
        procfs::selectPartitions(mounts, {"ext4"}, [](const std::string& mountpoint) {
            return mountpoint != "/hidden/data";
        });
    // The device is taken at /srv/data, its first accessible mount, and the later /srv/again is
    // skipped as a repeat.
    EXPECT_EQ(partitions, (std::vector<DiskInfo>{{"/dev/sda1", "/srv/data", "ext4"}}));
}

struct MeminfoCase {
    std::string name;
    std::string text;
    VirtualMemoryInfo expected;
};

TEST(ProcfsTest, ReadsTheMemoryFigures) {
    const std::vector<MeminfoCase> cases = {
        {"desktop",
         "MemTotal:       16318480 kB\n"
         "MemFree:         1022284 kB\n"
         "MemAvailable:    9876544 kB\n"
         "Buffers:          412340 kB\n"
         "Cached:          8231120 kB\n"
         "SwapCached:         1024 kB\n"
         "Active:          6012340 kB\n"
         "Active(anon):     210000 kB\n"
         "Shmem:            512000 kB\n"
         "KReclaimable:     612344 kB\n"
         "Slab:             735800 kB\n"
         "SReclaimable:     612344 kB\n"
         "SUnreclaim:       123456 kB\n"
         "HugePages_Total:       0\n"
         "Hugepagesize:       2048 kB\n",
         {16710123520u, 10113581056u, 39.5, 6185361408u, 1046818816u}},
        {"16 GiB with 4 GiB available",
         "MemTotal: 16777216 kB\nMemFree: 1048576 kB\nMemAvailable: 4194304 kB\n",
         {17179869184u, 4294967296u, 75.0, 16106127360u, 1073741824u}},
        {"kernel without MemAvailable",
         "MemTotal: 2048000 kB\nMemFree: 100000 kB\nBuffers: 50000 kB\nCached: 300000 kB\n",
         {2097152000u, 460800000u, 78.0, 1636352000u, 102400000u}},
        {"caches larger than what is not free",
         "MemTotal: 1000000 kB\nMemFree: 200000 kB\nMemAvailable: 900000 kB\nBuffers: 100000 kB\n"
         "Cached: 700000 kB\nSReclaimable: 50000 kB\n",
         {1024000000u, 921600000u, 10.0, 819200000u, 204800000u}},
        {"no memory at all",
         "MemTotal: 0 kB\nMemFree: 0 kB\nMemAvailable: 0 kB\n",
         {0, 0, 0.0, 0, 0}},
    };
    for (const MeminfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(procfs::parseMeminfo(c.text), c.expected);
    }
    // Without MemTotal the text cannot be read, and parseMeminfo throws std::runtime_error.
    EXPECT_THROW(procfs::parseMeminfo("MemFree: 100 kB\n"), std::runtime_error);
}

TEST(SystemInfoTest, RoundsToOneDecimalAsCorrectlyRoundedDecimals) {
    // The exact binary values decide: 0.35 is slightly below, 99.95 slightly above its half.
    const std::vector<std::pair<double, double>> cases = {
        {0.25, 0.2},         {0.35, 0.3}, {37.55, 37.5}, {99.95, 100.0},
        {0.05, 0.1},         {2.45, 2.5}, {12.0, 12.0},  {74.99, 75.0},
        {100.0 / 3.0, 33.3}, {0.0, 0.0},  {-2.25, -2.2},
    };
    for (const auto& [x, expected] : cases) {
        SCOPED_TRACE(x);
        EXPECT_EQ(roundToOneDecimal(x), expected);
    }
}

struct UsageCase {
    std::string name;
    std::uint64_t blocks, freeBlocks, availableBlocks, blockSize;
    DiskUsageInfo expected;
};

TEST(SystemInfoTest, DiskUsageLeavesTheReservedSpaceOut) {
    const std::vector<UsageCase> cases = {
        // 5 % reserved for the administrator: free 450 of 1000, used 500; 500 / 950 = 52.6 %.
        {"reserved blocks", 1000, 500, 450, 4096, {4096000, 2048000, 1843200, 52.6}},
        {"nothing reserved", 1000, 250, 250, 4096, {4096000, 3072000, 1024000, 75.0}},
        {"full", 1000, 50, 0, 1024, {1024000, 972800, 0, 100.0}},
        {"empty file system", 0, 0, 0, 4096, {0, 0, 0, 0.0}},
    };
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(diskUsageFromBlocks(c.blocks, c.freeBlocks, c.availableBlocks, c.blockSize),
                  c.expected);
    }
}

TEST(SystemInfoTest, RecordsListTheirFieldsInDeclarationOrder) {
    // toDict keeps the field names and declaration order, so DiskInfo writes "mountpoint" here
    // even though SystemCollector writes "mount".
    EXPECT_EQ((DiskInfo{"/dev/sda1", "/", "ext4"}).toDict().dump(),
              R"({"device":"/dev/sda1","mountpoint":"/","fstype":"ext4"})");
    EXPECT_EQ((VirtualMemoryInfo{100, 25, 75.0, 60, 10}).toDict().dump(),
              R"({"total":100,"available":25,"percent":75.0,"used":60,"free":10})");
    EXPECT_EQ((DiskUsageInfo{1000, 600, 300, 66.7}).toDict().dump(),
              R"({"total":1000,"used":600,"free":300,"percent":66.7})");
}

// --- this machine, by shape -----------------------------------------------------------------

TEST(SystemInfoHostTest, CountsLogicalCpus) {
    const std::optional<unsigned> count = SystemInfo().getCPUCount();
    ASSERT_TRUE(count.has_value());
    EXPECT_GE(*count, 1u);
}

TEST(SystemInfoHostTest, ReadsTheMemoryFigures) {
    const VirtualMemoryInfo memory = SystemInfo().getVirtualMemory();
    EXPECT_GT(memory.total, 0u);
    EXPECT_LE(memory.available, memory.total);
    EXPECT_LE(memory.used, memory.total - memory.free);
    EXPECT_GE(memory.percent, 0.0);
    EXPECT_LE(memory.percent, 100.0);
    // The host figure must equal the percentOf formula exactly, not just approximately.
    EXPECT_EQ(memory.percent, percentOf(static_cast<double>(memory.total - memory.available),
                                        static_cast<double>(memory.total)));
}

TEST(SystemInfoHostTest, ListsMountedPhysicalPartitionsInMountOrder) {
    const std::vector<DiskInfo> partitions = SystemInfo().getDiskPartitions();
    const std::vector<DiskInfo> mounts = procfs::parseMounts(test::readFile("/proc/self/mounts"));
    const std::set<std::string> deviceTypes =
        procfs::parseDeviceFilesystems(test::readFile("/proc/filesystems"));

    std::set<std::string> devices;
    // Each partition must be found at or after the previous one's index in the mount list, which
    // proves that mount order is kept.
    std::size_t lastIndex = 0;
    for (const DiskInfo& partition : partitions) {
        SCOPED_TRACE(partition.mountpoint);
        EXPECT_TRUE(deviceTypes.contains(partition.fstype));
        EXPECT_TRUE(devices.insert(partition.device).second) << "device listed twice";
        EXPECT_TRUE(std::filesystem::exists(partition.mountpoint));
        const auto found =
            std::find(mounts.begin() + static_cast<long>(lastIndex), mounts.end(), partition);
        ASSERT_NE(found, mounts.end()) << "not a mount, or out of mount order";
        lastIndex = static_cast<std::size_t>(found - mounts.begin());
    }
    // The root file system is listed when it lives on a device.
    const auto root = std::find_if(mounts.rbegin(), mounts.rend(),
                                   [](const DiskInfo& mount) { return mount.mountpoint == "/"; });
    // The last "/" entry is the one mounted over any earlier one; it is checked only when its type
    // is a device file system.
    if (root != mounts.rend() && deviceTypes.contains(root->fstype)) {
        EXPECT_TRUE(devices.contains(root->device));
    }
}

TEST(SystemInfoHostTest, ReadsTheUsageOfTheRootFileSystem) {
    const DiskUsageInfo usage = SystemInfo().getDiskUsage("/");
    EXPECT_GT(usage.total, 0u);
    EXPECT_LE(usage.used, usage.total);
    EXPECT_LE(usage.free, usage.total - usage.used);
    EXPECT_GE(usage.percent, 0.0);
    EXPECT_LE(usage.percent, 100.0);
    // Disk percent is used over used + free, so reserved blocks count in neither part.
    EXPECT_EQ(usage.percent, percentOf(static_cast<double>(usage.used),
                                       static_cast<double>(usage.used + usage.free)));
}

TEST(SystemInfoHostTest, AMissingMountPointIsAnErrorOtherThanRefusal) {
    TempDirectory scratch;
    try {
        static_cast<void>(SystemInfo().getDiskUsage(scratch.path() + "/gone"));
        ADD_FAILURE() << "no error";
    } catch (const AccessRefusedError& error) {
        ADD_FAILURE() << "taken for a refusal: " << error.what();
    } catch (const std::filesystem::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
        EXPECT_EQ(error.path1(), scratch.path() + "/gone");
    }
}

// What getDiskUsage does with `path`: "read" or "refused"; another error is thrown. Root is
// refused nothing, so as root the call runs in a process that has given up its privileges.
std::string usageOutcome(const std::string& path) {
    // Runs the query in a process without root privileges, because root would be allowed into the
    // locked directory.
    return test::runUnprivileged([&]() -> std::string {
        try {
            static_cast<void>(SystemInfo().getDiskUsage(path));
            return "read";
        } catch (const AccessRefusedError&) {
            return "refused";
        }
    });
}

TEST(SystemInfoHostTest, ARefusedUsageIsAccessRefused) {
    TempDirectory scratch;
    const std::string locked = scratch.path() + "/locked";
    std::filesystem::create_directories(locked + "/inside");
    // Opens the scratch directory to everyone so that the unprivileged process can reach it before
    // the lock is set.
    std::filesystem::permissions(scratch.path(), std::filesystem::perms::all);
    // Establishes that the path can be read before the lock, so the later "refused" is due to the
    // permission change alone.
    ASSERT_EQ(usageOutcome(locked + "/inside"), "read");
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    EXPECT_EQ(usageOutcome(locked + "/inside"), "refused");
    // Gives the owner back access to the locked directory so the scratch tree can be traversed
    // again after the test.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}

} // namespace
} // namespace tarvimedic
