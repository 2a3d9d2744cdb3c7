/*
 * Finds the running executable through the /proc/self/exe link, which throws a filesystem error
 * when it cannot be read, and returns argv without its first entry.
 */
#include "tarvimedic/util/executable.hpp"

#include <filesystem>

namespace tarvimedic {

std::string executablePath() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

std::vector<std::string> programArguments(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

} // namespace tarvimedic
