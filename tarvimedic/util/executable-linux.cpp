#include "tarvimedic/util/executable.hpp"

#include <filesystem>

namespace tarvimedic {

std::string executablePath() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

} // namespace tarvimedic
