/*
 * Gives the same checks on Windows by reading archives in-process with libarchive in place of
 * outside programs; the bsdtar helpers keep their names. readArchive fills only name, size, mode,
 * local date and data. forEachEntry opens the archive and walks its headers, and dataOf drains
 * each entry so that libarchive verifies its CRC-32. Every problem is a non-fatal test failure.
 */
#include "support/zipcheck.hpp"

#include "tarvimedic/util/win32api.hpp"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>

namespace tarvimedic::test {
namespace {

// 1 << 20 is 1 MiB, the most data readArchive keeps for one entry.
constexpr std::uint64_t DATA_LIMIT = 1 << 20;

// Lets unique_ptr free the reader on every return path of forEachEntry.
struct ArchiveFree {
    void operator()(archive* reader) const { archive_read_free(reader); }
};

// Prefers the UTF-8 form of the name and falls back to the raw pathname; when neither exists, the
// name is empty.
std::string nameOf(archive_entry* entry) {
    const char* utf8 = archive_entry_pathname_utf8(entry);
    const char* name = utf8 != nullptr ? utf8 : archive_entry_pathname(entry);
    return name != nullptr ? name : "";
}

// Reads the current entry's data to its end, where the reader checks its CRC-32; the data when
// it is at most `keepUpTo` bytes long.
std::optional<std::string> dataOf(archive* reader, const std::string& name,
                                  std::uint64_t keepUpTo = UINT64_MAX) {
    std::string data;
    std::uint64_t total = 0;
    char block[64 * 1024];
    for (;;) {
        const la_ssize_t n = archive_read_data(reader, block, sizeof block);
        if (n < 0) {
            ADD_FAILURE() << "libarchive cannot read " << name << ": "
                          << archive_error_string(reader);
            return std::nullopt;
        }
        // At the end, with keepUpTo at 1 MiB, a 1.5 MiB entry gives nullopt and a 1 MiB entry
        // gives all of its data.
        if (n == 0) {
            return total <= keepUpTo ? std::optional<std::string>(std::move(data)) : std::nullopt;
        }
        total += static_cast<std::uint64_t>(n);
        // Once total passes the limit nothing more is appended, and the partial data is dropped at
        // the end.
        if (total <= keepUpTo) {
            data.append(block, static_cast<std::size_t>(n));
        }
    }
}

// Calls `onEntry` for each entry of `path` in archive order, the reader at its data; fails the
// test when libarchive cannot open or walk the archive.
void forEachEntry(const std::string& path,
                  const std::function<void(archive*, archive_entry*)>& onEntry) {
    const std::unique_ptr<archive, ArchiveFree> reader(archive_read_new());
    archive_read_support_format_zip(reader.get());
    // The wide form of the path reaches names outside the ANSI code page; 64 KiB is the read block
    // size.
    if (archive_read_open_filename_w(reader.get(), win32::toWide(path).c_str(), 64 * 1024) !=
        ARCHIVE_OK) {
        ADD_FAILURE() << "libarchive cannot open " << path << ": "
                      << archive_error_string(reader.get());
        return;
    }
    archive_entry* entry = nullptr;
    int rc = ARCHIVE_OK;
    // Any result other than ARCHIVE_OK stops the walk, warnings included.
    while ((rc = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
        onEntry(reader.get(), entry);
    }
    // Only ARCHIVE_EOF is a normal end. Any other stop fails the test after the entries already
    // handed to onEntry.
    if (rc != ARCHIVE_EOF) {
        ADD_FAILURE() << "libarchive rejects " << path << ": "
                      << archive_error_string(reader.get());
    }
}

std::array<int, 6> localDateTime(std::time_t when) {
    std::tm t{};
    // Months count from 0 and years from 1900, hence the offsets.
    localtime_s(&t, &when);
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

} // namespace

std::vector<std::string> listWithBsdtar(const std::string& archive) {
    std::vector<std::string> names;
    forEachEntry(archive,
                 [&](struct archive*, archive_entry* entry) { names.push_back(nameOf(entry)); });
    return names;
}

std::string extractWithBsdtar(const std::string& archive, const std::string& entryName) {
    std::optional<std::string> contents;
    forEachEntry(archive, [&](struct archive* reader, archive_entry* entry) {
        // Only the first name match whose data reads is kept; a failed read leaves contents empty,
        // so a later duplicate is tried.
        if (!contents && nameOf(entry) == entryName) {
            contents = dataOf(reader, entryName);
        }
    });
    if (!contents) {
        ADD_FAILURE() << "libarchive cannot extract " << entryName << " from " << archive;
    }
    return contents.value_or("");
}

// flags, crc, method and the other fields stay at their defaults here.
std::vector<PythonZipEntry> readArchive(const std::string& archive) {
    std::vector<PythonZipEntry> entries;
    forEachEntry(archive, [&](struct archive* reader, archive_entry* entry) {
        PythonZipEntry read;
        read.name = nameOf(entry);
        read.size = static_cast<std::uint64_t>(archive_entry_size(entry));
        read.mode = archive_entry_mode(entry);
        // The modification time in local fields, to line up with the local date the POSIX reader
        // reports.
        read.dateTime = localDateTime(archive_entry_mtime(entry));
        // Every entry's data is read, so that every CRC-32 is checked.
        read.data = dataOf(reader, read.name, DATA_LIMIT);
        entries.push_back(std::move(read));
    });
    return entries;
}

} // namespace tarvimedic::test
