#include "tarvimedic/archive/ziparchive.hpp"

#include "tarvimedic/archive/deflatepool.hpp"
#include "tarvimedic/archive/storedblocks.hpp"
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

    // Appends `data` as stored DEFLATE blocks, the last one final when `final` is set; returns
    // how many bytes that took.
    std::uint64_t appendStoredBlocks(std::string_view data, bool final) {
        forEachStoredBlock(data.size(), final, [&](std::uint64_t at, std::size_t length, bool end) {
            const auto header = storedBlockHeader(length, end);
            append(std::string_view(header.data(), header.size()));
            append(data.substr(static_cast<std::size_t>(at), length));
        });
        return storedBlocksSize(data.size());
    }

    // Turns the last bytes appended, `pieces` pieces of `pieceSize` bytes each written as they
    // are from `start` on, into stored DEFLATE blocks in place, none of them final, as
    // appendStoredBlocks would have written them; returns how many bytes they take now.
    std::uint64_t frameAsStoredBlocks(std::uint64_t start, std::size_t pieceSize,
                                      std::uint64_t pieces) {
        if (offset() != start + pieces * pieceSize) {
            throw std::logic_error("only the bytes appended last can be framed");
        }
        flush();
        const std::uint64_t framedPiece = storedBlocksSize(pieceSize);
        std::vector<std::pair<std::uint64_t, std::size_t>> blocks;
        forEachStoredBlock(pieceSize, false, [&](std::uint64_t at, std::size_t length, bool) {
            blocks.emplace_back(at, length);
        });
        // From the end backwards: every block moves towards the end of the file, onto bytes that
        // have been moved already or onto its own, which it has read before writing.
        std::vector<char> block(STORED_HEADER_SIZE + STORED_BLOCK_MAX);
        for (std::uint64_t piece = pieces; piece-- > 0;) {
            for (std::size_t k = blocks.size(); k-- > 0;) {
                const auto [at, length] = blocks[k];
                const std::span<char> data = std::span(block).subspan(STORED_HEADER_SIZE, length);
                _readAt(start + piece * pieceSize + at, data);
                const auto header = storedBlockHeader(length, false);
                std::copy(header.begin(), header.end(), block.begin());
                _writeAt(start + piece * framedPiece + at + k * STORED_HEADER_SIZE,
                         std::string_view(block.data(), STORED_HEADER_SIZE + length));
            }
        }
        _bufferStart = start + pieces * framedPiece;
        return pieces * framedPiece;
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

    void _readAt(std::uint64_t at, std::span<char> data) {
        if (const std::error_code error = readAllAt(_fd.get(), data, at)) {
            throwArchiveError("cannot read back the archive", _path, error);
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
//
// An entry is stored (method 0) as long as every piece of it is stored: its pieces go out as
// they are. The first piece that is compressed makes it one DEFLATE stream (method 8): the
// pieces written before are framed as stored blocks in place, and stored pieces after it are
// written as stored blocks too.
struct PendingEntry {
    EntryRecord record;
    bool started = false;
    bool deflated = false;
    std::uint64_t dataStart = 0;
    std::uint64_t piecesWritten = 0;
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
                entry.dataStart = _out.offset();
                entry.crc = job.crc;
            } else {
                entry.crc = ::crc32_combine(static_cast<uLong>(entry.crc), job.crc,
                                            static_cast<z_off_t>(job.inputSize));
            }
            _appendData(entry, job);
            entry.record.uncompressedSize += job.inputSize;
            if (job.last) {
                entry.record.method = entry.deflated ? METHOD_DEFLATE : METHOD_STORED;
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

    void _appendData(PendingEntry& entry, const DeflateJob& job) {
        const std::string_view data(job.compressed.data(), job.compressed.size());
        if (!job.stored && !entry.deflated) {
            // Every piece before this one is whole: only an entry's last piece is shorter.
            entry.record.compressedSize =
                _out.frameAsStoredBlocks(entry.dataStart, CHUNK_SIZE, entry.piecesWritten);
            entry.deflated = true;
        }
        if (job.stored && entry.deflated) {
            entry.record.compressedSize += _out.appendStoredBlocks(data, job.last);
        } else {
            _out.append(data);
            entry.record.compressedSize += data.size();
        }
        ++entry.piecesWritten;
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
