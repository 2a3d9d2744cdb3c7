/*
 * Tests the pipeline's top level in two parts. First come its pure helpers: timestamps, archive
 * names, size text, closing lines and container secret masking. Then come whole runs of start()
 * against a fixture installation, with TMPDIR pointed at a scratch directory so that any scratch
 * space a run leaves behind can be seen. RecordingIO captures each run's messages through
 * IOManager callbacks. Online runs upload to a local HTTPS test server, whose recorded requests
 * are checked. The last tests run start() on a worker thread, cancel it through a stop_token and
 * check which thread calls the callbacks.
 */
#include "tarvimedic/pipeline/tarvimedic.hpp"

#include "support/files.hpp"
#include "support/fixturedisks.hpp"
#include "support/scopedenvironment.hpp"
#ifndef _WIN32
#include "support/httpsserver.hpp"
#endif
#include "tarvimedic/core/errors.hpp"
#include "tarvimedic/util/interrupt.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace tarvimedic {
namespace {

namespace stdfs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(PipelineTest, TimeStampLeavesOutTheFractionOnAWholeSecond) {
    // A local wall-clock time, far from any change of daylight saving time.
    std::tm when{};
    // tm_year counts from 1900 and tm_mon from zero, so these fields give 5 March 2024, as the
    // expected "2024-03-05" shows.
    when.tm_year = 2024 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 5;
    when.tm_hour = 14;
    when.tm_min = 7;
    when.tm_sec = 9;
    // A value of -1 lets mktime decide whether daylight saving applies, so the time_t still means
    // 14:07:09 local time.
    when.tm_isdst = -1;
    const auto whole = std::chrono::system_clock::from_time_t(std::mktime(&when));
    EXPECT_EQ(archiveTimeStamp(whole), "2024-03-05_14-07-09");
    // The fraction is six zero-padded digits, so 12345 µs prints as ".012345". A whole second
    // prints no fraction at all.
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
    // Under "posix" only '/' and NUL become '_', so "../../etc/x" turns into ".._.._etc_x" and
    // "a\\b:c" stays as it is. Under "nt", backslash, ':', '/', '*', '?', '"', '<', '>' and '|'
    // are each replaced, so '?' followed by '"' gives two underscores.
    const std::vector<Case> cases = {
        {"posix", "1234", "TarviMedic-S_1234.zip"},
        {"posix", "../../etc/x", "TarviMedic-S_.._.._etc_x.zip"},
        {"posix", std::string("a\0b", 3), "TarviMedic-S_a_b.zip"},
        {"posix", "a\\b:c", "TarviMedic-S_a\\b:c.zip"},
        {"nt", "a\\b:c/d*e?\"f<g>h|i", "TarviMedic-S_a_b_c_d_e__f_g_h_i.zip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ticket);
        // FileSystem is built from the case's OS name rather than the host's, so both rule sets
        // run on any machine.
        EXPECT_EQ(archiveFileName("S", c.ticket, FileSystem(c.osname)), c.name);
    }
}

TEST(PipelineTest, OfflineDeliveryNamesTheUploadAddress) {
    std::vector<std::string> messages;
    IOManager io;
    io.output = [&](const std::string& m) { messages.push_back(m); };
    StartParams params;
    params.offlineMode = true;
    UploadSettings portal;
    portal.url = "https://portal.test/FileUpload/";
    // In offline mode _catapult sends nothing. It prints two lines, the second being the portal
    // URL with "?ticketNumber=" and the ticket appended.
    _catapult(io, "/nowhere/archive.zip", "1234", params, portal);
    EXPECT_THAT(messages, ElementsAre("Send data procedure not enabled in offline mode.",
                                      "Please upload file to: https://portal.test/FileUpload/"
                                      "?ticketNumber=1234"));
}

TEST(PipelineTest, UnknownEnvironmentIsAnEnvironmentError) {
    try {
        // Only "docker" and "local" are shown to map to a collector; any other name must raise
        // EnvironmentError with exactly this text.
        _retrieveEnvironCollector("cloud");
        FAIL() << "no error";
    } catch (const EnvironmentError& e) {
        EXPECT_STREQ(e.what(), "Invalid environment detected. TarviMedic is only implemented for "
                               "Windows, Linux and Docker installations.");
    }
}

TEST(PipelineTest, CollectorTableAsksTheContainerKindFirst) {
    std::vector<std::string> names;
    // COLLECTORS() is checked in order, so the container kind comes before both host kinds.
    for (const CollectorKind& kind : COLLECTORS()) {
        names.push_back(kind.name);
    }
    EXPECT_THAT(names, ElementsAre("TarviCollectorDock", "TarviCollectorWin", "TarviCollectorNix"));
    EXPECT_EQ(_retrieveEnvironCollector("docker").name, "TarviCollectorDock");
    // "local" resolves by the host OS name: "nt" gives the Windows collector, and anything else
    // gives the Unix one.
    EXPECT_EQ(_retrieveEnvironCollector("local").name,
              FileSystem::hostOsName() == "nt" ? "TarviCollectorWin" : "TarviCollectorNix");
}

TEST(PipelineTest, MaskedSecretsLineCountsValuesAndFiles) {
    // The noun follows the count, singular at 1, and counts are grouped by thousands, so 1234
    // prints as "1,234".
    EXPECT_EQ(maskedSecretsText({.values = 1, .files = 1}), "1 value masked in 1 file");
    EXPECT_EQ(maskedSecretsText({.values = 1234, .files = 2}), "1,234 values masked in 2 files");
}

TEST(PipelineTest, ContainerDocumentsOfTheTreeAreMasked) {
    NestedData tree;
    // A tree without a "container" entry masks nothing and returns 0.
    EXPECT_EQ(_maskContainerSecrets(tree), 0u);
    // Each element is a [name, document] pair. The env value whose name holds TOKEN and the
    // argument after --password are masked, while B=y stays. The count returned, 2, is the number
    // of values masked.
    tree.assign("container", Json::parse(R"([["c1", {"Config": {"Env": ["A_TOKEN=x", "B=y"]}}],
                                             ["c2", {"Args": ["--password", "z"]}]])"));
    EXPECT_EQ(_maskContainerSecrets(tree), 2u);
    EXPECT_EQ(tree.at("container").dump(),
              R"([["c1",{"Config":{"Env":["A_TOKEN=********","B=y"]}}],)"
              R"(["c2",{"Args":["--password","********"]}]])");
}

TEST(PipelineTest, BuildSettingsGiveThePortal) {
    EXPECT_EQ(URL_BASE.rfind("https://", 0), 0u);
    EXPECT_EQ(URL_BASE.substr(URL_BASE.size() - 12), "/FileUpload/");
    EXPECT_EQ(portalSettings().timeoutSeconds, 180);
}

// Messages of a run, each tagged with its channel.
struct RecordingIO {
    std::vector<std::string> messages;
    // The closing notes, for standard error.
    std::vector<std::string> notes;
    // io is shared so it can be handed to StartParams. Its lambdas capture this, so a RecordingIO
    // must outlive the run and must not be copied or moved.
    std::shared_ptr<IOManager> io = std::make_shared<IOManager>();
    RecordingIO() {
        io->output = [this](const std::string& m) { messages.push_back("output: " + m); };
        io->warn = [this](const std::string& m) { messages.push_back("warn: " + m); };
        io->error = [this](const std::string& m) { messages.push_back("error: " + m); };
        // Notes go to their own list, so the closing line can be checked apart from the ordinary
        // messages.
        io->note = [this](const std::string& m) { notes.push_back(m); };
    }
};

// A run's scratch space and output directory, with TMPDIR pointed at the scratch space.
class PipelineRunTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef _WIN32
        test::testPki(); // made once per process; not in this test's scratch space
#endif
        // The environment change is made only after tmp exists. As the last-declared member,
        // _tmpDir is destroyed first, so TMPDIR is restored before the scratch directory is
        // removed.
        _tmpDir.emplace("TMPDIR", tmp.path());
        // logging.directory points at var/log inside the installation, so server.log is the log
        // this fixture offers for collection.
        test::writeFile(installation + "/tarvi-services-config.yml",
                        "logging.directory: " + installation + "/var/log\n");
        test::writeFile(installation + "/var/log/server.log", "line\n");
        params.io = recording.io;
        params.tarviDirs = std::vector<std::string>{installation};
        params.ticketNumber = Json("1234");
        params.outputDirectory = output.path();
    }
#ifndef _WIN32
    // Points the upload at the test server and trusts the test CA. The 5 s timeout keeps a
    // misbehaving server from holding a test for long.
    UploadSettings portalAt(const test::HttpsServer& server) const {
        UploadSettings portal;
        portal.url = server.url();
        portal.caFile = test::testPki().caFile;
        portal.timeoutSeconds = 5;
        return portal;
    }
#endif

