#pragma once
// An open ZIP file being written: entries are streamed into it one after the other, each
// compressed with DEFLATE piece by piece (pieces not worth compressing are stored, and an entry
// of such pieces only is stored whole), and finishing it writes the central directory.
// Used only by ZipWriter, which decides names, attributes and where the data comes from.
//
// The data is read on the caller's thread and cut into pieces of a fixed size; the pieces are
// compressed on a pool of threads (see deflatepool.hpp) and written to the file strictly in
// order through a bounded queue, so memory stays flat, several small entries are in flight at
// once, and the archive's bytes are the same for any number of threads.

#include "tarvimedic/archive/zipformat.hpp"
#include "tarvimedic/util/fileio.hpp"
#include "tarvimedic/util/uniquefd.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tarvimedic::zip {

// The permissions of an archive file, whatever the umask: it holds configuration files and logs,
// so only its owner may read it.
constexpr std::uint32_t ARCHIVE_MODE = 0600;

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
class EntryQueue;

// Called on the thread that adds entries, from `addEntry`, with the count of data bytes written
// so far. Never called while an entry is abandoned or while `finish` writes what is left, so a
// hook that throws (Ctrl+C) cannot interrupt the unwinding of an earlier error.
using ProgressHook = std::function<void(std::uint64_t bytesDone)>;

class ArchiveFile {
public:
    // Creates the file at `path` with ARCHIVE_MODE, or empties it (and sets ARCHIVE_MODE) when
    // it exists. Throws std::filesystem::filesystem_error when that is refused. Compresses on
    // `threads` threads (1: on the caller's thread).
    ArchiveFile(const std::string& path, unsigned threads);
    // Releases the file; an archive that was not finished is left as it stands.
    ~ArchiveFile();
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    // Appends an entry whose data `source` delivers, until it reports the end. The sizes and
    // the CRC stored are those of exactly the bytes delivered. When `source` fails or an
    // interrupt arrives between pieces, nothing of the entry stays in the archive and the
    // error goes on. The entry may still be compressing when this returns; a failure of its
    // compression or of the output is thrown by a later call (at the latest by `finish`), and
    // then nothing of that entry, or of any entry after it, stays.
    void addEntry(const EntryInfo& info, const ChunkSource& source);

    // Waits for every entry, writes the central directory and the end records, and closes the
    // file.
    void finish();
    bool isFinished() const { return _finished; }

    // The names of the entries added so far, in archive order.
    const std::vector<std::string>& names() const { return _names; }
    // The entries written completely so far, in archive order (all of them after `finish`).
    const std::vector<EntryRecord>& entries() const { return _entries; }

    void setProgressHook(ProgressHook hook);

    // True when `other` describes this archive's own file.
    bool isSameFile(const FileStatus& other) const;

private:
    std::vector<char> _readPiece(const ChunkSource& source);

    std::unique_ptr<OutputFile> _out;
    std::vector<EntryRecord> _entries;
    std::unique_ptr<EntryQueue> _queue;
    std::vector<char> _chunk;
    std::vector<std::string> _names;
    bool _finished = false;
};

} // namespace tarvimedic::zip
