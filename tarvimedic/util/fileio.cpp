// The parts of the file helpers that are the same on every system.

#include "tarvimedic/util/fileio.hpp"

#include <array>

namespace tarvimedic {

// Calls readSome until it reports 0 bytes. A failure returns at once and leaves in `out` whatever
// was appended before it.
std::error_code readToEnd(int fd, std::string& out) {
    // A 64 KiB chunk on the stack for each call. The string grows by one append per chunk read.
    std::array<char, 65536> buffer{};
    for (;;) {
        std::size_t count = 0;
        if (const std::error_code error = readSome(fd, buffer, count)) {
            return error;
        }
        if (count == 0) {
            return {};
        }
        out.append(buffer.data(), count);
    }
}

bool isPermissionError(std::error_code error) {
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

bool isGone(std::error_code error) {
    // A dangling link shows up as no_such_file_or_directory, and a link loop shows up as
    // too_many_symbolic_link_levels.
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory ||
           error == std::errc::too_many_symbolic_link_levels;
}

bool isSelfOrParent(std::string_view name) {
    return name == "." || name == "..";
}

} // namespace tarvimedic