    const TempDirectory tmp{"tarvimedic-runtmp-"};
    const TempDirectory fixtures{"tarvimedic-fixture-"};
    const TempDirectory output{"tarvimedic-output-"};
    // The installation lives under fixtures rather than tmp, so it never counts as scratch space
    // left behind.
    const std::string installation = fixtures.path() + "/tarvi";
    RecordingIO recording;
    StartParams params;

private:
    std::optional<test::ScopedEnvironment> _tmpDir;
};

TEST_F(PipelineRunTest, OfflineRunSaysWhereToUpload) {
    params.offlineMode = true;
    EXPECT_EQ(start(params), "Finished");
    EXPECT_THAT(recording.messages,
                ElementsAre("output: Running in offline mode. No data will be sent to Brenmoor.",
                            "output: Collecting data. This may take several minutes...",
                            "output: Compressing data...",
                            "output: Send data procedure not enabled in offline mode.",
                            "output: Please upload file to: " + URL_BASE + "?ticketNumber=1234"));
    const auto archives = test::sortedNames(output.path());
    ASSERT_EQ(archives.size(), 1u);
    const std::string archive = (std::filesystem::path(output.path()) / archives[0]).string();
    // The closing line arrives through note, not output, and counts the archive's size on disk and
    // its entries.
    EXPECT_THAT(recording.notes,
                ElementsAre("Archive: " + archive + " (" +
                            humanBytes(std::filesystem::file_size(archive)) + ", 4 entries)"));
    // An empty tmp means the run removed every scratch directory it made.
    EXPECT_THAT(test::sortedNames(tmp.path()), IsEmpty());
}

