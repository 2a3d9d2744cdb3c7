// Hostile inputs and faults met through the real binary: links and special files as the
// configuration file, extreme tickets, special files among an installation's configuration
// files, growing logs, signals, a closed standard output, an unusable TMPDIR.

#include "support/files.hpp"
#include "support/installedbinary.hpp"
#include "support/preload.hpp"
#include "support/signalonentry.hpp"
#include "support/smallinstallation.hpp"
#include "support/unprivileged.hpp"
#include "support/zipcheck.hpp"
#include "tarvimedic/pipeline/tarvimedic.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvimedic::test {
namespace {

namespace stdfs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

// The ticket prompt as it appears before any answer; the signal tests expect output to be exactly
// this.
const std::string ENTER_TICKET =
    "Please enter your Support Ticket Number, excluding the '#' prefix: ";
const std::string GENERIC_CONFIG_ERROR =
    "An error occured while attempting to load the configuration file!";
// The system's error text follows this prefix, e.g. "Too many levels of symbolic links".
const std::string IO_CONFIG_ERROR =
    "An IO error occured while attempting to load the configuration file! Inner exception: ";

// Writes the configuration file under the name the binary reads from its own directory when no
// -conf is given.
void writeConfig(const InstalledBinary& binary, const std::string& json) {
    writeFile(binary.dir() + "/tarvimedic-config.json", json);
}

// Names in `dir` that look like an unfinished delivery copy.
std::vector<std::string> partFiles(const std::string& dir) {
    // Any name that contains ".part" anywhere counts.
    std::vector<std::string> parts;
    for (const std::string& name : sortedNames(dir)) {
        if (name.find(".part") != std::string::npos) {
            parts.push_back(name);
        }
    }
    return parts;
}

// ---- The configuration file

TEST(HardEdgesTest, DanglingConfigurationLinkIsNoConfigurationFile) {
    // A link whose target does not exist is treated as if there were no configuration file: the
    // run goes on to the ticket prompt.
    InstalledBinary binary;
    stdfs::create_symlink("nowhere.json", binary.dir() + "/tarvimedic-config.json");
    // No arguments and no input, so the run ends at the prompt.
    const auto result = binary.run(std::vector<std::string>{});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    ASSERT_FALSE(result.out.empty());
    EXPECT_THAT(lines(result.out).front(), StartsWith(ENTER_TICKET));
    EXPECT_THAT(result.out, Not(HasSubstr("Configuration file could not be found")));
}

// Two links that point at each other: opening either one fails with ELOOP.
TEST(HardEdgesTest, ConfigurationLinkLoopIsAnIoError) {
    InstalledBinary binary;
    stdfs::create_symlink("b.json", binary.dir() + "/a.json");
    stdfs::create_symlink("a.json", binary.dir() + "/b.json");
    for (const std::string name : {"a.json", "b.json"}) {
        SCOPED_TRACE(name);
        const auto result = binary.run({"-conf", name});
        // Exit code 255 is what the binary returns when loading the configuration fails.
        EXPECT_EQ(result.exitCode, 255);
        EXPECT_EQ(result.out, IO_CONFIG_ERROR + "Too many levels of symbolic links\n");
    }
}

// The unprivileged user can reach the binary's directory but not search "locked", which stays
// owner-only.
TEST(HardEdgesTest, ConfigurationInADirectoryThatMayNotBeSearchedIsAnIoError) {
    InstalledBinary binary;
    writeFile(binary.dir() + "/locked/cfg.json", R"({"ticketNumber": "1234"})");
    openUpForOthers(binary.dir());
    stdfs::permissions(binary.dir() + "/locked", stdfs::perms::owner_all);
    // An existing file and a missing one under "locked" both give "Permission denied", because the
    // directory cannot be searched to tell them apart.
    for (const std::string conf : {"locked/cfg.json", "locked/missing/cfg.json"}) {
        SCOPED_TRACE(conf);
        const std::string outcome = runUnprivileged([&] {
            const auto result = binary.run({"-conf", conf});
            return std::to_string(result.exitCode) + " " + result.out;
        });
        EXPECT_EQ(outcome, "255 " + IO_CONFIG_ERROR + "Permission denied\n");
    }
}

// Ticket numbers written as bare JSON numbers: one longer than any 64-bit integer, a long negative
// one, and 18446744073709551615, the largest unsigned 64-bit value; each must come through digit
// for digit.
TEST(HardEdgesTest, WholeNumberTicketKeepsItsDigitsWhateverItsSize) {
    const std::vector<std::string> tickets = {
        "123456789012345678901234567890", "-98765432109876543210987654321", "18446744073709551615"};
    SmallInstallation installation;
    for (const std::string& ticket : tickets) {
        SCOPED_TRACE(ticket);
        InstalledBinary binary;
        // Unquoted, so the ticket is a JSON number rather than a string.
        writeConfig(binary, R"({"ticketNumber": )" + ticket + "}");
        const auto result = binary.run({"-o", "-dir", installation.dir}, "\n");
        EXPECT_EQ(result.exitCode, 0);
        const auto out = lines(result.out);
        ASSERT_THAT(out, SizeIs(10)) << result.out;
        EXPECT_EQ(out[0], "Ticket Number is: " + ticket);
        EXPECT_EQ(out[7], "Please upload file to: " + URL_BASE + "?ticketNumber=" + ticket);
        ASSERT_THAT(binary.archives(), SizeIs(1));
        EXPECT_THAT(binary.archives()[0], EndsWith("_" + ticket + ".zip"));
    }
}

// A ticket that is an array nested 20 deep is printed as its JSON text, e.g. "[[...1...]]". At
// 200000 levels the load is refused with the generic error and exit code 255.
TEST(HardEdgesTest, NestingOfTheConfigurationHasALimit) {
    struct Case {
        std::string name;
        int depth;
        std::string firstLine;
        int exitCode;
    };
    const std::vector<Case> cases = {
        {"a little nesting is a ticket like any other", 20,
         "Ticket Number is: " + std::string(20, '[') + "1" + std::string(20, ']'), 0},
        {"deep nesting is refused, without a crash", 200000, GENERIC_CONFIG_ERROR, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstalledBinary binary;
        writeConfig(binary, R"({"ticketNumber": )" + std::string(c.depth, '[') + "1" +
                                std::string(c.depth, ']') + "}");
        const auto result = binary.run({"-o"});
        // Signal 0 means the process ended by itself and was not killed, e.g. by a stack overflow
        // while parsing.
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.exitCode, c.exitCode);
        ASSERT_FALSE(result.out.empty());
        EXPECT_EQ(lines(result.out).front(), c.firstLine);
    }
}

// Waits until process `pid` blocks opening a pipe that has no writer (its kernel wait channel);
// false when it ends first or has not got there within 30 seconds.
bool waitUntilOpeningAPipe(int pid) {
    // /proc/<pid>/wchan holds the name of the kernel function the process is sleeping in.
    const std::string wchan = "/proc/" + std::to_string(pid) + "/wchan";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(wchan);
        std::string where;
        // An unreadable wchan file means the process has already ended.
        if (!in || !std::getline(in, where)) {
            return false;
        }
        // These are the kernel functions in which an open of a pipe that has no writer sleeps.
        if (where == "wait_for_partner" || where == "fifo_open") {
            return true;
        }
        // Polls every 20 ms until the 30-second deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(HardEdgesTest, SignalWhileWaitingOnAConfigurationPipeEndsQuietly) {
    struct Case {
        int signal;
        int exitCode;
    };
    // SIGINT ends the run with 1; SIGTERM ends it with 128 + 15 = 143.
    for (const Case c : {Case{SIGINT, 1}, Case{SIGTERM, 128 + SIGTERM}}) {
        SCOPED_TRACE(c.signal);
        InstalledBinary binary;
        // A named pipe at the default configuration path with no writer: the binary's open blocks
        // there.
        const std::string fifo = binary.dir() + "/tarvimedic-config.json";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        ProcessOptions options;
        // The signal goes once the binary waits in the open of the pipe, however long a slow
        // (sanitized, loaded) machine takes to get there: a fixed delay may hit the start-up.
        std::thread signaller;
        // Gets the pid once the process is started; the thread signals only after the block is
        // seen, and if it never is, no signal is sent and the 60-second timeout ends the run.
        options.onStarted = [&signaller, &c](int pid) {
            signaller = std::thread([pid, &c] {
                if (waitUntilOpeningAPipe(pid)) {
                    ::kill(pid, c.signal);
                }
            });
        };
        options.timeout = std::chrono::seconds(60);
        const auto result = binary.run(options);
        // Joined before the checks, because the thread uses the loop's c.
        signaller.join();
        EXPECT_EQ(result.exitCode, c.exitCode);
        // Nothing is printed: the signal arrives before the first prompt.
        EXPECT_EQ(result.out, "");
        EXPECT_THAT(binary.tmpLeftovers(), IsEmpty());
    }
}

TEST(HardEdgesTest, ConfigurationPipeWithAWriterIsRead) {
    SmallInstallation installation;
    InstalledBinary binary;
    const std::string fifo = binary.dir() + "/tarvimedic-config.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The writer's open blocks until the binary opens the pipe for reading; closing it then gives
    // the binary end of file after the JSON.
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        const std::string text = R"({"ticketNumber": "4321"})";
        if (fd >= 0) {
            EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
            ::close(fd);
        }
    });
    const auto result = binary.run({"-o", "-dir", installation.dir}, "\n");
    // Joined after the run, since the writer can only finish once the binary has opened the pipe.
    writer.join();
    EXPECT_EQ(lines(result.out).front(), "Ticket Number is: 4321");
}

