#pragma once
// Puts the finished archive into the output directory without ever leaving a partial archive
// under its final name.

#include <string>

namespace tarvimedic {

// Moves the finished archive `source` to `target`, replacing any file there; the delivered
// archive is readable and writable by its owner only (zip::ARCHIVE_MODE, 0600), whatever the
// source's mode and the umask. Across file systems it is copied under a temporary name beside
// `target` and renamed into place; the temporary file is removed on any failure or interrupt.
void deliverArchive(const std::string& source, const std::string& target);

} // namespace tarvimedic
