/*
 * Tests the file I/O helpers: whole and positional writes, reads to the end, partial reads and
 * reads at an offset, the error codes returned for refused operations, and the error classifiers.
 * Each helper returns a std::error_code that is empty on success, which is why success is checked
 * with EXPECT_FALSE.
 */
#include "tarvimedic/util/fileio.hpp"

#include "support/files.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace tarvimedic {
namespace {

// Opens with close-on-exec and with mode 0600 for created files; a failed open yields a UniqueFd
// that tests as false.
UniqueFd openFile(const std::string& path, int flags) {
    return UniqueFd(::open(path.c_str(), flags | O_CLOEXEC, 0600));
}

TEST(FileIoTest, WritesAndReadsBackMoreThanOneBufferFull) {
    const TempDirectory scratch;
    const std::string path = scratch.path() + "/data";
    std::string data;
    // Comma-separated counters until the text passes 200 KiB, more than one buffer full.
    for (int i = 0; data.size() < (200 << 10); ++i) {
        data += std::to_string(i) + ',';
    }
    {
        const UniqueFd out = openFile(path, O_WRONLY | O_CREAT);
        ASSERT_TRUE(out);
        EXPECT_FALSE(writeAll(out.get(), data));
        // Overwrites three bytes at offset 5 without changing the file's size.
        EXPECT_FALSE(writeAllAt(out.get(), "XYZ", 5));
    }
    std::string expected = data;
    expected.replace(5, 3, "XYZ");
    EXPECT_EQ(test::readFile(path), expected);

    const UniqueFd in = openFile(path, O_RDONLY);
    // readToEnd appends, so the prefix must stay in front.
    std::string text = "kept:";
    EXPECT_FALSE(readToEnd(in.get(), text));
    EXPECT_EQ(text, "kept:" + expected);
    std::vector<char> buffer(16);
    // Starts non-zero so the check sees readSome actually store 0 at the end of the file.
    std::size_t count = 99;
    EXPECT_FALSE(readSome(in.get(), buffer, count));
    EXPECT_EQ(count, 0u) << "at the end";

    // Reads at an offset leave the file position alone and stop at the end with an error.
    std::vector<char> at(100 << 10);
    // 100 KiB from offset 3, well inside the file.
    EXPECT_FALSE(readAllAt(in.get(), at, 3));
    EXPECT_EQ(std::string(at.begin(), at.end()), expected.substr(3, at.size()));
    // Only 10 bytes remain past that offset, short of the 100 KiB asked for, which is reported as
    // io_error.
    EXPECT_EQ(readAllAt(in.get(), at, expected.size() - 10), std::errc::io_error);
    // The position is still at the end where readToEnd left it, so the positional reads did not
    // move it.
    EXPECT_FALSE(readSome(in.get(), buffer, count));
    EXPECT_EQ(count, 0u) << "the position moved";
}

TEST(FileIoTest, CreatedFilesCanBeReadBack) {
    const TempDirectory scratch;
    std::error_code error;
    const UniqueFd file = createForWriting(scratch.path() + "/out", 0600, error);
    ASSERT_TRUE(file) << error.message();
    EXPECT_FALSE(writeAllAt(file.get(), "written", 0));
    std::vector<char> back(7);
    EXPECT_FALSE(readAllAt(file.get(), back, 0));
    EXPECT_EQ(std::string(back.begin(), back.end()), "written");
}

TEST(FileIoTest, FailuresComeBackAsTheSystemsError) {
    const TempDirectory scratch;
    const std::string path = scratch.path() + "/data";
    test::writeFile(path, "x");
    const UniqueFd readOnly = openFile(path, O_RDONLY);
    // A descriptor opened only for reading refuses writes with EBADF, returned as
    // bad_file_descriptor.
    EXPECT_EQ(writeAll(readOnly.get(), "y"), std::errc::bad_file_descriptor);
    EXPECT_EQ(writeAllAt(readOnly.get(), "y", 0), std::errc::bad_file_descriptor);
    const UniqueFd writeOnly = openFile(path, O_WRONLY);
    std::vector<char> one(1);
    EXPECT_EQ(readAllAt(writeOnly.get(), one, 0), std::errc::bad_file_descriptor);
    const UniqueFd directory = openFile(scratch.path(), O_RDONLY | O_DIRECTORY);
    std::string text;
    // Reading from a directory descriptor fails with EISDIR.
    EXPECT_EQ(readToEnd(directory.get(), text), std::errc::is_a_directory);
}

TEST(FileIoTest, ErrorClassesCoverTheirErrnos) {
    const auto code = [](std::errc e) { return std::make_error_code(e); };
    EXPECT_TRUE(isPermissionError(code(std::errc::permission_denied)));
    EXPECT_TRUE(isPermissionError(code(std::errc::operation_not_permitted)));
    EXPECT_FALSE(isPermissionError(code(std::errc::no_such_file_or_directory)));
    // A raw EACCES in the system category counts the same as the generic errc value.
    EXPECT_TRUE(isPermissionError(std::error_code(EACCES, std::system_category())));
    EXPECT_TRUE(isGone(code(std::errc::no_such_file_or_directory)));
    EXPECT_TRUE(isGone(code(std::errc::not_a_directory)));
    EXPECT_TRUE(isGone(code(std::errc::too_many_symbolic_link_levels)));
    EXPECT_FALSE(isGone(code(std::errc::permission_denied)));
    // An empty error code is not classed as gone.
    EXPECT_FALSE(isGone({}));
}

} // namespace
} // namespace tarvimedic
