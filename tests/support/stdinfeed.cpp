#include "support/stdinfeed.hpp"

#include <stdexcept>

#include <unistd.h>

namespace tarvimedic::test {

StdinFeed::StdinFeed(const std::string& text)
    : _savedStdin(::dup(STDIN_FILENO)) {
    int fds[2];
    if (::pipe(fds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Small test inputs fit the pipe's buffer, so writing all before reading cannot block.
    if (::write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        throw std::runtime_error("cannot feed standard input");
    }
    ::close(fds[1]);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
}

StdinFeed::~StdinFeed() {
    ::dup2(_savedStdin, STDIN_FILENO);
    ::close(_savedStdin);
}

} // namespace tarvimedic::test
