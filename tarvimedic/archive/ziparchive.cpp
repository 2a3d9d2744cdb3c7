#include "tarvimedic/archive/ziparchive.hpp"

#include "tarvimedic/archive/deflatepool.hpp"
#include "tarvimedic/util/fileio.hpp"
#include "tarvimedic/util/interrupt.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <zlib.h>

namespace tarvimedic::zip {
namespace {

// Entry data is read in pieces of this size; memory does not grow with the size of a file.
// The size of the pieces decides the archive's bytes, so it never depends on the machine.
constexpr std::size_t CHUNK_SIZE = 1 << 20;
constexpr std::size_t OUTPUT_BUFFER_SIZE = 1 << 20;
// At most this many whole pieces of input wait in the queue, whatever the number of threads.
constexpr std::size_t MAX_QUEUED_PIECES = 40;

[[noreturn]] void throwArchiveError(const std::string& what, const std::string& path,
                                    std::error_code error) {
    throw std::filesystem::filesystem_error(what, pathFromUtf8(path), error);
}

} // namespace

// The archive file behind a write buffer. Writes go to explicit offsets, so that a header can
// be overwritten once its entry's sizes are known and an unfinished entry can be dropped.
class OutputFile {
public:
    explicit OutputFile(const std::string& path)
        : _path(path) {
        // The archive holds configuration files and logs: readable by its owner only. The mode
        // is set explicitly, since the umask (or an existing file) would otherwise decide it.
        std::error_code error;
        _fd = createForWriting(path, ARCHIVE_MODE, error);
        if (!_fd) {
            throwArchiveError("cannot create the archive", path, error);
        }
        if ((error = setPermissions(_fd.get(), ARCHIVE_MODE))) {
            throwArchiveError("cannot set the archive's permissions", path, error);
        }
        if ((error = fileStatus(_fd.get(), _identity))) {
            throwArchiveError("cannot examine the archive", path, error);
        }
        _buffer.reserve(OUTPUT_BUFFER_SIZE);
    }

    // Where the next appended byte goes.
    std::uint64_t offset() const { return _bufferStart + _buffer.size(); }

    void append(std::string_view data) {
        if (_buffer.size() + data.size() > OUTPUT_BUFFER_SIZE) {
            flush();
        }
        if (data.size() >= OUTPUT_BUFFER_SIZE) {
            _writeAt(_bufferStart, data);
            _bufferStart += data.size();
            return;
        }
        _buffer.insert(_buffer.end(), data.begin(), data.end());
    }

    // Overwrites bytes that were appended before.
    void patch(std::uint64_t at, std::string_view data) {
        if (at < _bufferStart) {
            const auto onDisk =
                static_cast<std::size_t>(std::min<std::uint64_t>(_bufferStart - at, data.size()));
            _writeAt(at, data.substr(0, onDisk));
            data.remove_prefix(onDisk);
            at += onDisk;
        }
        std::copy(data.begin(), data.end(), _buffer.data() + (at - _bufferStart));
    }

    // Forgets everything appended from `at` on; later appends overwrite it, and finish() cuts
    // off whatever is left beyond the end.
    void rollback(std::uint64_t at) {
        if (at >= _bufferStart) {
            _buffer.resize(at - _bufferStart);
        } else {
            _buffer.clear();
            _bufferStart = at;
        }
    }

    void flush() {
        _writeAt(_bufferStart, std::string_view(_buffer.data(), _buffer.size()));
        _bufferStart += _buffer.size();
        _buffer.clear();
    }

    void finish() {
        flush();
        if (const std::error_code error = truncateFile(_fd.get(), _bufferStart)) {
            throwArchiveError("cannot write the archive", _path, error);
        }
        try {
            _fd.close();
        } catch (const std::system_error& error) {
            throwArchiveError("cannot write the archive", _path, error.code());
        }
    }

    const FileStatus& identity() const { return _identity; }

private:
    void _writeAt(std::uint64_t at, std::string_view data) {
        if (const std::error_code error = writeAllAt(_fd.get(), data, at)) {
            throwArchiveError("cannot write the archive", _path, error);
        }
    }

