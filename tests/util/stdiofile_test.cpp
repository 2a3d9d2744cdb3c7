/*
 * Checks StdioFile. status() must describe the file held open, not whatever its path names later.
 * openForReading must report failures through its error_code, and it still opens a directory,
 * whose status says so.
 */
#include "tarvimedic/util/stdiofile.hpp"

#include "support/files.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tarvimedic {
namespace {

namespace stdfs = std::filesystem;

// The status describes the file that was opened, whatever happens to its path afterwards: the
// upload announces this size and then streams this file.
TEST(StdioFileTest, StatusDescribesTheOpenFileNotItsPath) {
    struct Case {
        std::string name;
        // Runs after the file is open, so it changes only the path. The directory argument lets a
        // case build a replacement next to it.
        std::function<void(const std::string& path, const std::string& dir)> afterOpening;
    };
    const std::vector<Case> cases = {
        {"path unchanged", [](const std::string&, const std::string&) {}},
        {"path replaced by a larger file",
         [](const std::string& path, const std::string& dir) {
             test::writeFile(dir + "/other", std::string(5000, 'b'));
             // Renaming over the path swaps the name to the 5000-byte file, while the open handle
             // still refers to the original file.
             stdfs::rename(dir + "/other", path);
         }},
        {"path replaced by a directory",
         [](const std::string& path, const std::string&) {
             // The path becomes a directory, so a status taken from the path would report
             // isDirectory.
             stdfs::remove(path);
             stdfs::create_directory(path);
         }},
        {"path removed", [](const std::string& path, const std::string&) { stdfs::remove(path); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDirectory dir;
        const std::string path = dir.path() + "/archive.zip";
        test::writeFile(path, std::string(1234, 'a'));
        std::error_code ec;
        const StdioFile file = StdioFile::openForReading(path, ec);
        ASSERT_TRUE(file) << ec.message();
        c.afterOpening(path, dir.path());
        const StdioFile::Status status = file.status();
        EXPECT_FALSE(status.isDirectory);
        // The file was written with 1234 bytes, so 5000, a directory, or a failed lookup would
        // each show that status followed the path.
        EXPECT_EQ(status.size, 1234u);
    }
}

TEST(StdioFileTest, OpeningGivesTheSystemsErrorOrADirectorysStatus) {
    const TempDirectory dir;
    std::error_code ec;
    const StdioFile missing = StdioFile::openForReading(dir.path() + "/missing", ec);
    EXPECT_FALSE(missing);
    // The error_code is compared with a portable errc condition rather than a raw errno value.
    EXPECT_EQ(ec, std::errc::no_such_file_or_directory);

    // The C library opens a directory for reading; the status tells it apart.
    const StdioFile directory = StdioFile::openForReading(dir.path(), ec);
    ASSERT_TRUE(directory) << ec.message();
    // The earlier failure's code must not linger: a successful open leaves ec empty.
    EXPECT_FALSE(ec);
    EXPECT_TRUE(directory.status().isDirectory);
}

} // namespace
} // namespace tarvimedic
