#pragma once
// ZipWriter writes the diagnostic archive: a ZIP file whose entries are host files, whole
// directory trees and text made in memory, each compressed with DEFLATE while it streams.
//
//     ZipWriter writer("out.zip");
//     auto scope = writer.open();
//     writer.write("/etc/app.yml", "config/app.yml");
//     writer.recursiveZip("/var/log/app", "logs");
//     writer.writestr("summary.json", text);
//     scope.close();

#include "tarvimedic/core/filesystem.hpp"
#include "tarvimedic/util/openscope.hpp"
#include "tarvimedic/util/paths.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tarvimedic {

namespace zip {
class ArchiveFile;
}
class LogFilter;

// Whether `ZipWriter::write` may add an entry under a name that is already taken.
enum class Overwrite { no, yes };

// What becomes of a host file's bytes on their way into the archive: nothing, or their secrets
// are masked line by line as they stream (util/secrets/maskingreader.hpp).
enum class Masking { none, secrets };

// How many values were masked, and in how many files.
struct MaskingTally {
    std::uint64_t values = 0;
    std::uint64_t files = 0;
};

// The entry name made from `wanted`, a name in host path form: drive or share prefix removed,
// normalized, leading separators removed, '/' separators, cut before the first NUL.
std::string zipEntryName(paths::Flavour flavour, std::string_view wanted);

// The entry name of a text entry: only '/' separators and the cut at the first NUL.
std::string zipTextEntryName(paths::Flavour flavour, std::string_view filename);

class ZipWriter {
public:
    // The open archive. Leaving the scope closes the archive when it is still open, also when
    // an error leaves it; that error goes on unchanged. Call `close()` at the normal end, so
    // that a failure to finish the archive (the central directory and end records) is
    // reported rather than lost.
    using Scope = OpenScope<ZipWriter>;

    explicit ZipWriter(std::string archiveName = "archive.zip");
    virtual ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Host path of the archive file.
    std::string archiveName;
    // When set, called on the writing thread with the count of file and text bytes compressed
    // into the archive so far, each time a piece of up to 1 MiB has been written while entries
    // are added; never while the writer drops an unfinished entry or closes the archive.
    std::function<void(std::uint64_t bytesDone)> progress;
    // How the host files added from now on (`write`, `recursiveZip`) go in; text entries
    // (`writestr`) always go in as they are.
    Masking masking = Masking::none;

    // Creates `archiveName`, or empties it when it exists. Throws
    // std::filesystem::filesystem_error when the file cannot be created, std::logic_error when
    // the writer is open already.
    Scope open();
    bool isOpen() const;

    // Adds the host file `fullItemPath` under the entry name made from `itemPathInArchive`.
    // With Overwrite::no a taken name is numbered (see `_renameIfExists`); with Overwrite::yes
    // the entry is added under the wanted name even when it is taken. Throws
    // std::filesystem::filesystem_error naming `fullItemPath` when it cannot be opened or read
    // (missing, refused, a dangling link) or is not a regular file; the entries written before
    // stay. Symbolic links are followed. The entry holds the file as far as its size when the
    // entry began; a file whose size reads 0 (/proc, /sys) is read to its end, at most 64 MiB.
    // With `logs`, the file is a log: the log settings decide by its base name and status
    // whether it goes in, and whether as its tail.
    virtual void write(const std::string& fullItemPath, const std::string& itemPathInArchive,
                       Overwrite overwrite = Overwrite::no, LogFilter* logs = nullptr);

    // Adds every file below `rootDirPath`, in walk order, under `innerDirPath` joined with its
    // path relative to `rootDirPath`, never numbered. Links to files give the target's
    // contents; links to directories, dangling links, named pipes, sockets, device nodes and
    // files that vanish before they are read add nothing. A file that cannot be read for
    // another reason (permission refused) fails as in `write`. With `logs`, the tree is a log
    // directory: the log settings decide by each file's path below `rootDirPath` and its status
    // whether it goes in, and whether as its tail; a file left out is not even opened.
    virtual void recursiveZip(const std::string& rootDirPath, const std::string& innerDirPath,
                              LogFilter* logs = nullptr);

    // Adds an entry holding `contents` (text, stored as its bytes, or bytes) under `filename`,
    // dated now, with permissions 0600.
    virtual void writestr(const std::string& filename, std::string_view contents);

    // The names of the entries written so far, in archive order (also after closing, until the
    // next open).
    std::vector<std::string> namelist() const;

    // The bytes read from host files since the writer was made (a log's tail is read from its
    // offset, so the bytes before it are never counted).
    std::uint64_t hostBytesRead() const { return _hostBytesRead; }

    // The values masked since the archive was opened, and the files that held any.
    const MaskingTally& maskingTally() const { return _maskingTally; }

protected:
    // The entry name to use for `itemPathInArchive` when the names in `existingFilepaths`
    // (normalized host paths) are taken: the name itself when it is free, otherwise the first
    // free "stem (n).ext" with n counting from 1, built from the wanted base name. A candidate
    // is taken when it or its normalized form is in the list, so that "config/a.yml" on
    // Windows, or "config//a.yml", cannot give a second entry of the same name.
    std::string _renameIfExists(const std::string& itemPathInArchive,
                                const std::unordered_set<std::string>& existingFilepaths) const;

private:
    friend Scope;
    enum class MissingSource { fails, skipped };

    // Finishes the archive when it is still open.
    void leaveScope();
    zip::ArchiveFile& _requireOpen();
    void _addFile(const std::string& hostPath, const std::string& wantedName, MissingSource missing,
                  LogFilter* logs = nullptr, std::string_view logPath = {});
    void _remember(const std::string& entryName);

    // For walking trees and for the host's path rules.
    FileSystem _fs;
    std::unique_ptr<zip::ArchiveFile> _archive;
    // The names of the entries so far, as normalized host paths, for collision checks.
    std::unordered_set<std::string> _takenNames;
    std::uint64_t _hostBytesRead = 0;
    MaskingTally _maskingTally;
};

} // namespace tarvimedic