// The log settings of the record reach the archive, and the closing line counts what they left
// out; standard output's messages stay as they are.
TEST_F(PipelineRunTest, LogSettingsChooseTheLogsAndTheClosingLineCountsThem) {
    // This 3000-byte file matches "*.gz" and is left out whole; 3000 / 1024 ≈ 2.93, printed as
    // "2.9 KiB".
    test::writeFile(installation + "/var/log/old/server.log.1.gz", std::string(3000, 'z'));
    // big.log is far over the 100-byte limit, so it is kept but cut, and the part dropped is
    // reported as "left out".
    test::writeFile(installation + "/var/log/big.log", std::string(4000, 'x') + "\nlast\n");
    params.offlineMode = true;
    params.logSelection = readLogSelection(
        Json{{"maxLogFileBytes", 100}, {"excludeLogs", {"*.gz"}}, {"logsSince", 1}});
    EXPECT_EQ(start(params), "Finished");
    // The settings change only the notes; standard output still gets the five offline messages.
    EXPECT_EQ(recording.messages.size(), 5u);
    const auto archives = test::sortedNames(output.path());
    ASSERT_EQ(archives.size(), 1u);
    const std::string archive = (std::filesystem::path(output.path()) / archives[0]).string();
    EXPECT_THAT(recording.notes,
                ElementsAre("Archive: " + archive + " (" +
                            humanBytes(std::filesystem::file_size(archive)) +
                            ", 5 entries); left out by logsSince and excludeLogs: 1 log file "
                            "(2.9 KiB); cut to their last maxLogFileBytes: 1 log file "
                            "(3.9 KiB left out)"));
}

