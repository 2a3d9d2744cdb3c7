/*
 * Builds the byte records of a ZIP archive: an entry's local header and central header, and the
 * records that close the archive. Each function returns a fresh string, filled by the LittleEndian
 * helper as fixed-width little-endian fields. Both headers get their version and flags from the
 * same helpers, so they agree for the same EntryRecord. ZIP64 fields are used only where a value
 * reaches the 32-bit marker. endRecords takes the central directory's offset and size and places
 * the ZIP64 end record directly after that directory, so its output must be written there.
 */
#include "tarvimedic/archive/zipformat.hpp"

#include "tarvimedic/util/localtime.hpp"
#include "tarvimedic/util/utf8.hpp"

#include <algorithm>
#include <system_error>

namespace tarvimedic::zip {
namespace {

constexpr std::uint32_t LOCAL_HEADER_SIGNATURE = 0x04034b50;
constexpr std::uint32_t CENTRAL_HEADER_SIGNATURE = 0x02014b50;
constexpr std::uint32_t ZIP64_END_SIGNATURE = 0x06064b50;
constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
constexpr std::uint32_t END_SIGNATURE = 0x06054b50;

constexpr std::uint16_t ZIP64_EXTRA_ID = 0x0001;
// The "Microsoft Open Packaging Growth Hint" field of the APPNOTE's registry: padding that
// readers skip, used for the local header's reserved room when no ZIP64 field is needed.
constexpr std::uint16_t GROWTH_HINT_EXTRA_ID = 0xa220;
constexpr std::uint16_t GROWTH_HINT_SIGNATURE = 0xa028;

// APPNOTE versions times ten: 1.0 for stored data, 2.0 for DEFLATE, 4.5 for ZIP64, 6.3 for the
// UTF-8 flag.
constexpr std::uint16_t VERSION_STORED = 10;
constexpr std::uint16_t VERSION_DEFLATE = 20;
constexpr std::uint16_t VERSION_ZIP64 = 45;
constexpr std::uint16_t VERSION_MADE_BY = 63;

constexpr std::uint16_t FIRST_DOS_YEAR = 1980;
constexpr std::uint16_t LAST_DOS_YEAR = 2107;

// Appends to a string it borrows, so that string must outlive the helper; each call returns the
// helper for chaining.
class LittleEndian {
public:
    explicit LittleEndian(std::string& out)
        : _out(out) {}

    LittleEndian& u16(std::uint64_t value) { return _put(value, 2); }
    LittleEndian& u32(std::uint64_t value) { return _put(value, 4); }
    LittleEndian& u64(std::uint64_t value) { return _put(value, 8); }
    LittleEndian& bytes(std::string_view data) {
        _out.append(data);
        return *this;
    }

private:
    // Writes the lowest byte first and drops the bits above `width`; for example 0x0102 at width 2
    // appends 0x02 then 0x01.
    LittleEndian& _put(std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i) {
            _out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
        }
        return *this;
    }

