// The log settings applied while the archive is written: a fixture log directory with set
// modification times, a big log, nested directories and names that match the patterns or not.

#include "tarvimedic/archive/logfilter.hpp"

#include "support/files.hpp"
#include "support/zipcheck.hpp"
#include "tarvimedic/archive/compressor.hpp"
#include "tarvimedic/archive/logtail.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvimedic {
namespace {

using test::PythonZipEntry;
using test::writeFile;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Seconds in one day; the fixture times are whole days before _now.
constexpr std::int64_t DAY = 86400;

// Sets the modification time of `path` to `seconds` since the epoch.
void setModified(const std::string& path, std::int64_t seconds) {
    // Both the access and the modification time are set; AT_FDCWD makes relative paths resolve
    // from the working directory.
    const std::array<timespec, 2> times = {timespec{seconds, 0}, timespec{seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times.data(), 0), 0) << path;
}

// Numbered lines of 32 bytes each, `count` of them.
std::string numberedLines(int count) {
    // The format gives 10 + 6 + 6 + 9 + 1 = 32 bytes per line while i stays below 1,000,000, so
    // count lines make exactly 32 × count bytes.
    std::string text;
    char line[40];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "2026-12-01 line %06d padding.\n", i);
        text += line;
    }
    return text;
}

// On a duplicate name emplace keeps the first entry.
std::map<std::string, PythonZipEntry> byName(const std::vector<PythonZipEntry>& entries) {
    std::map<std::string, PythonZipEntry> map;
    for (const PythonZipEntry& e : entries) {
        map.emplace(e.name, e);
    }
    return map;
}

