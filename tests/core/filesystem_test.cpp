/*
 * Exercises the FileSystem facade against a real temporary tree. It covers path text handling in
 * the posix and nt flavours, how entries are classified, the order and errors of listdir, and the
 * top-down traversal of walk. The FileSystemTree fixture builds one tree in a TempDirectory for
 * each test and reads it through its posix FileSystem. Permission tests open the tree for others,
 * run their check through runUnprivileged, then restore owner access before any expectation.
 * Interrupt tests install the handler and raise SIGINT, then call clearInterrupt after walk
 * throws.
 */
#include "tarvimedic/core/filesystem.hpp"

#include "support/files.hpp"
#include "support/unprivileged.hpp"
#include "tarvimedic/core/errors.hpp"
#include "tarvimedic/util/interrupt.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace tarvimedic {
namespace {

namespace stdfs = std::filesystem;
using test::writeFile;

// `names` in the order in which `listing` holds them.
std::vector<std::string> inListingOrder(std::vector<std::string> names,
                                        const std::vector<std::string>& listing) {
    // The position is the index of the name in listing, or listing.size() when it is absent, so
    // absent names sort after all present ones. For example, listing {"b","a"} with names
    // {"a","b"} gives positions 1 and 0, so the result is {"b","a"}.
    const auto position = [&](const std::string& name) {
        return std::find(listing.begin(), listing.end(), name) - listing.begin();
    };
    std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        return position(a) < position(b);
    });
    return names;
}

// A tree with every kind of entry the facade tells apart:
//   f1, d1/{g1, d11/{h1}}, d2/{g2}, ldir -> d2, lfile -> f1, dangling -> missing, fifo
class FileSystemTree : public ::testing::Test {
protected:
    // Each symlink is made after its target exists, except dangling, whose target "missing" is
    // never created. The ASSERT_EQ ends SetUp, and so the test, if mkfifo fails.
    void SetUp() override {
        writeFile(p("f1"), "one");
        writeFile(p("d1/g1"), "g");
        writeFile(p("d1/d11/h1"), "h");
        writeFile(p("d2/g2"), "g");
        // The link targets are absolute, because p returns full paths.
        stdfs::create_directory_symlink(p("d2"), p("ldir"));
        stdfs::create_symlink(p("f1"), p("lfile"));
        stdfs::create_symlink(p("missing"), p("dangling"));
        ASSERT_EQ(::mkfifo(p("fifo").c_str(), 0600), 0);
    }

    // This joins with "/" as plain text rather than through fs, so the expected paths do not
    // depend on the facade's own join.
    std::string p(const std::string& relative) const { return top.path() + "/" + relative; }

    TempDirectory top;
    // Fixed to the posix flavour, whatever the host reports.
    FileSystem fs{"posix"};
};

