// Progress lines of a console run: on standard error, in place, and only when standard error
// is a terminal. The real binary runs once with standard error on a pseudo-terminal and once
// with every stream on a pipe, both times with a monotonic clock that steps a second at every
// reading (a preload library), so that a line is due at every check of the compression,
// however fast the machine.

#include "support/files.hpp"
#include "support/installedbinary.hpp"
#include "support/preload.hpp"
#include "support/process.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvimedic::test {
namespace {

struct TerminalRun {
    int exitCode = -1;
    std::string out;      // standard output (a pipe)
    std::string terminal; // what the pseudo-terminal received on standard error
};

// Runs `exe` with `args`, standard input and output on pipes and standard error on a
// pseudo-terminal, with `env` added to the environment.
TerminalRun runWithTerminalStderr(const std::string& exe, const std::vector<std::string>& args,
                                  const std::string& input,
                                  const std::vector<std::pair<std::string, std::string>>& env) {
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty failed: " << errno;
        return {};
    }
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    std::vector<std::string> argvText = {exe};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argvText) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(slave, 2);
        for (const auto& [name, value] : env) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(slave);
    ::close(in[0]);
    ::close(out[1]);
    if (::write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
        ADD_FAILURE() << "cannot feed standard input";
    }
    ::close(in[1]);

    TerminalRun run;
    pollfd fds[2] = {{master, POLLIN, 0}, {out[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.terminal, &run.out};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, 120000) <= 0) {
            ADD_FAILURE() << "the run hangs";
            ::kill(pid, SIGKILL);
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            // End of the pipe, or EIO once every holder of the terminal's other side is gone.
            ::close(fds[i].fd);
            fds[i].fd = -1;
            --open;
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// An installation whose log is compressed in several pieces of 1 MiB, each a chance for a line.
std::string makeInstallation(const TempDirectory& root) {
    const std::string inst = root.path() + "/tarvi";
    writeFile(inst + "/tarvi-services-config.yml", "logging.directory: logs\n");
    std::string log;
    unsigned state = 12345;
    while (log.size() < (4u << 20)) {
        state = state * 1103515245u + 12345u;
        log += "2024-05-01 12:00:00,123 INFO [worker-" + std::to_string(state % 13) + "] request " +
               std::to_string(state) + " served in " + std::to_string(state % 997) + " ms\n";
    }
    writeFile(inst + "/logs/server.log", log);
    return inst;
}

TEST(ProgressRun, ShownOnATerminalAndNeverThroughPipes) {
    if (PORTABLE_BUILD) {
        GTEST_SKIP() << "a statically linked binary ignores the LD_PRELOAD library whose clock "
                        "makes every line due; the dynamic builds run this test";
    }
    TempDirectory root("tarvimedic-progress-");
    const std::string inst = makeInstallation(root);
    const std::vector<std::string> args = {"-o", "-dir", inst};
    const std::string input = "123456\n123456\n\n";
    const std::string preload = preloadAfterSanitizerRuntime(TARVIMEDIC_STEPPING_CLOCK_LIB);

    InstalledBinary terminalBinary;
    const TerminalRun shown = runWithTerminalStderr(terminalBinary.exe(), args, input,
                                                    {{"TMPDIR", terminalBinary.tmpDir()},
                                                     {"TARVIMEDIC_THREADS", "1"},
                                                     {"LD_PRELOAD", preload}});
    ASSERT_EQ(shown.exitCode, 0) << shown.out << shown.terminal;
    // Each line is drawn in place: back to the line start, the old line erased.
    const std::string draw = "\r\x1b[KCompressing: ";
    EXPECT_NE(shown.terminal.find(draw), std::string::npos) << shown.terminal;
    EXPECT_NE(shown.terminal.find(" MiB"), std::string::npos) << shown.terminal;
    EXPECT_NE(shown.terminal.find("MB/s"), std::string::npos) << shown.terminal;
    // The line is cleared before the run goes on: after the last erased line the terminal
    // holds only the run's closing line.
    const std::size_t erased = shown.terminal.rfind("\r\x1b[K");
    ASSERT_NE(erased, std::string::npos) << shown.terminal;
    std::string closing = shown.terminal.substr(erased + 4);
    // The terminal turns the line end into CR LF.
    ASSERT_TRUE(closing.ends_with("\r\n")) << closing;
    closing.resize(closing.size() - 2);
    EXPECT_THAT(closing, ::testing::StartsWith("Archive: " + terminalBinary.dir() + "/"));
    EXPECT_EQ(closing.find_first_of("\r\n"), std::string::npos) << closing;
    // Standard output holds no trace of it.
    EXPECT_EQ(shown.out.find('\r'), std::string::npos);
    EXPECT_EQ(shown.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(shown.out.find("MB/s"), std::string::npos);

    InstalledBinary pipedBinary;
    ProcessOptions options;
    options.argv = args;
    options.stdinText = input;
    options.env["TARVIMEDIC_THREADS"] = "1";
    options.env["LD_PRELOAD"] = preload;
    const ProcessResult piped = pipedBinary.run(options);
    ASSERT_EQ(piped.exitCode, 0) << piped.out << piped.err;
    // Through a pipe standard error holds the closing line alone.
    EXPECT_THAT(lines(piped.err),
                ::testing::ElementsAre(::testing::StartsWith("Archive: " + pipedBinary.dir())));
    EXPECT_EQ(piped.out.find('\r'), std::string::npos);
    // Apart from the archive's name (a time stamp), both runs print the same transcript.
    EXPECT_EQ(lines(piped.out).size(), lines(shown.out).size()) << piped.out << shown.out;
}

} // namespace
} // namespace tarvimedic::test
