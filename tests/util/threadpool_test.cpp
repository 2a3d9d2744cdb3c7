/*
 * Checks ThreadPool. Tasks given to submit or trySubmit run on worker threads, or on the caller
 * when no thread could start. wait rethrows a task's exception, cancel and shutdown drop queued
 * tasks, and the queue has a fixed capacity. Gate pins the single worker on a known task so the
 * queue can be filled deterministically. failingAfter makes thread starts fail through the pool's
 * ThreadStarter.
 */
#include "tarvimedic/util/threadpool.hpp"

#include "tarvimedic/util/cancellation.hpp"
#include "tarvimedic/util/interrupt.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace tarvimedic {
namespace {

// A starter that starts the first `allowed` threads and refuses every later one, as a system
// out of threads does.
ThreadStarter failingAfter(unsigned allowed) {
    // The counter sits behind a shared_ptr so every copy of the returned function shares one
    // count.
    auto started = std::make_shared<unsigned>(0);
    return [started, allowed](std::function<void()> body) {
        // Post-increment: with allowed 1, the first call sees 0 and starts a thread, and the
        // second sees 1 and throws.
        if ((*started)++ >= allowed) {
            throw std::system_error(EAGAIN, std::generic_category(), "no more threads");
        }
        return std::thread(std::move(body));
    };
}

// A task that holds a worker until the test opens the gate.
struct Gate {
    // The test sets "open" to release the held worker. The shared future lets holder wait on it,
    // and "entered" tells the test the worker is busy.
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    std::promise<void> entered;

    ThreadPool::Work holder() {
        return [this](unsigned) {
            // A promise can be set only once, so each Gate's holder task may run only once.
            entered.set_value();
            opened.wait();
        };
    }
};

TEST(ThreadPoolTest, RunsEveryTaskWhateverThreadsStarted) {
    struct Case {
        unsigned asked;
        unsigned allowed;
    };
    // The cases include zero threads asked for, zero allowed, and fewer allowed than asked.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{4, 4}, Case{4, 0}, Case{4, 1}, Case{4, 3}}) {
        SCOPED_TRACE(std::to_string(c.asked) + " asked, " + std::to_string(c.allowed) + " allowed");
        // The second argument is the queue capacity; 50 tasks against a capacity of 3 force submit
        // to cope with a full queue.
        ThreadPool pool(c.asked, 3, failingAfter(c.allowed));
        // workers() counts only the threads that actually started.
        EXPECT_EQ(pool.workers(), std::min(c.asked, c.allowed));
        std::vector<int> results(50, 0);
        std::vector<std::shared_ptr<ThreadPool::Task>> tasks;
        for (std::size_t i = 0; i < results.size(); ++i) {
            tasks.push_back(pool.submit([&results, i, &pool](unsigned slot) {
                // Slot numbers run from 0 to workers(); the last one is the caller's, used when it
                // runs tasks itself.
                EXPECT_LE(slot, pool.workers());
                results[i] = static_cast<int>(i) * 2;
            }));
        }
        for (const auto& task : tasks) {
            pool.wait(*task);
        }
        for (std::size_t i = 0; i < results.size(); ++i) {
            EXPECT_EQ(results[i], static_cast<int>(i) * 2);
        }
    }
}

TEST(ThreadPoolTest, AWaitRethrowsWhatItsTaskThrew) {
    for (const unsigned workers : {0U, 2U}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        ThreadPool pool(workers, 8);
        auto failing = pool.submit([](unsigned) { throw std::runtime_error("piece 3 failed"); });
        auto interrupted = pool.submit([](unsigned) { throw Interrupted{}; });
        std::atomic<bool> ran{false};
        auto fine = pool.submit([&](unsigned) { ran = true; });
        try {
            pool.wait(*failing);
            ADD_FAILURE() << "no error came back";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "piece 3 failed");
        }
        // An Interrupted thrown by a task comes back out of wait unchanged.
        EXPECT_THROW(pool.wait(*interrupted), Interrupted);
        pool.wait(*fine);
        // The three tasks are independent: the two failures leave the third to run normally.
        EXPECT_TRUE(ran) << "one task's error touches no other";
    }
}

TEST(ThreadPoolTest, ACancelledTaskNeverRuns) {
    ThreadPool pool(1, 8);
    Gate gate;
    auto holding = pool.submit(gate.holder());
    // Waiting until the worker is held guarantees that "dropped" is still queued when it is
    // cancelled.
    gate.entered.get_future().wait();
    std::atomic<bool> ran{false};
    auto dropped = pool.submit([&](unsigned) { ran = true; });
    pool.cancel(*dropped);
    pool.wait(*dropped); // returns at once: it will never run
    gate.open.set_value();
    pool.wait(*holding);
    // Submitting and waiting on one more task proves the worker has moved past the cancelled one
    // without running it.
    auto after = pool.submit([](unsigned) {});
    pool.wait(*after);
    EXPECT_FALSE(ran);
}

