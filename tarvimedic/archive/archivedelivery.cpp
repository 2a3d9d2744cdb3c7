/*
 * Delivers the finished archive by renaming it when source and target share a file system, and
 * otherwise by copying it into a pending file beside the target that is then committed into place.
 * Permissions are set on the open source first, so a renamed archive already has ARCHIVE_MODE.
 * Each failure becomes a filesystem_error naming the step and the path involved.
 */
#include "tarvimedic/archive/archivedelivery.hpp"

#include "tarvimedic/archive/ziparchive.hpp"
#include "tarvimedic/util/fileio.hpp"
#include "tarvimedic/util/interrupt.hpp"
#include "tarvimedic/util/pendingfile.hpp"
#include "tarvimedic/util/uniquefd.hpp"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace tarvimedic {
namespace {

[[noreturn]] void throwError(const std::string& what, const std::string& path,
                             std::error_code error) {
    throw std::filesystem::filesystem_error(what, pathFromUtf8(path), error);
}

// Copies in 1 MiB chunks until a read returns zero bytes. Checking for an interrupt before each
// chunk lets Ctrl+C stop a long copy by throwing.
void copyContents(int from, int to, const std::string& source, const std::string& target) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        throwIfInterrupted();
        std::size_t count = 0;
        if (const std::error_code error = readSome(from, buffer, count)) {
            throwError("cannot read the archive", source, error);
        }
        if (count == 0) {
            return;
        }
        if (const std::error_code error = writeAll(to, std::string_view(buffer.data(), count))) {
            throwError("cannot write the archive into the output directory", target, error);
        }
    }
}

} // namespace

void deliverArchive(const std::string& source, const std::string& target) {
    // Owner-only before it reaches the output directory, whatever mode it was made with.
    std::error_code error;
    // The source stays open across the rename attempt, so the copy below reads through this
    // descriptor.
    const UniqueFd in = openForReading(source, error);
    if (!in) {
        throwError("cannot read the archive", source, error);
    }
    if ((error = setPermissions(in.get(), zip::ARCHIVE_MODE))) {
        throwError("cannot set the archive's permissions", source, error);
    }
    if (!(error = renameFile(source, target))) {
        return;
    }
    // Only a cross-device rename falls back to copying; any other rename failure is raised.
    if (error != std::errc::cross_device_link) {
        throwError("cannot move the archive into the output directory", target, error);
    }
    PendingFile copy(target);
    if ((error = copy.create())) {
        throwError("cannot write the archive into the output directory", target, error);
    }
    copyContents(in.get(), copy.fd(), source, target);
    // mkstemp's mode is subject to the umask; set it explicitly.
    if ((error = setPermissions(copy.fd(), zip::ARCHIVE_MODE))) {
        throwError("cannot set the archive's permissions", target, error);
    }
    // The data is synced before the commit, so the final name never points at unwritten data.
    if ((error = copy.sync())) {
        throwError("cannot write the archive", copy.path(), error);
    }
    if ((error = copy.commit())) {
        throwError("cannot move the archive into place", target, error);
    }
}

} // namespace tarvimedic
