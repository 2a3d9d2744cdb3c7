#include "tarvimedic/util/paths.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tarvimedic::paths {
namespace {

constexpr Flavour POSIX = Flavour::posix;
constexpr Flavour NT = Flavour::nt;

std::string nameOf(Flavour flavour) {
    return flavour == NT ? "nt" : "posix";
}

std::string listed(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        text += "[" + part + "]";
    }
    return text;
}

TEST(PathsTest, Join) {
    struct Case {
        Flavour flavour;
        std::vector<std::string> parts;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {POSIX, {"a", "b"}, "a/b"},
        {POSIX, {"/a", "b"}, "/a/b"},
        {POSIX, {"a", "/b", "c"}, "/b/c"},
        {POSIX, {"", "a"}, "a"},
        {POSIX, {"a/", "b"}, "a/b"},
        {POSIX, {"a", ""}, "a/"},
        {POSIX, {"a", "b/", "c"}, "a/b/c"},
        {POSIX, {"a", "C:\\b"}, "a/C:\\b"},
        {POSIX, {"/"}, "/"},
        {POSIX, {}, ""},
        {NT, {"a", "b"}, "a\\b"},
        {NT, {"C:\\a", "b"}, "C:\\a\\b"},
        {NT, {"C:\\a", "\\b"}, "C:\\b"},
        {NT, {"C:\\a", "/b"}, "C:/b"},
        {NT, {"a", "\\b"}, "\\b"},
        {NT, {"C:\\a", "D:\\b"}, "D:\\b"},
        {NT, {"C:\\a", "D:b"}, "D:b"},
        {NT, {"C:\\a", "c:b"}, "c:\\a\\b"},
        {NT, {"C:", "a"}, "C:a"},
        {NT, {"C:a", "b"}, "C:a\\b"},
        {NT, {"a", "C:\\b", "c"}, "C:\\b\\c"},
        {NT, {"\\\\srv\\share", "a"}, "\\\\srv\\share\\a"},
        {NT, {"\\\\srv\\share\\", "a"}, "\\\\srv\\share\\a"},
        {NT, {"\\\\srv\\share\\x", "\\y"}, "\\\\srv\\share\\y"},
        {NT, {"a/", "b"}, "a/b"},
        {NT, {"", "a"}, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.flavour) + " " + listed(c.parts));
        EXPECT_EQ(join(c.flavour, c.parts), c.expected);
    }
}

TEST(PathsTest, BasenameAndDirname) {
    struct Case {
        Flavour flavour;
        std::string path;
        std::string base;
        std::string dir;
    };
    const std::vector<Case> cases = {
        {POSIX, "/a/b", "b", "/a"},
        {POSIX, "a/b/", "", "a/b"},
        {POSIX, "a", "a", ""},
        {POSIX, "/", "", "/"},
        {POSIX, "//a", "a", "//"},
        {POSIX, "a//b", "b", "a"},
        {POSIX, "///", "", "///"},
        {POSIX, "a\\b", "a\\b", ""},
        {POSIX, "", "", ""},
        {NT, "C:\\a\\b", "b", "C:\\a"},
        {NT, "C:/a/b", "b", "C:/a"},
        {NT, "a/b\\c", "c", "a/b"},
        {NT, "a\\b/", "", "a\\b"},
        {NT, "a\\\\b", "b", "a"},
        {NT, "C:\\", "", "C:\\"},
        {NT, "C:a", "a", "C:"},
        {NT, "\\\\srv\\share\\x", "x", "\\\\srv\\share\\"},
        {NT, "\\\\srv\\share", "", "\\\\srv\\share"},
        {NT, "\\", "", "\\"},
        {NT, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.flavour) + " " + c.path);
        EXPECT_EQ(basename(c.flavour, c.path), c.base);
        EXPECT_EQ(dirname(c.flavour, c.path), c.dir);
    }
}

