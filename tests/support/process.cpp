/*
 * Runs a child process with pipes on its stdin, stdout and stderr. One poll loop feeds its input
 * and collects its output until both output pipes close or the timeout passes, then reaps the
 * child. ProcessOptions can also send the child a signal once its stdout holds some text or a time
 * has elapsed.
 */
#include "support/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvimedic::test {
namespace {

// closeEnd marks a closed end as -1, so the destructor never closes it twice, and the loop treats
// fds[0] >= 0 as "still open".
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() {
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
    }
    ~Pipe() {
        closeEnd(0);
        closeEnd(1);
    }
    void closeEnd(int i) {
        if (fds[i] >= 0) {
            ::close(fds[i]);
            fds[i] = -1;
        }
    }
};

// Runs in the forked child. The dup2 copies lack O_CLOEXEC, so they survive exec while the
// original pipe ends close. SIGINT and SIGPIPE are set back to default because ignored
// dispositions would otherwise be inherited.
[[noreturn]] void execChild(const ProcessOptions& options, Pipe& in, Pipe& out, Pipe& err) {
    ::dup2(in.fds[0], STDIN_FILENO);
    ::dup2(out.fds[1], STDOUT_FILENO);
    ::dup2(err.fds[1], STDERR_FILENO);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    // Variables are set before any are unset, so a name in both lists ends up unset.
    for (const auto& [name, value] : options.env) {
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    for (const std::string& name : options.unsetEnv) {
        ::unsetenv(name.c_str());
    }
    // Exit status 126 means the directory change failed, and 127 means execvp failed.
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) {
        ::_exit(126);
    }
    std::vector<char*> argv;
    for (const auto& a : options.argv) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

} // namespace

ProcessResult runProcess(const ProcessOptions& options) {
    Pipe in, out, err;
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        execChild(options, in, out, err);
    }
    // The parent closes the child's ends so that reads see end of file once the child closes its
    // own.
    in.closeEnd(0);
    out.closeEnd(1);
    err.closeEnd(1);
    if (options.onStarted) {
        options.onStarted(static_cast<int>(pid));
    }
    const auto started = std::chrono::steady_clock::now();

    ProcessResult result;
    size_t written = 0;
    // With no input and closeStdin, the child reads end of file at once. Otherwise a non-blocking
    // write end lets the loop keep draining output instead of blocking while both pipes are full.
    if (options.stdinText.empty()) {
        if (options.closeStdin) {
            in.closeEnd(1);
        }
    } else {
        ::fcntl(in.fds[1], F_SETFL, O_NONBLOCK);
    }
    bool interrupted = false;
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    while (out.fds[0] >= 0 || err.fds[0] >= 0) {
        const bool moreInput = written < options.stdinText.size();
        // poll ignores entries with fd -1, so closed outputs and finished input drop out.
        pollfd fds[3] = {{out.fds[0], POLLIN, 0},
                         {err.fds[0], POLLIN, 0},
                         {moreInput ? in.fds[1] : -1, POLLOUT, 0}};
        // The 100 ms poll timeout lets the deadline and interruptAfter be checked even when
        // nothing arrives.
        if (::poll(fds, 3, 100) < 0 && errno != EINTR) {
            break;
        }
        // On timeout the output gathered so far is kept, and waitpid later reports SIGKILL.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[65536];
                const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                // A read of 0 or an error closes that end, and the loop stops once both ends are
                // closed.
                if (n <= 0) {
                    (i == 0 ? out : err).closeEnd(0);
                } else {
                    (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
                    // onOutput receives all of stdout gathered so far, not just the new bytes.
                    if (i == 0 && options.onOutput) {
                        options.onOutput(result.out);
                    }
                }
            }
        }
        if (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) {
            const ssize_t n = ::write(in.fds[1], options.stdinText.data() + written,
                                      options.stdinText.size() - written);
            // EAGAIN means the pipe is full, so the write is retried on a later round. Any other
            // error stops the input.
            if (n < 0 && errno != EAGAIN) {
                in.closeEnd(1);
            } else if (n > 0) {
                written += static_cast<size_t>(n);
                if (written == options.stdinText.size() && options.closeStdin) {
                    in.closeEnd(1);
                }
            }
        }
        const bool outputReached =
            options.interruptWhenOutputHas &&
            result.out.find(*options.interruptWhenOutputHas) != std::string::npos;
        const bool timeReached =
            options.interruptAfter &&
            std::chrono::steady_clock::now() - started >= *options.interruptAfter;
        // The interrupt signal is sent at most once.
        if (!interrupted && (outputReached || timeReached)) {
            ::kill(pid, options.interruptSignal);
            interrupted = true;
        }
    }
    int status = 0;
    // exitCode is set only on a normal exit, and signal only when a signal ended the child.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

// Runs the command through /bin/sh -c with default options.
ProcessResult runShell(const std::string& command) {
    ProcessOptions options;
    options.argv = {"/bin/sh", "-c", command};
    return runProcess(options);
}

} // namespace tarvimedic::test
