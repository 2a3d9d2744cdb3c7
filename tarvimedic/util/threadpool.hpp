#pragma once
// A small pool of worker threads with a bounded queue of tasks, shared by every kind of parallel
// work (compression, the installation search).
//
// Each task's outcome comes back through its handle: `wait` rethrows whatever the task threw,
// `Interrupted` included. A queued task can be cancelled; destroying the pool drops every queued
// task and waits for the running ones. A thread the system refuses to start is left out: the
// pool runs with fewer workers, and with none at all every task runs on the thread that waits
// for it, so the work is done either way.
//
// The workers take the cancellation token of the thread that made the pool (cancellation.hpp),
// so that Ctrl+C or a stopped run reaches the checkpoints inside tasks.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace tarvimedic {

// Starts a thread that runs `body`; throws std::system_error when the system cannot. Tests
// pass one that fails to see how a pool copes.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

// std::thread's own start.
std::thread startThread(std::function<void()> body);

// Whether a thread that waits for a task runs queued tasks itself meanwhile.
enum class Help { no, yes };

class ThreadPool {
public:
    // A task's body. `slot` tells which thread runs it, so that a task can use state kept per
    // thread: 0 to workers() - 1 are the pool's threads, workers() is the waiting thread that
    // helps (one thread at a time may help).
    using Work = std::function<void(unsigned slot)>;

    // The handle of a submitted task.
    class Task {
        friend class ThreadPool;
        Work _work;
        // Set under the pool's lock once the task has run or was dropped.
        bool _done = false;
        std::exception_ptr _error;
    };

    // Starts up to `workers` threads through `start`; see workers(). At most `capacity` tasks
    // (at least 1) wait in the queue.
    ThreadPool(unsigned workers, std::size_t capacity, const ThreadStarter& start = startThread);
    // Drops the queued tasks, waits for the running ones and ends the threads.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // The threads that started: fewer than asked when the system refused some, perhaps none.
    unsigned workers() const noexcept { return static_cast<unsigned>(_threads.size()); }

    // Queues `work`. When the queue is full it waits for room, or, with no workers, runs the
    // oldest queued task on the calling thread to make room.
    std::shared_ptr<Task> submit(Work work);
    // Queues `work` when there is room; none when the queue is full or the pool is shutting down.
    std::shared_ptr<Task> trySubmit(Work work);

    // Waits until `task` has run or was dropped and rethrows what it threw. With `help`, or when
    // the pool has no workers, the calling thread runs queued tasks meanwhile.
    void wait(Task& task, Help help = Help::no);
    // As wait, giving up after `timeout`; true when the task has finished.
    bool waitFor(Task& task, std::chrono::milliseconds timeout, Help help = Help::no);

    // Drops `task` when it has not started; a dropped task never runs and its wait returns.
    void cancel(Task& task);

    // Some thread waits for work and none is queued: a long task may split off some of its own.
    bool hungry() const noexcept { return _hungry.load(std::memory_order_relaxed); }

    // Drops the queued tasks, waits for the running ones and ends the threads; later submits
    // are refused. The destructor does this too.
    void shutdown() noexcept;

private:
    void _work(unsigned slot, const std::stop_token& token);
    std::shared_ptr<Task> _enqueue(Work work, bool waitForRoom);
    bool _await(Task& task, bool help, const std::chrono::steady_clock::time_point* deadline);
    void _runTaken(std::unique_lock<std::mutex>& lock, unsigned slot);
    void _updateHungry() noexcept;

    std::size_t _capacity;
    std::mutex _mutex;
    // Notified on every change: a task queued, finished or dropped, the pool stopping.
    std::condition_variable _changed;
    std::deque<std::shared_ptr<Task>> _queue;
    // Threads waiting for a task: idle workers and helping waiters.
    unsigned _idle = 0;
    bool _stopping = false;
    std::atomic<bool> _hungry{false};
    std::vector<std::thread> _threads;
};

} // namespace tarvimedic
