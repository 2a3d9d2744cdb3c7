// The window's development program, TarviMedicWindow, run as a user runs it (offscreen): Ctrl+C
// and SIGTERM during a run end it as they end the console, with no scratch directory left.

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/signalonentry.hpp"
#include "support/smallinstallation.hpp"
#include "tarvimedic/util/tempdirectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace tarvimedic::test {
namespace {

using ::testing::IsEmpty;

// Sends `signal` the moment the second scratch directory of a run appears in `dir`: the archive
// is being written, the run's scratch directories both exist. The program's own output
// directory is "tarvimedic-window-*"; a run's are "tarvimedic-*".
SignalOnEntry signalWhenArchiving(const std::string& dir, int signal) {
    return SignalOnEntry(
        dir, true,
        [runDirectories = 0](const std::string& name) mutable {
            return name.starts_with("tarvimedic-") && !name.starts_with("tarvimedic-window-") &&
                   ++runDirectories == 2;
        },
        signal);
}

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
        SignalOnEntry signaller = signalWhenArchiving(tmp.path(), c.signal);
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
