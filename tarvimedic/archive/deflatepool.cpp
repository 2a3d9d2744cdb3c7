#include "tarvimedic/archive/deflatepool.hpp"

#include "tarvimedic/archive/compressibility.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <libdeflate.h>
#include <zlib.h>

namespace tarvimedic::zip {

namespace {

// The DEFLATE encoder's default level, as zlib's Z_DEFAULT_COMPRESSION.
constexpr int LEVEL = 6;
constexpr std::size_t SCAN_OUTPUT_SIZE = 64 << 10;
// Pieces waiting for a thread; the archive writer keeps fewer in flight.
constexpr std::size_t MAX_QUEUED = 64;

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const {
        libdeflate_free_compressor(compressor);
    }
};

} // namespace

// One thread's compression state: the probe that tells which pieces to leave uncompressed, a
// libdeflate compressor, its output buffer, and a zlib inflater that finds where the last block
// of a compressed piece begins.
class PieceDeflater {
public:
    PieceDeflater()
        : _compressor(libdeflate_alloc_compressor(LEVEL))
        , _scanOutput(SCAN_OUTPUT_SIZE) {
        if (!_compressor) {
            throw std::runtime_error("cannot start compression: out of memory");
        }
        if (const int rc = ::inflateInit2(&_scan, -MAX_WBITS); rc != Z_OK) {
            throw std::runtime_error(std::string("cannot start compression: ") + ::zError(rc));
        }
    }
    ~PieceDeflater() { ::inflateEnd(&_scan); }
    PieceDeflater(const PieceDeflater&) = delete;
    PieceDeflater& operator=(const PieceDeflater&) = delete;

    void run(DeflateJob& job) {
        const std::size_t size = job.input.size();
        job.inputSize = size;
        job.crc = static_cast<std::uint32_t>(libdeflate_crc32(0, job.input.data(), size));
        if (!_probe.worthDeflating(job.input)) {
            job.stored = true;
            job.compressed = std::exchange(job.input, {});
            return;
        }
        _output.resize(libdeflate_deflate_compress_bound(_compressor.get(), size));
        const std::size_t produced = libdeflate_deflate_compress(
            _compressor.get(), job.input.data(), size, _output.data(), _output.size());
        if (produced == 0) {
            throw std::runtime_error("compression failed: no room for the compressed data");
        }
        job.input = {};
        job.compressed.assign(_output.data(), _output.data() + produced);
        if (!job.last) {
            _continueStream(job.compressed);
        }
    }

private:
    // Turns a complete DEFLATE stream into one that the next piece continues: the final-block
    // bit of its last block is cleared and an empty stored block follows, which pads the
    // stream to a whole byte. Inflating with Z_BLOCK stops at every block boundary and tells
    // how many bits of the last byte read are still unused.
    void _continueStream(std::vector<char>& stream) {
        if (const int rc = ::inflateReset(&_scan); rc != Z_OK) {
            throw std::runtime_error(std::string("compression failed: ") + ::zError(rc));
        }
        _scan.next_in = reinterpret_cast<Bytef*>(stream.data());
        _scan.avail_in = static_cast<uInt>(stream.size());
        // Each stop at a block's end (bit 128 of data_type) gives where the next block begins;
        // bit 64 says the block that just ended was the last, and then it gives the end.
        std::uint64_t lastBlockBit = 0;
        std::optional<std::uint64_t> endBit;
        for (;;) {
            _scan.next_out = reinterpret_cast<Bytef*>(_scanOutput.data());
            _scan.avail_out = static_cast<uInt>(_scanOutput.size());
            const int rc = ::inflate(&_scan, Z_BLOCK);
            if (rc == Z_STREAM_END) {
                break;
            }
            if (rc != Z_OK) {
                throw std::runtime_error(
                    "compression failed: a compressed piece does not read back");
            }
            if ((_scan.data_type & 128) != 0) {
                if ((_scan.data_type & 64) != 0) {
                    endBit = _bitsRead();
                } else {
                    lastBlockBit = _bitsRead();
                }
            }
        }
        if (!endBit || _scan.total_in != stream.size() || lastBlockBit >= *endBit ||
            stream.size() * 8 - *endBit >= 8) {
            throw std::runtime_error("compression failed: a compressed piece does not read back");
        }
        stream[lastBlockBit / 8] = static_cast<char>(
            static_cast<unsigned char>(stream[lastBlockBit / 8]) & ~(1u << (lastBlockBit % 8)));
        // The stored block's three header bits are zeros; the last byte's padding bits are
        // zeros too, so they hold the header when at least three of them are left over.
        if (stream.size() * 8 - *endBit < 3) {
            stream.push_back('\0');
        }
        stream.insert(stream.end(), {'\x00', '\x00', '\xff', '\xff'});
    }

    // Bits of the stream consumed so far: whole bytes taken, less the unused bits held back.
    std::uint64_t _bitsRead() const {
        return static_cast<std::uint64_t>(_scan.total_in) * 8 -
               static_cast<std::uint64_t>(_scan.data_type & 63);
    }

    CompressibilityProbe _probe;
    std::unique_ptr<libdeflate_compressor, CompressorDeleter> _compressor;
    std::vector<char> _output;
    z_stream _scan{};
    std::vector<char> _scanOutput;
};

DeflatePool::DeflatePool(unsigned threads)
    : _pool(threads <= 1 ? 0 : threads, MAX_QUEUED) {
    _deflaters.resize(_pool.workers() + 1);
}

DeflatePool::~DeflatePool() {
    _pool.shutdown();
}

unsigned DeflatePool::threads() const {
    return std::max(1U, _pool.workers());
}

PieceDeflater& DeflatePool::_deflater(unsigned slot) {
    std::unique_ptr<PieceDeflater>& deflater = _deflaters.at(slot);
    if (!deflater) {
        deflater = std::make_unique<PieceDeflater>();
    }
    return *deflater;
}

std::shared_ptr<DeflateJob> DeflatePool::submit(std::vector<char> input, bool last) {
    auto job = std::make_shared<DeflateJob>();
    job->input = std::move(input);
    job->last = last;
    // The task holds the job weakly: a job nobody waits for any more is not kept for it.
    job->_task = _pool.submit([this, weak = std::weak_ptr<DeflateJob>(job)](unsigned slot) {
        if (const std::shared_ptr<DeflateJob> held = weak.lock()) {
            _deflater(slot).run(*held);
        }
    });
    return job;
}

void DeflatePool::wait(DeflateJob& job) {
    _pool.wait(*job._task);
}

void DeflatePool::cancel(const std::shared_ptr<DeflateJob>& job) {
    _pool.cancel(*job->_task);
}

} // namespace tarvimedic::zip