// ---- Configuration files of an installation

TEST(HardEdgesTest, StrayFileNamedSvxHidesNothing) {
    SmallInstallation installation;
    // A regular file named svx stands where a directory could be.
    writeFile(installation.dir + "/svx", "not a directory\n");
    InstalledBinary binary;
    const auto result = binary.run({"-o", "-dir", installation.dir}, "123456\n123456\n\n");
    EXPECT_EQ(result.exitCode, 0);
    // The stray file does not stop the run, and the services configuration is still archived.
    EXPECT_THAT(result.out, HasSubstr("\nFinished\n")) << result.out;
    ASSERT_THAT(binary.archives(), SizeIs(1));
    const auto entries = namesOf(readArchive(binary.dir() + "/" + binary.archives()[0]));
    EXPECT_THAT(entries, ::testing::Contains("config/tarvi-services-config.yml"));
    EXPECT_THAT(binary.tmpLeftovers(), IsEmpty());
}

TEST(HardEdgesTest, ConfigurationWithoutTopLevelMappingYieldsNoSetting) {
    // An empty file, a file with only a comment, a sequence and a plain scalar: none of them has a
    // top-level mapping.
    for (const std::string document : {"", "# nothing\n", "- a\n- b\n", "plain text\n"}) {
        SCOPED_TRACE(document);
        SmallInstallation installation;
        writeFile(installation.configFile(), document);
        InstalledBinary binary;
        const auto result = binary.run({"-o", "-dir", installation.dir}, "123456\n123456\n\n");
        EXPECT_EQ(result.exitCode, 0);
        const auto out = lines(result.out);
        // Each ends like a file with no setting: same ten lines, default log location, and an
        // archive.
        ASSERT_THAT(out, SizeIs(10)) << result.out;
        EXPECT_EQ(out[3], "No valid log redirections found in config file \"" +
                              installation.configFile() + "\"!");
        EXPECT_EQ(out[4], "Using default location: \"logs\"");
        EXPECT_EQ(out[8], "Finished");
        EXPECT_THAT(binary.archives(), SizeIs(1));
    }
}

