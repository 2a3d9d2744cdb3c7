#pragma once
// An open ZIP file being written: entries are streamed into it one after the other, each
// compressed with DEFLATE piece by piece, and finishing it writes the central directory.
// Used only by ZipWriter, which decides names, attributes and where the data comes from.

#include "tarvimedic/archive/zipformat.hpp"
#include "tarvimedic/util/uniquefd.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace tarvimedic::zip {

// The permissions of an archive file, whatever the umask: it holds configuration files and logs,
// so only its owner may read it.
constexpr mode_t ARCHIVE_MODE = 0600;

// Fills `buffer` with the next piece of an entry's data and returns how many bytes it put
// there; 0 means the data has ended. May fill less than the whole buffer.
using ChunkSource = std::function<std::size_t(std::span<char> buffer)>;

// What an entry says besides its data.
struct EntryInfo {
    std::string name;
    DosDateTime modified;
    std::uint32_t externalAttributes = 0;
};

class OutputFile;
class EntryCompressor;

class ArchiveFile {
public:
    // Creates the file at `path` with ARCHIVE_MODE, or empties it (and sets ARCHIVE_MODE) when
    // it exists. Throws
    // std::filesystem::filesystem_error when that is refused.
    explicit ArchiveFile(const std::string& path);
    // Releases the file; an archive that was not finished is left as it stands.
    ~ArchiveFile();
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    // Appends an entry whose data `source` delivers, until it reports the end. The sizes and
    // the CRC stored are those of exactly the bytes delivered. When `source`, the compression
    // or the output fails, or an interrupt arrives between pieces, nothing of the entry stays
    // in the archive and the error goes on.
    void addEntry(const EntryInfo& info, const ChunkSource& source);

    // Writes the central directory and the end records, and closes the file.
    void finish();
    bool isFinished() const { return _finished; }

    // The entries added so far, in archive order.
    const std::vector<EntryRecord>& entries() const { return _entries; }

    // True when `other` describes this archive's own file.
    bool isSameFile(const struct stat& other) const;

private:
    std::unique_ptr<OutputFile> _out;
    std::unique_ptr<EntryCompressor> _compressor;
    std::vector<char> _chunk;
    std::vector<EntryRecord> _entries;
    bool _finished = false;
};

} // namespace tarvimedic::zip
