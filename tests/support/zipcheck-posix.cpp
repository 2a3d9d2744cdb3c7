/*
 * Checks archives with outside readers run as child processes: a Python zipfile script printing
 * JSON, unzip -t with zipinfo -T, and bsdtar. Each reader's complaint is a non-fatal test failure,
 * so a test goes on with whatever entries could still be read. readArchive joins the first two
 * readers, matching entries by position and comparing name, size, date and method, and returns
 * Python's fuller view.
 */
#include "support/zipcheck.hpp"

#include "support/process.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <regex>
#include <sstream>

namespace tarvimedic::test {
namespace {

// Prints the archive's entries as JSON; names as hex of their stored bytes (zipfile decodes
// them as UTF-8 when flag bit 11 is set, as code page 437 otherwise, both reversible).
constexpr const char* PYTHON_READER = R"(
import json, sys, zipfile
path, limit = sys.argv[1], int(sys.argv[2])
with zipfile.ZipFile(path) as archive:
    result = {"bad": archive.testzip(), "entries": []}
    for info in archive.infolist():
        raw = info.filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437")
        entry = {"name": raw.hex(), "flags": info.flag_bits, "size": info.file_size,
                 "csize": info.compress_size, "crc": info.CRC, "date_time": list(info.date_time),
                 "external": info.external_attr, "system": info.create_system,
                 "method": info.compress_type, "extract_version": info.extract_version}
        if info.file_size <= limit:
            entry["data"] = archive.read(info).hex()
        result["entries"].append(entry)
print(json.dumps(result))
)";

// Every reader runs with C.UTF-8 and a 900 second limit in place of the default 300.
ProcessResult run(std::vector<std::string> argv) {
    ProcessOptions options;
    options.argv = std::move(argv);
    // Names are shown as their bytes, whatever the caller's locale.
    options.env = {{"LC_ALL", "C.UTF-8"}};
    options.timeout = std::chrono::seconds(900);
    return runProcess(options);
}

// Turns each pair of hex digits into one byte, so "c3a9" gives 0xC3 0xA9; a lone last digit is
// dropped.
std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Formats date fields the way zipinfo -T shows them: {2024, 3, 5, 14, 7, 9} gives
// "20240305.140709".
std::string dateTimeText(const std::array<int, 6>& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d.%02d%02d%02d", t[0], t[1], t[2], t[3], t[4],
                  t[5]);
    return text;
}

} // namespace

