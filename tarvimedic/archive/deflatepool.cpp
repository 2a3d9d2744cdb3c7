#include "tarvimedic/archive/deflatepool.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include <libdeflate.h>
#include <zlib.h>

namespace tarvimedic::zip {

namespace {

// The DEFLATE encoder's default level, as zlib's Z_DEFAULT_COMPRESSION.
constexpr int LEVEL = 6;
constexpr std::size_t SCAN_OUTPUT_SIZE = 64 << 10;

struct CompressorDeleter {
    void operator()(libdeflate_compressor* compressor) const {
        libdeflate_free_compressor(compressor);
    }
};

} // namespace

// One thread's compression state: a libdeflate compressor, its output buffer, and a zlib
// inflater that finds where the last block of a compressed piece begins.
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
        for (const unsigned char byte : {0x00, 0x00, 0xff, 0xff}) {
            stream.push_back(static_cast<char>(byte));
        }
    }

    // Bits of the stream consumed so far: whole bytes taken, less the unused bits held back.
    std::uint64_t _bitsRead() const {
        return static_cast<std::uint64_t>(_scan.total_in) * 8 -
               static_cast<std::uint64_t>(_scan.data_type & 63);
    }

    std::unique_ptr<libdeflate_compressor, CompressorDeleter> _compressor;
    std::vector<char> _output;
    z_stream _scan{};
    std::vector<char> _scanOutput;
};

DeflatePool::DeflatePool(unsigned threads)
    : _threads(std::max(1u, threads)) {
    if (_threads == 1) {
        _onCaller = std::make_unique<PieceDeflater>();
        return;
    }
    _workers.reserve(_threads);
    try {
        for (unsigned i = 0; i < _threads; ++i) {
            _workers.emplace_back([this] { _work(); });
        }
    } catch (const std::system_error&) {
        _stop();
        throw;
    }
}

DeflatePool::~DeflatePool() {
    _stop();
}

void DeflatePool::_stop() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
        _queue.clear();
    }
    _ready.notify_all();
    for (std::thread& worker : _workers) {
        if (worker.joinable()) {
            worker.join();
        }
    }
}

std::shared_ptr<DeflateJob> DeflatePool::submit(std::vector<char> input, bool last) {
    auto job = std::make_shared<DeflateJob>();
    job->input = std::move(input);
    job->last = last;
    if (_onCaller) {
        try {
            _onCaller->run(*job);
        } catch (const std::exception&) {
            job->_error = std::current_exception();
        }
        job->_done = true;
        return job;
    }
    {
        std::lock_guard lock(_mutex);
        _queue.push_back(job);
    }
    _ready.notify_one();
    return job;
}

void DeflatePool::wait(DeflateJob& job) {
    if (!_onCaller) {
        std::unique_lock lock(_mutex);
        _finished.wait(lock, [&] { return job._done; });
    }
    if (job._error) {
        std::rethrow_exception(job._error);
    }
}

void DeflatePool::cancel(const std::shared_ptr<DeflateJob>& job) {
    std::lock_guard lock(_mutex);
    std::erase(_queue, job);
}

void DeflatePool::_work() {
    std::unique_ptr<PieceDeflater> deflater;
    std::exception_ptr startError;
    try {
        deflater = std::make_unique<PieceDeflater>();
    } catch (const std::exception&) {
        startError = std::current_exception();
    }
    for (;;) {
        std::shared_ptr<DeflateJob> job;
        {
            std::unique_lock lock(_mutex);
            _ready.wait(lock, [&] { return _stopping || !_queue.empty(); });
            if (_stopping) {
                return;
            }
            job = std::move(_queue.front());
            _queue.pop_front();
        }
        std::exception_ptr error = startError;
        if (!error) {
            try {
                deflater->run(*job);
            } catch (const std::exception&) {
                error = std::current_exception();
            }
        }
        {
            std::lock_guard lock(_mutex);
            job->_error = error;
            job->_done = true;
        }
        _finished.notify_all();
    }
}

} // namespace tarvimedic::zip
