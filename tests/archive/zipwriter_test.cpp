#include "tarvimedic/archive/storedblocks.hpp"
#include "tarvimedic/archive/zipwriter.hpp"
#include "tarvimedic/core/errors.hpp"
#include "tarvimedic/util/interrupt.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include "support/files.hpp"
#include "support/scopedenvironment.hpp"
#include "support/zipcheck.hpp"
#include "support/zlibdata.hpp"
#ifndef _WIN32
#include "support/process.hpp"
#include "support/unprivileged.hpp"
#endif

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

using namespace tarvimedic;
using tarvimedic::test::gzipped;
using tarvimedic::test::noise;
using tarvimedic::test::readArchive;
using tarvimedic::test::readFile;
using tarvimedic::test::ScopedEnvironment;
using tarvimedic::test::variedLogLines;
using tarvimedic::test::writeFile;
namespace stdfs = std::filesystem;
using namespace std::string_literals;

namespace {

using Names = std::vector<std::string>;
using DateTime = std::array<int, 6>;

class ZipWriterTest : public ::testing::Test {
protected:
    std::string tree(const std::string& relative = "") const {
        return relative.empty() ? _dir.path() + "/tree" : _dir.path() + "/tree/" + relative;
    }
    std::string archive() const { return _dir.path() + "/out/archive.zip"; }

    void SetUp() override { stdfs::create_directories(_dir.path() + "/out"); }

    std::string file(const std::string& relative, const std::string& content) const {
        writeFile(tree(relative), content);
        return tree(relative);
    }

    const TempDirectory _dir;
};

} // namespace

TEST_F(ZipWriterTest, RenameIfExistsNumbersFromTheWantedBaseName) {
    struct Case {
        std::string wanted;
        std::string whenTaken;
        std::string whenFirstNumberTaken;
    };
    const std::vector<Case> cases = {
        {"config/a.yml", "config/a (1).yml", "config/a (2).yml"},
        {"logs/README", "logs/README (1)", "logs/README (2)"},
        {"x/archive.tar.gz", "x/archive.tar (1).gz", "x/archive.tar (2).gz"},
        {"collectibles/.env", "collectibles/.env (1)", "collectibles/.env (2)"},
        {"collectibles/name.", "collectibles/name (1).", "collectibles/name (2)."},
        {"collectibles/app.yml.d/app.yml", "collectibles/app.yml.d/app (1).yml",
         "collectibles/app.yml.d/app (2).yml"},
        {"collectibles/..", "collectibles/.. (1)", "collectibles/.. (2)"},
    };
    // The test peer: the numbering step on its own.
    struct Peer : ZipWriter {
        using ZipWriter::_renameIfExists;
    };
    const Peer writer{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        EXPECT_EQ(writer._renameIfExists(c.wanted, {}), c.wanted);
        EXPECT_EQ(writer._renameIfExists(c.wanted, {c.wanted}), c.whenTaken);
        EXPECT_EQ(writer._renameIfExists(c.wanted, {c.wanted, c.whenTaken}),
                  c.whenFirstNumberTaken);
        // Numbers replace each other instead of piling up.
        EXPECT_EQ(writer._renameIfExists(c.wanted, {c.whenTaken}), c.wanted);
    }
    // Names are compared exactly: letter case makes a different name.
    EXPECT_EQ(writer._renameIfExists("Config/A.yml", {"config/a.yml"}), "Config/A.yml");
}

