#include "tarvimedic/archive/zipwriter.hpp"

#include "tarvimedic/archive/logfilter.hpp"
#include "tarvimedic/archive/logtail.hpp"
#include "tarvimedic/archive/ziparchive.hpp"
#include "tarvimedic/core/buildconfig.hpp"
#include "tarvimedic/util/cpucount.hpp"
#include "tarvimedic/util/fileio.hpp"
#include "tarvimedic/util/interrupt.hpp"
#include "tarvimedic/util/secrets/maskingreader.hpp"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace tarvimedic {
namespace {

// A regular file (S_IFREG) readable and writable by its owner.
constexpr std::uint32_t TEXT_ENTRY_MODE = 0100000 | 0600;

// How much is read of a file whose size reads 0: files of /proc and /sys hold text all the
// same, and this bound ends one that never stops growing.
constexpr std::uint64_t UNSIZED_FILE_READ_LIMIT = 64 << 20;

[[noreturn]] void throwSourceError(const std::string& what, const std::string& path,
                                   std::error_code error) {
    throw std::filesystem::filesystem_error(what, pathFromUtf8(path), error);
}

struct SourceFile {
    UniqueFd fd;
    FileStatus status;
};

// The regular file at `path`, opened for reading, or nothing when it is to be skipped.
// Special files are never opened: opening a named pipe can block, reading a device may never
// end. The type is checked again on the open descriptor in case the path changed meanwhile.
class SourceOpener {
public:
    // `wanted`, when given, decides on the path's status whether the file is opened at all.
    SourceOpener(const std::string& path, bool skipMissing,
                 std::function<bool(const FileStatus&)> wanted = nullptr)
        : _path(path)
        , _skipMissing(skipMissing)
        , _wanted(std::move(wanted)) {}

    std::optional<SourceFile> open() const {
        SourceFile source;
        if (const std::error_code error = fileStatus(_path, source.status)) {
            return _failed(error);
        }
        if (!source.status.isRegular) {
            return _notRegular(source.status);
        }
        if (_wanted && !_wanted(source.status)) {
            return std::nullopt;
        }
        std::error_code error;
        source.fd = openForReading(_path, error, OpenWait::no);
        if (!source.fd) {
            return _failed(error);
        }
        if ((error = fileStatus(source.fd.get(), source.status))) {
            throwSourceError("cannot read", _path, error);
        }
        if (!source.status.isRegular) {
            return _notRegular(source.status);
        }
        adviseSequentialRead(source.fd.get());
        return source;
    }

private:
    std::optional<SourceFile> _failed(std::error_code error) const {
        if (_skipMissing && isGone(error)) {
            return std::nullopt;
        }
        throwSourceError("cannot read", _path, error);
    }

    std::optional<SourceFile> _notRegular(const FileStatus& status) const {
        if (_skipMissing) {
            return std::nullopt;
        }
        throwSourceError("not a regular file", _path,
                         std::make_error_code(status.isDirectory ? std::errc::is_a_directory
                                                                 : std::errc::invalid_argument));
    }

    const std::string& _path;
    bool _skipMissing;
    std::function<bool(const FileStatus&)> _wanted;
};

// Reads `fd` piece by piece up to `size`, its size when its entry began (or the bound of a file
// whose size reads 0): a log that keeps growing meanwhile cannot keep the archive growing
// without end, and a file that shrinks gives exactly the bytes read. This is the one place
// where an entry's bytes are read from its file.
zip::ChunkSource fileReader(int fd, const std::string& path, std::uint64_t size,
                            std::uint64_t& bytesRead) {
    return
        [fd, &path, remaining = size, &bytesRead](std::span<char> buffer) mutable -> std::size_t {
            const auto wanted =
                static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), remaining));
            std::size_t count = 0;
            if (wanted == 0) {
                return 0;
            }
            if (const std::error_code error = readSome(fd, buffer.first(wanted), count)) {
                throwSourceError("cannot read", path, error);
            }
            bytesRead += count;
            remaining = count == 0 ? 0 : remaining - count;
            return count;
        };
}

