// The window's development program, TarviMedicWindow, run as a user runs it (offscreen): Ctrl+C
// and SIGTERM during a run end it as they end the console, with no scratch directory left.

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/smallinstallation.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace tarvimedic::test {
namespace {

using ::testing::IsEmpty;

// Watches `dir` and sends `signal` to the process the moment the second scratch directory of a
// run appears there: the archive is being written, the run's scratch directories both exist.
class SignalWhenArchiving {
public:
    SignalWhenArchiving(const std::string& dir, int signal)
        : _fd(::inotify_init1(IN_CLOEXEC))
        , _signal(signal) {
        ::inotify_add_watch(_fd, dir.c_str(), IN_CREATE | IN_ONLYDIR);
    }
    ~SignalWhenArchiving() {
        _done = true;
        if (_thread.joinable()) {
            _thread.join();
        }
        ::close(_fd);
    }
    SignalWhenArchiving(const SignalWhenArchiving&) = delete;
    SignalWhenArchiving& operator=(const SignalWhenArchiving&) = delete;

    void start(int pid) {
        _thread = std::thread([this, pid] { _watch(pid); });
    }

    std::atomic<bool> signalled{false};

private:
    void _watch(int pid) {
        int runDirectories = 0;
        alignas(inotify_event) char buffer[4096];
        while (!_done) {
            pollfd ready{_fd, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) {
                continue;
            }
            const ssize_t n = ::read(_fd, buffer, sizeof buffer);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const std::string name = event->len > 0 ? event->name : "";
                // The program's own output directory is "tarvimedic-window-*"; a run's are
                // "tarvimedic-*".
                if (name.starts_with("tarvimedic-") && !name.starts_with("tarvimedic-window-") &&
                    ++runDirectories == 2) {
                    ::kill(pid, _signal);
                    signalled = true;
                    return;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    int _fd;
    int _signal;
    std::atomic<bool> _done{false};
    std::thread _thread;
};

TEST(TarviMedicWindowProgram, SignalsDuringARunRemoveEveryScratchDirectory) {
    struct Case {
        int signal;
        int exitCode;
    };
    SmallInstallation installation;
    writeFile(installation.dir + "/logs/big.log", noise(64u << 20, 11));
    for (const Case c : {Case{SIGINT, 1}, Case{SIGTERM, 128 + SIGTERM}}) {
        SCOPED_TRACE(c.signal);
        const TempDirectory tmp("tarvimedic-window-test-");
        const TempDirectory out("tarvimedic-window-shot-");
        SignalWhenArchiving signaller(tmp.path(), c.signal);
        ProcessOptions options;
        options.argv = {TARVIMEDIC_WINDOW_BINARY, "--dir", installation.dir, "--screenshot",
                        out.path() + "/window.png"};
        options.env["TMPDIR"] = tmp.path();
        // Qt's own runtime directory, which it would otherwise make in TMPDIR.
        const TempDirectory runtime("tarvimedic-window-runtime-");
        options.env["XDG_RUNTIME_DIR"] = runtime.path();
        options.env["QT_QPA_PLATFORM"] = "offscreen";
        options.onStarted = [&](int pid) { signaller.start(pid); };
        options.timeout = std::chrono::seconds(300);
        const ProcessResult result = runProcess(options);

        ASSERT_TRUE(signaller.signalled) << "no run was seen writing its archive\n" << result.err;
        EXPECT_EQ(result.signal, 0) << "killed by the signal";
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_THAT(sortedNames(tmp.path()), IsEmpty());
        EXPECT_THAT(sortedNames(out.path()), IsEmpty()) << "a screenshot of a cancelled run";
    }
}

} // namespace
} // namespace tarvimedic::test
