/*
 * Reads a /proc text file whole with stdio, turning a failed open or read into
 * std::filesystem::filesystem_error that names the path and carries errno.
 */
#include "tarvimedic/util/procfile.hpp"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

namespace tarvimedic {
namespace {

std::error_code lastError() {
    // Called straight after the failing stdio call, before anything else can change errno.
    return {errno, std::generic_category()};
}

} // namespace

std::string readProcText(const char* path) {
    // The 'e' in the mode is glibc's close-on-exec flag; the unique_ptr closes the stream on every
    // return and throw.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "re"),
                                                               &std::fclose);
    if (!file) {
        throw std::filesystem::filesystem_error("Cannot open the system file", path, lastError());
    }
    std::string text;
    char buffer[8192];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        text.append(buffer, count);
    }
    // A zero count from fread means either the end of the file or an error; ferror tells the two
    // apart.
    if (std::ferror(file.get())) {
        throw std::filesystem::filesystem_error("Cannot read the system file", path, lastError());
    }
    return text;
}

} // namespace tarvimedic
