// A file that takes its final name only on commit.

#include "tarvimedic/util/pendingfile.hpp"

#include "support/files.hpp"
#include "tarvimedic/util/fileio.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace tarvimedic {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

TEST(PendingFileTest, TakesTheTargetNameOnlyOnCommit) {
    const TempDirectory scratch;
    const std::string target = scratch.path() + "/out.zip";
    test::writeFile(target, "old");
    {
        PendingFile file(target);
        ASSERT_FALSE(file.create());
        EXPECT_EQ(file.path().rfind(target + ".part", 0), 0u) << file.path();
        FileStatus status;
        ASSERT_FALSE(fileStatus(file.fd(), status));
#ifndef _WIN32
        EXPECT_EQ(status.mode & 0777, 0600u);
#endif
        EXPECT_FALSE(writeAll(file.fd(), "new"));
        EXPECT_THAT(test::sortedNames(scratch.path()), SizeIs(2));
        EXPECT_EQ(test::readFile(target), "old");
        ASSERT_FALSE(file.sync());
        ASSERT_FALSE(file.commit());
    }
    EXPECT_EQ(test::readFile(target), "new");
    EXPECT_THAT(test::sortedNames(scratch.path()), ElementsAre("out.zip"));
}

TEST(PendingFileTest, NotCommittedLeavesNothing) {
    const TempDirectory scratch;
    const std::string target = scratch.path() + "/out.zip";
    {
        PendingFile file(target);
        ASSERT_FALSE(file.create());
        EXPECT_FALSE(writeAll(file.fd(), "half"));
    }
    EXPECT_THAT(test::sortedNames(scratch.path()), IsEmpty());
    PendingFile missing(scratch.path() + "/no/such/dir/out.zip");
    EXPECT_EQ(missing.create(), std::errc::no_such_file_or_directory);
}

TEST(PendingFileTest, TwoOfOneTargetGetTheirOwnNames) {
    const TempDirectory scratch;
    const std::string target = scratch.path() + "/out.zip";
    PendingFile first(target);
    PendingFile second(target);
    ASSERT_FALSE(first.create());
    ASSERT_FALSE(second.create());
    EXPECT_NE(first.path(), second.path());
    EXPECT_THAT(test::sortedNames(scratch.path()), SizeIs(2));
}

} // namespace
} // namespace tarvimedic
