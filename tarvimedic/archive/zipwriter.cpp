#include "tarvimedic/archive/zipwriter.hpp"

#include "tarvimedic/archive/ziparchive.hpp"
#include "tarvimedic/core/buildconfig.hpp"
#include "tarvimedic/util/cpucount.hpp"
#include "tarvimedic/util/fileio.hpp"
#include "tarvimedic/util/interrupt.hpp"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvimedic {
namespace {

constexpr std::uint32_t TEXT_ENTRY_MODE = S_IFREG | 0600;

[[noreturn]] void throwSourceError(const std::string& what, const std::string& path, int error) {
    throw std::filesystem::filesystem_error(what, std::filesystem::path(path),
                                            std::error_code(error, std::generic_category()));
}

struct SourceFile {
    UniqueFd fd;
    struct stat status {};
};

// The regular file at `path`, opened for reading, or nothing when it is to be skipped.
// Special files are never opened: opening a named pipe can block, reading a device may never
// end. The type is checked again on the open descriptor in case the path changed meanwhile.
class SourceOpener {
public:
    SourceOpener(const std::string& path, bool skipMissing)
        : _path(path)
        , _skipMissing(skipMissing) {}

    std::optional<SourceFile> open() const {
        SourceFile source;
        if (::stat(_path.c_str(), &source.status) != 0) {
            return _failed(errno);
        }
        if (!S_ISREG(source.status.st_mode)) {
            return _notRegular(source.status);
        }
        source.fd = UniqueFd(::open(_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (!source.fd) {
            return _failed(errno);
        }
        if (::fstat(source.fd.get(), &source.status) != 0) {
            throwSourceError("cannot read", _path, errno);
        }
        if (!S_ISREG(source.status.st_mode)) {
            return _notRegular(source.status);
        }
        ::posix_fadvise(source.fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        return source;
    }

private:
    std::optional<SourceFile> _failed(int error) const {
        if (_skipMissing && isGone(std::error_code(error, std::generic_category()))) {
            return std::nullopt;
        }
        throwSourceError("cannot read", _path, error);
    }

    std::optional<SourceFile> _notRegular(const struct stat& status) const {
        if (_skipMissing) {
            return std::nullopt;
        }
        throwSourceError("not a regular file", _path, S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    }

    const std::string& _path;
    bool _skipMissing;
};

// Reads `fd` piece by piece up to `size`, its size when its entry began: a log that keeps
// growing meanwhile cannot keep the archive growing without end, and a file that shrinks gives
// exactly the bytes read. This is the one place where an entry's bytes are read from its
// file.
zip::ChunkSource fileReader(int fd, const std::string& path, std::uint64_t size) {
    return [fd, &path, remaining = size](std::span<char> buffer) mutable -> std::size_t {
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), remaining));
        std::size_t count = 0;
        if (wanted == 0) {
            return 0;
        }
        if (const std::error_code error = readSome(fd, buffer.first(wanted), count)) {
            throwSourceError("cannot read", path, error.value());
        }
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
                      Overwrite overwrite) {
    _requireOpen();
    const std::string wanted = overwrite == Overwrite::yes
                                   ? itemPathInArchive
                                   : _renameIfExists(itemPathInArchive, _takenNames);
    _addFile(fullItemPath, wanted, MissingSource::fails);
}

void ZipWriter::recursiveZip(const std::string& rootDirPath, const std::string& innerDirPath) {
    _requireOpen();
    _fs.walk(rootDirPath, [&](WalkStep& step) {
        throwIfInterrupted();
        const std::string relative = _fs.relpath(step.dirpath, rootDirPath);
        for (const std::string& name : step.filenames) {
            const std::string wanted = _fs.normpath(_fs.join({innerDirPath, relative, name}));
            _addFile(_fs.join(step.dirpath, name), wanted, MissingSource::skipped);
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
    std::string candidate = itemPathInArchive;
    for (unsigned long n = 1; existingFilepaths.contains(candidate); ++n) {
        candidate = directory;
        candidate.append(stem).append(" (").append(std::to_string(n)).append(")");
        candidate.append(extension);
    }
    return candidate;
}

void ZipWriter::_addFile(const std::string& hostPath, const std::string& wantedName,
                         MissingSource missing) {
    zip::ArchiveFile& archive = _requireOpen();
    std::optional<SourceFile> source =
        SourceOpener(hostPath, missing == MissingSource::skipped).open();
    // The archive never holds itself: reading it while writing it would not end well.
    if (!source || archive.isSameFile(source->status)) {
        return;
    }
    const std::string name = zipEntryName(_fs.flavour(), wantedName);
    requireName(name, wantedName);
    const zip::EntryInfo info{
        .name = name,
        .modified = zip::toDosDateTime(source->status.st_mtim.tv_sec),
        .externalAttributes = (static_cast<std::uint32_t>(source->status.st_mode) & 0xffffu) << 16};
    archive.addEntry(info, fileReader(source->fd.get(), hostPath,
                                      static_cast<std::uint64_t>(source->status.st_size)));
    _remember(name);
}

void ZipWriter::_remember(const std::string& entryName) {
    _takenNames.insert(_fs.normpath(entryName));
}

} // namespace tarvimedic
