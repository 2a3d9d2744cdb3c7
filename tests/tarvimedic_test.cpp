/*
 * Tests the pipeline's top-level helpers: archive time stamps and file names, delivery of a
 * finished archive into the output directory, the offline upload message, the environment lookup
 * and the build's portal settings. The delivery tests work in TempDirectory scratch directories.
 * They check the output directory's listing afterwards, so any extra or leftover file fails the
 * test.
 */
#include "tarvimedic/tarvimedic.hpp"

#include "support/files.hpp"
#include "tarvimedic/errors.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include <sys/stat.h>

namespace tarvimedic {
namespace {

namespace stdfs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Names in `dir`, sorted so the comparison does not depend on the order in which the system lists
// entries.
std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : stdfs::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PipelineTest, TimeStampLeavesOutTheFractionOnAWholeSecond) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // TZ=UTC makes local and UTC times agree, so the expected strings do not depend on the
    // machine's zone.
    std::tm when{};
    when.tm_year = 2024 - 1900;
    // tm_mon counts from zero, so 2 is March.
    when.tm_mon = 2;
    when.tm_mday = 5;
    when.tm_hour = 14;
    when.tm_min = 7;
    when.tm_sec = 9;
    const auto whole = std::chrono::system_clock::from_time_t(::timegm(&when));
    EXPECT_EQ(archiveTimeStamp(whole), "2024-03-05_14-07-09");
    // 12345 microseconds is written as six digits with a leading zero, and a whole second has no
    // fraction at all.
    EXPECT_EQ(archiveTimeStamp(whole + std::chrono::microseconds(12345)),
              "2024-03-05_14-07-09.012345");
    EXPECT_EQ(archiveTimeStamp(whole + std::chrono::microseconds(999999)),
              "2024-03-05_14-07-09.999999");
}

TEST(PipelineTest, ArchiveNameKeepsTheArchiveInsideTheOutputDirectory) {
    struct Case {
        std::string osname;
        std::string ticket;
        std::string name;
    };
    const std::vector<Case> cases = {
        {"posix", "1234", "TarviMedic-S_1234.zip"},
        {"posix", "../../etc/x", "TarviMedic-S_.._.._etc_x.zip"},
        {"posix", std::string("a\0b", 3), "TarviMedic-S_a_b.zip"},
        {"posix", "a\\b:c", "TarviMedic-S_a\\b:c.zip"},
        {"nt", "a\\b:c/d*e?\"f<g>h|i", "TarviMedic-S_a_b_c_d_e__f_g_h_i.zip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ticket);
        EXPECT_EQ(archiveFileName("S", c.ticket, FileSystem(c.osname)), c.name);
    }
}

// An existing target of the same name is replaced, and the source no longer exists afterwards, as
// after a rename.
TEST(PipelineTest, DeliveryOnTheSameFileSystemMovesAndReplaces) {
    const TempDirectory scratch, output;
    const std::string source = scratch.path() + "/a.zip";
    const std::string target = output.path() + "/a.zip";
    test::writeFile(source, "new archive");
    test::writeFile(target, "older archive of the same name");
    deliverArchive(source, target);
    EXPECT_EQ(test::readFile(target), "new archive");
    EXPECT_FALSE(stdfs::exists(source));
    EXPECT_THAT(entries(output.path()), ElementsAre("a.zip"));
}

TEST(PipelineTest, DeliveryAcrossFileSystemsCopiesContentAndPermissions) {
    // /dev/shm is expected to be a different file system from the temporary directory, so the
    // delivery cannot rename and must copy.
    if (!stdfs::is_directory("/dev/shm")) {
        GTEST_SKIP() << "no second file system (/dev/shm) to copy across";
    }
    const TempDirectory output;
    const std::string source = "/dev/shm/tarvimedic-delivery-test.zip";
    // 3 MiB of 'z' and a trailing marker, so a truncated copy shows in the comparison.
    test::writeFile(source, std::string(3 << 20, 'z') + "end");
    ::chmod(source.c_str(), 0640);
    const std::string target = output.path() + "/b.zip";
    deliverArchive(source, target);
    // Removed before the checks, so the ASSERT below cannot return early and leave the file in
    // /dev/shm.
    stdfs::remove(source);
    EXPECT_EQ(test::readFile(target), std::string(3 << 20, 'z') + "end");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // Only the permission bits are compared: the 0640 set on the source with chmod must survive
    // the copy.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_THAT(entries(output.path()), ElementsAre("b.zip"));
}

TEST(PipelineTest, DeliveryIntoAMissingDirectoryFailsAndLeavesNothing) {
    const TempDirectory scratch, output;
    const std::string source = scratch.path() + "/c.zip";
    test::writeFile(source, "archive");
    // The failure surfaces as std::filesystem::filesystem_error, and the output directory stays
    // empty, with no partial or temporary file left.
    EXPECT_THROW(deliverArchive(source, output.path() + "/missing/c.zip"), stdfs::filesystem_error);
    EXPECT_THAT(entries(output.path()), IsEmpty());
}

TEST(PipelineTest, OfflineDeliveryNamesTheUploadAddress) {
    std::vector<std::string> messages;
    IOManager io;
    io.output = [&](const std::string& m) { messages.push_back(m); };
    StartParams params;
    params.offlineMode = true;
    UploadSettings portal;
    portal.url = "https://portal.test/FileUpload/";
    // The archive path need not exist. In offline mode only the two messages are expected, with
    // the ticket appended as the ticketNumber query.
    _catapult(io, "/nowhere/archive.zip", "1234", params, portal);
    EXPECT_THAT(messages, ElementsAre("Send data procedure not enabled in offline mode.",
                                      "Please upload file to: https://portal.test/FileUpload/"
                                      "?ticketNumber=1234"));
}

TEST(PipelineTest, UnknownEnvironmentIsAnEnvironmentError) {
    try {
        _retrieveEnvironCollector("cloud");
        FAIL() << "no error";
    } catch (const EnvironmentError& e) {
        EXPECT_STREQ(e.what(), "Invalid environment detected. TarviMedic is only implemented for "
                               "Windows, Linux and Docker installations.");
    }
}

TEST(PipelineTest, BuildSettingsGiveThePortal) {
    EXPECT_EQ(URL_BASE.rfind("https://", 0), 0u);
    EXPECT_EQ(URL_BASE.substr(URL_BASE.size() - 12), "/FileUpload/");
    EXPECT_EQ(portalSettings().timeoutSeconds, 180);
}

} // namespace
} // namespace tarvimedic
