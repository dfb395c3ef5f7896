/*
 * Checks that the semaphore never has more holders than permits, serves its waiters in order and
 * gets its permits back, be it by release, by destruction or from a waiter that never ran. The
 * coroutines report through counters, a vector or an optional owned by the test, which reads them
 * once the context has stopped running. Several tests first take the only permit with try_acquire,
 * so that the coroutine spawned next is forced to wait.
 */
#include "core/async_semaphore.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;

// Runs the io_context on two threads until it has no work, rethrowing the
// first exception that escaped a coroutine.
void run_two_threads(asio::io_context& ctx, std::exception_ptr& failure) {
    std::thread second([&] { ctx.run(); });
    ctx.run();
    second.join();
    if (failure) std::rethrow_exception(failure);
}

// Atomic because the coroutines are spawned on the bare context, without a strand, so two of them
// can run at the same time on its two threads.
struct Holders {
    std::atomic<int> now{0};
    std::atomic<int> most{0};
    std::atomic<int> finished{0};
};

asio::awaitable<void> hold_a_while(AsyncSemaphore& semaphore, Holders& holders) {
    AsyncSemaphore::Permit permit = co_await semaphore.acquire();
    const int now = ++holders.now;
    int most = holders.most.load();
    // Raises the maximum unless another coroutine has already stored one at least as high. A
    // failed exchange reloads most, so the condition is tested again with the newer value.
    while (now > most && !holders.most.compare_exchange_weak(most, now)) {
    }
    // Keeping the permit across a suspension lets the other coroutines run meanwhile and queue up;
    // without it the holders would hardly overlap.
    asio::steady_timer timer(co_await asio::this_coro::executor, 1ms);
    co_await timer.async_wait(asio::use_awaitable);
    // Counted down before the release. The other way round, the next holder could count itself in
    // while this one still counts, showing 4 holders for 3 permits.
    --holders.now;
    permit.release();
    ++holders.finished;
}

TEST(AsyncSemaphore, NeverMoreHoldersThanPermitsAndEveryWaiterServed) {
    asio::io_context ctx;
    AsyncSemaphore semaphore(3);
    Holders holders;
    std::exception_ptr failure;
    for (int i = 0; i < 60; ++i) {
        asio::co_spawn(ctx, hold_a_while(semaphore, holders), [&](std::exception_ptr e) {
            if (e) failure = e;
        });
    }
    run_two_threads(ctx, failure);
    EXPECT_EQ(holders.finished.load(), 60);
    // Exactly three, not just at most three: the permits must also be used side by side.
    EXPECT_EQ(holders.most.load(), 3);
    EXPECT_EQ(semaphore.available(), 3u);
    EXPECT_EQ(semaphore.waiting(), 0u);
}

asio::awaitable<void> take_in_turn(AsyncSemaphore& semaphore, std::vector<int>& order, int who) {
    // Held until the coroutine ends; its destruction then lets in the next waiter.
    AsyncSemaphore::Permit permit = co_await semaphore.acquire();
    order.push_back(who);
}

TEST(AsyncSemaphore, ReleasedPermitGoesToTheFirstWaiterNotToANewcomer) {
    asio::io_context ctx;
    // The strand starts the coroutines in the order they were spawned, so they queue up as 0, 1,
    // 2, 3.
    auto strand = asio::make_strand(ctx);
    AsyncSemaphore semaphore(1);
    auto held = semaphore.try_acquire();
    ASSERT_TRUE(held.has_value());
    EXPECT_FALSE(semaphore.try_acquire().has_value());

    std::vector<int> order;
    std::exception_ptr failure;
    for (int who = 0; who < 4; ++who) {
        asio::co_spawn(strand, take_in_turn(semaphore, order, who), [&](std::exception_ptr e) {
            if (e) failure = e;
        });
    }
    while (semaphore.waiting() < 4) ctx.poll_one();
    // No thread is running the context at this point, so the first waiter cannot take up its
    // permit until run is called below.
    held->release();
    held->release();  // a second release gives nothing back
    // Released, but promised to the first waiter: a newcomer gets nothing.
    EXPECT_EQ(semaphore.available(), 0u);
    EXPECT_FALSE(semaphore.try_acquire().has_value());
    ctx.run();
    if (failure) std::rethrow_exception(failure);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(semaphore.available(), 1u);
}

TEST(AsyncSemaphore, CancelledWaitTakesNoPermit) {
    asio::io_context ctx;
    AsyncSemaphore semaphore(1);
    auto held = semaphore.try_acquire();
    ASSERT_TRUE(held.has_value());
    std::optional<std::size_t> winner;
    std::exception_ptr failure;
    asio::co_spawn(
        ctx,
        [&]() -> asio::awaitable<void> {
            asio::steady_timer timer(co_await asio::this_coro::executor, 20ms);
            // The permit stays held throughout the race, so the acquire can only lose and be
            // cancelled.
            auto r = co_await (semaphore.acquire() || timer.async_wait(asio::use_awaitable));
            winner = r.index();
        },
        [&](std::exception_ptr e) { failure = e; });
    ctx.run();
    if (failure) std::rethrow_exception(failure);
    ASSERT_TRUE(winner.has_value());
    EXPECT_EQ(*winner, 1u);
    // The cancelled wait must leave the queue too, or the release below would hand the permit to a
    // waiter that is gone.
    EXPECT_EQ(semaphore.waiting(), 0u);
    held.reset();
    EXPECT_EQ(semaphore.available(), 1u);
}

TEST(AsyncSemaphore, PermitHandedToAWaiterThatNeverRanComesBack) {
    AsyncSemaphore semaphore(1);
    auto held = semaphore.try_acquire();
    ASSERT_TRUE(held.has_value());
    {
        // On the heap, so that the context can be destroyed while the semaphore lives on.
        auto ctx = std::make_unique<asio::io_context>();
        asio::co_spawn(
            *ctx, [&]() -> asio::awaitable<void> { auto p = co_await semaphore.acquire(); },
            [](std::exception_ptr) {});
        while (semaphore.waiting() < 1) ctx->poll_one();
        held->release();  // posted to a context that will never run it
        // Destroys the suspended coroutine along with the handler that was to resume it. The
        // permit already set aside for it has to find its way back.
        ctx.reset();
    }
    EXPECT_EQ(semaphore.waiting(), 0u);
    EXPECT_EQ(semaphore.available(), 1u);
}

TEST(AsyncSemaphore, MovedPermitIsReleasedOnce) {
    AsyncSemaphore semaphore(2);
    {
        auto a = semaphore.try_acquire();
        ASSERT_TRUE(a.has_value());
        AsyncSemaphore::Permit b = std::move(*a);
        EXPECT_FALSE(a->held());
        EXPECT_TRUE(b.held());
        EXPECT_EQ(semaphore.available(), 1u);
        AsyncSemaphore::Permit c;
        // Moving passes the permit on without releasing it, so one stays available. At the end of
        // the block a, b and c are all destroyed, but only c still holds a permit: the count goes
        // from 1 to 2, not beyond.
        c = std::move(b);
        EXPECT_EQ(semaphore.available(), 1u);
    }
    EXPECT_EQ(semaphore.available(), 2u);
}

}  // namespace
}  // namespace qv