TEST(FileSystemTextTest, FlavourFollowsOsname) {
    EXPECT_EQ(FileSystem::hostOsName(), "posix");
    EXPECT_EQ(FileSystem::hostFlavour(), paths::Flavour::posix);
    // A default-constructed FileSystem takes its osname from hostOsName.
    EXPECT_EQ(FileSystem().osname, "posix");
    struct Case {
        std::string osname;
        paths::Flavour flavour;
        std::string joined;
        std::string base;
    };
    // In posix, a backslash is an ordinary character, so join adds "/b" and basename keeps "a\\b"
    // whole. In nt, both separators count, so join adds "\\" and basename gives "b"; "winnt-like"
    // gets the nt flavour too.
    const std::vector<Case> cases = {
        {"posix", paths::Flavour::posix, "C:\\a/b", "a\\b"},
        {"nt", paths::Flavour::nt, "C:\\a\\b", "b"},
        {"winnt-like", paths::Flavour::nt, "C:\\a\\b", "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.osname);
        const FileSystem fs(c.osname);
        EXPECT_EQ(fs.flavour(), c.flavour);
        EXPECT_EQ(fs.join("C:\\a", "b"), c.joined);
        EXPECT_EQ(fs.basename("a\\b"), c.base);
    }
    const FileSystem nt("nt");
    // The nt dirname cuts at the last separator of either kind and leaves the front part as
    // written, "/" included.
    EXPECT_EQ(nt.dirname("C:/x\\y"), "C:/x");
    // normpath rewrites every separator to "\\" and folds "x/.." and ".": C:/x/../y/. becomes
    // C:\y.
    EXPECT_EQ(nt.normpath("C:/x/../y/."), "C:\\y");
    // Drive letters compare without regard to case, and the result keeps "C:" as the first path
    // spells it.
    EXPECT_EQ(nt.commonpath({"C:\\a\\b", "c:\\a\\c"}), "C:\\a");
    EXPECT_EQ(nt.relpath("D:\\a\\b", "D:\\a"), "b");
}

TEST(FileSystemTextTest, RelpathUsesTheCurrentDirectory) {
    const FileSystem fs("posix");
    const std::string cwd = stdfs::current_path().string();
    // With no start, or an empty one, relpath measures from the current directory; a relative path
    // is read against that directory as well.
    EXPECT_EQ(fs.relpath(cwd + "/a/b"), "a/b");
    EXPECT_EQ(fs.relpath(cwd + "/a/b", ""), "a/b");
    EXPECT_EQ(fs.relpath("x/y"), "x/y");
    // cwd/x seen from cwd/x/y is one level up.
    EXPECT_EQ(fs.relpath(cwd + "/x", "x/y"), "..");
    EXPECT_EQ(fs.relpath("/a/b", "/a"), "b");
    // An empty path throws instead of returning a value.
    EXPECT_THROW(fs.relpath(""), std::invalid_argument);
}

TEST_F(FileSystemTree, ExaminesEntries) {
    struct Case {
        std::string path;
        bool exists, isdir, isfile, islink;
    };
    // exists, isdir and isfile follow links, while islink does not, so dangling is a link that
    // does not exist. The fifo exists but is neither a file nor a directory. A path through a
    // regular file, an embedded NUL or an empty path gives false everywhere rather than throwing.
    const std::vector<Case> cases = {
        {p("f1"), true, false, true, false},
        {p("d1"), true, true, false, false},
        {p("ldir"), true, true, false, true},
        {p("lfile"), true, false, true, true},
        {p("dangling"), false, false, false, true},
        {p("fifo"), true, false, false, false},
        {p("missing"), false, false, false, false},
        {p("f1/below"), false, false, false, false},
        {p("ldir/g2"), true, false, true, false},
        {p("d1") + std::string(1, '\0') + "x", false, false, false, false},
        {"", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fs.exists(c.path), c.exists);
        EXPECT_EQ(fs.isdir(c.path), c.isdir);
        EXPECT_EQ(fs.isfile(c.path), c.isfile);
        EXPECT_EQ(fs.islink(c.path), c.islink);
    }
}

TEST_F(FileSystemTree, ListdirGivesTheSystemsOrder) {
    std::vector<std::string> expected;
    // directory_iterator leaves out "." and "..", and its order is the one listdir must match; the
    // sort is used only to compare the set of names.
    for (const auto& entry : stdfs::directory_iterator(top.path())) {
        expected.push_back(entry.path().filename().string());
    }
    const std::vector<std::string> names = fs.listdir(top.path());
    EXPECT_EQ(names, expected);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted,
              (std::vector<std::string>{"d1", "d2", "dangling", "f1", "fifo", "ldir", "lfile"}));
    // Listing through ldir reads d2's entries.
    EXPECT_EQ(fs.listdir(p("ldir")), std::vector<std::string>{"g2"});
    // Writing and then removing .keep leaves d2/empty as an empty directory, which lists as an
    // empty vector.
    writeFile(p("d2/empty/.keep"), "");
    stdfs::remove(p("d2/empty/.keep"));
    EXPECT_TRUE(fs.listdir(p("d2/empty")).empty());
}

TEST_F(FileSystemTree, ListdirFailsWithTheSystemsError) {
    struct Case {
        std::string path;
        std::errc error;
    };
    // The dangling link fails like its missing target, and a path through a file fails with
    // not_a_directory. path1 must be the path exactly as it was passed.
    const std::vector<Case> cases = {
        {p("missing"), std::errc::no_such_file_or_directory},
        {p("dangling"), std::errc::no_such_file_or_directory},
        {p("f1"), std::errc::not_a_directory},
        {p("f1/below"), std::errc::not_a_directory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            fs.listdir(c.path);
            ADD_FAILURE() << "listed";
        } catch (const stdfs::filesystem_error& error) {
            EXPECT_EQ(error.code(), c.error);
            EXPECT_EQ(error.path1().string(), c.path);
        }
    }
}

// Root reads any directory, so these run as an unprivileged user (see runUnprivileged).
TEST_F(FileSystemTree, ListdirOfAnUnreadableDirectoryIsPermissionDenied) {
    // Others must be able to reach top for the unprivileged user to get as far as d2, which alone
    // then has no permission bits.
    test::openUpForOthers(top.path());
    stdfs::permissions(p("d2"), stdfs::perms::none);
    const std::string outcome = test::runUnprivileged([&]() -> std::string {
        try {
            fs.listdir(p("d2"));
            return "listed";
        } catch (const stdfs::filesystem_error& error) {
            // Any other error returns its message, so a failing expectation shows it.
            return error.code() == std::errc::permission_denied ? "denied" : error.what();
        }
    });
    stdfs::permissions(p("d2"), stdfs::perms::owner_all);
    EXPECT_EQ(outcome, "denied");
}