zip::ChunkSource textReader(std::string_view contents) {
    return [contents](std::span<char> buffer) mutable -> std::size_t {
        const std::size_t n = std::min(buffer.size(), contents.size());
        std::copy_n(contents.begin(), n, buffer.begin());
        contents.remove_prefix(n);
        return n;
    };
}

void requireName(const std::string& name, const std::string& wanted) {
    if (name.empty()) {
        throw std::invalid_argument("no archive entry name can be made from \"" + wanted + "\"");
    }
}

// Adds the entry `info` with the data that `reader` delivers, the secrets of the file `hostPath`
// masked when `masking` asks; `tally` counts them.
void addData(zip::ArchiveFile& archive, const zip::EntryInfo& info, zip::ChunkSource reader,
             const std::string& hostPath, Masking masking, MaskingTally& tally) {
    if (masking == Masking::none) {
        archive.addEntry(info, reader);
        return;
    }
    secrets::MaskingReader masked(std::move(reader), hostPath);
    archive.addEntry(info, [&masked](std::span<char> buffer) { return masked.read(buffer); });
    tally.values += masked.maskedValues();
    tally.files += masked.maskedValues() > 0 ? 1 : 0;
}

} // namespace

std::string zipTextEntryName(paths::Flavour flavour, std::string_view filename) {
    std::string name(filename.substr(0, filename.find('\0')));
    if (flavour == paths::Flavour::nt) {
        std::replace(name.begin(), name.end(), '\\', '/');
    }
    return name;
}

std::string zipEntryName(paths::Flavour flavour, std::string_view wanted) {
    std::string name = paths::normpath(flavour, paths::splitdrive(flavour, wanted).second);
    const auto first = std::find_if_not(
        name.begin(), name.end(), [flavour](char c) { return paths::isSeparator(flavour, c); });
    name.erase(name.begin(), first);
    return zipTextEntryName(flavour, name);
}

ZipWriter::ZipWriter(std::string archiveName)
    : archiveName(std::move(archiveName)) {}

ZipWriter::~ZipWriter() = default;

ZipWriter::Scope ZipWriter::open() {
    if (isOpen()) {
        throw std::logic_error("the archive \"" + archiveName + "\" is open already");
    }
    _archive = std::make_unique<zip::ArchiveFile>(archiveName,
                                                  workerThreadCount(buildconfig::MAX_THREADS));
    if (progress) {
        _archive->setProgressHook(progress);
    }
    _takenNames.clear();
    _maskingTally = {};
    return Scope(*this);
}

bool ZipWriter::isOpen() const {
    return _archive != nullptr && !_archive->isFinished();
}

void ZipWriter::leaveScope() {
    if (isOpen()) {
        _archive->finish();
    }
}

zip::ArchiveFile& ZipWriter::_requireOpen() {
    if (!isOpen()) {
        throw std::logic_error("the archive \"" + archiveName + "\" is not open");
    }
    return *_archive;
}

void ZipWriter::write(const std::string& fullItemPath, const std::string& itemPathInArchive,
                      Overwrite overwrite, LogFilter* logs) {
    _requireOpen();
    const std::string wanted = overwrite == Overwrite::yes
                                   ? itemPathInArchive
                                   : _renameIfExists(itemPathInArchive, _takenNames);
    _addFile(fullItemPath, wanted, MissingSource::fails, logs,
             logs != nullptr ? _fs.basename(fullItemPath) : std::string());
}

void ZipWriter::recursiveZip(const std::string& rootDirPath, const std::string& innerDirPath,
                             LogFilter* logs) {
    _requireOpen();
    _fs.walk(rootDirPath, [&](WalkStep& step) {
        throwIfInterrupted();
        const std::string relative = _fs.relpath(step.dirpath, rootDirPath);
        for (const std::string& name : step.filenames) {
            const std::string wanted = _fs.normpath(_fs.join({innerDirPath, relative, name}));
            // The path below the log directory, with '/' separators on every host.
            const std::string logPath =
                logs != nullptr ? zipEntryName(_fs.flavour(), _fs.join(relative, name)) : "";
            _addFile(_fs.join(step.dirpath, name), wanted, MissingSource::skipped, logs, logPath);
        }
    });
}