TEST(PathsTest, Normpath) {
    struct Case {
        Flavour flavour;
        std::string path;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {POSIX, "", "."},
        {POSIX, ".", "."},
        {POSIX, "a/./b", "a/b"},
        {POSIX, "a//b/", "a/b"},
        {POSIX, "a/../b", "b"},
        {POSIX, "../a", "../a"},
        {POSIX, "a/../../b", "../b"},
        {POSIX, "a/b/../..", "."},
        {POSIX, "/../a", "/a"},
        {POSIX, "/./", "/"},
        {POSIX, "//a/b", "//a/b"},
        {POSIX, "//", "//"},
        {POSIX, "///a//b", "/a/b"},
        {POSIX, "a\\b", "a\\b"},
        {NT, "", "."},
        {NT, "a/b\\c", "a\\b\\c"},
        {NT, "a\\.\\b\\\\c\\", "a\\b\\c"},
        {NT, "a\\..", "."},
        {NT, "..\\a", "..\\a"},
        {NT, "\\..\\a", "\\a"},
        {NT, "C:\\a\\..\\..\\b", "C:\\b"},
        {NT, "C:a\\..\\..\\b", "C:..\\b"},
        {NT, "C:", "C:"},
        {NT, "C:/", "C:\\"},
        {NT, "\\\\srv\\share\\a\\..\\..", "\\\\srv\\share\\"},
        {NT, "//srv/share/a", "\\\\srv\\share\\a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.flavour) + " " + c.path);
        EXPECT_EQ(normpath(c.flavour, c.path), c.expected);
    }
}

TEST(PathsTest, SplitdriveAndIsabs) {
    struct Case {
        Flavour flavour;
        std::string path;
        std::string drive;
        std::string rest;
        bool absolute;
    };
    const std::vector<Case> cases = {
        {POSIX, "/a", "", "/a", true},
        {POSIX, "C:/a", "", "C:/a", false},
        {POSIX, "a", "", "a", false},
        {NT, "C:\\a", "C:", "\\a", true},
        {NT, "c:/a", "c:", "/a", true},
        {NT, "C:a", "C:", "a", false},
        {NT, "\\a", "", "\\a", false},
        {NT, "\\\\srv\\share\\a", "\\\\srv\\share", "\\a", true},
        {NT, "//srv/share", "//srv/share", "", true},
        {NT, "\\\\?\\UNC\\srv\\share\\a", "\\\\?\\UNC\\srv\\share", "\\a", true},
        {NT, "a\\b", "", "a\\b", false},
        {NT, "", "", "", false},
        {NT, "C", "", "C", false},
        {POSIX, "", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.flavour) + " " + c.path);
        const auto [drive, rest] = splitdrive(c.flavour, c.path);
        EXPECT_EQ(drive, c.drive);
        EXPECT_EQ(rest, c.rest);
        EXPECT_EQ(isabs(c.flavour, c.path), c.absolute);
    }
}

TEST(PathsTest, Relpath) {
    struct Case {
        Flavour flavour;
        std::string path;
        std::string start;
        std::string cwd;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {POSIX, "/a/b/c", "/a", "/x", "b/c"},
        {POSIX, "/a", "/a/b/c", "/x", "../.."},
        {POSIX, "/a/b", "/a/b", "/x", "."},
        {POSIX, "/a/d", "/a/b/c", "/", "../../d"},
        {POSIX, "a/b", "a", "/x", "b"},
        {POSIX, "/x/a", "a", "/x", "."},
        {POSIX, "a", "/", "/x", "x/a"},
        {POSIX, "a", "", "/w", "a"},
        {POSIX, "/w/a/b", "", "/w", "a/b"},
        {POSIX, "/a/b/", "/a//", "/", "b"},
        {POSIX, "/a/bc", "/a/b", "/", "../bc"},
        {NT, "C:\\a\\b", "C:\\a", "C:\\w", "b"},
        {NT, "c:\\A\\b", "C:\\a", "C:\\w", "b"},
        {NT, "b", "a", "C:\\w", "..\\b"},
        {NT, "C:/a/b", "c:\\", "C:\\w", "a\\b"},
        {NT, "\\a\\b", "C:\\a", "C:\\w", "b"},
        {NT, "\\\\srv\\share\\a", "\\\\SRV\\share", "C:\\w", "a"},
        {NT, "C:\\a\\d", "C:\\a\\b\\c", "C:\\w", "..\\..\\d"},
        // A step that holds ':' (no nt file name does) reads as a drive when joined, as in
        // Python's ntpath; the fuzzer's round trip leaves such names out.
        {NT, "C:\\var\\c:x", "C:\\var", "C:\\w", "c:x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.flavour) + " " + c.path + " from " + c.start + " in " + c.cwd);
        EXPECT_EQ(relpath(c.flavour, c.path, c.start, c.cwd), c.expected);
    }
}

TEST(PathsTest, RelpathRejectsEmptyPathAndOtherDrive) {
    EXPECT_THROW(relpath(POSIX, "", "/a", "/"), std::invalid_argument);
    EXPECT_THROW(relpath(NT, "", "C:\\a", "C:\\"), std::invalid_argument);
    try {
        relpath(NT, "C:\\a", "D:\\a", "C:\\w");
        FAIL() << "paths on different drives were accepted";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "path is on mount 'C:', start on mount 'D:'");
    }
}