TEST_F(FileSystemTree, WalkIsTopDownAndDoesNotEnterLinks) {
    std::vector<WalkStep> steps;
    fs.walk(top.path(), [&](WalkStep& step) { steps.push_back(step); });

    const std::vector<std::string> topListing = fs.listdir(top.path());
    // The directories come in listing order, and d11 follows d1 at once because the walk goes
    // depth-first from the top. ldir is never entered.
    const std::vector<std::string> order = inListingOrder({"d1", "d2"}, topListing);
    std::vector<std::string> expectedDirpaths{top.path()};
    for (const std::string& name : order) {
        expectedDirpaths.push_back(p(name));
        if (name == "d1") {
            expectedDirpaths.push_back(p("d1/d11"));
        }
    }
    std::vector<std::string> dirpaths;
    for (const WalkStep& step : steps) {
        dirpaths.push_back(step.dirpath);
    }
    ASSERT_EQ(dirpaths, expectedDirpaths);

    const WalkStep& first = steps.front();
    // The link to a directory is still reported among dirnames, and every non-directory entry
    // (file link, dangling link, fifo) is among filenames, all in listing order.
    EXPECT_EQ(first.dirnames, inListingOrder({"d1", "d2", "ldir"}, topListing));
    EXPECT_EQ(first.filenames, inListingOrder({"f1", "lfile", "dangling", "fifo"}, topListing));
    for (const WalkStep& step : steps) {
        SCOPED_TRACE(step.dirpath);
        if (step.dirpath == p("d1")) {
            EXPECT_EQ(step.dirnames, std::vector<std::string>{"d11"});
            EXPECT_EQ(step.filenames, std::vector<std::string>{"g1"});
        } else if (step.dirpath == p("d1/d11")) {
            EXPECT_TRUE(step.dirnames.empty());
            EXPECT_EQ(step.filenames, std::vector<std::string>{"h1"});
        } else if (step.dirpath == p("d2")) {
            EXPECT_TRUE(step.dirnames.empty());
            EXPECT_EQ(step.filenames, std::vector<std::string>{"g2"});
        }
    }
}

TEST_F(FileSystemTree, WalkEntersOnlyTheDirnamesThatVisitLeaves) {
    std::vector<std::string> dirpaths;
    fs.walk(top.path(), [&](WalkStep& step) {
        dirpaths.push_back(step.dirpath);
        // walk reads dirnames after the callback returns, so erasing "d1" here keeps it from being
        // entered.
        std::erase(step.dirnames, "d1");
    });
    EXPECT_EQ(dirpaths, (std::vector<std::string>{top.path(), p("d2")}));
}

TEST_F(FileSystemTree, WalkOfWhatCannotBeListedYieldsNothing) {
    // Unlike listdir, a start that cannot be listed yields no step and throws nothing.
    for (const std::string& start : {p("missing"), p("f1"), p("dangling"), std::string()}) {
        SCOPED_TRACE(start);
        int visits = 0;
        EXPECT_NO_THROW(fs.walk(start, [&](WalkStep&) { ++visits; }));
        EXPECT_EQ(visits, 0);
    }
}

TEST_F(FileSystemTree, WalkSkipsASubdirectoryThatVanishes) {
    std::vector<std::string> dirpaths;
    fs.walk(top.path(), [&](WalkStep& step) {
        dirpaths.push_back(step.dirpath);
        if (step.dirpath == top.path()) {
            // d1 has already been listed as a dirname when it is removed; walk then fails to list
            // it and moves on to d2 without raising.
            stdfs::remove_all(p("d1"));
        }
    });
    EXPECT_EQ(dirpaths, (std::vector<std::string>{top.path(), p("d2")}));
}

TEST_F(FileSystemTree, WalkSkipsAnUnreadableSubdirectory) {
    test::openUpForOthers(top.path());
    // Without read or search rights, the unprivileged walk cannot list d1 and skips it along with
    // d11.
    stdfs::permissions(p("d1"), stdfs::perms::none);
    const std::string dirpaths = test::runUnprivileged([&] {
        std::string visited;
        fs.walk(top.path(), [&](WalkStep& step) { visited += step.dirpath + "\n"; });
        return visited;
    });
    stdfs::permissions(p("d1"), stdfs::perms::owner_all);
    EXPECT_EQ(dirpaths, top.path() + "\n" + p("d2") + "\n");
}

TEST_F(FileSystemTree, WalkStopsOnInterrupt) {
    installInterruptHandler();
    // The interrupt is pending before walk starts, so walk throws before its first callback.
    std::raise(SIGINT);
    int visits = 0;
    EXPECT_THROW(fs.walk(top.path(), [&](WalkStep&) { ++visits; }), Interrupted);
    // Clearing afterwards keeps the pending flag from reaching later tests.
    clearInterrupt();
    EXPECT_EQ(visits, 0);
}

TEST_F(FileSystemTree, WalkStopsBetweenDirectoriesOnInterrupt) {
    installInterruptHandler();
    std::vector<std::string> dirpaths;
    EXPECT_THROW(fs.walk(top.path(),
                         [&](WalkStep& step) {
                             dirpaths.push_back(step.dirpath);
                             // The first step finishes before walk checks again, and the check
                             // comes before the next directory, so only top is recorded.
                             std::raise(SIGINT);
                         }),
                 Interrupted);
    clearInterrupt();
    EXPECT_EQ(dirpaths, std::vector<std::string>{top.path()});
}

} // namespace
} // namespace tarvimedic
