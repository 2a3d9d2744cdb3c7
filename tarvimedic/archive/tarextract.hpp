#pragma once
// Extraction of a tar archive (a container's files as the Docker Engine sends them) into a
// directory, with libarchive, keeping every member inside that directory whatever the archive
// says.

#include <stdexcept>
#include <string>

namespace tarvimedic {

// A tar archive that cannot be read or a member that cannot be written. The message names the
// archive and carries libarchive's own explanation.
class TarExtractError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Extracts the tar archive `archivePath` into the existing directory `destination`.
//
// Members that would reach outside `destination` are skipped without a message, and the
// others are still extracted: absolute names, names whose ".." steps leave it, members that
// would be written through a symbolic link, symbolic links whose target lies outside it (or
// cannot be judged from inside it: absolute, or ".." after a step that is not a real
// directory), hard links whose target is not a regular file already extracted inside it,
// devices, FIFOs and sockets, and members whose name is already taken (the first one stays).
//
// Nothing changes owner; permissions lose their set-user-id, set-group-id and sticky bits and
// the owner may always read (and for directories also enter and change) what was extracted, so
// that the tree can be read and removed again. Modification times are kept.
//
// Throws TarExtractError when the archive cannot be opened or read or a member cannot be
// written, and Interrupted on Ctrl+C (checked for every member and every block).
void extractTarArchive(const std::string& archivePath, const std::string& destination);

} // namespace tarvimedic