TEST(HardEdgesTest, SpecialFilesAmongConfigurationFilesAreNotRead) {
    struct Case {
        std::string name;
        std::string path; // inside the installation
        // A link to /dev/zero stands for a character device.
        bool fifo;        // else a link to a character device
    };
    // Reading either would block (a pipe with no writer) or never end (/dev/zero).
    const std::vector<Case> cases = {
        {"a named pipe", "svx/old-wcs.nix.yml", true},
        {"a character device", "svx/wcs.nix.yml.zero", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmallInstallation installation;
        const std::string path = installation.dir + "/" + c.path;
        stdfs::create_directories(installation.dir + "/svx");
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
        } else {
            stdfs::create_symlink("/dev/zero", path);
        }
        InstalledBinary binary;
        ProcessOptions options;
        options.argv = {"-o", "-dir", installation.dir};
        options.stdinText = "123456\n123456\n\n";
        // The timeout ends a run that hangs on the special file.
        options.timeout = std::chrono::seconds(60);
        const auto result = binary.run(options);
        EXPECT_EQ(result.exitCode, 0) << "blocked or killed";
        const auto out = lines(result.out);
        ASSERT_GE(out.size(), 3u) << result.out;
        // The refusal names the file and appears third from last, before the abort message.
        EXPECT_THAT(out[out.size() - 3], HasSubstr("not a regular file"));
        EXPECT_THAT(out[out.size() - 3], HasSubstr(path));
        EXPECT_EQ(out[out.size() - 2], UNEXPECTED_ERROR_OCCURED_ABORT);
        EXPECT_THAT(binary.archives(), IsEmpty());
        EXPECT_THAT(binary.tmpLeftovers(), IsEmpty());
    }
}

