#include "tarvimedic/core/iomanager.hpp"

#include "tarvimedic/util/console.hpp"
#include "tarvimedic/util/interrupt.hpp"

#include <iostream>

namespace tarvimedic {

void IOManager::writeLine(const std::string& message) {
    std::cout << message << '\n' << std::flush;
    if (!std::cout) {
        stopForLostOutput();
    }
}

std::string IOManager::promptLine(const std::string& prompt) {
    std::cout << prompt << std::flush;
    if (!std::cout) {
        stopForLostOutput();
    }
    return readConsoleLine();
}

} // namespace tarvimedic
