// Runs of the real binary on an installation with big, old, rotated and nested logs, narrowed
// by the log settings of tarvimedic-config.json, and the closing line on standard error.

#include "support/files.hpp"
#include "support/installedbinary.hpp"
#include "support/process.hpp"
#include "support/zipcheck.hpp"
#include "tarvimedic/archive/logtail.hpp"
#include "tarvimedic/core/iomanager.hpp"
#include "tarvimedic/pipeline/tarvimedic.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>

namespace tarvimedic::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Used to age old.log by 30 days, far outside the window that the logsSince setting of 7 keeps, so
// that file is left out.
constexpr std::int64_t DAY = 86400;

// Sets both access and modification time to whole seconds; an ASSERT failing here returns only
// from this helper, not from SetUp.
void setModified(const std::string& path, std::int64_t seconds) {
    const std::array<timespec, 2> times = {timespec{seconds, 0}, timespec{seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times.data(), 0), 0) << path;
}

// An installation whose logs directory holds a big log, an old one, a rotated one and a nested
// one.
class LargeInstallationRun : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(inst + "/tarvi-services-config.yml", "logging.directory: logs\n");
        // Each line is about 45 bytes, so 20000 of them make roughly 900 KB, well above the 65536
        // of maxLogFileBytes, which forces big.log to be cut.
        for (int i = 0; i < 20000; ++i) {
            big += "2026-12-01 08:00:00 INFO request " + std::to_string(i) + " served\n";
        }
        const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count();
        writeFile(inst + "/logs/big.log", big);
        writeFile(inst + "/logs/server.log", "started\n");
        writeFile(inst + "/logs/old.log", "last month\n");
        setModified(inst + "/logs/old.log", now - 30 * DAY);
        // Matched by "*.gz" in excludeLogs; with old.log's 11 bytes it makes 5011 bytes, which the
        // closing line shows as 4.9 KiB.
        writeFile(inst + "/logs/rotated/server.log.1.gz", std::string(5000, 'z'));
        writeFile(inst + "/logs/nested/deep/app.log", "deep\n");
    }

    ProcessResult run(const InstalledBinary& binary, const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& env = {}) const {
        // Rewritten beside the binary on every run; its ticket number takes the place of the
        // prompts, so the transcript starts at "Ticket Number is".
        writeFile(binary.dir() + "/tarvimedic-config.json",
                  R"({"ticketNumber": "1234", "logsSince": 7, "maxLogFileBytes": 65536,
                      "excludeLogs": ["*.gz", "archive/**"]})");
        ProcessOptions options;
        options.argv = args;
        // The single newline answers the final "Press enter key to exit".
        options.stdinText = "\n";
        options.env = env;
        return binary.run(options);
    }

    const TempDirectory root{"tarvimedic-inst-"};
    const std::string inst = root.path() + "/tarvi";
    std::string big;
};

TEST_F(LargeInstallationRun, OfflineRunWithAllThreeSettings) {
    InstalledBinary binary;
    const ProcessResult result = run(binary, {"-o", "-dir", inst});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    // Standard output keeps its transcript exactly.
    EXPECT_THAT(lines(result.out),
                ElementsAre("Ticket Number is: 1234",
                            "Running in offline mode. No data will be sent to Brenmoor.",
                            "Collecting data. This may take several minutes...",
                            "Compressing data...",
                            "Send data procedure not enabled in offline mode.",
                            "Please upload file to: " + URL_BASE + "?ticketNumber=1234", "Finished",
                            "Press enter key to exit"));
    const auto archives = binary.archives();
    ASSERT_THAT(archives, SizeIs(1));
    const std::string archive = binary.dir() + "/" + archives[0];

    const auto entries = readArchive(archive);
    std::vector<std::string> names = namesOf(entries);
    ASSERT_FALSE(names.empty());
    // moledata.json must be the last entry, so its place is checked before the names are sorted.
    EXPECT_EQ(names.back(), "moledata.json");
    std::sort(names.begin(), names.end());
    EXPECT_THAT(names, ElementsAre("collectibles/tarvi-services-config.yml",
                                   "config/tarvi-services-config.yml", "logs/big.log",
                                   "logs/nested/deep/app.log", "logs/server.log", "moledata.json"));
    // The big log's tail, read back by bsdtar: whole lines after the added first line.
    const std::size_t tail = big.size() - 65536;
    // The cut starts at the first whole line inside the last 65536 bytes; if byte tail-1 is itself
    // a newline, kept equals tail, so no line is split. kept also counts the bytes left out.
    const std::size_t kept = big.find('\n', tail - 1) + 1;
    EXPECT_EQ(extractWithBsdtar(archive, "logs/big.log"), cutLogFirstLine(kept) + big.substr(kept));

    // moledata.json still lists the log directory, not files.
    const auto mole = std::find_if(entries.begin(), entries.end(), [](const PythonZipEntry& e) {
        return e.name == "moledata.json";
    });
    ASSERT_TRUE(mole != entries.end() && mole->data.has_value());
    EXPECT_EQ(nlohmann::ordered_json::parse(*mole->data).at("files").at("logs"),
              nlohmann::ordered_json::array({inst + "/logs"}));

    // The six entries are those listed above, the two left-out logs total 5011 bytes, and the cut
    // figure is kept.
    EXPECT_EQ(result.err, "Archive: " + archive + " (" +
                              humanBytes(std::filesystem::file_size(archive)) +
                              ", 6 entries); left out by logsSince and excludeLogs: 2 log files "
                              "(4.9 KiB); cut to their last maxLogFileBytes: 1 log file (" +
                              humanBytes(kept) + " left out)\n");
    // The run leaves no temporary files behind.
    EXPECT_THAT(binary.tmpLeftovers(), IsEmpty());
}

// An upload that fails (here through a proxy that refuses every connection) keeps the archive,
// and the closing line says where to upload it by hand.
TEST_F(LargeInstallationRun, AFailedUploadNamesTheArchiveAndWhereToUploadIt) {
    InstalledBinary binary;
    const ProcessResult result =
        run(binary, {"-dir", inst}, {{"HTTPS_PROXY", "http://127.0.0.1:1"}, {"NO_PROXY", ""}});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    const auto out = lines(result.out);
    // Eight lines as in the offline run, with the upload error at index 5 in place of the offline
    // upload notice.
    ASSERT_THAT(out, SizeIs(8)) << result.out;
    EXPECT_THAT(out[5], ::testing::StartsWith("Error during file upload to " + URL_BASE));
    const auto archives = binary.archives();
    ASSERT_THAT(archives, SizeIs(1));
    const std::string archive = binary.dir() + "/" + archives[0];
    EXPECT_THAT(result.err, ::testing::StartsWith("Archive: " + archive + " ("));
    EXPECT_THAT(result.err, ::testing::EndsWith(". The upload failed; the archive stays there: "
                                                "upload it by hand to " +
                                                URL_BASE + "?ticketNumber=1234\n"));
    // A single newline means the archive path and the manual-upload advice share one closing line.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
}

} // namespace
} // namespace tarvimedic::test
