#include "tarvimedic/archive/archivedelivery.hpp"

#include "support/files.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

namespace tarvimedic {
namespace {

namespace stdfs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(ArchiveDeliveryTest, DeliveryOnTheSameFileSystemMovesAndReplaces) {
    const TempDirectory scratch, output;
    const std::string source = scratch.path() + "/a.zip";
    const std::string target = output.path() + "/a.zip";
    test::writeFile(source, "new archive");
    test::writeFile(target, "older archive of the same name");
    deliverArchive(source, target);
    EXPECT_EQ(test::readFile(target), "new archive");
    EXPECT_FALSE(stdfs::exists(source));
    EXPECT_THAT(test::sortedNames(output.path()), ElementsAre("a.zip"));
}

TEST(ArchiveDeliveryTest, DeliveryAcrossFileSystemsCopiesContentAndPermissions) {
    if (!stdfs::is_directory("/dev/shm")) {
        GTEST_SKIP() << "no second file system (/dev/shm) to copy across";
    }
    const TempDirectory output;
    const std::string source = "/dev/shm/tarvimedic-delivery-test.zip";
    test::writeFile(source, std::string(3 << 20, 'z') + "end");
    ::chmod(source.c_str(), 0640);
    const std::string target = output.path() + "/b.zip";
    deliverArchive(source, target);
    stdfs::remove(source);
    EXPECT_EQ(test::readFile(target), std::string(3 << 20, 'z') + "end");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_THAT(test::sortedNames(output.path()), ElementsAre("b.zip"));
}

TEST(ArchiveDeliveryTest, DeliveryIntoAMissingDirectoryFailsAndLeavesNothing) {
    const TempDirectory scratch, output;
    const std::string source = scratch.path() + "/c.zip";
    test::writeFile(source, "archive");
    EXPECT_THROW(deliverArchive(source, output.path() + "/missing/c.zip"), stdfs::filesystem_error);
    EXPECT_THAT(test::sortedNames(output.path()), IsEmpty());
}

} // namespace
} // namespace tarvimedic
