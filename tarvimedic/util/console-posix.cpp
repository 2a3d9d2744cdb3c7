#include "tarvimedic/util/console.hpp"

#include "tarvimedic/util/fileio.hpp"
#include "tarvimedic/util/interrupt.hpp"

#include <span>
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
        std::size_t n = 0;
        if (const std::error_code error = readSome(STDIN_FILENO, std::span(&byte, 1), n)) {
            throw std::system_error(error, "reading standard input");
        }
        if (n == 0) {
            // Ctrl+C together with end of input is the interrupt, not end of input.
            throwIfInterrupted();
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

void prepareConsole() {}

} // namespace tarvimedic