// ---- The archive

TEST(HardEdgesTest, GrowingLogIsReadUpToItsSizeWhenItsEntryBegan) {
    SmallInstallation installation;
    const std::string log = installation.dir + "/logs/growing.log";
    writeFile(log, "first line\n");
    InstalledBinary binary;
    std::atomic<bool> grow{false};
    std::atomic<bool> stop{false};
    // Grows the log (sparse, so it costs no disk) far faster than it can be compressed.
    std::thread grower([&] {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CLOEXEC);
        off_t size = 0;
        while (!stop) {
            if (grow && fd >= 0) {
                size += off_t(256) << 20;
                ::ftruncate(fd, size);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Truncating back to zero before closing leaves the test installation small.
        if (fd >= 0) {
            ::ftruncate(fd, 0);
            ::close(fd);
        }
    });
    ProcessOptions options;
    options.argv = {"-o", "-dir", installation.dir};
    options.stdinText = "123456\n123456\n\n";
    options.timeout = std::chrono::seconds(120);
    // Growth starts when compression starts, so the log grows while its entry is being written.
    options.onOutput = [&](const std::string& out) {
        if (out.find("Compressing data...") != std::string::npos) {
            grow = true;
        }
    };
    const auto result = binary.run(options);
    // Growth stops only once the run has returned; then the thread is joined.
    stop = true;
    grower.join();
    // Ending within 120 s shows the entry did not chase the growing size.
    EXPECT_EQ(result.exitCode, 0) << "the run did not end";
    EXPECT_THAT(result.out, HasSubstr("\nFinished\n"));
    ASSERT_THAT(binary.archives(), SizeIs(1));
    const std::string listing =
        runShell("unzip -Z1 '" + binary.dir() + "/" + binary.archives()[0] + "'").out;
    EXPECT_THAT(listing, HasSubstr("logs/growing.log\n"));
    EXPECT_THAT(binary.tmpLeftovers(), IsEmpty());
}

TEST(HardEdgesTest, TicketTooLongForAFileNameIsShortenedInTheNameOnly) {
    SmallInstallation installation;
    // 250 digits: with the prefix, the timestamp and ".zip", the full name would pass the 255-byte
    // name limit.
    const std::string ticket = std::string(250, '7');
    // Two deliveries: a rename within one file system, or a copy when TMPDIR is on /dev/shm.
    for (const bool acrossFileSystems : {false, true}) {
        SCOPED_TRACE(acrossFileSystems ? "delivered by copy" : "delivered by rename");
        if (acrossFileSystems && !stdfs::is_directory("/dev/shm")) {
            continue;
        }
        InstalledBinary binary;
        TempDirectory shm;
        ProcessOptions options;
        options.argv = {"-o", "-dir", installation.dir};
        options.stdinText = ticket + "\n" + ticket + "\n\n";
        if (acrossFileSystems) {
            // The TempDirectory's unique name is reused for a directory on /dev/shm.
            const std::string dir = "/dev/shm/" + stdfs::path(shm.path()).filename().string();
            stdfs::create_directory(dir);
            options.env["TMPDIR"] = dir;
        }
        const auto result = binary.run(options);
        if (acrossFileSystems) {
            const std::string dir = "/dev/shm/" + stdfs::path(shm.path()).filename().string();
            // The scratch space on /dev/shm is empty after the run.
            EXPECT_THAT(sortedNames(dir), IsEmpty());
            stdfs::remove_all(dir);
        }
        EXPECT_EQ(result.exitCode, 0);
        const auto out = lines(result.out);
        ASSERT_THAT(out, SizeIs(10)) << result.out;
        EXPECT_THAT(out[0], EndsWith("Ticket Number is: " + ticket));
        EXPECT_EQ(out[7], "Please upload file to: " + URL_BASE + "?ticketNumber=" + ticket);
        EXPECT_EQ(out[8], "Finished");
        ASSERT_THAT(binary.archives(), SizeIs(1));
        const std::string name = binary.archives()[0];
        // The name leaves room for a ".partXXXXXX" suffix within 255 bytes and is exactly
        // MAX_ARCHIVE_NAME_BYTES long.
        EXPECT_LE(name.size(), 255u - std::string(".partXXXXXX").size());
        EXPECT_EQ(name.size(), MAX_ARCHIVE_NAME_BYTES);
        EXPECT_THAT(name, StartsWith("TarviMedic-"));
        const auto underscore = name.rfind('_');
        // Takes the text between the last underscore and ".zip"; e.g. for "X_777.zip" (size 9,
        // underscore at 1) it is substr(2, 3), "777".
        const std::string ticketPart = name.substr(underscore + 1, name.size() - underscore - 5);
        // The shortened ticket in the name must be the start of the full one, while the output
        // lines keep it whole.
        EXPECT_THAT(ticket, StartsWith(ticketPart));
        EXPECT_THAT(name, EndsWith(".zip"));
        // The archive must still read back as a whole zip.
        readArchive(binary.dir() + "/" + name);
        EXPECT_THAT(binary.tmpLeftovers(), IsEmpty());
    }
}

// ---- Signals and a closed standard output

TEST(HardEdgesTest, TerminationSignalsDuringARunRemoveEverything) {
    SmallInstallation installation;
    // 64 MiB of data keeps compression running while the signal arrives.
    writeFile(installation.dir + "/logs/big.log", base64Noise(64u << 20, 11));
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        InstalledBinary binary;
        ProcessOptions options;
        options.argv = {"-o", "-dir", installation.dir};
        options.stdinText = "123456\n123456\n";
        options.closeStdin = false;
        // Both scratch directories exist while the archive is written.
        options.interruptWhenOutputHas = "Compressing data...";
        options.interruptSignal = signal;
        const auto result = binary.run(options);
        // Signal 0 shows that the binary handled the signal and exited itself, with 128 + signal.
        EXPECT_EQ(result.signal, 0) << "killed by the signal";
        EXPECT_EQ(result.exitCode, 128 + signal);
        // Nothing is printed after the compressing message.
        EXPECT_THAT(result.out, EndsWith("Compressing data...\n"));
        EXPECT_THAT(binary.tmpLeftovers(), IsEmpty());
        EXPECT_THAT(binary.archives(), IsEmpty());
    }
}

