#pragma once
// Compresses the pieces of archive entries on a pool of threads.
//
// An entry's data is cut into pieces; each piece is compressed on its own with libdeflate at
// the default level (6), and the compressed pieces, joined in order, make the entry's one raw
// DEFLATE stream. A piece that is not its entry's last has the final-block bit of its last
// block cleared and ends with an empty stored block (the bytes of a zlib sync flush), so that
// the next piece's first block starts on a byte boundary. Each piece also gets its CRC-32,
// which the caller joins with crc32_combine. The bytes depend only on the pieces, never on the
// number of threads or on timing.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvimedic::zip {

class PieceDeflater;

// One piece handed to the pool. Read the results only after DeflatePool::wait has returned.
struct DeflateJob {
    std::vector<char> input;
    bool last = false;

    std::vector<char> compressed;
    std::uint32_t crc = 0;
    std::uint64_t inputSize = 0;

private:
    friend class DeflatePool;
    bool _done = false;
    std::exception_ptr _error;
};

class DeflatePool {
public:
    // With `threads` 1 a piece is compressed on the caller's thread as it is submitted;
    // otherwise `threads` workers compress pieces in the order submitted.
    explicit DeflatePool(unsigned threads);
    // Stops the workers; pieces not yet started are dropped.
    ~DeflatePool();
    DeflatePool(const DeflatePool&) = delete;
    DeflatePool& operator=(const DeflatePool&) = delete;

    unsigned threads() const { return _threads; }

    // Queues `input` for compression; `last` says that it ends its entry.
    std::shared_ptr<DeflateJob> submit(std::vector<char> input, bool last);

    // Waits until `job` is done; throws std::runtime_error when its compression failed.
    void wait(DeflateJob& job);

    // Drops a submitted piece whose result nobody will read; it is skipped if not yet started.
    void cancel(const std::shared_ptr<DeflateJob>& job);

private:
    void _work();
    void _stop();

    unsigned _threads;
    std::unique_ptr<PieceDeflater> _onCaller;
    std::mutex _mutex;
    std::condition_variable _ready;
    std::condition_variable _finished;
    std::deque<std::shared_ptr<DeflateJob>> _queue;
    bool _stopping = false;
    std::vector<std::thread> _workers;
};

} // namespace tarvimedic::zip
