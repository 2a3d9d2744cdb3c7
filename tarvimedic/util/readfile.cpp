/*
 * Opens the file, checks its status, refuses a directory and reads the rest, throwing
 * std::system_error that carries the path for each failing step.
 */
#include "tarvimedic/util/readfile.hpp"

#include "tarvimedic/util/fileio.hpp"
#include "tarvimedic/util/uniquefd.hpp"

#include <system_error>

namespace tarvimedic {

namespace {

[[noreturn]] void fail(std::error_code error, const std::string& path) {
    throw std::system_error(error, path);
}

} // namespace

std::string readWholeFile(const std::string& path) {
    std::error_code error;
    const UniqueFd file = openForReading(path, error);
    if (error) {
        fail(error, path);
    }
    FileStatus status;
    if (const std::error_code statusError = fileStatus(file.get(), status)) {
        fail(statusError, path);
    }
    // Checked before reading, so a directory always reports is_a_directory rather than whatever
    // reading it would give.
    if (status.isDirectory) {
        fail(std::make_error_code(std::errc::is_a_directory), path);
    }
    std::string text;
    // `text` is filled only by readToEnd; on failure it is dropped with the exception.
    if (const std::error_code readError = readToEnd(file.get(), text)) {
        fail(readError, path);
    }
    return text;
}

} // namespace tarvimedic
