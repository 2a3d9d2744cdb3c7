#pragma once
// Compresses the pieces of archive entries on a pool of threads.
//
// An entry's data is cut into pieces; each piece is compressed on its own with libdeflate at
// the default level (6), and the compressed pieces, joined in order, make the entry's one raw
// DEFLATE stream. A piece that is not its entry's last has the final-block bit of its last
// block cleared and ends with an empty stored block (the bytes of a zlib sync flush), so that
// the next piece's first block starts on a byte boundary. A piece that is not worth compressing
// (see compressibility.hpp) is not compressed at all: the caller stores its bytes. Each piece
// also gets its CRC-32, which the caller joins with crc32_combine. The bytes depend only on the
// pieces, never on the number of threads or on timing.

#include "tarvimedic/util/threadpool.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarvimedic::zip {

class PieceDeflater;

// One piece handed to the pool. Read the results only after DeflatePool::wait has returned.
struct DeflateJob {
    std::vector<char> input;
    bool last = false;

    // The piece's DEFLATE data; when `stored`, the piece's own bytes, left uncompressed.
    std::vector<char> compressed;
    bool stored = false;
    std::uint32_t crc = 0;
    std::uint64_t inputSize = 0;

private:
    friend class DeflatePool;
    std::shared_ptr<ThreadPool::Task> _task;
};

class DeflatePool {
public:
    // With `threads` 1 a piece is compressed on the caller's thread when it is waited for;
    // otherwise up to `threads` workers compress pieces in the order submitted (fewer when the
    // system refuses to start some, and on the caller's thread when it starts none).
    explicit DeflatePool(unsigned threads);
    // Stops the workers; pieces not yet started are dropped.
    ~DeflatePool();
    DeflatePool(const DeflatePool&) = delete;
    DeflatePool& operator=(const DeflatePool&) = delete;

    // The threads that compress, at least 1.
    unsigned threads() const;

    // Queues `input` for compression; `last` says that it ends its entry.
    std::shared_ptr<DeflateJob> submit(std::vector<char> input, bool last);

    // Waits until `job` is done; throws std::runtime_error when its compression failed.
    void wait(DeflateJob& job);

    // Drops a submitted piece whose result nobody will read; it is skipped if not yet started.
    void cancel(const std::shared_ptr<DeflateJob>& job);

private:
    PieceDeflater& _deflater(unsigned slot);

    // One compressor per slot of the pool, made by the first piece that runs there.
    std::vector<std::unique_ptr<PieceDeflater>> _deflaters;
    // Last, so that it goes first: its threads use the compressors.
    ThreadPool _pool;
};

} // namespace tarvimedic::zip
