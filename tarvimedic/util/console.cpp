// The part of console input that is the same on every system: a line read from a descriptor.

#include "tarvimedic/util/console.hpp"

#include "tarvimedic/util/fileio.hpp"
#include "tarvimedic/util/interrupt.hpp"

#include <span>
#include <system_error>

namespace tarvimedic {

std::string withoutLineEnd(std::string line) {
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

std::string readLineByBytes(int fd) {
    std::string line;
    bool readAnything = false;
    for (;;) {
        throwIfInterrupted();
        char byte = 0;
        std::size_t n = 0;
        if (const std::error_code error = readSome(fd, std::span(&byte, 1), n)) {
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
    return withoutLineEnd(std::move(line));
}

} // namespace tarvimedic
