#include "tarvimedic/util/console.hpp"

#include "tarvimedic/util/interrupt.hpp"

#include <cerrno>
#include <system_error>
#include <unistd.h>

namespace tarvimedic {

// Reads byte by byte with read(2): no stdio buffer can swallow input meant for a later reader,
// and SIGINT (installed without SA_RESTART) makes a waiting read return EINTR.
std::string readConsoleLine() {
    std::string line;
    bool readAnything = false;
    for (;;) {
        throwIfInterrupted();
        char byte = 0;
        const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "reading standard input");
        }
        if (n == 0) {
            if (!readAnything) {
                throw EndOfInputError();
            }
            break;
        }
        readAnything = true;
        if (byte == '\n') {
            break;
        }
        line.push_back(byte);
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

bool standardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

} // namespace tarvimedic
