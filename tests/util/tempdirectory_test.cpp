/*
 * Checks TempDirectory and firstUsableDirectory. The tests cover which candidate directory is
 * chosen, the fallback when TMPDIR names nothing, and how destruction removes the tree: it repairs
 * permissions, deletes what it can, and reports the rest on stderr. Some tests need root, either
 * to run code as another user through runUnprivileged, to hand files to other owners, or to mount
 * a tmpfs. They skip when those rights are missing.
 */
#include "tarvimedic/util/tempdirectory.hpp"

#include "support/files.hpp"
#include "support/scopedenvironment.hpp"
#include "support/unprivileged.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using tarvimedic::firstUsableDirectory;
using tarvimedic::TempDirectory;
using tarvimedic::test::ScopedEnvironment;
namespace fs = std::filesystem;

TEST(TempDirectory, FirstUsableDirectoryIsTaken) {
    TempDirectory tmp;
    const std::string dir = tmp.path() + "/dir";
    const std::string file = tmp.path() + "/file";
    fs::create_directory(dir);
    tarvimedic::test::writeFile(file, "");
    // A relative link target resolves against the link's own directory, so "link" reaches dir.
    fs::create_symlink("dir", tmp.path() + "/link");
    fs::create_symlink("nowhere", tmp.path() + "/dangling");
    // Taken before the cases run, for the one where no candidate is usable.
    const std::string cwd = fs::current_path().string();
    struct Case {
        std::string name;
        std::vector<std::string> candidates;
        std::string expected;
    };
    // The first usable candidate wins. A link is returned as given, not resolved to its target.
    const std::vector<Case> cases = {
        {"the first directory", {dir, "/tmp"}, dir},
        {"an empty setting is passed over", {"", dir}, dir},
        {"a missing directory is passed over", {tmp.path() + "/missing", dir}, dir},
        {"a regular file is passed over", {file, dir}, dir},
        {"a dangling link is passed over", {tmp.path() + "/dangling", dir}, dir},
        {"a link to a directory is taken", {tmp.path() + "/link"}, tmp.path() + "/link"},
        {"none usable: the current directory", {"", tmp.path() + "/missing", file}, cwd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(firstUsableDirectory(c.candidates), c.expected);
    }
}

TEST(TempDirectory, UnwritableDirectoryIsPassedOver) {
    TempDirectory tmp;
    const std::string locked = tmp.path() + "/locked";
    const std::string open = tmp.path() + "/open";
    fs::create_directory(locked);
    fs::create_directory(open);
    // Lets the other user reach the two subdirectories inside the test's scratch directory.
    tarvimedic::test::openUpForOthers(tmp.path());
    // Others may list and enter "locked" but not write to it, so it is not usable for them.
    fs::permissions(locked, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read |
                                fs::perms::others_exec);
    fs::permissions(open, fs::perms::all);
    // runUnprivileged runs the callable as another user and returns its result; as root, "locked"
    // would still be writable.
    EXPECT_EQ(tarvimedic::test::runUnprivileged([&] {
                  return firstUsableDirectory({locked, open});
              }),
              open);
}

TEST(TempDirectory, MissingTmpdirFallsBackToTheSystemsLocation) {
    // ScopedEnvironment sets TMPDIR only for this test and restores it afterwards.
    ScopedEnvironment tmpdir("TMPDIR", "/nonexistent/tarvimedic-test");
    std::string path;
    {
        TempDirectory scratch("tarvimedic-fallback-");
        path = scratch.path();
        EXPECT_TRUE(path.starts_with("/tmp/tarvimedic-fallback-")) << path;
        EXPECT_TRUE(fs::is_directory(path));
    }
    // The destructor at the end of the block removed the fallback directory.
    EXPECT_FALSE(fs::exists(path));
}

// Removal without root's rights of a tree whose directories lack write permission, with one
// directory that cannot be opened at all (another user's) listed first: every other entry is
// still repaired and removed.
TEST(TempDirectory, RepairsEveryDirectoryAndRemovesWhatItCan) {
    // Handing files to NOBODY and back to root requires chown rights.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to hand the tree to another user";
    }
    constexpr uid_t NOBODY = 65534;
    TempDirectory scratch;
    const std::string path = scratch.path();
    for (int i = 0; i < 6; ++i) {
        const std::string dir = path + "/d" + std::to_string(i);
        fs::create_directories(dir + "/inner");
        tarvimedic::test::writeFile(dir + "/inner/file", "x");
        tarvimedic::test::writeFile(dir + "/file", "x");
        fs::create_symlink("nowhere", dir + "/dangling");
    }
    for (const auto& entry : fs::recursive_directory_iterator(path)) {
        // lchown changes the links themselves, including the dangling ones, which chown would try
        // to follow and fail on.
        ASSERT_EQ(::lchown(entry.path().c_str(), NOBODY, NOBODY), 0);
    }
    ASSERT_EQ(::chown(path.c_str(), NOBODY, NOBODY), 0);
    // The first directory in listing order is the one a removal meets first.
    const std::string foreign = fs::directory_iterator(path)->path().filename().string();
    // The foreign directory goes back to root with owner-only permissions, so the unprivileged
    // removal can neither open it nor change its mode.
    ASSERT_EQ(::chown((path + "/" + foreign).c_str(), 0, 0), 0);
    fs::permissions(path + "/" + foreign, fs::perms::owner_all);
    for (int i = 0; i < 6; ++i) {
        const std::string dir = path + "/d" + std::to_string(i);
        if (dir != path + "/" + foreign) {
            // Read and execute without write: deleting their entries requires the removal to add
            // write permission first.
            fs::permissions(dir + "/inner", fs::perms::owner_read | fs::perms::owner_exec);
            fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
        }
    }
    fs::permissions(path, fs::perms::owner_all | fs::perms::others_exec);
    // Captures the removal's report so its wording can be checked.
    testing::internal::CaptureStderr();
    const std::string left = tarvimedic::test::runUnprivileged([&] {
        { TempDirectory removed(std::move(scratch)); }
        std::string names;
        for (const std::string& name : tarvimedic::test::sortedNames(path)) {
            names += name + " ";
        }
        return names;
    });
    const std::string err = testing::internal::GetCapturedStderr();
    // Only the foreign directory is left; the trailing space comes from the name-joining loop.
    EXPECT_EQ(left, foreign + " ");
    EXPECT_TRUE(err.starts_with("Could not remove the scratch directory \"" + path + "\": "))
        << err;
}

