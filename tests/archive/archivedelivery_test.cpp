/*
 * Checks archive delivery into an output directory: replacing a same-named file within one file
 * system, copying across to a separate one (/dev/shm when it is on another device), owner-only
 * permissions by either path, and a failed delivery leaving the output empty. Each test builds
 * fresh TempDirectory objects for source and output.
 */
#include "tarvimedic/archive/archivedelivery.hpp"

#include "support/files.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace tarvimedic {
namespace {

namespace stdfs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The device of `path`, to tell whether two paths are on different file systems.
dev_t deviceOf(const std::string& path) {
    // Zeroed so that a failed stat, already recorded by the expectation, returns device 0.
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_dev;
}

TEST(ArchiveDeliveryTest, DeliveryOnTheSameFileSystemMovesAndReplaces) {
    const TempDirectory scratch, output;
    const std::string source = scratch.path() + "/a.zip";
    const std::string target = output.path() + "/a.zip";
    test::writeFile(source, "new archive");
    // A same-named target is there to be replaced; sortedNames then shows no second or temporary
    // file remains.
    test::writeFile(target, "older archive of the same name");
    deliverArchive(source, target);
    EXPECT_EQ(test::readFile(target), "new archive");
    EXPECT_FALSE(stdfs::exists(source));
    EXPECT_THAT(test::sortedNames(output.path()), ElementsAre("a.zip"));
}

TEST(ArchiveDeliveryTest, DeliveryAcrossFileSystemsCopiesTheContent) {
    if (!stdfs::is_directory("/dev/shm")) {
        GTEST_SKIP() << "no second file system (/dev/shm) to copy across";
    }
    const TempDirectory output;
    // On the same device a rename would succeed, so the copy path could not be tested.
    if (deviceOf("/dev/shm") == deviceOf(output.path())) {
        GTEST_SKIP() << "/dev/shm and the temporary directory are one file system";
    }
    const std::string source = "/dev/shm/tarvimedic-delivery-test.zip";
    // 3 << 20 is 3,145,728 bytes of 'z', with "end" after them, so a copy cut short loses the
    // tail.
    test::writeFile(source, std::string(3 << 20, 'z') + "end");
    const std::string target = output.path() + "/b.zip";
    deliverArchive(source, target);
    // A copy, not a rename: the source is still there (its scratch directory removes it).
    EXPECT_TRUE(stdfs::exists(source)) << "the archive was renamed, not copied";
    // /dev/shm lies outside every TempDirectory here, so the test removes the file itself.
    stdfs::remove(source);
    EXPECT_EQ(test::readFile(target), std::string(3 << 20, 'z') + "end");
    EXPECT_THAT(test::sortedNames(output.path()), ElementsAre("b.zip"));
}

// The archive holds configuration files and logs: whatever mode the source has and whatever the
// umask, the delivered archive is its owner's alone, by rename and by copy alike.
TEST(ArchiveDeliveryTest, TheDeliveredArchiveIsReadableByItsOwnerOnly) {
    struct Case {
        std::string name;
        bool acrossFileSystems;
        unsigned sourceMode;
        unsigned umask;
    };
    // Modes are octal: 0644 is rw-r--r--; umask 0277 clears all but the owner's read bit, so only
    // a mode set regardless of the umask gives the expected 0600.
    const std::vector<Case> cases = {
        {"renamed, world-readable source", false, 0644, 022},
        {"renamed, world-writable source, no umask", false, 0666, 0},
        {"copied, world-readable source", true, 0644, 022},
        {"copied, group-readable source, no umask", true, 0640, 0},
        {"copied under a umask that takes the owner's write bit", true, 0600, 0277},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.acrossFileSystems && !stdfs::is_directory("/dev/shm")) {
            // GTEST_SKIP returns from the whole test, so later cases are skipped too; the two
            // rename cases come first and have already run.
            GTEST_SKIP() << "no second file system (/dev/shm) to copy across";
        }
        const TempDirectory scratch, output;
        if (c.acrossFileSystems && deviceOf("/dev/shm") == deviceOf(output.path())) {
            GTEST_SKIP() << "/dev/shm and the temporary directory are one file system";
        }
        const std::string source = c.acrossFileSystems ? "/dev/shm/tarvimedic-delivery-mode.zip"
                                                       : scratch.path() + "/d.zip";
        test::writeFile(source, "archive");
        stdfs::permissions(source, static_cast<stdfs::perms>(c.sourceMode));
        const std::string target = output.path() + "/d.zip";
        {
            // Scoped to the delivery call alone, so only the delivery runs under c.umask.
            const test::ScopedUmask umask(c.umask);
            deliverArchive(source, target);
        }
        // Renamed, the source is gone; copied, it is still there.
        EXPECT_EQ(stdfs::exists(source), c.acrossFileSystems);
        stdfs::remove(source);
        EXPECT_EQ(test::permissionsOf(target), 0600u);
        EXPECT_EQ(test::readFile(target), "archive");
        EXPECT_THAT(test::sortedNames(output.path()), ElementsAre("d.zip"));
    }
}

TEST(ArchiveDeliveryTest, DeliveryIntoAMissingDirectoryFailsAndLeavesNothing) {
    const TempDirectory scratch, output;
    const std::string source = scratch.path() + "/c.zip";
    test::writeFile(source, "archive");
    // The missing subdirectory is not created: the call throws and the output stays empty.
    EXPECT_THROW(deliverArchive(source, output.path() + "/missing/c.zip"), stdfs::filesystem_error);
    EXPECT_THAT(test::sortedNames(output.path()), IsEmpty());
}

} // namespace
} // namespace tarvimedic