TEST(ThreadPoolTest, ShutdownDropsQueuedTasksAndFinishesRunningOnes) {
    ThreadPool pool(1, 8);
    Gate gate;
    std::atomic<bool> finished{false};
    auto running = pool.submit([&](unsigned slot) {
        gate.holder()(slot);
        finished = true;
    });
    gate.entered.get_future().wait();
    std::atomic<int> ran{0};
    std::vector<std::shared_ptr<ThreadPool::Task>> queued;
    for (int i = 0; i < 5; ++i) {
        queued.push_back(pool.submit([&](unsigned) { ++ran; }));
    }
    // shutdown blocks until the running task ends, so it runs on its own thread while this thread
    // waits on the dropped tasks.
    std::thread stopper([&] { pool.shutdown(); });
    for (const auto& task : queued) {
        pool.wait(*task); // returns once shutdown has dropped it: the worker is still held
    }
    gate.open.set_value();
    stopper.join();
    EXPECT_TRUE(finished) << "the running task ends before shutdown returns";
    EXPECT_EQ(ran, 0) << "queued tasks are dropped";
    // After shutdown, trySubmit refuses with a null result and submit throws.
    EXPECT_EQ(pool.trySubmit([](unsigned) {}), nullptr);
    EXPECT_THROW(pool.submit([](unsigned) {}), std::runtime_error);
}

TEST(ThreadPoolTest, TheQueueIsBounded) {
    ThreadPool pool(1, 2);
    Gate gate;
    auto holding = pool.submit(gate.holder());
    gate.entered.get_future().wait();
    // With the only worker held, a capacity of 2 admits exactly two queued tasks.
    EXPECT_NE(pool.trySubmit([](unsigned) {}), nullptr);
    EXPECT_NE(pool.trySubmit([](unsigned) {}), nullptr);
    EXPECT_EQ(pool.trySubmit([](unsigned) {}), nullptr) << "a third queued task finds no room";
    gate.open.set_value();
    pool.wait(*holding);
}

TEST(ThreadPoolTest, WithNoWorkersAFullQueueIsDrainedBySubmitting) {
    // No thread starts and the queue holds one task, so every task must run on the caller.
    ThreadPool pool(1, 1, failingAfter(0));
    ASSERT_EQ(pool.workers(), 0U);
    std::vector<int> order;
    std::vector<std::shared_ptr<ThreadPool::Task>> tasks;
    for (int i = 0; i < 4; ++i) {
        tasks.push_back(pool.submit([&order, i](unsigned slot) {
            EXPECT_EQ(slot, 0U) << "the caller's slot";
            order.push_back(i);
        }));
    }
    // Trace: task 0 fills the queue; submitting 1 runs 0 on the caller and queues 1; submitting 2
    // runs 1; submitting 3 runs 2. Task 3 stays queued until the wait below runs it.
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2})) << "each submit made room for the next";
    pool.wait(*tasks.back());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(ThreadPoolTest, AHelpingWaiterRunsQueuedTasksInItsOwnSlot) {
    ThreadPool pool(1, 8);
    Gate gate;
    auto holding = pool.submit(gate.holder());
    gate.entered.get_future().wait();
    const std::thread::id caller = std::this_thread::get_id();
    unsigned slotSeen = 99;
    bool onCaller = false;
    auto queued = pool.submit([&](unsigned slot) {
        slotSeen = slot;
        onCaller = std::this_thread::get_id() == caller;
    });
    // With Help::yes, the waiter runs queued tasks itself instead of only blocking.
    pool.wait(*queued, Help::yes);
    EXPECT_TRUE(onCaller);
    // The caller gets slot workers(), one past the workers' own slots.
    EXPECT_EQ(slotSeen, pool.workers());
    // A zero timeout returns false at once, since the held task is running and there is no queued
    // task to help with.
    EXPECT_FALSE(pool.waitFor(*holding, std::chrono::milliseconds(0), Help::yes))
        << "a task still running is not finished";
    gate.open.set_value();
    pool.wait(*holding);
}

TEST(ThreadPoolTest, WorkersTakeTheCancellationOfTheThreadThatMadeThePool) {
    std::stop_source source;
    // The scope installs the token for this thread, and the pool created inside it passes the
    // token to its workers.
    const CancellationScope scope(source.get_token());
    ThreadPool pool(2, 8);
    // The stop is requested after the pool exists, yet the worker running the task still sees it.
    source.request_stop();
    auto task = pool.submit([](unsigned) { throwIfInterrupted(); });
    EXPECT_THROW(pool.wait(*task), Interrupted);
}

} // namespace
} // namespace tarvimedic
