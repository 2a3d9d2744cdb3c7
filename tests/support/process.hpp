#pragma once
// Runs a program as a user would: arguments, standard input, environment; captures standard
// output, standard error and the exit status. Used for the built binary and for independent
// readers of our output (unzip, zipinfo, python3, bsdtar).

#include <chrono>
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
    std::string cwd;
    // When set, SIGINT is sent once standard output contains this text.
    std::optional<std::string> interruptWhenOutputHas;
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