    std::string& _out;
};

// Uses >= rather than >, because 0xFFFFFFFF itself is the marker: a true value of exactly that
// must also go to ZIP64.
bool needsZip64(std::uint64_t value) {
    return value >= ZIP32_LIMIT;
}

bool sizesNeedZip64(const EntryRecord& entry) {
    return needsZip64(entry.uncompressedSize) || needsZip64(entry.compressedSize);
}

// Both headers of an entry state the same version, so that readers comparing them agree.
std::uint16_t versionNeeded(const EntryRecord& entry) {
    if (sizesNeedZip64(entry) || needsZip64(entry.localHeaderOffset)) {
        return VERSION_ZIP64;
    }
    return entry.method == METHOD_STORED ? VERSION_STORED : VERSION_DEFLATE;
}

// Puts the marker in the 32-bit field whenever the real value goes into the ZIP64 extra field.
std::uint32_t clamp32(std::uint64_t value) {
    return needsZip64(value) ? static_cast<std::uint32_t>(ZIP32_LIMIT)
                             : static_cast<std::uint32_t>(value);
}

// Year since 1980 in bits 9 to 15, month in bits 5 to 8, day in bits 0 to 4.
std::uint16_t encodeDate(int year, int month, int day) {
    return static_cast<std::uint16_t>(((year - FIRST_DOS_YEAR) << 9) | (month << 5) | day);
}

// Seconds are halved to fit five bits; for example 13:45:31 gives (13<<11)|(45<<5)|15 = 28079.
std::uint16_t encodeTime(int hour, int minute, int second) {
    return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

const DosDateTime EARLIEST_DOS_TIME{encodeDate(FIRST_DOS_YEAR, 1, 1), encodeTime(0, 0, 0)};
const DosDateTime LATEST_DOS_TIME{encodeDate(LAST_DOS_YEAR, 12, 31), encodeTime(23, 59, 58)};

} // namespace

DosDateTime toDosDateTime(std::time_t time) {
    std::tm local{};
    try {
        local = localTime(time);
    } catch (const std::system_error&) {
        // Only times far outside any calendar fail here.
        return time < 0 ? EARLIEST_DOS_TIME : LATEST_DOS_TIME;
    }
    // tm_year counts from 1900 and tm_mon from 0, hence the adjustments here and in the return.
    const int year = local.tm_year + 1900;
    if (year < FIRST_DOS_YEAR) {
        return EARLIEST_DOS_TIME;
    }
    if (year > LAST_DOS_YEAR) {
        return LATEST_DOS_TIME;
    }
    // A leap second (60) would overflow the five-bit field.
    const int second = std::min(local.tm_sec, 59);
    return {encodeDate(year, local.tm_mon + 1, local.tm_mday),
            encodeTime(local.tm_hour, local.tm_min, second)};
}

std::uint16_t nameFlags(std::string_view name) {
    const bool ascii =
        std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
    return !ascii && isValidUtf8(name) ? FLAG_UTF8_NAME : 0;
}

std::string localHeader(const EntryRecord& entry) {
    // Only the sizes matter here, since a local header holds no offset.
    const bool zip64 = sizesNeedZip64(entry);
    std::string out;
    out.reserve(LOCAL_HEADER_FIXED_SIZE + entry.name.size() + LOCAL_EXTRA_SIZE);
    LittleEndian le(out);
    le.u32(LOCAL_HEADER_SIGNATURE)
        .u16(versionNeeded(entry))
        .u16(nameFlags(entry.name))
        .u16(entry.method)
        .u16(entry.modified.time)
        .u16(entry.modified.date)
        .u32(entry.crc32)
        .u32(zip64 ? ZIP32_LIMIT : entry.compressedSize)
        .u32(zip64 ? ZIP32_LIMIT : entry.uncompressedSize)
        .u16(entry.name.size())
        .u16(LOCAL_EXTRA_SIZE)
        .bytes(entry.name);
    // Both branches write exactly LOCAL_EXTRA_SIZE bytes: 2+2+8+8 = 20 for ZIP64, 2+2+2+2+12 = 20
    // for the padding. The header length therefore never depends on the sizes.
    if (zip64) {
        // In a local header the ZIP64 field always holds both sizes.
        le.u16(ZIP64_EXTRA_ID).u16(16).u64(entry.uncompressedSize).u64(entry.compressedSize);
    } else {
        le.u16(GROWTH_HINT_EXTRA_ID).u16(16).u16(GROWTH_HINT_SIGNATURE).u16(12);
        le.bytes(std::string(12, '\0'));
    }
    return out;
}

std::string centralHeader(const EntryRecord& entry) {
    // Only the values that reach the limit are collected, so an entry with just a large offset
    // gets an 8-byte field whose stated length is 4+8 = 12.
    std::string zip64Extra;
    LittleEndian extra(zip64Extra);
    // Only the values that do not fit, in this fixed order.
    for (const std::uint64_t value :
         {entry.uncompressedSize, entry.compressedSize, entry.localHeaderOffset}) {
        if (needsZip64(value)) {
            extra.u64(value);
        }
    }
    std::string out;
    LittleEndian le(out);
    le.u32(CENTRAL_HEADER_SIGNATURE)
        .u16((std::uint16_t{entry.creatorSystem} << 8) | VERSION_MADE_BY)
        .u16(versionNeeded(entry))
        .u16(nameFlags(entry.name))
        .u16(entry.method)
        .u16(entry.modified.time)
        .u16(entry.modified.date)
        .u32(entry.crc32)
        .u32(clamp32(entry.compressedSize))
        .u32(clamp32(entry.uncompressedSize))
        .u16(entry.name.size())
        .u16(zip64Extra.empty() ? 0 : 4 + zip64Extra.size())
        .u16(0) // comment length
        .u16(0) // disk number
        .u16(0) // internal attributes
        .u32(entry.externalAttributes)
        .u32(clamp32(entry.localHeaderOffset))
        .bytes(entry.name);
    if (!zip64Extra.empty()) {
        le.u16(ZIP64_EXTRA_ID).u16(zip64Extra.size()).bytes(zip64Extra);
    }
    return out;
}

std::string endRecords(std::uint64_t entryCount, std::uint64_t centralOffset,
                       std::uint64_t centralSize) {
    // The count uses >= 0xFFFF because that value fills the 16-bit count fields whenever the real
    // count is in the ZIP64 record.
    const bool zip64 =
        entryCount >= ZIP16_LIMIT || needsZip64(centralSize) || needsZip64(centralOffset);
    std::string out;
    LittleEndian le(out);
    if (zip64) {
        // With a directory at offset 1000 and 200 bytes long, the ZIP64 end record starts at 1200.
        const std::uint64_t zip64EndOffset = centralOffset + centralSize;
        // 44 is the sum of the fields that follow the size: 2+2+4+4+8+8+8+8.
        le.u32(ZIP64_END_SIGNATURE)
            .u64(44) // size of the rest of this record
            .u16((std::uint16_t{SYSTEM_UNIX} << 8) | VERSION_MADE_BY)
            .u16(VERSION_ZIP64)
            .u32(0) // this disk
            .u32(0) // disk holding the central directory
            .u64(entryCount)
            .u64(entryCount)
            .u64(centralSize)
            .u64(centralOffset);
        // The locator names disk 0, the ZIP64 end record's offset, and a total of one disk.
        le.u32(ZIP64_LOCATOR_SIGNATURE).u32(0).u64(zip64EndOffset).u32(1);
    }
    // Caps the classic counts at 0xFFFF, which tells readers to take the count from the ZIP64
    // record.
    const std::uint64_t count16 = entryCount >= ZIP16_LIMIT ? ZIP16_LIMIT : entryCount;
    le.u32(END_SIGNATURE)
        .u16(0) // this disk
        .u16(0) // disk holding the central directory
        .u16(count16)
        .u16(count16)
        .u32(clamp32(centralSize))
        .u32(clamp32(centralOffset))
        .u16(0); // comment length
    return out;
}

} // namespace tarvimedic::zip