TEST(PipelineTest, ClosingLineSaysWhereTheArchiveWentAndWhatItLeftOut) {
    // Every case has the same path, which the loop fills in: an aggregate holding a string
    // inside each case's initialiser trips GCC's maybe-uninitialized check at -O3.
    struct Case {
        std::uint64_t bytes;
        std::size_t entries;
        LeftOutLogs leftOut;
        Delivery delivery;
        std::string line;
    };
    // LeftOutLogs reads as {filtered count, filtered bytes, cut count, bytes cut}. A zero count
    // drops its clause. For example, 1503238554 / 2^30 ≈ 1.40 gives "1.4 GiB", and 2516582 / 2^20
    // ≈ 2.40 gives "2.4 MiB".
    const std::string path = "/opt/tm/TarviMedic-2026-12-01_08-00-00_1234.zip";
    const std::string manual = "https://portal.example/FileUpload/?ticketNumber=1234";
    const std::vector<Case> cases = {
        {2516582, 9, {}, Delivery::uploaded, "Archive: " + path + " (2.4 MiB, 9 entries)"},
        {900, 1, {}, Delivery::offline, "Archive: " + path + " (900 bytes, 1 entry)"},
        {2516582,
         9,
         {12, 1503238554, 0, 0},
         Delivery::offline,
         "Archive: " + path +
             " (2.4 MiB, 9 entries); left out by logsSince and excludeLogs: 12 log files (1.4 "
             "GiB)"},
        {2516582,
         1234,
         {1, 1024, 2, 68157440},
         Delivery::uploaded,
         "Archive: " + path +
             " (2.4 MiB, 1,234 entries); left out by logsSince and excludeLogs: 1 log file (1.0 "
             "KiB); cut to their last maxLogFileBytes: 2 log files (65.0 MiB left out)"},
        {2516582,
         9,
         {},
         Delivery::failed,
         "Archive: " + path +
             " (2.4 MiB, 9 entries). The upload failed; the archive stays "
             "there: upload it by hand to " +
             manual},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ArchiveFacts facts{path, c.bytes, c.entries, c.leftOut};
        EXPECT_EQ(closingLine(facts, c.delivery, manual), c.line);
    }
}

