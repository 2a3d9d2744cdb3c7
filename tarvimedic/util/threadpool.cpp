/*
 * Runs submitted work on a fixed set of threads fed from one bounded deque, with the queue, idle
 * count, stopping flag and each task's outcome guarded by one mutex and one condition variable
 * broadcast on every change. Work enters through _enqueue, which waits, refuses or runs a queued
 * task itself when the queue is full. Workers in _work and helping waiters in _await take the
 * oldest task through _runTaken, which runs it unlocked and records its outcome under the lock.
 * Each change to _idle, _queue or _stopping is followed by _updateHungry, keeping the lock-free
 * hungry flag current.
 */
#include "tarvimedic/util/threadpool.hpp"

#include "tarvimedic/util/cancellation.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace tarvimedic {

std::thread startThread(std::function<void()> body) {
    return std::thread(std::move(body));
}

// A capacity of 0 is raised to 1, so the full check in _enqueue always leaves room for one task.
ThreadPool::ThreadPool(unsigned workers, std::size_t capacity, const ThreadStarter& start)
    : _capacity(std::max<std::size_t>(1, capacity)) {
    _threads.reserve(workers);
    // Read once on the constructing thread and copied into each worker, so every worker runs under
    // that thread's token.
    const std::stop_token token = currentStopToken();
    for (unsigned slot = 0; slot < workers; ++slot) {
        try {
            // A failed start ends the loop, so slots stay 0 to workers() - 1 in start order.
            _threads.push_back(start([this, slot, token] { _work(slot, token); }));
        } catch (const std::exception&) {
            // The system refused one more thread (or the memory for it): go on with those that
            // started; with none, waiting threads run the tasks.
            break;
        }
    }
}

ThreadPool::~ThreadPool() {
    shutdown();
}

void ThreadPool::shutdown() noexcept {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
        for (const std::shared_ptr<Task>& task : _queue) {
            // Dropped tasks are marked done without running, so their waiters return with no
            // error.
            task->_done = true;
        }
        _queue.clear();
        _updateHungry();
    }
    _changed.notify_all();
    // Joined outside the lock, which running workers still need to record their outcomes.
    for (std::thread& thread : _threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

std::shared_ptr<ThreadPool::Task> ThreadPool::submit(Work work) {
    std::shared_ptr<Task> task = _enqueue(std::move(work), true);
    if (!task) {
        throw std::runtime_error("the thread pool is shutting down");
    }
    return task;
}

std::shared_ptr<ThreadPool::Task> ThreadPool::trySubmit(Work work) {
    return _enqueue(std::move(work), false);
}

std::shared_ptr<ThreadPool::Task> ThreadPool::_enqueue(Work work, bool waitForRoom) {
    std::unique_lock lock(_mutex);
    while (!_stopping && _queue.size() >= _capacity) {
        if (!waitForRoom) {
            return nullptr;
        }
        if (_threads.empty()) {
            // Nobody else would make room: the calling thread is the only one that runs tasks.
            _runTaken(lock, workers());
        } else {
            _changed.wait(lock);
        }
    }
    if (_stopping) {
        return nullptr;
    }
    auto task = std::make_shared<Task>();
    task->_work = std::move(work);
    _queue.push_back(task);
    _updateHungry();
    lock.unlock();
    _changed.notify_all();
    return task;
}

void ThreadPool::wait(Task& task, Help help) {
    _await(task, help == Help::yes, nullptr);
}

bool ThreadPool::waitFor(Task& task, std::chrono::milliseconds timeout, Help help) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    return _await(task, help == Help::yes, &deadline);
}

bool ThreadPool::_await(Task& task, bool help,
                        const std::chrono::steady_clock::time_point* deadline) {
    std::unique_lock lock(_mutex);
    // Without workers nobody else runs queued tasks, so waiting must help or it would never end.
    const bool helping = help || _threads.empty();
    while (!task._done) {
        if (helping && !_queue.empty()) {
            _runTaken(lock, workers());
            continue;
        }
        const auto woken = [&] { return task._done || (helping && !_queue.empty()); };
        if (helping) {
            // A helping waiter counts as idle, so hungry() can report it while it waits.
            ++_idle;
            _updateHungry();
        }
        bool timedOut = false;
        if (deadline == nullptr) {
            _changed.wait(lock, woken);
        } else {
            // False only when the deadline passed with the predicate still false.
            timedOut = !_changed.wait_until(lock, *deadline, woken);
        }
        if (helping) {
            --_idle;
            _updateHungry();
        }
        if (timedOut) {
            return false;
        }
    }
    if (task._error) {
        std::rethrow_exception(task._error);
    }
    return true;
}

void ThreadPool::cancel(Task& task) {
    {
        std::lock_guard lock(_mutex);
        const auto at = std::find_if(_queue.begin(), _queue.end(),
                                     [&](const auto& queued) { return queued.get() == &task; });
        // A task already taken is no longer queued, so it is left to finish.
        if (at == _queue.end()) {
            return;
        }
        _queue.erase(at);
        task._done = true;
        _updateHungry();
    }
    _changed.notify_all();
}

void ThreadPool::_work(unsigned slot, const std::stop_token& token) {
    const CancellationScope scope(token);
    std::unique_lock lock(_mutex);
    for (;;) {
        ++_idle;
        _updateHungry();
        _changed.wait(lock, [&] { return _stopping || !_queue.empty(); });
        --_idle;
        _updateHungry();
        if (_stopping) {
            return;
        }
        _runTaken(lock, slot);
    }
}

// Takes the oldest queued task and runs it in `slot` with the lock released; marks it done.
void ThreadPool::_runTaken(std::unique_lock<std::mutex>& lock, unsigned slot) {
    std::shared_ptr<Task> task = std::move(_queue.front());
    _queue.pop_front();
    _updateHungry();
    lock.unlock();
    _changed.notify_all(); // room in the queue
    std::exception_ptr error;
    try {
        task->_work(slot);
    } catch (...) {
        // Carried to whoever waits for the task, Interrupted included.
        error = std::current_exception();
    }
    // The body, with what it captured, is released before relocking, while the handle may live on.
    task->_work = nullptr;
    lock.lock();
    task->_error = error;
    task->_done = true;
    _changed.notify_all();
}

void ThreadPool::_updateHungry() noexcept {
    // Relaxed order: no other data is published through this flag.
    _hungry.store(_idle > 0 && _queue.empty() && !_stopping, std::memory_order_relaxed);
}

} // namespace tarvimedic
