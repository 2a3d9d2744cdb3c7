#pragma once
// Runs a program as a user would: arguments, standard input, environment; captures standard
// output, standard error and the exit status. Used for the built binary and for independent
// readers of our output (unzip, zipinfo, python3, bsdtar).

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarvimedic::test {

struct ProcessOptions {
    std::vector<std::string> argv;
    std::string stdinText;
    // When false, standard input stays open after `stdinText` (a prompt then waits, not EOF).
    bool closeStdin = true;
    // Added to (or replacing in) the inherited environment.
    std::map<std::string, std::string> env;
    // Removed from the inherited environment.
    std::vector<std::string> unsetEnv;
    std::string cwd;
    // When set, `interruptSignal` (SIGINT unless changed) is sent once standard output contains
    // this text.
    std::optional<std::string> interruptWhenOutputHas;
    int interruptSignal = 2; // SIGINT
    // Called with the output so far each time more of it arrives.
    std::function<void(const std::string& out)> onOutput;
    // Called with the child's process id once it runs (to signal it from elsewhere).
    std::function<void(int pid)> onStarted;
    // When set, `interruptSignal` is sent after this long (for a child that prints nothing).
    std::optional<std::chrono::milliseconds> interruptAfter;
    std::chrono::seconds timeout{300};
};

struct ProcessResult {
    int exitCode = -1; // the exit status, or -1 when ended by a signal
    int signal = 0;    // the signal that ended it, or 0
    std::string out;
    std::string err;
};

ProcessResult runProcess(const ProcessOptions& options);

// Runs `command` with /bin/sh -c.
ProcessResult runShell(const std::string& command);

} // namespace tarvimedic::test