TEST(PathsTest, Commonpath) {
    struct Case {
        Flavour flavour;
        std::vector<std::string> paths;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {POSIX, {"/a/b/c", "/a/b/d"}, "/a/b"},
        {POSIX, {"/a/b", "/a/bc"}, "/a"},
        {POSIX, {"a/b", "a/c"}, "a"},
        {POSIX, {"a", "b"}, ""},
        {POSIX, {"/a/./b", "/a/b/c/"}, "/a/b"},
        {POSIX, {"/"}, "/"},
        {POSIX, {"/a/b"}, "/a/b"},
        {POSIX, {"//a/b", "/a/c"}, "/a"},
        {POSIX, {"a/../b", "a/c"}, "a"},
        {POSIX, {"/a/b/c", "/a/b", "/a/b/d"}, "/a/b"},
        {NT, {"C:\\a\\b", "c:/A/c"}, "C:\\a"},
        {NT, {"\\\\srv\\share\\a", "\\\\SRV\\Share\\a\\b"}, "\\\\srv\\share\\a"},
        {NT, {"a\\b", "A/c"}, "a"},
        {NT, {"C:\\", "C:\\a"}, "C:\\"},
        {NT, {"C:a\\b", "C:a\\c"}, "C:a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.flavour) + " " + listed(c.paths));
        EXPECT_EQ(commonpath(c.flavour, c.paths), c.expected);
    }
}

TEST(PathsTest, CommonpathErrors) {
    struct Case {
        Flavour flavour;
        std::vector<std::string> paths;
        std::string message;
    };
    const std::vector<Case> cases = {
        {POSIX, {}, "commonpath needs at least one path"},
        {POSIX, {"/a", "a"}, "Can't mix absolute and relative paths"},
        {NT, {}, "commonpath needs at least one path"},
        {NT, {"C:\\a", "C:a"}, "Can't mix absolute and relative paths"},
        {NT, {"\\a", "a"}, "Can't mix absolute and relative paths"},
        {NT, {"C:\\a", "D:\\a"}, "Paths don't have the same drive"},
        {NT, {"C:a", "D:a"}, "Paths don't have the same drive"},
        {NT, {"\\\\srv\\one\\a", "\\\\srv\\two\\a"}, "Paths don't have the same drive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.flavour) + " " + listed(c.paths));
        try {
            commonpath(c.flavour, c.paths);
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

TEST(PathsTest, Separators) {
    EXPECT_EQ(separator(POSIX), '/');
    EXPECT_EQ(separator(NT), '\\');
    EXPECT_TRUE(isSeparator(NT, '/'));
    EXPECT_TRUE(isSeparator(NT, '\\'));
    EXPECT_FALSE(isSeparator(POSIX, '\\'));
}

} // namespace
} // namespace tarvimedic::paths