    std::string _path;
    UniqueFd _fd;
    FileStatus _identity;
    std::vector<char> _buffer;
    std::uint64_t _bufferStart = 0;
};

namespace {

// An entry whose pieces are queued: its header goes out with its first piece, and its sizes
// and CRC are complete once its last piece has been written.
struct PendingEntry {
    EntryRecord record;
    bool started = false;
    std::uint64_t crc = 0;
};

struct Piece {
    std::shared_ptr<PendingEntry> entry;
    std::shared_ptr<DeflateJob> job;
    std::size_t inputSize = 0;
    bool first = false;
};

} // namespace

// The pieces submitted and not yet written, in archive order. Only the thread that adds
// entries touches it; the pool's threads only see the jobs.
class EntryQueue {
public:
    EntryQueue(OutputFile& out, std::vector<EntryRecord>& entries, unsigned threads)
        : _out(out)
        , _entries(entries)
        , _pool(threads) {
        // Enough pieces in flight to keep every thread busy while the oldest is written, and
        // never more input than MAX_QUEUED_BYTES whatever the number of threads.
        _maxPieces = _pool.threads() == 1 ? 1 : 4 * std::size_t{_pool.threads()} + 4;
        _maxBytes = std::min<std::size_t>(2 * std::size_t{_pool.threads()} + 2, MAX_QUEUED_PIECES) *
                    CHUNK_SIZE;
    }

    void submit(const std::shared_ptr<PendingEntry>& entry, std::vector<char> input, bool first,
                bool last) {
        const std::size_t size = input.size();
        while (!_pieces.empty() &&
               (_pieces.size() >= _maxPieces || _queuedBytes + size > _maxBytes)) {
            _writeOldest();
            _reportProgress();
        }
        _pieces.push_back(Piece{entry, _pool.submit(std::move(input), last), size, first});
        _queuedBytes += size;
    }

    void writeAll() {
        while (!_pieces.empty()) {
            _writeOldest();
        }
    }

    // Drops `entry`, the newest one, from the queue and the file; the entries before it are
    // written first. Runs while an error unwinds, so it throws nothing and calls nothing of the
    // caller's (no progress hook): when writing an earlier entry fails too, that entry goes as
    // well, and the error that is unwinding stays the one the caller sees.
    void abandon(const PendingEntry& entry) noexcept {
        try {
            while (!_pieces.empty() && _pieces.front().entry.get() != &entry) {
                _writeOldest();
            }
        } catch (const std::exception&) {
            // Already handled by _writeOldest: the failed entry and all after it are dropped.
        }
        _dropFrom(entry);
    }

    // The hook is called only while entries are being added, never while writing the rest
    // (`writeAll`, which also runs when an error leaves the writer's scope) or abandoning.
    void setProgressHook(ProgressHook hook) { _progress = std::move(hook); }

private:
    void _reportProgress() {
        if (_progress) {
            _progress(_bytesDone);
        }
    }

    void _writeOldest() {
        Piece& piece = _pieces.front();
        PendingEntry& entry = *piece.entry;
        try {
            _pool.wait(*piece.job);
            const DeflateJob& job = *piece.job;
            if (piece.first) {
                entry.record.localHeaderOffset = _out.offset();
                entry.started = true;
                // A provisional header: its length does not depend on the sizes, so the final
                // one, written once the last piece is out, fits exactly in its place.
                _out.append(localHeader(entry.record));
                entry.crc = job.crc;
            } else {
                entry.crc = ::crc32_combine(static_cast<uLong>(entry.crc), job.crc,
                                            static_cast<z_off_t>(job.inputSize));
            }
            _out.append(std::string_view(job.compressed.data(), job.compressed.size()));
            entry.record.uncompressedSize += job.inputSize;
            entry.record.compressedSize += job.compressed.size();
            if (job.last) {
                entry.record.crc32 = static_cast<std::uint32_t>(entry.crc);
                _out.patch(entry.record.localHeaderOffset, localHeader(entry.record));
                _entries.push_back(std::move(entry.record));
            }
        } catch (const std::exception&) {
            _dropFrom(entry);
            throw;
        }
        _queuedBytes -= piece.inputSize;
        _bytesDone += piece.inputSize;
        _pieces.pop_front();
    }

