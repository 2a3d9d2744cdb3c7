/*
 * Runs a callback as the user nobody by forking when the effective user is root. The callback's
 * text, or its exception's message, comes back through a pipe, and any unclean child exit becomes
 * an exception. openUpForOthers widens permissions on a path inside the temporary directory so
 * that user can reach it.
 */
#include "support/unprivileged.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvimedic::test {

namespace {

constexpr uid_t NOBODY = 65534;

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

[[noreturn]] void runChild(int out, const std::function<std::string()>& body) {
    // Groups go before the user id, since once the user is nobody the process can no longer change
    // them; a failure exits with status 2.
    if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) {
        writeAll(out, std::string("cannot drop privileges: ") + std::strerror(errno));
        ::_exit(2);
    }
    // Status 0 means the text is the result, 1 that it is an exception's message, 3 that writing
    // failed. _exit skips atexit handlers and stdio buffers copied from the parent.
    int status = 0;
    std::string text;
    try {
        text = body();
    } catch (const std::exception& e) {
        text = e.what();
        status = 1;
    } catch (...) {
        text = "unknown exception";
        status = 1;
    }
    ::_exit(writeAll(out, text) ? status : 3);
}

} // namespace

std::string runUnprivileged(const std::function<std::string()>& body) {
    // Without root there is nothing to drop, so body runs here and its exceptions pass through
    // unchanged.
    if (::geteuid() != 0) {
        return body();
    }
    int fds[2];
    if (::pipe(fds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        ::close(fds[0]);
        runChild(fds[1], body);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    // Reads until end of file, which comes only when every write end is closed: the child's at its
    // exit, the parent's just above.
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal throws too; empty text gets a generic message.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(text.empty() ? "unprivileged part failed" : text);
    }
    return text;
}

void openUpForOthers(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path top = fs::canonical(fs::temp_directory_path());
    const fs::path target = fs::canonical(path);
    // top must prefix target by whole path components, so /tmpx/a is refused when top is /tmp.
    const auto [end, unused] = std::mismatch(top.begin(), top.end(), target.begin(), target.end());
    if (end != top.end()) {
        throw std::runtime_error(path + " is not inside the temporary directory");
    }
    // Changes target and each parent below top, but not top itself. For /tmp/a/b under /tmp, b and
    // then a gain group and others read and search bits, and existing bits are kept.
    for (fs::path p = target; p != top; p = p.parent_path()) {
        fs::permissions(p,
                        fs::perms::others_read | fs::perms::others_exec | fs::perms::group_read |
                            fs::perms::group_exec,
                        fs::perm_options::add);
    }
}

} // namespace tarvimedic::test