TEST(TempDirectory, WhatCannotBeRemovedIsReportedAndTheRestRemoved) {
    std::string path;
    std::string busy;
    testing::internal::CaptureStderr();
    {
        TempDirectory scratch;
        path = scratch.path();
        busy = path + "/busy";
        fs::create_directories(busy);
        tarvimedic::test::writeFile(path + "/a/file", "x");
        tarvimedic::test::writeFile(path + "/z/file", "x");
        // A tmpfs mounted on "busy" makes it a mount point, which removal cannot delete.
        if (::mount("tmpfs", busy.c_str(), "tmpfs", 0, nullptr) != 0) {
            const std::string error = std::strerror(errno);
            // The capture is ended before skipping, so stderr is not left redirected.
            testing::internal::GetCapturedStderr();
            // When the CI variable is set, a missing right fails the test instead of hiding it
            // behind a skip.
            if (std::getenv("CI") != nullptr) {
                FAIL() << "mounting needs root: " << error;
            }
            GTEST_SKIP() << "mounting needs root: " << error;
        }
    }
    const std::string err = testing::internal::GetCapturedStderr();
    // A mount point cannot be removed; everything beside it is.
    EXPECT_TRUE(fs::exists(busy));
    EXPECT_FALSE(fs::exists(path + "/a"));
    EXPECT_FALSE(fs::exists(path + "/z"));
    // Exactly one line is expected: the path and the system's message for the busy mount point.
    EXPECT_EQ(err,
              "Could not remove the scratch directory \"" + path + "\": Device or resource busy\n");
    ::umount2(busy.c_str(), MNT_DETACH);
    fs::remove_all(path);
}

} // namespace