// Sorting makes the checks independent of the order in which the archive wrote the logs.
std::vector<std::string> sortedLogNames(const std::vector<PythonZipEntry>& entries) {
    std::vector<std::string> names;
    for (const PythonZipEntry& e : entries) {
        if (e.name.starts_with("logs/")) {
            names.push_back(e.name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

class LogFilterTest : public ::testing::Test {
protected:
    // recent is one day and old ten days before _now, so a three-day logsSince drops exactly the
    // logs marked old.
    void SetUp() override {
        std::filesystem::create_directories(_dir.path() + "/out");
        const std::int64_t old = _now - 10 * DAY;
        const std::int64_t recent = _now - DAY;
        _log("server.log", "started\nrunning\n", recent);
        _log("big.log", _big, recent);
        _log("old.log", "from last month\n", old);
        // The gzip magic bytes make the content look compressed, and the name matches the *.gz
        // pattern.
        _log("rotated/server.log.1.gz", "\x1f\x8b compressed", recent);
        _log("rotated/server.log.2", "kept: no pattern matches\n", recent);
        _log("archive/2026/11/x.log", "archived\n", recent);
        _log("nested/deep/app.log", "deep\n", recent);
        _log("nested/deep/app.log.gz", "\x1f\x8b deep", old);
        _log("nested/archive/y.log", "not below the top-level archive\n", recent);
        _log("nested/debug.txt", "debug\n", recent);
        // Configuration files and collectibles are never filtered, however old or named.
        writeFile(_path("inst/tarvi-services-config.yml"), "logging.directory: logs\n");
        setModified(_path("inst/tarvi-services-config.yml"), old);
        writeFile(_path("inst/notes.gz"), "collectible\n");
        // Only the logs branch is subject to the filter; the old configuration file and the .gz
        // collectible must still go in.
        _files = {{"collectibles", {_path("inst/notes.gz")}},
                  {"config", {_path("inst/tarvi-services-config.yml")}},
                  {"logs", {_path("logs")}}};
    }

    // Writes the archive of the fixture, with the log settings of `settings` when given.
    std::vector<PythonZipEntry> archive(const std::string& name,
                                        const std::optional<Json>& settings,
                                        LeftOutLogs* leftOut = nullptr) {
        // Without settings no logFilter is made, which is the unfiltered path the other tests
        // compare against.
        Compressor compressor(_files);
        if (settings) {
            // The filter's clock is fixed at _now, so day counts in logsSince are measured from
            // the fixture time, not the wall clock.
            compressor.logFilter = std::make_shared<LogFilter>(
                readLogSelection(*settings),
                std::chrono::system_clock::time_point(std::chrono::seconds(_now)));
        }
        const std::string path = _path("out/" + name);
        // The summary given is only the files branch.
        compressor.compressData(path, Json{{"files", _files}});
        // leftOut is copied only when a filter exists.
        if (leftOut != nullptr && compressor.logFilter) {
            *leftOut = compressor.logFilter->leftOut();
        }
        return test::readWithPython(path, 4 << 20);
    }

    std::uint64_t sizeOf(const std::string& relative) const {
        return std::filesystem::file_size(_path("logs/" + relative));
    }

    // 8192 lines of 32 bytes each make 262,144 bytes.
    const std::string _big = numberedLines(8192); // 256 KiB
    const std::int64_t _now = 1796083200;         // 2026-12-01T00:00:00Z

private:
    std::string _path(const std::string& relative) const { return _dir.path() + "/" + relative; }
    // The time is set after writing because writing updates the modification time.
    void _log(const std::string& relative, const std::string& content, std::int64_t modified) {
        writeFile(_path("logs/" + relative), content);
        setModified(_path("logs/" + relative), modified);
    }

    const TempDirectory _dir;
    Json _files;
};

TEST_F(LogFilterTest, AllThreeSettingsLeaveOutExactlyTheirLogs) {
    const Json settings = {
        {"logsSince", 3}, {"maxLogFileBytes", 65536}, {"excludeLogs", {"*.gz", "archive/**"}}};
    LeftOutLogs leftOut;
    const auto entries = archive("selected.zip", settings, &leftOut);
    EXPECT_THAT(sortedLogNames(entries),
                ElementsAre("logs/big.log", "logs/nested/archive/y.log", "logs/nested/debug.txt",
                            "logs/nested/deep/app.log", "logs/rotated/server.log.2",
                            "logs/server.log"));
    const auto named = byName(entries);
    EXPECT_TRUE(named.contains("collectibles/notes.gz"));
    EXPECT_TRUE(named.contains("config/tarvi-services-config.yml"));

    // The big log: its last 64 KiB from the first line start inside them, behind the first line.
    const std::size_t tailStart = _big.size() - 65536;
    const std::size_t kept = _big.find('\n', tailStart - 1) + 1;
    ASSERT_TRUE(named.at("logs/big.log").data.has_value());
    const std::string& big = *named.at("logs/big.log").data;
    const std::string firstLine = cutLogFirstLine(kept);
    EXPECT_EQ(firstLine, "[TarviMedic: the first 196,608 bytes of this file were left out "
                         "(maxLogFileBytes)]\n");
    ASSERT_TRUE(big.starts_with(firstLine));
    EXPECT_EQ(big.substr(firstLine.size()), _big.substr(kept));
    EXPECT_EQ(named.at("logs/server.log").data, "started\nrunning\n");

    // The four whole logs left out are counted in files and fileBytes; the cut log is counted
    // apart, with cutBytes equal to the bytes before its first kept byte.
    EXPECT_EQ(leftOut.files, 4u);
    EXPECT_EQ(leftOut.fileBytes, sizeOf("old.log") + sizeOf("rotated/server.log.1.gz") +
                                     sizeOf("archive/2026/11/x.log") +
                                     sizeOf("nested/deep/app.log.gz"));
    EXPECT_EQ(leftOut.cutFiles, 1u);
    EXPECT_EQ(leftOut.cutBytes, kept);
}

// Three days before _now leaves out only the logs from ten days before; 2026-11-22 is nine days
// before and does the same; the patterns show that a name without a slash such as "server.*" also
// matches rotated/server.log.2 deeper down; an empty list with a 1 GiB limit keeps all ten.
TEST_F(LogFilterTest, EachSettingAlone) {
    struct Case {
        Json settings;
        std::vector<std::string> logs;
    };
    const std::vector<Case> cases = {
        {{{"logsSince", 3}},
         {"logs/archive/2026/11/x.log", "logs/big.log", "logs/nested/archive/y.log",
          "logs/nested/debug.txt", "logs/nested/deep/app.log", "logs/rotated/server.log.1.gz",
          "logs/rotated/server.log.2", "logs/server.log"}},
        {{{"logsSince", "2026-11-22T00:00:00Z"}},
         {"logs/archive/2026/11/x.log", "logs/big.log", "logs/nested/archive/y.log",
          "logs/nested/debug.txt", "logs/nested/deep/app.log", "logs/rotated/server.log.1.gz",
          "logs/rotated/server.log.2", "logs/server.log"}},
        // The boundary: a log modified at the moment itself is not older, so it stays.
        {{{"logsSince", "2026-11-30T00:00:00Z"}},
         {"logs/archive/2026/11/x.log", "logs/big.log", "logs/nested/archive/y.log",
          "logs/nested/debug.txt", "logs/nested/deep/app.log", "logs/rotated/server.log.1.gz",
          "logs/rotated/server.log.2", "logs/server.log"}},
        {{{"logsSince", "2026-11-30T00:00:01Z"}}, {}},
        {{{"excludeLogs", {"**/deep/*", "server.*", "big.lo?"}}},
         {"logs/archive/2026/11/x.log", "logs/nested/archive/y.log", "logs/nested/debug.txt",
          "logs/old.log"}},
        {{{"excludeLogs", Json::array()}, {"maxLogFileBytes", 1 << 30}},
         {"logs/archive/2026/11/x.log", "logs/big.log", "logs/nested/archive/y.log",
          "logs/nested/debug.txt", "logs/nested/deep/app.log", "logs/nested/deep/app.log.gz",
          "logs/old.log", "logs/rotated/server.log.1.gz", "logs/rotated/server.log.2",
          "logs/server.log"}},
    };
    // Each case writes its own archive so that no case reads another's output.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].settings.dump());
        EXPECT_THAT(sortedLogNames(archive("each" + std::to_string(i) + ".zip", cases[i].settings)),
                    ElementsAreArray(cases[i].logs));
    }
}

// Without the settings, every log goes in whole, byte for byte as before they existed.
TEST_F(LogFilterTest, WithoutSettingsEveryLogGoesInAsBefore) {
    LeftOutLogs leftOut;
    const auto plain = archive("plain.zip", std::nullopt);
    // A settings map with no log keys must behave exactly like having no filter at all.
    const auto unset = archive("unset.zip", Json{{"ticketNumber", 1234}}, &leftOut);
    ASSERT_EQ(plain.size(), unset.size());
    EXPECT_EQ(plain.size(), 13u); // ten logs, a collectible, a configuration file, the summary
    // The loop compares every entry except the last, the summary.
    for (std::size_t i = 0; i + 1 < plain.size(); ++i) {
        SCOPED_TRACE(plain[i].name);
        EXPECT_EQ(unset[i].name, plain[i].name);
        EXPECT_EQ(unset[i].data, plain[i].data);
        EXPECT_EQ(unset[i].crc, plain[i].crc);
        EXPECT_EQ(unset[i].compressedSize, plain[i].compressedSize);
        EXPECT_EQ(unset[i].dateTime, plain[i].dateTime);
        EXPECT_EQ(unset[i].mode, plain[i].mode);
    }
    EXPECT_EQ(byName(plain).at("logs/big.log").data, _big);
    // With such settings the filter records nothing as left out.
    EXPECT_FALSE(leftOut.any());
}

// A log of 1 GiB, nearly all of it a hole, with "maxLogFileBytes": 1048576: only its tail is
// read, from its offset.
TEST(LogFilterSparseTest, AGibibyteLogIsReadFromItsTailOffset) {
    const TempDirectory dir;
    const std::string log = dir.path() + "/logs/huge.log";
    writeFile(log, "");
    constexpr std::uint64_t SIZE = std::uint64_t{1} << 30;
    constexpr std::uint64_t LIMIT = 1048576;
    // 2 MiB of lines at the end of the file; the last line is shorter, so that the tail's
    // offset falls inside a line.
    const std::string end = numberedLines(65536) + "last\n";
    {
        // ftruncate extends the empty file to 1 GiB, and pwrite then puts the lines at its very
        // end, so everything before them is a hole.
        const int fd = ::open(log.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(SIZE)), 0);
        ASSERT_EQ(::pwrite(fd, end.data(), end.size(), static_cast<off_t>(SIZE - end.size())),
                  static_cast<ssize_t>(end.size()));
        ::close(fd);
    }
    LogSelection selection;
    selection.maxLogFileBytes = LIMIT;
    LogFilter filter(selection, std::chrono::system_clock::now());
    // The scope returned by open must be closed to finish the archive before it is read back.
    ZipWriter writer(dir.path() + "/out.zip");
    auto scope = writer.open();
    writer.recursiveZip(dir.path() + "/logs", "logs", &filter);
    scope.close();

    // From the byte before the tail (is a line starting there?) to the end, nothing else.
    EXPECT_EQ(writer.hostBytesRead(), LIMIT + 1);
    // end is 65,536 × 32 + 5 = 2,097,157 bytes, so the tail starts 1,048,581 bytes into it; the
    // search from 1,048,580 falls inside the line that starts at 1,048,576 and finds its line feed
    // at 1,048,607, so keptInEnd is 1,048,608.
    const std::size_t tailInEnd = end.size() - LIMIT;
    const std::size_t keptInEnd = end.find('\n', tailInEnd - 1) + 1;
    ASSERT_GT(keptInEnd, tailInEnd);
    // The bytes before keptInEnd, counted from the start of the whole file, are the ones left out.
    const std::uint64_t kept = SIZE - end.size() + keptInEnd;
    EXPECT_EQ(filter.leftOut().cutFiles, 1u);
    EXPECT_EQ(filter.leftOut().cutBytes, kept);
    const auto entries = test::readWithPython(dir.path() + "/out.zip", 2 * LIMIT);
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_TRUE(entries[0].data.has_value());
    EXPECT_EQ(*entries[0].data, cutLogFirstLine(kept) + end.substr(keptInEnd));
}

} // namespace
} // namespace tarvimedic
