#pragma once
// Reads ZIP archives back with independent readers on the machine: Python's zipfile, Info-ZIP
// (unzip -t, zipinfo) and bsdtar. Complaints of a reader are reported as test failures.
//
// On Windows, where those programs do not run, the reading is done by bsdtar's own library,
// libarchive, linked in: entry names, sizes, modes, times and contents, every CRC-32 checked.
// The header fields that only zipfile shows (flags, compressed size, CRC, system, method,
// versions) stay zero there, and the two Linux readers are not declared.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvimedic::test {

// One entry as Python's zipfile reads it from the central directory.
struct PythonZipEntry {
    std::string name; // the stored bytes of the name
    std::uint16_t flags = 0;
    std::uint64_t size = 0;
    std::uint64_t compressedSize = 0;
    std::uint32_t crc = 0;
    std::array<int, 6> dateTime{}; // year, month, day, hour, minute, second
    std::uint32_t mode = 0;        // the high 16 bits of the external attributes
    int createSystem = 0;
    int method = 0;
    int extractVersion = 0;
    std::optional<std::string> data; // contents, read for entries up to `dataLimit` bytes
};

#ifndef _WIN32
// Python's zipfile: every entry's fields and the contents of entries up to `dataLimit` bytes;
// fails the test when it cannot open the archive or when a CRC check of any entry fails.
std::vector<PythonZipEntry> readWithPython(const std::string& archive,
                                           std::uint64_t dataLimit = 1 << 20);

// One line of `zipinfo -T`.
struct ZipinfoEntry {
    std::string permissions; // "-rw-r--r--"
    std::string system;      // "unx"
    std::uint64_t size = 0;
    std::string method;   // "defN" or "stor"
    std::string dateTime; // "yyyymmdd.hhmmss"
    std::string name;
};

// Info-ZIP: fails the test unless `unzip -t` finds no errors; returns the `zipinfo` listing.
std::vector<ZipinfoEntry> readWithInfoZip(const std::string& archive);
#endif

// bsdtar: the entry names in archive order (`bsdtar -tf`); fails the test on an error.
std::vector<std::string> listWithBsdtar(const std::string& archive);
// bsdtar: the contents of one entry (`bsdtar -xOf`).
std::string extractWithBsdtar(const std::string& archive, const std::string& entryName);

// Python's zipfile and Info-ZIP at once: both must accept the archive and agree on the names,
// their order, sizes and dates. Returns Python's view for further checks. (On Windows:
// libarchive's view.)
std::vector<PythonZipEntry> readArchive(const std::string& archive);

// The names of `entries`, in order.
std::vector<std::string> namesOf(const std::vector<PythonZipEntry>& entries);

// Seconds since the epoch of a local date and time.
long long localSeconds(int year, int month, int day, int hour, int minute, int second);

} // namespace tarvimedic::test
