#include "tarvimedic/util/console.hpp"

#include <unistd.h>

namespace tarvimedic {

// read(2) byte by byte: SIGINT (installed without SA_RESTART) makes a waiting read return EINTR.
std::string readConsoleLine() {
    return readLineByBytes(STDIN_FILENO);
}

bool standardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

void prepareConsole() {}

} // namespace tarvimedic
