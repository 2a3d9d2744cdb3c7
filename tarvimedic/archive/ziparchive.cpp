#include "tarvimedic/archive/ziparchive.hpp"

#include "tarvimedic/util/fileio.hpp"
#include "tarvimedic/util/interrupt.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace tarvimedic::zip {
namespace {

// Entry data is read in pieces of this size; memory does not grow with the size of a file.
constexpr std::size_t CHUNK_SIZE = 1 << 20;
constexpr std::size_t DEFLATE_OUTPUT_SIZE = 256 << 10;
constexpr std::size_t OUTPUT_BUFFER_SIZE = 1 << 20;

[[noreturn]] void throwArchiveError(const std::string& what, const std::string& path, int error) {
    throw std::filesystem::filesystem_error(what, std::filesystem::path(path),
                                            std::error_code(error, std::generic_category()));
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
        _fd =
            UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, ARCHIVE_MODE));
        if (!_fd) {
            throwArchiveError("cannot create the archive", path, errno);
        }
        if (::fchmod(_fd.get(), ARCHIVE_MODE) != 0) {
            throwArchiveError("cannot set the archive's permissions", path, errno);
        }
        if (::fstat(_fd.get(), &_identity) != 0) {
            throwArchiveError("cannot examine the archive", path, errno);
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
        std::copy(data.begin(), data.end(), _buffer.begin() + (at - _bufferStart));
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
        if (::ftruncate(_fd.get(), static_cast<off_t>(_bufferStart)) != 0) {
            throwArchiveError("cannot write the archive", _path, errno);
        }
        try {
            _fd.close();
        } catch (const std::system_error& error) {
            throwArchiveError("cannot write the archive", _path, error.code().value());
        }
    }

    const struct stat& identity() const { return _identity; }

private:
    void _writeAt(std::uint64_t at, std::string_view data) {
        if (const std::error_code error = writeAllAt(_fd.get(), data, at)) {
            throwArchiveError("cannot write the archive", _path, error.value());
        }
    }

    std::string _path;
    UniqueFd _fd;
    struct stat _identity {};
    std::vector<char> _buffer;
    std::uint64_t _bufferStart = 0;
};

// Turns an entry's data, given piece by piece, into one raw DEFLATE stream and its CRC-32.
// Every piece is handed over whole, so that compressing pieces on several threads can later
// replace this one stream without any change outside this class.
class EntryCompressor {
public:
    using Sink = std::function<void(std::string_view compressed)>;

    EntryCompressor()
        : _output(DEFLATE_OUTPUT_SIZE) {
        // Negative window bits: a raw stream, as ZIP stores it, at zlib's default level.
        const int rc = ::deflateInit2(&_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                                      Z_DEFAULT_STRATEGY);
        if (rc != Z_OK) {
            throw std::runtime_error(std::string("cannot start compression: ") + ::zError(rc));
        }
    }
    ~EntryCompressor() { ::deflateEnd(&_stream); }
    EntryCompressor(const EntryCompressor&) = delete;
    EntryCompressor& operator=(const EntryCompressor&) = delete;

    void begin() {
        _check(::deflateReset(&_stream));
        _crc = ::crc32_z(0, nullptr, 0);
        _inputSize = 0;
        _outputSize = 0;
    }

    void add(std::span<const char> piece, const Sink& sink) {
        _crc = ::crc32_z(_crc, reinterpret_cast<const Bytef*>(piece.data()), piece.size());
        _inputSize += piece.size();
        _stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        _stream.avail_in = static_cast<uInt>(piece.size());
        _run(Z_NO_FLUSH, sink);
    }

    void finish(const Sink& sink) {
        _stream.next_in = nullptr;
        _stream.avail_in = 0;
        _run(Z_FINISH, sink);
    }

    std::uint32_t crc() const { return static_cast<std::uint32_t>(_crc); }
    std::uint64_t inputSize() const { return _inputSize; }
    std::uint64_t outputSize() const { return _outputSize; }

private:
    // Runs deflate until it has taken all input (and, when finishing, ended the stream),
    // handing each filled output buffer to `sink`.
    void _run(int flush, const Sink& sink) {
        int rc = Z_OK;
        do {
            _stream.next_out = reinterpret_cast<Bytef*>(_output.data());
            _stream.avail_out = static_cast<uInt>(_output.size());
            rc = ::deflate(&_stream, flush);
            if (rc != Z_BUF_ERROR) {
                _check(rc);
            }
            const std::size_t produced = _output.size() - _stream.avail_out;
            _outputSize += produced;
            sink(std::string_view(_output.data(), produced));
        } while (_stream.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    }

    void _check(int rc) const {
        if (rc != Z_OK && rc != Z_STREAM_END) {
            throw std::runtime_error(std::string("compression failed: ") +
                                     (_stream.msg != nullptr ? _stream.msg : ::zError(rc)));
        }
    }

    z_stream _stream{};
    std::vector<char> _output;
    uLong _crc = 0;
    std::uint64_t _inputSize = 0;
    std::uint64_t _outputSize = 0;
};

ArchiveFile::ArchiveFile(const std::string& path)
    : _out(std::make_unique<OutputFile>(path))
    , _compressor(std::make_unique<EntryCompressor>())
    , _chunk(CHUNK_SIZE) {}

ArchiveFile::~ArchiveFile() = default;

namespace {

// Drops an entry's partly written bytes from the archive unless the entry was completed.
class EntryRollback {
public:
    EntryRollback(OutputFile& out, std::uint64_t start)
        : _out(out)
        , _start(start) {}
    ~EntryRollback() {
        if (!_committed) {
            _out.rollback(_start);
        }
    }
    EntryRollback(const EntryRollback&) = delete;
    EntryRollback& operator=(const EntryRollback&) = delete;
    void commit() { _committed = true; }

private:
    OutputFile& _out;
    std::uint64_t _start;
    bool _committed = false;
};

} // namespace

void ArchiveFile::addEntry(const EntryInfo& info, const ChunkSource& source) {
    if (_finished) {
        throw std::logic_error("the archive is already finished");
    }
    EntryRecord record{.name = info.name,
                       .modified = info.modified,
                       .externalAttributes = info.externalAttributes,
                       .localHeaderOffset = _out->offset()};
    EntryRollback rollback(*_out, record.localHeaderOffset);
    // A provisional header: its length does not depend on the sizes, so the final one, written
    // once the data has been read, fits exactly in its place.
    _out->append(localHeader(record));

    const auto sink = [this](std::string_view compressed) { _out->append(compressed); };
    _compressor->begin();
    for (;;) {
        throwIfInterrupted();
        const std::size_t n = source(std::span<char>(_chunk));
        if (n == 0) {
            break;
        }
        _compressor->add(std::span<const char>(_chunk.data(), n), sink);
    }
    _compressor->finish(sink);

    record.crc32 = _compressor->crc();
    record.uncompressedSize = _compressor->inputSize();
    record.compressedSize = _compressor->outputSize();
    _out->patch(record.localHeaderOffset, localHeader(record));
    _entries.push_back(std::move(record));
    rollback.commit();
}

void ArchiveFile::finish() {
    if (_finished) {
        return;
    }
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

bool ArchiveFile::isSameFile(const struct stat& other) const {
    const struct stat& own = _out->identity();
    return own.st_dev == other.st_dev && own.st_ino == other.st_ino;
}

} // namespace tarvimedic::zip