TEST(HardEdgesTest, TerminationSignalsAtThePromptEndQuietly) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        InstalledBinary binary;
        ProcessOptions options;
        options.closeStdin = false;
        options.interruptWhenOutputHas = ENTER_TICKET;
        options.interruptSignal = signal;
        const auto result = binary.run(options);
        EXPECT_EQ(result.exitCode, 128 + signal);
        // The output is exactly the prompt, with no further line.
        EXPECT_EQ(result.out, ENTER_TICKET);
    }
}

TEST(HardEdgesTest, TerminationDuringTheCopyAcrossFileSystemsLeavesNoPartFile) {
    if (!stdfs::is_directory("/dev/shm")) {
        GTEST_SKIP() << "no second file system (/dev/shm) to copy across";
    }
    SmallInstallation installation;
    writeFile(installation.dir + "/logs/big.log", noise(64u << 20, 11));
    InstalledBinary binary;
    TempDirectory name;
    // A unique directory on /dev/shm, named after the TempDirectory, serves as TMPDIR.
    const std::string shm = "/dev/shm/" + stdfs::path(name.path()).filename().string();
    stdfs::create_directory(shm);
    // SIGTERM the moment a "*.part*" file appears: the copy across file systems is under way.
    SignalOnEntry terminator(
        binary.dir(), false,
        [](const std::string& entry) { return entry.find(".part") != std::string::npos; }, SIGTERM);
    ProcessOptions options;
    options.argv = {"-o", "-dir", installation.dir};
    options.stdinText = "123456\n123456\n";
    options.closeStdin = false;
    options.env["TMPDIR"] = shm;
    // The watcher starts with the pid as soon as the process exists.
    options.onStarted = [&](int pid) { terminator.start(pid); };
    const auto result = binary.run(options);
    // The leftovers are read before the directory is removed, so the check below can still see
    // them.
    const std::vector<std::string> scratchLeft = sortedNames(shm);
    stdfs::remove_all(shm);
    // Without a signal no copy was seen, and the checks below would prove nothing.
    ASSERT_TRUE(terminator.signalled) << "no copy was seen\n" << result.out;
    EXPECT_EQ(result.exitCode, 128 + SIGTERM);
    // No unfinished ".part" copy remains in the binary's directory.
    EXPECT_THAT(partFiles(binary.dir()), IsEmpty());
    EXPECT_THAT(binary.archives(), IsEmpty());
    EXPECT_THAT(scratchLeft, IsEmpty());
}