// A nonzero exit means zipfile threw while opening or reading, and no entries are returned.
// Entries larger than dataLimit come back without data.
std::vector<PythonZipEntry> readWithPython(const std::string& archive, std::uint64_t dataLimit) {
    const ProcessResult result =
        run({"python3", "-c", PYTHON_READER, archive, std::to_string(dataLimit)});
    if (result.exitCode != 0) {
        ADD_FAILURE() << "Python's zipfile rejects " << archive << ":\n" << result.err;
        return {};
    }
    const auto document = nlohmann::json::parse(result.out);
    // testzip gives the name of the first entry whose CRC fails, or null when all pass.
    if (!document["bad"].is_null()) {
        ADD_FAILURE() << "Python's zipfile finds a bad CRC in " << document["bad"];
    }
    std::vector<PythonZipEntry> entries;
    for (const auto& e : document["entries"]) {
        PythonZipEntry entry;
        entry.name = fromHex(e["name"]);
        entry.flags = e["flags"];
        entry.size = e["size"];
        entry.compressedSize = e["csize"];
        entry.crc = e["crc"];
        for (int i = 0; i < 6; ++i) {
            entry.dateTime[i] = e["date_time"][i];
        }
        // The high 16 bits of the external attributes hold the Unix mode: 0x81A40000 >> 16 is
        // 0x81A4, octal 100644.
        entry.mode = e["external"].get<std::uint32_t>() >> 16;
        entry.createSystem = e["system"];
        entry.method = e["method"];
        entry.extractVersion = e["extract_version"];
        if (e.contains("data")) {
            entry.data = fromHex(e["data"]);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<ZipinfoEntry> readWithInfoZip(const std::string& archive) {
    // The test and the listing are separate runs; a failed test is reported, but the listing still
    // goes ahead.
    const ProcessResult test = run({"unzip", "-t", archive});
    if (test.exitCode != 0 || test.out.find("No errors detected") == std::string::npos) {
        ADD_FAILURE() << "unzip -t complains about " << archive << " (status " << test.exitCode
                      << "):\n"
                      << test.out.substr(0, 4000) << test.err;
    }
    const ProcessResult listing = run({"zipinfo", "-T", archive});
    if (listing.exitCode != 0) {
        ADD_FAILURE() << "zipinfo complains about " << archive << ":\n" << listing.err;
        return {};
    }
    std::vector<ZipinfoEntry> entries;
    std::istringstream lines(listing.out);
    std::string line;
    while (std::getline(lines, line)) {
        // Entry lines begin with the permission string; the others are the header and total.
        static const std::regex entryLine("^[-dlcbps?][-rwxsStT]{9} ");
        // A line such as "-rw-r--r--  3.0 unx 34 tx defN 20240305.140709 logs/server.log" matches,
        // while the archive header and total lines do not.
        if (!std::regex_search(line, entryLine)) {
            continue;
        }
        // Fields are split at whitespace; version ("3.0") and kind ("tx", "bX") are read and
        // dropped. The name is the rest of the line, so spaces inside it survive.
        ZipinfoEntry entry;
        std::istringstream fields(line);
        std::string version, kind;
        fields >> entry.permissions >> version >> entry.system >> entry.size >> kind >>
            entry.method >> entry.dateTime;
        fields.get(); // the one space before the name
        std::getline(fields, entry.name);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<std::string> listWithBsdtar(const std::string& archive) {
    // Each output line is one name; a rejected archive still yields whatever names were printed.
    const ProcessResult result = run({"bsdtar", "-tf", archive});
    if (result.exitCode != 0) {
        ADD_FAILURE() << "bsdtar rejects " << archive << ":\n" << result.err;
    }
    std::vector<std::string> names;
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
        names.push_back(line);
    }
    return names;
}

std::string extractWithBsdtar(const std::string& archive, const std::string& entryName) {
    // -O writes the entry to standard output, which is returned even when bsdtar failed.
    const ProcessResult result = run({"bsdtar", "-xOf", archive, entryName});
    if (result.exitCode != 0) {
        ADD_FAILURE() << "bsdtar cannot extract " << entryName << " from " << archive << ":\n"
                      << result.err;
    }
    return result.out;
}

// Both reads always run, so both readers' complaints get reported.
std::vector<PythonZipEntry> readArchive(const std::string& archive) {
    std::vector<PythonZipEntry> entries = readWithPython(archive);
    const std::vector<ZipinfoEntry> listing = readWithInfoZip(archive);
    EXPECT_EQ(entries.size(), listing.size()) << "Python's zipfile and zipinfo disagree";
    // Pairs entries by position up to the shorter list, so a reader that skips or reorders an
    // entry shows as a run of mismatches.
    for (std::size_t i = 0; i < std::min(entries.size(), listing.size()); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i) + ": " + entries[i].name);
        EXPECT_EQ(entries[i].name, listing[i].name);
        EXPECT_EQ(entries[i].size, listing[i].size);
        // zipinfo's date is text, so Python's fields are formatted the same way before comparing.
        EXPECT_EQ(dateTimeText(entries[i].dateTime), listing[i].dateTime);
        // Stored (method 0) or deflated at the normal level (method 8).
        EXPECT_EQ(listing[i].method, entries[i].method == 0 ? "stor" : "defN");
        EXPECT_TRUE(entries[i].method == 0 || entries[i].method == 8) << entries[i].method;
    }
    return entries;
}

} // namespace tarvimedic::test
