#include "tarvimedic/core/iomanager.hpp"

#include "tarvimedic/util/console.hpp"

#include <iostream>

namespace tarvimedic {

void IOManager::writeLine(const std::string& message) {
    std::cout << message << '\n' << std::flush;
}

std::string IOManager::promptLine(const std::string& prompt) {
    std::cout << prompt << std::flush;
    return readConsoleLine();
}

} // namespace tarvimedic