TEST_F(ZipWriterTest, EntryNamesFollowTheHostPathRules) {
    struct Case {
        paths::Flavour flavour;
        std::string wanted;
        std::string entry;
        std::string textEntry;
    };
    using enum paths::Flavour;
    const std::vector<Case> cases = {
        {posix, "config/a.yml", "config/a.yml", "config/a.yml"},
        {posix, "/usr/share/tarvi/x.yml", "usr/share/tarvi/x.yml", "/usr/share/tarvi/x.yml"},
        {posix, "logs/./old//../server.log", "logs/server.log", "logs/./old//../server.log"},
        {posix, "logs\\server.log", "logs\\server.log", "logs\\server.log"},
        {posix, std::string("logs/a.log\0.txt", 15), "logs/a.log", "logs/a.log"},
        {nt, "collectibles\\c1\\x.yml", "collectibles/c1/x.yml", "collectibles/c1/x.yml"},
        {nt, "C:\\Tarvi\\logs\\server.log", "Tarvi/logs/server.log", "C:/Tarvi/logs/server.log"},
        {nt, "\\\\host\\share\\logs\\a.log", "logs/a.log", "//host/share/logs/a.log"},
        {nt, "config/./a.yml", "config/a.yml", "config/./a.yml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        EXPECT_EQ(zipEntryName(c.flavour, c.wanted), c.entry);
        EXPECT_EQ(zipTextEntryName(c.flavour, c.wanted), c.textEntry);
    }
}

TEST_F(ZipWriterTest, WriteNumbersTakenNamesUnlessOverwriting) {
    const std::string a = file("one/a.yml", "first\n");
    const std::string b = file("two/a.yml", "second\n");
    const std::string upper = file("A.yml", "upper\n");
    ZipWriter writer(archive());
    auto scope = writer.open();
    writer.write(a, "config/a.yml");
    writer.write(b, "config/a.yml");
    writer.write(a, "config/a.yml");
    writer.write(upper, "Config/A.yml");
    writer.write(b, "/config/./a (1).yml", Overwrite::yes);
    writer.writestr("config/a (3).yml", "text\n");
    writer.write(a, "config/a.yml");
    // A wanted name that is not in normal form is taken all the same.
    writer.write(a, "config//./a.yml");
    scope.close();

    const Names expected = {"config/a.yml",     "config/a (1).yml", "config/a (2).yml",
                            "Config/A.yml",     "config/a (1).yml", "config/a (3).yml",
                            "config/a (4).yml", "config/a (5).yml"};
    EXPECT_EQ(writer.namelist(), expected);
    const auto entries = readArchive(archive());
    ASSERT_EQ(test::namesOf(entries), expected);
    const Names contents = {"first\n",  "second\n", "first\n", "upper\n",
                            "second\n", "text\n",   "first\n", "first\n"};
    for (std::size_t i = 0; i < contents.size(); ++i) {
        EXPECT_EQ(entries[i].data, contents[i]) << expected[i];
    }
    EXPECT_EQ(test::extractWithBsdtar(archive(), "Config/A.yml"), "upper\n");
}

#ifndef _WIN32
// Linux only from here: permissions and modification times set through POSIX calls, names that
// are not UTF-8, named pipes and sockets, /proc, unreadable files, SIGINT, the umask, and the
// header fields and readers (Python's zipfile, Info-ZIP) that only Linux has.

namespace {

void setMtime(const std::string& path, long long seconds) {
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

DateTime localFields(std::time_t t) {
    std::tm local{};
    ::localtime_r(&t, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     local.tm_sec / 2 * 2};
}

std::uint32_t crcOf(std::string_view data) {
    return static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

// Lines like a server log's.
std::string logText(std::size_t size, int first = 0) {
    std::string out;
    for (int i = first; out.size() < size; ++i) {
        out += "2024-05-01 12:00:" + std::to_string(10 + i % 50) + ",123 INFO [worker-" +
               std::to_string(i % 7) + "] request " + std::to_string(i) + " served in " +
               std::to_string(i % 997) + " ms\n";
    }
    out.resize(size);
    return out;
}

// Watches this process's open descriptors until `stop`: the first time one of `paths` is open
// (the writer reading it), calls `onOpen` with that path, once.
std::thread onFirstOpen(std::vector<std::string> paths,
                        std::function<void(const std::string&)> onOpen,
                        const std::atomic<bool>& stop) {
    return std::thread([paths = std::move(paths), onOpen = std::move(onOpen), &stop] {
        while (!stop) {
            std::error_code ec;
            for (const auto& fd : stdfs::directory_iterator("/proc/self/fd", ec)) {
                const stdfs::path target = stdfs::read_symlink(fd.path(), ec);
                if (std::find(paths.begin(), paths.end(), target) != paths.end()) {
                    onOpen(target);
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
}

// True when `data` is a prefix of `source` up to `cut`, where the file was truncated while
// read; beyond it, each byte is the source's or zero: Linux may hand a read that races the
// truncation zeros for the part of a page being cut off.
bool isPrefixUpToCut(const std::string& data, const std::string& source, std::size_t cut) {
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (data[i] != source[i] && (i < cut || data[i] != '\0')) {
            ADD_FAILURE() << "byte " << i << " of " << data.size() << " differs";
            return false;
        }
    }
    return true;
}

std::uint64_t littleEndian(const std::string& bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
    }
    return value;
}

// The data of each entry as it lies in the archive, found through the local headers.
std::vector<std::string> rawEntryData(const std::string& archive) {
    const std::string bytes = readFile(archive);
    std::vector<std::string> data;
    for (std::size_t at = 0; littleEndian(bytes, at, 4) == 0x04034b50;) {
        const std::size_t size = littleEndian(bytes, at + 18, 4);
        const std::size_t start =
            at + 30 + littleEndian(bytes, at + 26, 2) + littleEndian(bytes, at + 28, 2);
        data.push_back(bytes.substr(start, size));
        at = start + size;
    }
    return data;
}

// `data`, one piece of an entry, as the writer frames it in stored DEFLATE blocks, none final.
std::string storedBlocks(const std::string& data) {
    std::string out;
    zip::forEachStoredBlock(data.size(), false, [&](std::uint64_t at, std::size_t length, bool) {
        const auto header = zip::storedBlockHeader(length, false);
        out.append(header.data(), header.size());
        out.append(data, static_cast<std::size_t>(at), length);
    });
    return out;
}

} // namespace

TEST_F(ZipWriterTest, EntriesCarryTimesPermissionsAndNameEncoding) {
    const std::string script = file("bin/tarvi.sh", "#!/bin/sh\necho tarvi\n");
    ::chmod(script.c_str(), 0750);
    setMtime(script, test::localSeconds(2021, 6, 15, 12, 34, 57));
    const std::string secret = file("été.yml", "key: value\n");
    ::chmod(secret.c_str(), 0640);
    setMtime(secret, test::localSeconds(2003, 2, 1, 0, 0, 0));

    const std::time_t before = std::time(nullptr);
    ZipWriter writer(archive());
    auto scope = writer.open();
    writer.write(script, "collectibles/tarvi.sh");
    writer.write(secret, "config/été.yml");
    writer.writestr("notes/café.txt", "é");
    scope.close();
    const std::time_t after = std::time(nullptr);

    const auto entries = readArchive(archive());
    ASSERT_EQ(test::namesOf(entries),
              (Names{"collectibles/tarvi.sh", "config/été.yml", "notes/café.txt"}));
    EXPECT_EQ(entries[0].dateTime, (DateTime{2021, 6, 15, 12, 34, 56}));
    EXPECT_EQ(entries[1].dateTime, (DateTime{2003, 2, 1, 0, 0, 0}));
    EXPECT_TRUE(entries[2].dateTime == localFields(before) ||
                entries[2].dateTime == localFields(after));
    EXPECT_EQ(entries[0].mode, 0100750u);
    EXPECT_EQ(entries[1].mode, 0100640u);
    EXPECT_EQ(entries[2].mode, 0100600u);
    EXPECT_EQ(entries[0].flags & 0x800, 0);
    EXPECT_EQ(entries[1].flags & 0x800, 0x800);
    EXPECT_EQ(entries[2].data, "\xc3\xa9");
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.createSystem, 3) << entry.name;
        // Too short for DEFLATE to shrink: stored.
        EXPECT_EQ(entry.method, 0) << entry.name;
        EXPECT_EQ(entry.extractVersion, 10) << entry.name;
        EXPECT_EQ(entry.compressedSize, entry.size) << entry.name;
    }
    const auto listing = test::readWithInfoZip(archive());
    ASSERT_EQ(listing.size(), 3u);
    EXPECT_EQ(listing[0].permissions, "-rwxr-x---");
    EXPECT_EQ(listing[1].permissions, "-rw-r-----");
    EXPECT_EQ(listing[2].permissions, "-rw-------");
    EXPECT_EQ(listing[0].system, "unx");
    EXPECT_EQ(test::listWithBsdtar(archive()), test::namesOf(entries));
    EXPECT_EQ(test::extractWithBsdtar(archive(), "config/été.yml"), "key: value\n");
}

TEST_F(ZipWriterTest, NamesThatAreNotUtf8AreStoredAsTheirBytes) {
    // Linux names are bytes: this one is Latin-1, not UTF-8.
    const std::string latin1 = "caf\xe9.log";
    const std::string path = file("logs/" + latin1, "latin\n");
    ZipWriter writer(archive());
    auto scope = writer.open();
    writer.recursiveZip(tree("logs"), "logs");
    writer.write(path, "collectibles/" + latin1);
    writer.write(path, "collectibles/" + latin1);
    scope.close();

    const auto entries = readArchive(archive());
    ASSERT_EQ(test::namesOf(entries),
              (Names{"logs/" + latin1, "collectibles/" + latin1, "collectibles/caf\xe9 (1).log"}));
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.flags & 0x800, 0) << entry.name;
        EXPECT_EQ(entry.data, "latin\n");
    }
}

TEST_F(ZipWriterTest, ModificationTimesOutsideTheZipRangeAreClamped) {
    // One file per directory level keeps the walk order known.
    const auto nested = [](std::size_t depth) {
        std::string path;
        for (std::size_t k = 0; k < depth; ++k) {
            path += "d/";
        }
        return path;
    };
    struct Case {
        std::string name;
        long long mtime;
        DateTime expected;
    };
    const std::vector<Case> cases = {
        {"epoch.log", 0, {1980, 1, 1, 0, 0, 0}},
        {"1979.log", test::localSeconds(1979, 12, 31, 23, 59, 59), {1980, 1, 1, 0, 0, 0}},
        {"1980.log", test::localSeconds(1980, 1, 1, 0, 0, 1), {1980, 1, 1, 0, 0, 0}},
        {"2107.log", test::localSeconds(2107, 12, 31, 23, 59, 59), {2107, 12, 31, 23, 59, 58}},
        {"2108.log", test::localSeconds(2108, 1, 1, 0, 0, 0), {2107, 12, 31, 23, 59, 58}},
        {"2400.log", test::localSeconds(2400, 2, 29, 12, 0, 0), {2107, 12, 31, 23, 59, 58}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string path = file(nested(i) + cases[i].name, "x");
        setMtime(path, cases[i].mtime);
    }
    ZipWriter writer(archive());
    auto scope = writer.open();
    writer.recursiveZip(tree(), "logs");
    scope.close();

    const auto entries = readArchive(archive());
    ASSERT_EQ(entries.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(entries[i].name, "logs/" + nested(i) + cases[i].name);
        EXPECT_EQ(entries[i].dateTime, cases[i].expected);
    }
}

TEST_F(ZipWriterTest, RecursiveZipAddsTheTreeInWalkOrder) {
    file("a.log", "A\n");
    file("sub/b.log", "B\n");
    file("sub/deeper/c.log", "C\n");
    ::chmod(tree("a.log").c_str(), 0604);
    stdfs::create_directories(tree("sub/deeper/empty"));
    // A link to a file gives the file's contents; a link to a directory (here a cycle) nothing.
    stdfs::create_symlink("../../a.log", tree("sub/deeper/link.log"));
    stdfs::create_symlink("..", tree("sub/deeper/up"));
    stdfs::create_directories(tree("../empty"));

    ZipWriter writer(archive());
    auto scope = writer.open();
    writer.recursiveZip(tree("../empty"), "nothing");
    writer.recursiveZip(tree("../missing"), "nothing");
    writer.recursiveZip(tree(), "logs");
    writer.recursiveZip(tree("sub") + "/", "again/");
    scope.close();

    const auto entries = readArchive(archive());
    const Names names = test::namesOf(entries);
    ASSERT_EQ(names.size(), 7u) << testing::PrintToString(names);
    EXPECT_EQ(names[0], "logs/a.log");
    EXPECT_EQ(names[1], "logs/sub/b.log");
    // Within one directory the files come in the system's listing order.
    EXPECT_EQ((std::set<std::string>{names[2], names[3]}),
              (std::set<std::string>{"logs/sub/deeper/c.log", "logs/sub/deeper/link.log"}));
    EXPECT_EQ(names[4], "again/b.log");
    EXPECT_EQ(entries[2 + (names[2] == "logs/sub/deeper/c.log")].data, "A\n");
    EXPECT_EQ(entries[2 + (names[2] == "logs/sub/deeper/c.log")].mode, 0100604u);
    EXPECT_EQ(test::listWithBsdtar(archive()), names);
}

TEST_F(ZipWriterTest, WalksSkipWhatIsNotAReadableRegularFile) {
    file("good.log", "good\n");
    stdfs::create_symlink(tree("gone.log"), tree("dangling.log"));
    stdfs::create_symlink(tree("loop.log"), tree("loop.log"));
    // Opening a named pipe would block; reading /dev/zero would never end.
    ASSERT_EQ(::mkfifo(tree("pipe.log").c_str(), 0644), 0);
    stdfs::create_symlink("/dev/zero", tree("zero.log"));
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = tree("socket.log");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    ZipWriter writer(archive());
    auto scope = writer.open();
    writer.recursiveZip(tree(), "logs");
    scope.close();
    ::close(sock);

    const auto entries = readArchive(archive());
    ASSERT_EQ(test::namesOf(entries), (Names{"logs/good.log"}));
    EXPECT_EQ(entries[0].data, "good\n");
}

TEST_F(ZipWriterTest, WriteFailsForWhatCannotBeReadAndKeepsEarlierEntries) {
    const std::string good = file("good.yml", "good\n");
    stdfs::create_symlink(tree("gone.yml"), tree("dangling.yml"));
    ASSERT_EQ(::mkfifo(tree("pipe.yml").c_str(), 0644), 0);
    stdfs::create_directories(tree("dir.yml"));
    struct Case {
        std::string path;
        std::errc error;
    };
    const std::vector<Case> cases = {
        {tree("missing.yml"), std::errc::no_such_file_or_directory},
        {tree("dangling.yml"), std::errc::no_such_file_or_directory},
        {tree("good.yml/below"), std::errc::not_a_directory},
        {tree("pipe.yml"), std::errc::invalid_argument},
        {tree("dir.yml"), std::errc::is_a_directory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        stdfs::remove(archive());
        ZipWriter writer(archive());
        try {
            auto scope = writer.open();
            writer.write(good, "config/good.yml");
            writer.write(c.path, "config/bad.yml");
            ADD_FAILURE() << "write did not fail";
        } catch (const stdfs::filesystem_error& error) {
            EXPECT_EQ(error.code(), c.error) << error.what();
            EXPECT_EQ(error.path1(), c.path);
        }
        EXPECT_FALSE(writer.isOpen());
        const auto entries = readArchive(archive());
        EXPECT_EQ(test::namesOf(entries), (Names{"config/good.yml"}));
    }
}

TEST_F(ZipWriterTest, FileVanishingBetweenWalkAndReadIsSkipped) {
    // Two files of one directory: while the one that comes first in listing order is being
    // read, the other one, which the walk has listed already, is removed.
    const std::string x = file("x.bin", noise(32 << 20, 1));
    const std::string y = file("y.bin", noise(32 << 20, 2));
    std::atomic<bool> stop{false};
    std::string kept;
    std::thread remover = onFirstOpen(
        {x, y},
        [&](const std::string& opened) {
            kept = opened;
            stdfs::remove(opened == x ? y : x);
        },
        stop);
    ZipWriter writer(archive());
    auto scope = writer.open();
    writer.recursiveZip(tree(), "logs");
    scope.close();
    stop = true;
    remover.join();

    ASSERT_FALSE(kept.empty()) << "the writer was never seen reading";
    const auto entries = readArchive(archive());
    ASSERT_EQ(test::namesOf(entries), (Names{"logs/" + stdfs::path(kept).filename().string()}));
    EXPECT_EQ(entries[0].crc, crcOf(noise(32 << 20, kept == x ? 1 : 2)));
}

TEST_F(ZipWriterTest, FileChangingWhileReadGivesAConsistentEntry) {
    struct Case {
        std::string label;
        // Changes the file at the path while the writer reads it, until the flag is set.
        std::function<void(const std::string&, const std::atomic<bool>&)> change;
        bool grows;
    };
    const std::vector<Case> cases = {
        {"appended to",
         [](const std::string& path, const std::atomic<bool>& stop) {
             std::ofstream log(path, std::ios::binary | std::ios::app);
             for (int i = 0; !stop; ++i) {
                 log << logText(64 << 10, i * 1000) << std::flush;
                 std::this_thread::sleep_for(std::chrono::milliseconds(2));
             }
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string original = logText(24 << 20);
        const std::string log = file("server.log", original);
        if (c.grows) {
            // The file is already longer than `original` when the writer opens it, whatever
            // the timing of the appends that follow.
            std::ofstream(log, std::ios::binary | std::ios::app) << logText(4096, 1000000);
        }
        std::atomic<bool> stop{false};
        std::thread changer = onFirstOpen(
            {log}, [&](const std::string& path) { c.change(path, stop); }, stop);
        ZipWriter writer(archive());
        auto scope = writer.open();
        writer.write(log, "logs/server.log");
        scope.close();
        stop = true;
        changer.join();

        // The entry holds a prefix of what the file held, exactly as its size and CRC say.
        const std::string now = readFile(log);
        const auto entries = readArchive(archive());
        ASSERT_EQ(entries.size(), 1u);
        const std::string& source = c.grows ? now : original;
        ASSERT_LE(entries[0].size, source.size());
        if (c.grows) {
            EXPECT_EQ(entries[0].crc, crcOf(std::string_view(source).substr(0, entries[0].size)));
            EXPECT_GT(entries[0].size, original.size());
        } else {
            const auto read = test::readWithPython(archive(), source.size());
            ASSERT_TRUE(read.at(0).data.has_value());
            EXPECT_TRUE(isPrefixUpToCut(*read[0].data, source, 1 << 20));
        }
    }
}

// A log cut short while it is read: the cut comes at a known step, the writer's first report
// of progress, when the first pieces are read and most of the file is not, so the entry must
// end early, holding exactly what was read before the cut.
TEST_F(ZipWriterTest, FileTruncatedWhileReadGivesWhatWasReadBeforeTheCut) {
    // One thread: reading stays at most a few pieces ahead of writing.
    const ScopedEnvironment threads("TARVIMEDIC_THREADS", "1");
    const std::string original = logText(24 << 20);
    const std::string log = file("server.log", original);
    bool cut = false;
    ZipWriter writer(archive());
    writer.progress = [&](std::uint64_t) {
        if (!cut) {
            ASSERT_EQ(::truncate(log.c_str(), 1 << 20), 0);
            cut = true;
        }
    };
    auto scope = writer.open();
    writer.write(log, "logs/server.log");
    scope.close();

    ASSERT_TRUE(cut) << "no progress was reported while the file was read";
    const auto read = test::readWithPython(archive(), original.size());
    ASSERT_EQ(read.size(), 1u);
    // The path under test: the cut was met before the end of the file.
    EXPECT_LT(read[0].size, original.size());
    EXPECT_GE(read[0].size, std::uint64_t{1} << 20);
    ASSERT_TRUE(read[0].data.has_value());
    EXPECT_TRUE(isPrefixUpToCut(*read[0].data, original, 1 << 20));
}

// Files of /proc and /sys show a size of 0 and still hold text: such a file is read to its end,
// up to 64 MiB, so that one that never ends still gives a finite entry.
TEST_F(ZipWriterTest, FilesWhoseSizeReadsZeroAreReadToTheirEndWithABound) {
    const std::string version = readFile("/proc/version");
    ASSERT_FALSE(version.empty());
    ASSERT_EQ(stdfs::file_size("/proc/version"), 0u);
    stdfs::create_directories(tree("logs"));
    stdfs::create_symlink("/proc/version", tree("logs/version.log"));
    file("logs/empty.log", "");
    ZipWriter writer(archive());
    auto scope = writer.open();
    writer.recursiveZip(tree("logs"), "logs");
    writer.write("/proc/version", "collectibles/version");
    // Also empty by its size, and far longer than any log.
    writer.write("/proc/self/pagemap", "big/pagemap");
    scope.close();

    std::map<std::string, test::PythonZipEntry> entries;
    for (test::PythonZipEntry& entry : test::readWithPython(archive())) {
        entries[entry.name] = std::move(entry);
    }
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries["logs/version.log"].data, version);
    EXPECT_EQ(entries["logs/empty.log"].data, "");
    EXPECT_EQ(entries["collectibles/version"].data, version);
    EXPECT_EQ(entries["big/pagemap"].size, 64u << 20);
}

TEST_F(ZipWriterTest, UnreadableFileFailsTheWriteAndKeepsEarlierEntries) {
    const std::string good = file("logs/good.log", "good\n");
    const std::string locked = file("logs/locked/locked.log", "secret\n");
    ::chmod(locked.c_str(), 0);
    // The child may run as nobody: it needs to reach the tree and write the archives.
    for (const std::string& dir : {_dir.path(), _dir.path() + "/out", tree(), tree("logs")}) {
        ::chmod(dir.c_str(), 0777);
    }
    const std::string written = _dir.path() + "/out/write.zip";
    const std::string walked = _dir.path() + "/out/walk.zip";
    const std::string problems = test::runUnprivileged([&] {
        std::string found;
        for (const bool walk : {false, true}) {
            ZipWriter writer(walk ? walked : written);
            try {
                auto scope = writer.open();
                writer.write(good, "logs/good.log");
                if (walk) {
                    writer.recursiveZip(tree("logs/locked"), "logs/locked");
                } else {
                    writer.write(locked, "logs/locked.log");
                }
                found += std::string("no error for ") + (walk ? "the walk" : "write") + "\n";
            } catch (const stdfs::filesystem_error& error) {
                if (error.code() != std::errc::permission_denied || error.path1() != locked) {
                    found += std::string("wrong error: ") + error.what() + "\n";
                }
            }
        }
        return found;
    });
    EXPECT_EQ(problems, "");
    for (const std::string& path : {written, walked}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(test::namesOf(readArchive(path)), (Names{"logs/good.log"}));
    }
}

TEST_F(ZipWriterTest, InterruptLeavesAWellFormedArchiveWithoutThePartEntry) {
    const std::string good = file("good.log", "good\n");
    installInterruptHandler();
    ZipWriter writer(archive());
    try {
        auto scope = writer.open();
        writer.write(good, "logs/good.log");
        std::raise(SIGINT);
        writer.write(good, "logs/again.log");
        ADD_FAILURE() << "the interrupt did not stop the writer";
    } catch (const Interrupted&) {
    }
    clearInterrupt();
    const auto entries = readArchive(archive());
    EXPECT_EQ(test::namesOf(entries), (Names{"logs/good.log"}));
    // Nothing of the unfinished entry is left between the entries and the central directory:
    // the archive is exactly as long as one that never began the second entry.
    const std::string reference = _dir.path() + "/out/reference.zip";
    ZipWriter referenceWriter(reference);
    auto scope = referenceWriter.open();
    referenceWriter.write(good, "logs/good.log");
    scope.close();
    EXPECT_EQ(test::namesOf(readArchive(reference)), (Names{"logs/good.log"}));
    EXPECT_EQ(stdfs::file_size(archive()), stdfs::file_size(reference));
}

// A progress hook that checks for Ctrl+C, as the console's does: an interrupt unwinds from the
// hook's caller, and the writer never calls the hook again while it drops the unfinished entry
// or finishes the archive on the way out.
TEST_F(ZipWriterTest, InterruptNeverReachesTheProgressHookWhileTheWriterUnwinds) {
    struct Case {
        std::string name;
        const char* threads;
        // Adds something after the interrupt: the unwinding starts inside or between entries.
        std::function<void(ZipWriter&)> next;
    };
    const std::string good = file("good.log", "good\n");
    file("more/more.log", "more\n");
    const std::vector<Case> cases = {
        {"inside an entry, one thread", "1",
         [&](ZipWriter& writer) { writer.write(good, "logs/again.log"); }},
        {"inside an entry, four threads", "4",
         [&](ZipWriter& writer) { writer.write(good, "logs/again.log"); }},
        {"between entries, four threads", "4",
         [&](ZipWriter& writer) { writer.recursiveZip(tree("more"), "more"); }},
    };
    installInterruptHandler();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedEnvironment threads("TARVIMEDIC_THREADS", c.threads);
        stdfs::remove(archive());
        int callsAfterInterrupt = 0;
        bool unwound = false;
        ZipWriter writer(archive());
        writer.progress = [&](std::uint64_t) {
            if (interruptRequested()) {
                ++callsAfterInterrupt;
            }
            throwIfInterrupted();
        };
        try {
            auto scope = writer.open();
            writer.write(good, "logs/good.log");
            std::raise(SIGINT);
            c.next(writer);
        } catch (const Interrupted&) {
            unwound = true;
        }
        clearInterrupt();
        EXPECT_TRUE(unwound);
        EXPECT_EQ(callsAfterInterrupt, 0);
        EXPECT_EQ(test::namesOf(readArchive(archive())), (Names{"logs/good.log"}));
    }
}

TEST_F(ZipWriterTest, OpeningFailuresAreClear) {
    ZipWriter missingDir(tree("no/such/dir/a.zip"));
    EXPECT_THROW(missingDir.open(), stdfs::filesystem_error);
    EXPECT_FALSE(stdfs::exists(tree("no")));
    ZipWriter closed(archive());
    EXPECT_THROW(closed.writestr("a.txt", "a"), std::logic_error);
    auto scope = closed.open();
    EXPECT_THROW(closed.open(), std::logic_error);
    scope.close();
    EXPECT_THROW(closed.writestr("a.txt", "a"), std::logic_error);
    // An archive without entries is still a well-formed one (unzip -t calls it empty).
    EXPECT_TRUE(test::readWithPython(archive()).empty());
    EXPECT_TRUE(test::listWithBsdtar(archive()).empty());
    EXPECT_EQ(stdfs::file_size(archive()), 22u);
}

// Slow: the writer and three readers each go through more than 4 GiB.
TEST_F(ZipWriterTest, EntryLargerThanFourGiBUsesZip64Slow) {
    // A sparse file: a head, a hole of zeros, a tail beyond 4 GiB.
    const std::uint64_t size = (4ull << 30) + (3 << 20) + 17;
    const std::string head = "head of a large log\n";
    const std::string tail = "tail of a large log\n";
    const std::string big = tree("big.log");
    writeFile(big, head);
    ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(size - tail.size())), 0);
    {
        std::ofstream out(big, std::ios::binary | std::ios::app);
        out << tail;
    }
    ASSERT_EQ(stdfs::file_size(big), size);
    const std::string small = file("small.log", "after the large one\n");

    ZipWriter writer(archive());
    auto scope = writer.open();
    writer.write(big, "logs/big.log");
    writer.write(small, "logs/small.log");
    scope.close();

    const auto entries = readArchive(archive());
    ASSERT_EQ(test::namesOf(entries), (Names{"logs/big.log", "logs/small.log"}));
    EXPECT_EQ(entries[0].size, size);
    EXPECT_EQ(entries[0].extractVersion, 45);
    EXPECT_EQ(entries[0].method, 8);
    // Too short for DEFLATE to shrink: stored.
    EXPECT_EQ(entries[1].extractVersion, 10);
    EXPECT_EQ(entries[1].data, "after the large one\n");
    EXPECT_EQ(test::listWithBsdtar(archive()), (Names{"logs/big.log", "logs/small.log"}));
    const auto lastBytes = test::runShell(
        "bsdtar -xOf '" + archive() + "' logs/big.log | tail -c " + std::to_string(tail.size()));
    EXPECT_EQ(lastBytes.out, tail);
    const auto firstBytes = test::runShell("unzip -p '" + archive() + "' logs/big.log | head -c " +
                                           std::to_string(head.size()));
    EXPECT_EQ(firstBytes.out, head);
}

// Slow: seventy thousand files are made, archived and read back three times.
TEST_F(ZipWriterTest, MoreThan65535EntriesUseZip64Slow) {
    constexpr int directories = 70;
    constexpr int filesPerDirectory = 1000;
    for (int d = 0; d < directories; ++d) {
        // Nested, so that the walk order is known: d1 inside d0, and so on.
        std::string dir = tree();
        for (int k = 0; k <= d; ++k) {
            dir += "/d" + std::to_string(k);
        }
        stdfs::create_directories(dir);
        for (int f = 0; f < filesPerDirectory; ++f) {
            std::ofstream(dir + "/" + std::to_string(f) + ".log") << d << ' ' << f << '\n';
        }
    }
    ZipWriter writer(archive());
    auto scope = writer.open();
    writer.recursiveZip(tree(), "logs");
    writer.writestr("moledata.json", "{}");
    scope.close();

    constexpr std::size_t total = directories * filesPerDirectory + 1;
    const auto entries = readArchive(archive());
    ASSERT_EQ(entries.size(), total);
    EXPECT_EQ(entries.back().name, "moledata.json");
    // The first directory's files come first, in listing order.
    std::set<std::string> first;
    for (int f = 0; f < filesPerDirectory; ++f) {
        first.insert(entries[f].name);
        EXPECT_EQ(entries[f].data,
                  "0 " + entries[f].name.substr(8, entries[f].name.find('.') - 8) + "\n");
    }
    EXPECT_EQ(first.size(), static_cast<std::size_t>(filesPerDirectory));
    EXPECT_EQ(*first.begin(), "logs/d0/0.log");
    EXPECT_EQ(test::listWithBsdtar(archive()).size(), total);
}

// The archive holds configuration files and logs: it is created readable by its owner only,
// whatever the umask, and an existing file that is emptied loses its wider permissions too.
TEST_F(ZipWriterTest, TheArchiveIsReadableByItsOwnerOnly) {
    struct Case {
        std::string name;
        unsigned umask;
        std::optional<unsigned> existingMode;
    };
    const std::vector<Case> cases = {
        {"the usual umask", 022, std::nullopt},
        {"no umask", 0, std::nullopt},
        {"a umask that takes the owner's write bit", 0277, std::nullopt},
        {"an existing world-readable file", 022, 0644},
    };
    const std::string good = file("good.log", "good\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stdfs::remove(archive());
        if (c.existingMode) {
            writeFile(archive(), "older archive");
            stdfs::permissions(archive(), static_cast<stdfs::perms>(*c.existingMode));
        }
        {
            const test::ScopedUmask umask(c.umask);
            ZipWriter writer(archive());
            auto scope = writer.open();
            writer.write(good, "logs/good.log");
        }
        EXPECT_EQ(test::permissionsOf(archive()), 0600u);
        EXPECT_EQ(test::namesOf(readArchive(archive())), (Names{"logs/good.log"}));
    }
}

// Pieces of 1 MiB are judged one by one: compressed formats and noise are stored, text is
// deflated; an entry whose pieces are all stored is stored whole (method 0).
TEST_F(ZipWriterTest, PiecesNotWorthCompressingAreStored) {
    constexpr std::size_t PIECE = 1 << 20;
    const std::string rotated = gzipped(variedLogLines(6 * PIECE, 1));
    ASSERT_GT(rotated.size(), PIECE) << "the rotated log should take more than one piece";
    const std::string head = noise(PIECE, 2) + noise(PIECE, 3);
    // Stored blocks are counted from the start of each piece.
    const std::string headInBlocks = storedBlocks(noise(PIECE, 2)) + storedBlocks(noise(PIECE, 3));
    struct Case {
        std::string name;
        std::string content;
        int method;
        // The entry's data in the archive begins with these bytes.
        std::string rawPrefix;
        // At most this many bytes of data in the archive (0: as many as the file has).
        std::size_t maxCompressed = 0;
    };
    // Each signature is followed by text: the signature alone makes it stored.
    const std::string text = variedLogLines(40000, 4);
    const std::string xzMagic = "\xfd"
                                "7zXZ\0"s;
    const std::vector<Case> cases = {
        {"logs/server.log", variedLogLines(5 * PIECE / 2, 5), 8, "", 5 * PIECE / 8},
        {"logs/server.log.1.gz", rotated, 0, rotated},
        {"logs/server.log.2.zip", "PK\x03\x04" + text, 0, "PK\x03\x04"},
        {"logs/server.log.3.bz2", "BZh9" + text, 0, "BZh9"},
        {"logs/server.log.4.xz", xzMagic + text, 0, xzMagic},
        {"logs/server.log.5.zst", "\x28\xb5\x2f\xfd" + text, 0, "\x28\xb5\x2f\xfd"},
        {"logs/server.log.6.lz4", "\x04\x22\x4d\x18" + text, 0, "\x04\x22\x4d\x18"},
        {"logs/server.log.7.7z", "7z\xbc\xaf\x27\x1c" + text, 0, "7z\xbc\xaf\x27\x1c"},
        {"logs/screenshot.png", "\x89PNG\r\n\x1a\n" + text, 0, "\x89PNG\r\n\x1a\n"},
        {"logs/photo.jpg", "\xff\xd8\xff\xe0" + text, 0, "\xff\xd8\xff\xe0"},
        {"logs/core.bin", noise(3 * PIECE / 2, 6), 0, noise(3 * PIECE / 2, 6)},
        {"logs/tiny.log", "hi\n", 0, "hi\n"},
        {"logs/empty.log", "", 0, ""},
        // A rotated log with today's text appended: its first piece (gzip) is stored in stored
        // blocks, the piece where gzip data ends and text begins and the text after it are
        // deflated.
        {"logs/appended.log", rotated + variedLogLines(2 * PIECE, 7), 8,
         storedBlocks(rotated.substr(0, PIECE)), rotated.size() + PIECE / 2},
        // Two pieces of noise, written as they are, become stored blocks in place when the text
        // after them turns the entry into a DEFLATE stream.
        {"logs/late-text.log", head + variedLogLines(PIECE + 17, 8), 8, headInBlocks,
         headInBlocks.size() + PIECE / 3},
    };
    ZipWriter writer(archive());
    auto scope = writer.open();
    for (const Case& c : cases) {
        writer.write(file(c.name, c.content), c.name);
    }
    scope.close();

    const auto entries = test::readWithPython(archive(), 16 << 20);
    const auto raw = rawEntryData(archive());
    ASSERT_EQ(entries.size(), cases.size());
    ASSERT_EQ(raw.size(), cases.size());
    EXPECT_EQ(test::runShell("unzip -tqq '" + archive() + "'").exitCode, 0);
    EXPECT_EQ(test::listWithBsdtar(archive()), test::namesOf(entries));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(entries[i].name, c.name);
        EXPECT_EQ(entries[i].method, c.method);
        EXPECT_EQ(entries[i].extractVersion, c.method == 0 ? 10 : 20);
        EXPECT_TRUE(entries[i].data == c.content) << "Python's zipfile reads other bytes";
        EXPECT_TRUE(raw[i].starts_with(c.rawPrefix)) << "the data does not begin as expected";
        if (c.maxCompressed == 0) {
            EXPECT_EQ(entries[i].compressedSize, c.content.size());
        } else {
            EXPECT_LE(entries[i].compressedSize, c.maxCompressed);
        }
    }
    for (const char* name : {"logs/appended.log", "logs/late-text.log", "logs/server.log.1.gz"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(test::extractWithBsdtar(archive(), name) == readFile(tree(name)));
    }
}

TEST_F(ZipWriterTest, ArchiveBytesAreTheSameForAnyNumberOfThreads) {
    struct Corpus {
        std::string name;
        // Files below the corpus directory, the one that is added a second time, and the one
        // that bsdtar extracts.
        std::vector<std::pair<std::string, std::string>> files;
        std::string again;
        std::string extracted;
    };
    std::vector<Corpus> corpora(2);
    // Plain logs: many small files in flight at once, files cut into pieces at and around the
    // piece size, incompressible data between text, and an empty file.
    corpora[0].name = "plain";
    for (int i = 0; i < 40; ++i) {
        corpora[0].files.emplace_back("small/" + std::to_string(i) + ".log",
                                      logText(100 + 997 * i, i));
    }
    corpora[0].files.emplace_back("exact.log", logText(1 << 20));
    corpora[0].files.emplace_back("large.log", logText((5 << 20) + 3));
    corpora[0].files.emplace_back("mixed.bin",
                                  logText(700000) + noise(3 << 20, 9) + logText(900000, 5));
    corpora[0].files.emplace_back("empty.log", "");
    corpora[0].again = "large.log";
    corpora[0].extracted = "mixed.bin";
    // Rotated logs: current logs as text, older ones gzip-compressed (one of several pieces),
    // small rotated logs in flight at once, and a rotated log that text was appended to.
    corpora[1].name = "rotated";
    const std::string big = gzipped(variedLogLines(6 << 20, 11));
    for (int i = 1; i <= 12; ++i) {
        corpora[1].files.emplace_back("archive/wcs-" + std::to_string(i) + ".log.gz",
                                      gzipped(variedLogLines(20000 * i, i)));
    }
    corpora[1].files.emplace_back("server.log.1.gz", big);
    corpora[1].files.emplace_back("server.log", variedLogLines((1 << 20) + 5, 12));
    corpora[1].files.emplace_back("wcs.log", variedLogLines(300000, 13));
    corpora[1].files.emplace_back("appended.log", big + variedLogLines(1 << 20, 14));
    corpora[1].again = "server.log.1.gz";
    corpora[1].extracted = "appended.log";
    for (const Corpus& corpus : corpora) {
        SCOPED_TRACE(corpus.name);
        for (const auto& [name, content] : corpus.files) {
            file(corpus.name + "/" + name, content);
        }
        std::vector<std::string> archives;
        for (const char* threads : {"1", "4"}) {
            SCOPED_TRACE(threads);
            const ScopedEnvironment setting("TARVIMEDIC_THREADS", threads);
            const std::string path =
                _dir.path() + "/out/" + corpus.name + "-threads" + threads + ".zip";
            ZipWriter writer(path);
            auto scope = writer.open();
            writer.recursiveZip(tree(corpus.name), "logs");
            writer.write(tree(corpus.name + "/" + corpus.again), "again/" + corpus.again);
            scope.close();
            archives.push_back(readFile(path));
            EXPECT_EQ(test::runShell("unzip -tqq '" + path + "'").exitCode, 0);
            const auto entries = test::readWithPython(path, 16 << 20);
            ASSERT_EQ(entries.size(), corpus.files.size() + 1);
            EXPECT_EQ(test::listWithBsdtar(path), test::namesOf(entries));
            for (const auto& entry : entries) {
                const std::string source =
                    tree(corpus.name + "/" +
                         (entry.name.starts_with("again/") ? corpus.again : entry.name.substr(5)));
                ASSERT_TRUE(entry.data.has_value()) << entry.name;
                EXPECT_TRUE(*entry.data == readFile(source)) << entry.name;
            }
            EXPECT_TRUE(test::extractWithBsdtar(path, "logs/" + corpus.extracted) ==
                        readFile(tree(corpus.name + "/" + corpus.extracted)));
        }
        EXPECT_TRUE(archives[0] == archives[1]) << "the archives differ";
    }
}
#endif