void ZipWriter::writestr(const std::string& filename, std::string_view contents) {
    zip::ArchiveFile& archive = _requireOpen();
    const std::string name = zipTextEntryName(_fs.flavour(), filename);
    requireName(name, filename);
    const zip::EntryInfo info{.name = name,
                              .modified = zip::toDosDateTime(std::time(nullptr)),
                              .externalAttributes = TEXT_ENTRY_MODE << 16};
    archive.addEntry(info, textReader(contents));
    _remember(name);
}

std::vector<std::string> ZipWriter::namelist() const {
    std::vector<std::string> names;
    if (_archive != nullptr) {
        names = _archive->names();
    }
    return names;
}

std::string
ZipWriter::_renameIfExists(const std::string& itemPathInArchive,
                           const std::unordered_set<std::string>& existingFilepaths) const {
    const std::string base = _fs.basename(itemPathInArchive);
    const std::string directory =
        itemPathInArchive.substr(0, itemPathInArchive.size() - base.size());
    // The extension begins at the last dot, unless only dots stand before it (".env").
    std::string stem = base;
    std::string extension;
    const std::size_t dot = base.rfind('.');
    if (dot != std::string::npos && base.find_first_not_of('.') < dot) {
        stem = base.substr(0, dot);
        extension = base.substr(dot);
    }
    const auto taken = [&](const std::string& name) {
        return existingFilepaths.contains(name) || existingFilepaths.contains(_fs.normpath(name));
    };
    std::string candidate = itemPathInArchive;
    for (unsigned long n = 1; taken(candidate); ++n) {
        candidate = directory;
        candidate.append(stem).append(" (").append(std::to_string(n)).append(")");
        candidate.append(extension);
    }
    return candidate;
}

void ZipWriter::_addFile(const std::string& hostPath, const std::string& wantedName,
                         MissingSource missing, LogFilter* logs, std::string_view logPath) {
    zip::ArchiveFile& archive = _requireOpen();
    std::function<bool(const FileStatus&)> wanted;
    if (logs != nullptr) {
        wanted = [&](const FileStatus& status) { return logs->admits(logPath, status); };
    }
    std::optional<SourceFile> source =
        SourceOpener(hostPath, missing == MissingSource::skipped, std::move(wanted)).open();
    // The archive never holds itself: reading it while writing it would not end well.
    if (!source || archive.isSameFile(source->status)) {
        return;
    }
    const std::string name = zipEntryName(_fs.flavour(), wantedName);
    requireName(name, wantedName);
    const zip::EntryInfo info{
        .name = name,
        .modified = zip::toDosDateTime(static_cast<std::time_t>(source->status.modified)),
        .externalAttributes = (source->status.mode & 0xffffu) << 16};
    const std::optional<std::uint64_t> limit =
        logs != nullptr ? logs->maxFileBytes() : std::nullopt;
    std::optional<LogTail> tail;
    zip::ChunkSource reader;
    if (limit && source->status.size > *limit) {
        tail.emplace(source->fd.get(), hostPath, source->status.size, *limit, _hostBytesRead);
        reader = [&tail](std::span<char> buffer) { return tail->read(buffer); };
    } else {
        const std::uint64_t readLimit =
            source->status.size == 0 ? UNSIZED_FILE_READ_LIMIT : source->status.size;
        reader = fileReader(source->fd.get(), hostPath, readLimit, _hostBytesRead);
    }
    addData(archive, info, std::move(reader), hostPath, masking, _maskingTally);
    if (tail) {
        logs->countCut(tail->leftOut());
    }
    _remember(name);
}

void ZipWriter::_remember(const std::string& entryName) {
    _takenNames.insert(_fs.normpath(entryName));
}

} // namespace tarvimedic