    // Forgets `entry` and every piece queued after it, and cuts the file back to where the
    // entry began.
    void _dropFrom(const PendingEntry& entry) noexcept {
        // Read before the pieces go: they may hold the last reference to `entry`.
        const bool started = entry.started;
        const std::uint64_t start = entry.record.localHeaderOffset;
        const auto at = std::find_if(_pieces.begin(), _pieces.end(), [&](const Piece& piece) {
            return piece.entry.get() == &entry;
        });
        for (auto it = at; it != _pieces.end(); ++it) {
            _pool.cancel(it->job);
            _queuedBytes -= it->inputSize;
        }
        _pieces.erase(at, _pieces.end());
        if (started) {
            _out.rollback(start);
        }
    }

    OutputFile& _out;
    std::vector<EntryRecord>& _entries;
    DeflatePool _pool;
    std::deque<Piece> _pieces;
    std::size_t _maxPieces = 1;
    std::size_t _maxBytes = CHUNK_SIZE;
    std::size_t _queuedBytes = 0;
    std::uint64_t _bytesDone = 0;
    ProgressHook _progress;
};

ArchiveFile::ArchiveFile(const std::string& path, unsigned threads)
    : _out(std::make_unique<OutputFile>(path))
    , _queue(std::make_unique<EntryQueue>(*_out, _entries, threads)) {}

ArchiveFile::~ArchiveFile() = default;

namespace {

// Abandons an entry whose pieces are being queued unless all of them were.
class EntryRollback {
public:
    EntryRollback(EntryQueue& queue, const PendingEntry& entry)
        : _queue(queue)
        , _entry(entry) {}
    ~EntryRollback() {
        if (!_committed) {
            _queue.abandon(_entry);
        }
    }
    EntryRollback(const EntryRollback&) = delete;
    EntryRollback& operator=(const EntryRollback&) = delete;
    void commit() { _committed = true; }

private:
    EntryQueue& _queue;
    const PendingEntry& _entry;
    bool _committed = false;
};

} // namespace

std::vector<char> ArchiveFile::_readPiece(const ChunkSource& source) {
    if (_chunk.size() != CHUNK_SIZE) {
        _chunk.resize(CHUNK_SIZE);
    }
    // Pieces are always whole except the last of an entry, so that where the data is cut
    // depends on nothing but its length.
    std::size_t filled = 0;
    while (filled < CHUNK_SIZE) {
        throwIfInterrupted();
        const std::size_t n = source(std::span<char>(_chunk).subspan(filled));
        if (n == 0) {
            break;
        }
        filled += n;
    }
    if (filled == CHUNK_SIZE) {
        return std::exchange(_chunk, {});
    }
    return std::vector<char>(_chunk.data(), _chunk.data() + filled);
}

void ArchiveFile::addEntry(const EntryInfo& info, const ChunkSource& source) {
    if (_finished) {
        throw std::logic_error("the archive is already finished");
    }
    auto entry = std::make_shared<PendingEntry>();
    entry->record = EntryRecord{.name = info.name,
                                .modified = info.modified,
                                .externalAttributes = info.externalAttributes};
    EntryRollback rollback(*_queue, *entry);
    // One piece is read ahead, so that each piece is known to be the entry's last or not when
    // it is submitted.
    std::vector<char> piece = _readPiece(source);
    for (bool first = true;; first = false) {
        std::vector<char> next;
        if (piece.size() == CHUNK_SIZE) {
            next = _readPiece(source);
        }
        const bool last = next.empty();
        _queue->submit(entry, std::move(piece), first, last);
        if (last) {
            break;
        }
        piece = std::move(next);
    }
    rollback.commit();
    _names.push_back(info.name);
}

void ArchiveFile::setProgressHook(ProgressHook hook) {
    _queue->setProgressHook(std::move(hook));
}

void ArchiveFile::finish() {
    if (_finished) {
        return;
    }
    _queue->writeAll();
    // Whatever happens below, the file is not written to again.
    _finished = true;
    const std::uint64_t centralOffset = _out->offset();
    for (const EntryRecord& entry : _entries) {
        _out->append(centralHeader(entry));
    }
    const std::uint64_t centralSize = _out->offset() - centralOffset;
    _out->append(endRecords(_entries.size(), centralOffset, centralSize));
    _out->finish();
}

bool ArchiveFile::isSameFile(const FileStatus& other) const {
    return _out->identity().isSameFile(other);
}

} // namespace tarvimedic::zip
