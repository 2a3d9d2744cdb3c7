#pragma once
// The records of a ZIP file (PKWARE APPNOTE): local file headers, central directory headers and
// the end records, encoded little-endian, with the ZIP64 extensions where a value does not fit.
// Only what the archive writer needs: stored and DEFLATE entries, one disk, no encryption.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace tarvimedic::zip {

// Sizes and offsets from this value up are written as ZIP64 (the value itself is the marker
// that tells a reader to look in the ZIP64 extra field).
constexpr std::uint64_t ZIP32_LIMIT = 0xFFFFFFFFu;
// Entry counts from this value up are written as ZIP64.
constexpr std::uint64_t ZIP16_LIMIT = 0xFFFFu;

// Compression methods: the data as it is, or one raw DEFLATE stream.
constexpr std::uint16_t METHOD_STORED = 0;
constexpr std::uint16_t METHOD_DEFLATE = 8;
// General-purpose flag bit 11: the name is UTF-8.
constexpr std::uint16_t FLAG_UTF8_NAME = 1u << 11;

// Every local header carries an extra block of this many bytes: room for a ZIP64 field with
// both sizes. An entry whose sizes turn out to fit 32 bits keeps it as padding instead, so a
// file that grows past 4 GiB while it is read can still be described in its local header.
constexpr std::size_t LOCAL_EXTRA_SIZE = 20;
constexpr std::size_t LOCAL_HEADER_FIXED_SIZE = 30;

// The MS-DOS date and time fields: years 1980 to 2107, two-second resolution.
struct DosDateTime {
    std::uint16_t date = 0;
    std::uint16_t time = 0;

    friend bool operator==(const DosDateTime&, const DosDateTime&) = default;
};

// `time` in local time as MS-DOS fields. Times before 1980 become 1980-01-01 00:00:00, times
// after 2107 become 2107-12-31 23:59:58; odd seconds are rounded down.
DosDateTime toDosDateTime(std::time_t time);

// The general-purpose flags for an entry called `name`: bit 11 when the name is UTF-8 and not
// pure ASCII. A name that is not valid UTF-8 is stored as its bytes, without the flag.
std::uint16_t nameFlags(std::string_view name);

// "Version made by" systems: the meaning of the external attributes.
constexpr std::uint8_t SYSTEM_UNIX = 3;

// What the local and the central header of one entry say about it.
struct EntryRecord {
    std::string name;
    std::uint8_t creatorSystem = SYSTEM_UNIX;
    std::uint16_t method = METHOD_DEFLATE;
    DosDateTime modified;
    // File type and permission bits (st_mode) go into the high 16 bits.
    std::uint32_t externalAttributes = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint64_t localHeaderOffset = 0;
};

// The local file header of `entry`, name and extra block included. Its length depends only on
// the name, so a header written before the data can be overwritten with the final one.
std::string localHeader(const EntryRecord& entry);

// The central directory header of `entry`, with a ZIP64 extra field holding exactly those of
// the sizes and the offset that do not fit 32 bits (none when all fit).
std::string centralHeader(const EntryRecord& entry);

// The records that end the archive, written right after the central directory: a ZIP64 end
// record and its locator when the entry count, the central directory's size or its offset do
// not fit the classic fields, then the classic end of central directory record.
std::string endRecords(std::uint64_t entryCount, std::uint64_t centralOffset,
                       std::uint64_t centralSize);

} // namespace tarvimedic::zip