TEST(HardEdgesTest, ClosedStandardOutputEndsTheRunCleanly) {
    SmallInstallation installation;
    writeFile(installation.dir + "/logs/big.log", base64Noise(32u << 20, 11));
    InstalledBinary binary;
    writeConfig(binary, R"({"ticketNumber": "123456"})");
    // The reader goes after two lines; the run's next line, after the slow compression, has
    // nobody to read it.
    ProcessOptions pipeline;
    // head exits after two lines and closes the pipe. The binary's next write then raises SIGPIPE,
    // and PIPESTATUS[0] reports its status, 128 + 13 = 141.
    pipeline.argv = {"/bin/bash", "-c",
                     "'" + binary.exe() + "' -o -dir '" + installation.dir +
                         "' </dev/null | head -2; echo \"status=${PIPESTATUS[0]}\""};
    // The scratch directories go under the binary's temporary directory, where tmpLeftovers()
    // looks.
    pipeline.env["TMPDIR"] = binary.tmpDir();
    const auto bash = runProcess(pipeline);
    const auto out = lines(bash.out);
    // Three lines: the two that head passed on, then the status line.
    ASSERT_THAT(out, SizeIs(3)) << bash.out << bash.err;
    EXPECT_EQ(out[0], "Ticket Number is: 123456");
    EXPECT_EQ(out[2], "status=" + std::to_string(128 + SIGPIPE));
    EXPECT_THAT(binary.tmpLeftovers(), IsEmpty());
    EXPECT_THAT(partFiles(binary.dir()), IsEmpty());
    // An archive that reached the output directory before the write failed is complete.
    for (const std::string& archive : binary.archives()) {
        readArchive(binary.dir() + "/" + archive);
    }
}

TEST(HardEdgesTest, InterruptArrivingWithEndOfInputEndsQuietly) {
    if (PORTABLE_BUILD) {
        GTEST_SKIP() << "a statically linked binary ignores the LD_PRELOAD library that makes "
                        "Ctrl+C arrive with end of input; the dynamic builds run this test";
    }
    InstalledBinary binary;
    ProcessOptions options;
    // In a sanitizer build the sanitizer's runtime stays first: its read() interceptor then
    // reaches the preload library's read() as the next definition, and the library libc's.
    options.env["LD_PRELOAD"] = preloadAfterSanitizerRuntime(TARVIMEDIC_EOF_INTERRUPT_LIB);
    const auto result = binary.run(options);
    // The library's marker on standard error shows that it was loaded.
    ASSERT_THAT(result.err, HasSubstr("eofinterrupt: SIGINT at end of input"))
        << "the preload library was not in effect";
    EXPECT_EQ(result.exitCode, 1);
    // The run ends with exit code 1 after printing only the prompt.
    EXPECT_EQ(result.out, ENTER_TICKET);
}

// ---- The temporary location

TEST(HardEdgesTest, UnusableTmpdirFallsBackToTheSystemsTemporaryDirectory) {
    SmallInstallation installation;
    InstalledBinary binary;
    const std::string file = binary.tmpDir() + "/a-file";
    writeFile(file, "");
    // A missing directory and a regular file as TMPDIR: neither can hold scratch directories.
    for (const std::string& tmpdir : {binary.tmpDir() + "/missing", file}) {
        SCOPED_TRACE(tmpdir);
        ProcessOptions options;
        options.argv = {"-o", "-dir", installation.dir};
        options.stdinText = "123456\n123456\n\n";
        options.env["TMPDIR"] = tmpdir;
        const auto result = binary.run(options);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_THAT(result.out, HasSubstr("\nFinished\n")) << result.out;
        // The fallback is silent: no filesystem error text reaches the output.
        EXPECT_THAT(result.out, Not(HasSubstr("filesystem error")));
    }
    // Each of the two runs delivered its own archive into the same directory.
    EXPECT_THAT(binary.archives(), SizeIs(2));
}

} // namespace
} // namespace tarvimedic::test
