#include "tarvimedic/archive/tarextract.hpp"

#include "tarvimedic/util/interrupt.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace tarvimedic {

namespace {

namespace stdfs = std::filesystem;

struct ArchiveReadDeleter {
    void operator()(archive* handle) const noexcept { archive_read_free(handle); }
};
struct ArchiveWriteDeleter {
    void operator()(archive* handle) const noexcept { archive_write_free(handle); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveReadDeleter>;
using ArchiveDiskWriter = std::unique_ptr<archive, ArchiveWriteDeleter>;

// The block size in which the archive file is read.
constexpr std::size_t READ_BLOCK_SIZE = std::size_t{64} * 1024;

using Components = std::vector<std::string>;

// "Cannot <action> '<member>' from the tar archive '<archivePath>'".
std::string memberFailure(std::string_view action, const std::string& member,
                          const std::string& archivePath) {
    std::string text = "Cannot ";
    text.append(action).append(" '").append(member).append("' from the tar archive '");
    text.append(archivePath).append("'");
    return text;
}

[[noreturn]] void fail(archive* handle, const std::string& what) {
    const char* reason = archive_error_string(handle);
    std::string message = what + ": " + (reason != nullptr ? reason : "unknown libarchive error");
    // libarchive's text does not always say what the system said ("Failed to open '...'").
    const int error = archive_errno(handle);
    if (error > 0) {
        const std::string system = std::generic_category().message(error);
        if (message.find(system) == std::string::npos) {
            message += ": " + system;
        }
    }
    throw TarExtractError(message);
}

// The components of a member name, with "." and empty steps dropped and each ".." folding the
// step before it; no value when the name is absolute or a ".." would leave the top.
std::optional<Components> memberComponents(std::string_view name) {
    if (name.empty() || name.front() == '/') {
        return std::nullopt;
    }
    Components components;
    while (!name.empty()) {
        const std::size_t slash = name.find('/');
        const std::string_view step = name.substr(0, slash);
        name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
        if (step.empty() || step == ".") {
            continue;
        }
        if (step == "..") {
            if (components.empty()) {
                return std::nullopt;
            }
            components.pop_back();
            continue;
        }
        components.emplace_back(step);
    }
    if (components.empty()) {
        return std::nullopt;
    }
    return components;
}

stdfs::path under(const stdfs::path& root, const Components& components, std::size_t count) {
    stdfs::path path = root;
    for (std::size_t i = 0; i < count; ++i) {
        path /= components[i];
    }
    return path;
}

stdfs::file_status statusOf(const stdfs::path& path) {
    std::error_code ignored;
    return stdfs::symlink_status(path, ignored);
}

// True when every existing step of the member's parent directories is a real directory, so
// that writing the member cannot pass through a symbolic link or fail on a file.
bool parentsAreRealDirectories(const stdfs::path& root, const Components& components) {
    for (std::size_t i = 1; i < components.size(); ++i) {
        const stdfs::file_status status = statusOf(under(root, components, i));
        if (status.type() == stdfs::file_type::not_found) {
            return true; // libarchive creates it and everything below as real directories
        }
        if (status.type() != stdfs::file_type::directory) {
            return false;
        }
    }
    return true;
}

// Whether the symbolic link `target`, stored at `linkComponents`, leads to a place inside the
// root wherever it is followed from. The kernel resolves ".." physically: after a step that is
// a symbolic link (now or once a later member makes it one), ".." leaves whatever that link
// points to. A step that is a real directory stays one, since no member replaces an existing
// path; so ".." is judged only while every step so far is a real directory, and refused after
// any other step.
bool symlinkTargetStaysInside(const stdfs::path& root, const Components& linkComponents,
                              std::string_view target) {
    if (target.empty() || target.front() == '/') {
        return false;
    }
    Components position(linkComponents.begin(), linkComponents.end() - 1);
    bool judgeable = true;
    while (!target.empty()) {
        const std::size_t slash = target.find('/');
        const std::string_view step = target.substr(0, slash);
        target = slash == std::string_view::npos ? std::string_view() : target.substr(slash + 1);
        if (step.empty() || step == ".") {
            continue;
        }
        if (step == "..") {
            if (!judgeable || position.empty()) {
                return false;
            }
            position.pop_back();
            continue;
        }
        position.emplace_back(step);
        if (judgeable) {
            judgeable = statusOf(under(root, position, position.size())).type() ==
                        stdfs::file_type::directory;
        }
    }
    return true;
}

// Whether the hard link target `target` (a member name) is a regular file already extracted
// inside the root, reached through real directories only.
bool hardlinkTargetIsInside(const stdfs::path& root, std::string_view target,
                            stdfs::path& resolved) {
    const std::optional<Components> components = memberComponents(target);
    if (!components || !parentsAreRealDirectories(root, *components)) {
        return false;
    }
    resolved = under(root, *components, components->size());
    return statusOf(resolved).type() == stdfs::file_type::regular;
}

// Decides whether `entry` may be extracted under `root`, and if so points its names there.
bool admit(archive_entry* entry, const stdfs::path& root) {
    const char* name = archive_entry_pathname(entry);
    if (name == nullptr) {
        return false;
    }
    const std::optional<Components> components = memberComponents(name);
    if (!components || !parentsAreRealDirectories(root, *components)) {
        return false;
    }
    const stdfs::path target = under(root, *components, components->size());
    const stdfs::file_type existing = statusOf(target).type();
    const mode_t type = archive_entry_filetype(entry);
    const char* hardlink = archive_entry_hardlink(entry);

    // Nothing that exists is replaced: the first member of a name stays.
    if (existing != stdfs::file_type::not_found &&
        !(existing == stdfs::file_type::directory && type == AE_IFDIR && hardlink == nullptr)) {
        return false;
    }
    if (hardlink != nullptr) {
        stdfs::path linked;
        if (!hardlinkTargetIsInside(root, hardlink, linked)) {
            return false;
        }
        archive_entry_set_hardlink(entry, linked.string().c_str());
    } else if (type == AE_IFLNK) {
        const char* linkTarget = archive_entry_symlink(entry);
        if (linkTarget == nullptr || !symlinkTargetStaysInside(root, *components, linkTarget)) {
            return false;
        }
    } else if (type != AE_IFREG && type != AE_IFDIR) {
        return false; // devices, FIFOs, sockets
    }

    // No set-id or sticky bits; the owner can always read the copy (and enter, change and
    // remove directories), so that it can be archived and the scratch directory removed.
    mode_t perm = archive_entry_perm(entry) & 0777;
    perm |= type == AE_IFDIR ? 0700 : 0600;
    archive_entry_set_perm(entry, perm);
    archive_entry_set_pathname(entry, target.string().c_str());
    return true;
}

ArchiveReader openReader(const std::string& archivePath) {
    ArchiveReader reader(archive_read_new());
    if (!reader) {
        throw TarExtractError("Cannot read the tar archive '" + archivePath +
                              "': libarchive could not allocate a reader");
    }
    const std::string what = "Cannot read the tar archive '" + archivePath + "'";
    if (archive_read_support_format_tar(reader.get()) != ARCHIVE_OK) {
        fail(reader.get(), what);
    }
    if (archive_read_open_filename(reader.get(), archivePath.c_str(), READ_BLOCK_SIZE) !=
        ARCHIVE_OK) {
        fail(reader.get(), what);
    }
    return reader;
}

ArchiveDiskWriter openWriter(const std::string& archivePath) {
    ArchiveDiskWriter writer(archive_write_disk_new());
    if (!writer) {
        throw TarExtractError("Cannot extract the tar archive '" + archivePath +
                              "': libarchive could not allocate a writer");
    }
    // Defence in depth behind admit(): refuse ".." and writing through symbolic links. Absolute
    // names cannot be refused here, since admit() makes every name absolute under the root.
    // Without ARCHIVE_EXTRACT_OWNER and _PERM, owners are not restored, the umask applies and
    // set-id bits are dropped.
    const int flags =
        ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS;
    if (archive_write_disk_set_options(writer.get(), flags) != ARCHIVE_OK) {
        fail(writer.get(), "Cannot extract the tar archive '" + archivePath + "'");
    }
    return writer;
}

void copyData(archive* reader, archive* writer, const std::string& archivePath,
              const std::string& member) {
    for (;;) {
        throwIfInterrupted();
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        const int read = archive_read_data_block(reader, &block, &size, &offset);
        if (read == ARCHIVE_EOF) {
            return;
        }
        if (read < ARCHIVE_WARN) {
            fail(reader, memberFailure("read", member, archivePath));
        }
        if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN) {
            fail(writer, memberFailure("extract", member, archivePath));
        }
    }
}

} // namespace

void extractTarArchive(const std::string& archivePath, const std::string& destination) {
    // The root without symbolic links, so that the secure-symlink check of libarchive does not
    // refuse a scratch directory that lies below one (a TMPDIR reached through a link).
    const stdfs::path root = stdfs::canonical(destination);
    ArchiveReader reader = openReader(archivePath);
    ArchiveDiskWriter writer = openWriter(archivePath);
    for (;;) {
        throwIfInterrupted();
        archive_entry* entry = nullptr;
        const int header = archive_read_next_header(reader.get(), &entry);
        if (header == ARCHIVE_EOF) {
            break;
        }
        if (header < ARCHIVE_WARN) {
            fail(reader.get(), "Cannot read the tar archive '" + archivePath + "'");
        }
        const char* rawName = archive_entry_pathname(entry);
        const std::string member = rawName != nullptr ? rawName : "";
        if (!admit(entry, root)) {
            continue; // its data is skipped by the next archive_read_next_header
        }
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
            fail(writer.get(), memberFailure("extract", member, archivePath));
        }
        if (archive_entry_size(entry) > 0) {
            copyData(reader.get(), writer.get(), archivePath, member);
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
            fail(writer.get(), memberFailure("extract", member, archivePath));
        }
    }
    // Applies the deferred directory permissions and times.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        fail(writer.get(), "Cannot finish extracting the tar archive '" + archivePath + "'");
    }
    if (archive_read_close(reader.get()) != ARCHIVE_OK) {
        fail(reader.get(), "Cannot read the tar archive '" + archivePath + "'");
    }
}

} // namespace tarvimedic