TEST(PipelineTest, SizesInHumanUnits) {
    // Units step by 1024, and values of a KiB or more carry one decimal. 1048575 bytes is 1023.999
    // KiB, which rounds up into "1.0 MiB" rather than "1024.0 KiB". The largest uint64 is 2^64 /
    // 2^60 = "16.0 EiB".
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {1023, "1023 bytes"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {1048575, "1.0 MiB"},
        {68157440, "65.0 MiB"},
        {std::uint64_t{1} << 30, "1.0 GiB"},
        {~std::uint64_t{0}, "16.0 EiB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(humanBytes(bytes), text) << bytes;
    }
}

TEST_F(PipelineRunTest, SearchThatFindsNothingIsCanceled) {
    // The disk has directories but no installation, so the automatic search finds nothing. The run
    // returns "Canceled" and writes no archive.
    const std::string emptyDisk = fixtures.path() + "/disk";
    std::filesystem::create_directories(emptyDisk + "/srv/app");
    params.autoSearch = true;
    params.offlineMode = true;
    EXPECT_EQ(
        start(params, std::make_shared<test::FixtureDisks>(std::vector<std::string>{emptyDisk})),
        "Canceled");
    EXPECT_EQ(recording.messages.back(),
              "warn: No Tarvi installation was found on the system!\n"
              "Please restart the program and specify the Tarvion installation directory.");
    EXPECT_THAT(test::sortedNames(output.path()), IsEmpty());
    EXPECT_THAT(test::sortedNames(tmp.path()), IsEmpty());
}

TEST_F(PipelineRunTest, RejectedInputFails) {
    // The output directory holds no installation files, so the run reports "Failed" with the error
    // text below and still removes its scratch space.
    params.tarviDirs = std::vector<std::string>{output.path()};
    EXPECT_EQ(start(params), "Failed");
    EXPECT_EQ(recording.messages.back(),
              "error: An error occured while collecting data about the Tarvion installation!\n"
              "One or more paths is not a Tarvion installation directory!");
    EXPECT_THAT(test::sortedNames(tmp.path()), IsEmpty());
}

TEST_F(PipelineRunTest, UnwritableOutputLeavesNothingBehind) {
    params.offlineMode = true;
    params.outputDirectory = output.path() + "/missing";
    // A missing output directory does not become a status; the filesystem_error escapes start().
    // Both directories are still empty afterwards, so no partial archive or scratch directory
    // survives the throw.
    EXPECT_THROW(start(params), std::filesystem::filesystem_error);
    EXPECT_THAT(test::sortedNames(output.path()), IsEmpty());
    EXPECT_THAT(test::sortedNames(tmp.path()), IsEmpty());
}

#ifndef _WIN32
// The runs below upload to the HTTPS test server, which is built on Linux only.

TEST_F(PipelineRunTest, OnlineRunUploadsTheArchiveItLeftInTheOutputDirectory) {
    test::HttpsServer server;
    EXPECT_EQ(start(params, nullptr, portalAt(server)), "Finished");
    const auto archives = test::sortedNames(output.path());
    ASSERT_EQ(archives.size(), 1u);
    const std::string archive = (std::filesystem::path(output.path()) / archives[0]).string();
    EXPECT_THAT(recording.messages,
                ElementsAre("output: Collecting data. This may take several minutes...",
                            "output: Compressing data...", "output: Uploading data...",
                            "output: Attempting to upload '" + archives[0] +
                                "' to: " + server.url() + " with ticket number: 1234",
                            "output: Upload successful!"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    // The multipart body carries the ticket number first, then the archive under its own file
    // name, byte for byte as it stays in the output directory.
    ASSERT_EQ(requests[0].parts.size(), 2u);
    EXPECT_EQ(requests[0].parts[0].name, "ticketNumber");
    EXPECT_EQ(requests[0].parts[0].content, "1234");
    EXPECT_EQ(requests[0].parts[1].name, "file");
    EXPECT_EQ(requests[0].parts[1].fileName, archives[0]);
    EXPECT_EQ(requests[0].parts[1].content, test::readFile(archive));
    EXPECT_THAT(recording.notes, ElementsAre(::testing::StartsWith("Archive: " + archive + " (")));
    // After a successful upload the closing line says nothing about uploading.
    EXPECT_THAT(recording.notes[0], ::testing::Not(::testing::HasSubstr("upload")));
    EXPECT_THAT(test::sortedNames(tmp.path()), IsEmpty());
}

TEST_F(PipelineRunTest, FailedUploadStillFinishesAndKeepsTheArchive) {
    test::HttpsServerOptions failing;
    // A 500 reply makes the upload fail, yet the run still returns "Finished". The archive is
    // kept, and the note ends with the manual upload address.
    failing.status = 500;
    test::HttpsServer server(failing);
    EXPECT_EQ(start(params, nullptr, portalAt(server)), "Finished");
    ASSERT_EQ(test::sortedNames(output.path()).size(), 1u);
    ASSERT_FALSE(recording.messages.empty());
    EXPECT_THAT(
        recording.messages.back(),
        ::testing::StartsWith("error: Error during file upload to " + server.url() + ": 500"));
    ASSERT_EQ(recording.notes.size(), 1u);
    EXPECT_THAT(recording.notes[0],
                ::testing::EndsWith(". The upload failed; the archive stays there: upload it by "
                                    "hand to " +
                                    server.url() + "?ticketNumber=1234"));
    EXPECT_THAT(test::sortedNames(tmp.path()), IsEmpty());
}

// How a run on a worker thread ended: its result, or "Interrupted".
std::string outcomeOf(const std::function<std::string()>& run) {
    try {
        return run();
    } catch (const Interrupted&) {
        return "Interrupted";
    }
}

// A window runs the pipeline on a worker thread, run after run, and cancels one from its own
// thread: the first run finishes, the second stops at its next checkpoint after the stop (in the
// archive writer, or in the upload to a portal that never answers) and unwinds with Interrupted,
// removing its scratch directories.
TEST_F(PipelineRunTest, TwoRunsOnAWorkerTheSecondCancelledFromAnotherThread) {
    struct Case {
        std::string name;
        bool offline;
        std::string cancelAt; // the message of the second run at which the stop is asked for
        std::size_t archivesLeft;
    };
    const std::vector<Case> cases = {
        {"while compressing", true, "Compressing data...", 1},
        {"while uploading", false, "Attempting to upload", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::HttpsServerOptions stalling;
        stalling.behaviour = test::ServerBehaviour::stall;
        test::HttpsServer server(stalling);
        UploadSettings portal = portalAt(server);
        portal.timeoutSeconds = 120; // the stop, not the stall limit, must end the upload
        // The first run is always offline and never contacts the stalling server.
        params.offlineMode = true;
        // The output directory is emptied for each case, so archivesLeft counts only this case's
        // runs.
        stdfs::remove_all(output.path());
        stdfs::create_directories(output.path());

        std::vector<std::string> secondMessages;
        std::promise<void> reached;
        std::promise<void> stopped;
        std::shared_future<void> stoppedSeen = stopped.get_future().share();
        auto secondIo = std::make_shared<IOManager>();
        // This callback runs on the worker thread. At the cancelAt message it hands control to the
        // main thread and blocks until the stop has been asked for, so the stop arrives at a known
        // point.
        secondIo->output = [&](const std::string& m) {
            secondMessages.push_back(m);
            if (m.starts_with(c.cancelAt)) {
                reached.set_value();
                stoppedSeen.wait(); // the stop is asked for before the run goes on
            }
        };
        StartParams second = params;
        second.io = secondIo;
        second.offlineMode = c.offline;

        std::stop_source firstSource;
        std::stop_source secondSource;
        std::string firstOutcome;
        std::string secondOutcome;
        // The tokens are taken before the thread starts. The first run's source is never stopped,
        // so only the second run can be interrupted.
        std::thread worker([&, first = firstSource.get_token(), next = secondSource.get_token()] {
            firstOutcome = outcomeOf([&] { return start(params, nullptr, portal, first); });
            secondOutcome = outcomeOf([&] { return start(second, nullptr, portal, next); });
        });
        // The wait is bounded. Even if the message never comes, the stop is requested and stopped
        // is set, so the worker cannot block forever. The assert waits until after join, since
        // returning with a joinable thread would call std::terminate.
        const bool inTime =
            reached.get_future().wait_for(std::chrono::seconds(120)) == std::future_status::ready;
        secondSource.request_stop();
        stopped.set_value();
        worker.join();

        ASSERT_TRUE(inTime) << "the second run never said \"" << c.cancelAt << "\"";
        EXPECT_EQ(firstOutcome, "Finished");
        EXPECT_EQ(secondOutcome, "Interrupted");
        // The last message seen is the one at which the stop came, so the second run printed
        // nothing after it.
        EXPECT_THAT(secondMessages.back(), ::testing::StartsWith(c.cancelAt));
        EXPECT_EQ(test::sortedNames(output.path()).size(), c.archivesLeft);
        EXPECT_THAT(test::sortedNames(tmp.path()), IsEmpty()) << "scratch directories left";
    }
}

// Every IOManager callback of a run is called on the thread that performs the run.
TEST_F(PipelineRunTest, CallbacksAreCalledOnTheRunsThread) {
    test::HttpsServer server;
    std::mutex mutex;
    std::vector<std::thread::id> callers;
    auto io = std::make_shared<IOManager>();
    // Each callback records the calling thread's id under the mutex, so the check covers output,
    // warn, error and progress alike.
    const IOManager::Writer record = [&](const std::string&) {
        const std::lock_guard lock(mutex);
        callers.push_back(std::this_thread::get_id());
    };
    io->output = record;
    io->warn = record;
    io->error = record;
    io->progress = record;
    params.io = io;

    std::string outcome;
    std::thread::id workerId;
    std::thread worker([&] {
        workerId = std::this_thread::get_id();
        // A default stop_token can never be stopped, so this run goes to the end.
        outcome = start(params, nullptr, portalAt(server), std::stop_token{});
    });
    worker.join();

    EXPECT_EQ(outcome, "Finished");
    ASSERT_FALSE(callers.empty());
    // Every recorded caller must be the worker that called start().
    for (const std::thread::id caller : callers) {
        EXPECT_EQ(caller, workerId);
    }
}
#endif

} // namespace
} // namespace tarvimedic
