#include "tarvimedic/archive/zipformat.hpp"
#include "tarvimedic/util/tempdirectory.hpp"
#include "tarvimedic/util/utf8.hpp"

#include "support/zipcheck.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace tarvimedic;
using namespace tarvimedic::zip;

namespace {

using Fields = std::array<int, 6>; // year, month, day, hour, minute, second

// The date holds year-1980 in bits 9–15, the month in 5–8 and the day in 0–4; the time holds the
// hour in 11–15, the minute in 5–10 and seconds/2 in 0–4, hence the *2 and only even seconds. For
// example, 1980-01-01 packs to date (1<<5)|1 = 33.
Fields decode(DosDateTime t) {
    return {1980 + (t.date >> 9), (t.date >> 5) & 0xf,  t.date & 0x1f,
            t.time >> 11,         (t.time >> 5) & 0x3f, (t.time & 0x1f) * 2};
}

// Sets the process's time zone for the life of the object.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        // The old value is kept only when TZ was set, so the destructor can either restore it or
        // unset it; tzset after each change makes local-time conversions see the new zone.
        if (const char* old = std::getenv("TZ")) {
            _old = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone() {
        if (_old) {
            ::setenv("TZ", _old->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    // Empty when TZ was unset at construction.
    std::optional<std::string> _old;
};

// Seconds since the epoch of a UTC date and time.
std::time_t utc(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // timegm reads the fields as UTC regardless of TZ, so utc() gives the same seconds under
    // whichever zone a test sets.
    return ::timegm(&t);
}

std::string rawDeflate(const std::string& data) {
    z_stream stream{};
    // Negative window bits make raw DEFLATE with no zlib header or checksum, which is the form ZIP
    // entry data takes.
    EXPECT_EQ(
        deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY),
        Z_OK);
    // deflateBound is the largest output this input can produce, so a single deflate call with
    // Z_FINISH fits and must end the stream.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // total_out counts the bytes actually produced; the unused rest of the bound is cut off.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

} // namespace

TEST(ZipFormatTest, DosTimesAreLocalTimeClampedToTheRepresentableYears) {
    // With UTC0, local time equals UTC, so each utc() input maps directly to the expected fields.
    const TimeZone zone("UTC0");
    struct Case {
        std::string label;
        std::time_t time;
        Fields expected;
    };
    // The representable range is 1980-01-01 00:00:00 to 2107-12-31 23:59:58, since the 7-bit year
    // field reaches 1980+127 = 2107 and seconds are even; earlier times clamp to the low end and
    // later ones to the high end, including ±4e17 seconds, whose years lie far beyond what a
    // std::tm can hold.
    const std::vector<Case> cases = {
        {"epoch", 0, {1980, 1, 1, 0, 0, 0}},
        {"before 1970", utc(1960, 5, 5, 10, 0, 0), {1980, 1, 1, 0, 0, 0}},
        {"last second of 1979", utc(1979, 12, 31, 23, 59, 59), {1980, 1, 1, 0, 0, 0}},
        {"first second of 1980", utc(1980, 1, 1, 0, 0, 0), {1980, 1, 1, 0, 0, 0}},
        {"odd second rounds down", utc(2021, 6, 15, 12, 34, 57), {2021, 6, 15, 12, 34, 56}},
        {"leap day", utc(2024, 2, 29, 23, 59, 58), {2024, 2, 29, 23, 59, 58}},
        {"last second of 2107", utc(2107, 12, 31, 23, 59, 59), {2107, 12, 31, 23, 59, 58}},
        {"first second of 2108", utc(2108, 1, 1, 0, 0, 0), {2107, 12, 31, 23, 59, 58}},
        {"year 3000", utc(3000, 7, 1, 0, 0, 0), {2107, 12, 31, 23, 59, 58}},
        {"beyond any calendar", static_cast<std::time_t>(4e17), {2107, 12, 31, 23, 59, 58}},
        {"before any calendar", static_cast<std::time_t>(-4e17), {1980, 1, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(decode(toDosDateTime(c.time)), c.expected);
    }
}

TEST(ZipFormatTest, DosTimesFollowTheLocalTimeZone) {
    {
        // 1979-12-31 20:00 UTC is already 1980 in Tokyo.
        const TimeZone zone("JST-9");
        // JST-9 is UTC+9: 20:00 UTC plus nine hours is 05:00 on 1980-01-01, inside the range.
        EXPECT_EQ(decode(toDosDateTime(utc(1979, 12, 31, 20, 0, 0))),
                  (Fields{1980, 1, 1, 5, 0, 0}));
    }
    {
        // 1980-01-01 03:00 UTC is still 1979 in New York: clamped.
        const TimeZone zone("EST5");
        // EST5 is UTC−5: 03:00 UTC on 1980-01-01 is 22:00 on 1979-12-31, below the range and
        // therefore clamped, while 2000-01-01 03:00 UTC becomes 1999-12-31 22:00.
        EXPECT_EQ(decode(toDosDateTime(utc(1980, 1, 1, 3, 0, 0))), (Fields{1980, 1, 1, 0, 0, 0}));
        EXPECT_EQ(decode(toDosDateTime(utc(2000, 1, 1, 3, 0, 0))),
                  (Fields{1999, 12, 31, 22, 0, 0}));
    }
}

TEST(ZipFormatTest, OnlyNonAsciiUtf8NamesCarryTheUtf8Flag) {
    struct Case {
        std::string label;
        std::string name;
        bool valid;
        bool flagged;
    };
    // Only valid UTF-8 with at least one non-ASCII byte gets the flag; pure ASCII and every
    // malformed sequence (overlong forms, surrogates, code points past U+10FFFF, cut-off or stray
    // bytes) leave nameFlags at 0.
    const std::vector<Case> cases = {
        {"ASCII", "config/a (1).yml", true, false},
        {"two-byte character", "collectibles/\xc3\xa9t\xc3\xa9.yml", true, true},
        {"four-byte character", "logs/\xf0\x9f\x98\x80.log", true, true},
        {"largest code point", "\xf4\x8f\xbf\xbf", true, true},
        {"Latin-1 byte", "logs/caf\xe9.log", false, false},
        {"overlong slash", "logs/\xc0\xaf.log", false, false},
        {"overlong three-byte form", "\xe0\x80\xaf", false, false},
        {"surrogate half", "\xed\xa0\x80", false, false},
        {"past U+10FFFF", "\xf4\x90\x80\x80", false, false},
        {"cut-off sequence", "logs/\xe2\x82", false, false},
        {"stray continuation byte", "\x80", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(isValidUtf8(c.name), c.valid);
        EXPECT_EQ(nameFlags(c.name), c.flagged ? FLAG_UTF8_NAME : 0);
    }
}

TEST(ZipFormatTest, LocalHeaderLengthDoesNotDependOnTheSizes) {
    EntryRecord small;
    small.name = "logs/server.log";
    small.uncompressedSize = 10;
    small.compressedSize = 5;
    EntryRecord large = small;
    large.uncompressedSize = 5ull << 30;
    large.compressedSize = 6ull << 30;
    // A 10-byte entry and a 5 GiB one get headers of the same length, because the extra field of
    // LOCAL_EXTRA_SIZE bytes is present even when the sizes are small.
    EXPECT_EQ(localHeader(small).size(), localHeader(large).size());
    EXPECT_EQ(localHeader(small).size(),
              LOCAL_HEADER_FIXED_SIZE + small.name.size() + LOCAL_EXTRA_SIZE);
}

TEST(ZipFormatTest, HeadersStateTheMethodAndTheVersionItNeeds) {
    struct Case {
        std::string label;
        std::uint16_t method;
        std::uint64_t size;
        std::uint64_t offset;
        int version;
    };
    // Version 10 for stored entries and 20 for deflated ones, and 45 whenever a size or the header
    // offset passes 4 GiB, whatever the method.
    const std::vector<Case> cases = {
        {"stored", METHOD_STORED, 100, 0, 10},
        {"deflated", METHOD_DEFLATE, 100, 0, 20},
        {"stored, larger than 4 GiB", METHOD_STORED, 5ull << 30, 0, 45},
        {"deflated, larger than 4 GiB", METHOD_DEFLATE, 5ull << 30, 0, 45},
        {"stored beyond 4 GiB", METHOD_STORED, 100, 5ull << 30, 45},
    };
    // Reads a little-endian 16-bit field; the central header starts with a version-made-by field
    // after its signature, so its version-needed and method fields sit two bytes later than in the
    // local header (6 and 10 against 4 and 8).
    const auto u16 = [](const std::string& bytes, std::size_t at) {
        return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1])
                                                           << 8;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EntryRecord entry;
        entry.name = "logs/a.log";
        entry.method = c.method;
        entry.compressedSize = c.size;
        entry.uncompressedSize = c.size;
        entry.localHeaderOffset = c.offset;
        const std::string local = localHeader(entry);
        const std::string central = centralHeader(entry);
        EXPECT_EQ(u16(local, 4), c.version);
        EXPECT_EQ(u16(local, 8), c.method);
        EXPECT_EQ(u16(central, 6), c.version);
        EXPECT_EQ(u16(central, 10), c.method);
    }
}

// Entries placed beyond 4 GiB (a sparse hole before them) need ZIP64 for their offsets and
// for the central directory's offset, while their sizes stay classic; stored and deflated
// entries alike.
TEST(ZipFormatTest, OffsetsBeyondFourGiBAreReadable) {
    const TempDirectory dir;
    const std::string archive = dir.path() + "/far.zip";
    // Writing starts past 4 GiB with pwrite, so the gap before it is never written, and the
    // archive's first entry lies beyond 4 GiB.
    const int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    struct File {
        std::string name;
        std::string data;
        std::uint16_t method;
    };
    const std::vector<File> files = {
        {"logs/a.log", "first entry\n", METHOD_DEFLATE},
        {"logs/b.log", std::string(5000, 'b'), METHOD_DEFLATE},
        {"logs/c.log.gz", "\x1f\x8b\x08 stored as it is", METHOD_STORED}};
    // `offset` is both the next write position and, read before each header is put, that entry's
    // localHeaderOffset, so the headers point exactly where their data lands.
    std::uint64_t offset = (4ull << 30) + 12345;
    std::string central;
    auto put = [&](const std::string& bytes) {
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
                  static_cast<ssize_t>(bytes.size()));
        offset += bytes.size();
    };
    for (const auto& [name, data, method] : files) {
        // Stored entries keep their bytes and deflated ones get raw DEFLATE; the CRC below is
        // always taken over the uncompressed data.
        const std::string compressed = method == METHOD_STORED ? data : rawDeflate(data);
        const EntryRecord entry{
            .name = name,
            .method = method,
            .modified = toDosDateTime(test::localSeconds(2022, 3, 4, 5, 6, 8)),
            .externalAttributes = 0100644u << 16,
            .crc32 = static_cast<std::uint32_t>(crc32(
                0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()))),
            .compressedSize = compressed.size(),
            .uncompressedSize = data.size(),
            .localHeaderOffset = offset};
        put(localHeader(entry));
        put(compressed);
        // Central headers are gathered in memory and written once, after the last entry's data, at
        // centralOffset.
        central += centralHeader(entry);
    }
    const std::uint64_t centralOffset = offset;
    put(central);
    // The entry count, the directory's offset and its size go into the end records; an offset
    // beyond 4 GiB is why ZIP64 is needed here.
    put(endRecords(files.size(), centralOffset, central.size()));
    ASSERT_EQ(::close(fd), 0);

    const auto entries = test::readArchive(archive);
    ASSERT_EQ(entries.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(entries[i].name, files[i].name);
        EXPECT_EQ(entries[i].data, files[i].data);
        EXPECT_EQ(entries[i].method, files[i].method);
        EXPECT_EQ(entries[i].dateTime, (std::array<int, 6>{2022, 3, 4, 5, 6, 8}));
        // Every entry needs version 45 because its offset lies beyond 4 GiB, even though all sizes
        // are small.
        EXPECT_EQ(entries[i].extractVersion, 45);
    }
    EXPECT_EQ(test::listWithBsdtar(archive),
              (std::vector<std::string>{"logs/a.log", "logs/b.log", "logs/c.log.gz"}));
    EXPECT_EQ(test::extractWithBsdtar(archive, "logs/b.log"), files[1].data);
    EXPECT_EQ(test::extractWithBsdtar(archive, "logs/c.log.gz"), files[2].data);
}
