/*
 * Tests CancellationScope together with throwIfInterrupted. A scope installs a stop token for the
 * current thread, and nested scopes leave the innermost one in charge. The checkpoint throws
 * Interrupted once that token's stop is requested. throwsInterrupted turns the checkpoint into a
 * bool, so each expectation is one line.
 */
#include "tarvimedic/util/cancellation.hpp"

#include "tarvimedic/util/interrupt.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stop_token>
#include <thread>

namespace tarvimedic {
namespace {

bool throwsInterrupted() {
    try {
        throwIfInterrupted();
    } catch (const Interrupted&) {
        return true;
    }
    return false;
}

TEST(CancellationTest, TheCheckpointFollowsTheTokenOfTheInnermostScope) {
    std::stop_source outer;
    std::stop_source inner;
    EXPECT_FALSE(throwsInterrupted()) << "outside every scope nothing is cancelled";
    {
        const CancellationScope outerScope(outer.get_token());
        {
            const CancellationScope innerScope(inner.get_token());
            // Stopping the outer source while the inner scope is active must have no effect yet.
            outer.request_stop();
            EXPECT_FALSE(throwsInterrupted()) << "the outer token is hidden by the inner scope";
            inner.request_stop();
            EXPECT_TRUE(throwsInterrupted());
        }
        EXPECT_TRUE(throwsInterrupted()) << "the outer scope is back";
    }
    EXPECT_FALSE(throwsInterrupted()) << "the scopes are gone";
    // With no scope left, the current token is a default one that can never be stopped.
    EXPECT_FALSE(currentStopToken().stop_possible());
}

// A token cancels only the thread that installed it: a stop on one worker leaves another
// worker, and the thread that asked for the stop, running.
TEST(CancellationTest, ATokenCancelsOnlyTheThreadThatInstalledIt) {
    std::stop_source cancelled;
    std::stop_source running;
    cancelled.request_stop();
    bool cancelledThrew = false;
    // Each flag starts at the opposite of its expected result, so a thread that never set it fails
    // the check.
    bool runningThrew = true;
    std::thread first([&, token = cancelled.get_token()] {
        const CancellationScope scope(token);
        cancelledThrew = throwsInterrupted();
    });
    std::thread second([&, token = running.get_token()] {
        const CancellationScope scope(token);
        runningThrew = throwsInterrupted();
    });
    first.join();
    second.join();
    EXPECT_TRUE(cancelledThrew);
    EXPECT_FALSE(runningThrew);
    // The main thread installed no scope, so it is not cancelled either.
    EXPECT_FALSE(throwsInterrupted());
}

// A stop asked for from another thread while the worker is busy at its checkpoints.
TEST(CancellationTest, AStopFromAnotherThreadReachesTheWorkersCheckpoint) {
    std::stop_source source;
    std::atomic<bool> started{false};
    bool sawInterrupted = false;
    std::thread worker([&, token = source.get_token()] {
        const CancellationScope scope(token);
        // Set only after the scope is installed, so the stop requested by the main thread always
        // finds the token in place.
        started = true;
        // The 30-second deadline keeps a checkpoint that never throws from hanging the test; the
        // loop then ends and sawInterrupted stays false.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (throwsInterrupted()) {
                sawInterrupted = true;
                return;
            }
            std::this_thread::yield();
        }
    });
    while (!started) {
        std::this_thread::yield();
    }
    source.request_stop();
    worker.join();
    EXPECT_TRUE(sawInterrupted);
}

} // namespace
} // namespace tarvimedic
