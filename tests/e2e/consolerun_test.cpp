// Whole console runs through the real binary: ticket, collection, archive, delivery.

#include "support/files.hpp"
#include "support/installedbinary.hpp"
#include "support/smallinstallation.hpp"
#include "tarvimedic/pipeline/tarvimedic.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include <sys/mount.h>
#include <unistd.h>

namespace tarvimedic::test {
namespace {

namespace stdfs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::SizeIs;

// Standard input is fed from a string, so nothing echoes the answers: both ticket prompts and the
// confirmation run together on the first output line, which the tests expect as this text followed
// by the ticket.
const std::string TICKET_LINE = "Please enter your Support Ticket Number, excluding the '#' "
                                "prefix: Please confirm your Ticket Number: Ticket Number is: ";

TEST(ConsoleRunTest, OfflineRunLeavesTheArchiveBesideTheProgram) {
    SmallInstallation installation;
    InstalledBinary binary;
    // The input is the ticket, its repeat for confirmation, and an empty line that answers the
    // closing "Press enter key to exit".
    const auto result = binary.run({"-o", "-dir", installation.dir}, "123456\n123456\n\n");
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    // The whole output is pinned in order. Offline mode (-o) prints the upload address instead of
    // sending, and the small installation's configuration names no log redirection, so the default
    // "logs" location is announced.
    EXPECT_THAT(lines(result.out),
                ElementsAre(TICKET_LINE + "123456",
                            "Running in offline mode. No data will be sent to Brenmoor.",
                            "Collecting data. This may take several minutes...",
                            "No valid log redirections found in config file \"" +
                                installation.configFile() + "\"!",
                            "Using default location: \"logs\"", "Compressing data...",
                            "Send data procedure not enabled in offline mode.",
                            "Please upload file to: " + URL_BASE + "?ticketNumber=123456",
                            "Finished", "Press enter key to exit"));
    // A successful run leaves exactly one archive in the binary's own directory.
    const auto archives = binary.archives();
    ASSERT_THAT(archives, SizeIs(1));
    // The name is a date and time stamp with an optional six-digit fraction, then the ticket; for
    // example "TarviMedic-2020-01-02_03-04-05_123456.zip" also matches, because the fraction group
    // may be absent.
    EXPECT_THAT(archives[0], MatchesRegex("TarviMedic-[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-"
                                          "[0-9]{2}(\\.[0-9]{6})?_123456\\.zip"));
    // unzip -Z1 prints one entry name per line in archive order, so the exact string below checks
    // both the set of entries and their order.
    const auto listing = runShell("unzip -Z1 '" + binary.dir() + "/" + archives[0] + "'");
    EXPECT_EQ(listing.out, "collectibles/tarvi-services-config.yml\n"
                           "config/tarvi-services-config.yml\n"
                           "logs/server.log\n"
                           "moledata.json\n");
    // Scratch directories made during the run are gone once it finishes.
    EXPECT_THAT(binary.tmpLeftovers(), IsEmpty());
}

TEST(ConsoleRunTest, ConfiguredTicketAsksNothing) {
    SmallInstallation installation;
    InstalledBinary binary;
    // A ticket set in the configuration file next to the binary replaces both prompts, so the only
    // input needed is the final Enter.
    writeFile(binary.dir() + "/tarvimedic-config.json", R"({"ticketNumber": "a/b"})");
    const auto result = binary.run({"-o", "-dir", installation.dir}, "\n");
    // With a configured ticket the first line is the bare confirmation, with no prompt text before
    // it.
    EXPECT_EQ(lines(result.out).front(), "Ticket Number is: a/b");
    EXPECT_EQ(lines(result.out).back(), "Press enter key to exit");
    // The ticket's separator cannot place the archive elsewhere.
    const auto archives = binary.archives();
    ASSERT_THAT(archives, SizeIs(1));
    // The slash in "a/b" becomes an underscore, so the archive ends in "_a_b.zip" inside the
    // binary's directory rather than in a subdirectory "a".
    EXPECT_THAT(archives[0], MatchesRegex(".*_a_b\\.zip"));
}

TEST(ConsoleRunTest, CollectionFailureIsReportedAsFailed) {
    // An empty temporary directory stands for a path that is not an installation.
    const TempDirectory notAnInstallation;
    InstalledBinary binary;
    const auto result = binary.run({"-o", "-dir", notAnInstallation.path()}, "1234\n1234\n\n");
    // A failed collection still exits with 0; the failure is reported only through the "Failed"
    // line.
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_THAT(lines(result.out),
                ElementsAre(TICKET_LINE + "1234",
                            "Running in offline mode. No data will be sent to Brenmoor.",
                            "Collecting data. This may take several minutes...",
                            "An error occured while collecting data about the Tarvion "
                            "installation!",
                            "One or more paths is not a Tarvion installation directory!", "Failed",
                            "Press enter key to exit"));
    // A failed collection writes no archive and leaves no scratch directory.
    EXPECT_THAT(binary.archives(), IsEmpty());
    EXPECT_THAT(binary.tmpLeftovers(), IsEmpty());
}

// The container type without container names: the container collector rejects the input
// before it asks the engine anything.
TEST(ConsoleRunTest, DockerTypeWithoutNamesFails) {
    InstalledBinary binary;
    // "--doc" with no names after it; no -dir is given at all.
    const auto result = binary.run({"-o", "--doc"}, "1234\n1234\n\n");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_THAT(lines(result.out),
                ElementsAre(TICKET_LINE + "1234",
                            "Running in offline mode. No data will be sent to Brenmoor.",
                            "Collecting data. This may take several minutes...",
                            "An error occured while collecting data about the Tarvion "
                            "installation!",
                            "No Tarvion directories were specified!", "Failed",
                            "Press enter key to exit"));
    EXPECT_THAT(binary.archives(), IsEmpty());
    EXPECT_THAT(binary.tmpLeftovers(), IsEmpty());
}

TEST(ConsoleRunTest, InterruptDuringARunRemovesScratchDirectories) {
    SmallInstallation installation;
    // A 256 MiB log (256u << 20 = 268435456 bytes) keeps compression busy long enough for the
    // interrupt to arrive while it runs.
    writeFile(installation.dir + "/logs/big.log", base64Noise(256u << 20, 7));
    InstalledBinary binary;
    ProcessOptions options;
    options.argv = {"-o", "-dir", installation.dir};
    // Only the two ticket answers are given and stdin stays open, so the run cannot end early by
    // reading end of input at the exit prompt.
    options.stdinText = "123456\n123456\n";
    options.closeStdin = false;
    options.interruptWhenOutputHas = "Compressing data...";
    const auto result = binary.run(options);
    // An interrupted run exits with 1 and never reaches the exit prompt.
    EXPECT_EQ(result.exitCode, 1) << result.out;
    EXPECT_EQ(result.out.find("Press enter key to exit"), std::string::npos);
    // "Finished" in the output would mean the run completed before the interrupt landed, so the
    // cleanup checks below would not cover an interrupted run.
    EXPECT_EQ(result.out.find("Finished"), std::string::npos) << "run ended before the interrupt";
    EXPECT_THAT(binary.tmpLeftovers(), IsEmpty());
    EXPECT_THAT(binary.archives(), IsEmpty());
}

// Mounts a directory read-only onto itself for the lifetime of the object.
class ReadOnlyMount {
public:
    // The bind mount and the read-only flag take two mount calls, because on Linux MS_RDONLY is
    // not applied in the call that creates a bind mount; only a remount of the existing bind makes
    // it read-only.
    explicit ReadOnlyMount(const std::string& dir)
        : _dir(dir) {
        // If the bind fails, both flags stay false: ok() reports failure and the destructor
        // unmounts nothing.
        if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return;
        }
        // _mounted is set before the remount is tried, so the destructor removes the bind even
        // when the read-only remount fails.
        _mounted = true;
        _readOnly =
            ::mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    // MNT_DETACH detaches the mount even if something still holds files open under it, so the test
    // directory is usable again after the test.
    ~ReadOnlyMount() {
        if (_mounted) {
            ::umount2(_dir.c_str(), MNT_DETACH);
        }
    }
    // True only when both the bind and the read-only remount succeeded.
    bool ok() const { return _readOnly; }

private:
    std::string _dir;
    bool _mounted = false;
    bool _readOnly = false;
};

TEST(ConsoleRunTest, UnwritableOutputDirectoryIsReportedAndLeavesNothing) {
    // Creating mounts needs root, so other users skip the test instead of failing it.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to mount the output directory read-only";
    }
    SmallInstallation installation;
    InstalledBinary binary;
    // The read-only mount covers the binary's directory, which is where the archive is delivered.
    ReadOnlyMount readOnly(binary.dir());
    ASSERT_TRUE(readOnly.ok());
    const auto result = binary.run({"-o", "-dir", installation.dir}, "123456\n123456\n\n");
    EXPECT_EQ(result.exitCode, 0);
    const auto out = lines(result.out);
    // At least three lines are needed before the test can index from the end.
    ASSERT_GE(out.size(), 3u);
    // The system's error text for the failed write appears on the line just before the generic
    // abort message.
    EXPECT_THAT(out[out.size() - 3], ::testing::HasSubstr("Read-only file system"));
    EXPECT_EQ(out[out.size() - 2], "An unexpected error occured, process was aborted!");
    EXPECT_EQ(out.back(), "Press enter key to exit");
    EXPECT_THAT(binary.tmpLeftovers(), IsEmpty());
    EXPECT_THAT(binary.archives(), IsEmpty());
}

} // namespace
} // namespace tarvimedic::test
