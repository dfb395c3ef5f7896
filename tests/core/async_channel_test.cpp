/*
 * Drives the async channel and its one-shot form from plain threads and from a coroutine, checking
 * order, wake-up, the end of the channel and that a cancelled receive loses no value. A test that
 * awaits hands a lambda to the fixture, which returns only when the io_context has run out of
 * work. The lambda's results land in locals of the test, which are checked after that and so need
 * no lock. Where a side thread takes the sender with it, the channel ends once that thread has let
 * go of it.
 */
#include "core/async_channel.h"

#include <chrono>
#include <exception>
#include <future>
#include <string>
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

// Runs one coroutine on a strand of an io_context served by two threads and
// rethrows whatever escaped it.
class AsyncChannelTest : public ::testing::Test {
protected:
    template <class F>
    void run(F coroutine) {
        // Set by the completion handler on whichever thread runs it, and read only after both
        // threads have left the context.
        std::exception_ptr failure;
        // Spawned before either thread calls run, because run returns at once on a context that
        // has no work.
        asio::co_spawn(strand_, std::move(coroutine), [&](std::exception_ptr e) { failure = e; });
        std::thread second([this] { ctx_.run(); });
        // The calling thread serves the context too, so the coroutine may resume on either of the
        // two; the strand keeps its steps from overlapping.
        ctx_.run();
        second.join();
        if (failure) std::rethrow_exception(failure);
    }

    asio::io_context ctx_;
    // Built from ctx_, so it has to stay declared after it.
    asio::strand<asio::io_context::executor_type> strand_ = asio::make_strand(ctx_);
};

TEST_F(AsyncChannelTest, ValuesInOrderThenNoneAfterSendersDrop) {
    constexpr int kCount = 5000;
    auto [tx, rx] = make_async_channel<int>();
    std::thread producer([sender = std::move(tx)]() mutable {
        auto second = sender;  // two senders: both must go
        // Odd values go through the copy and even ones through the original, so the order has to
        // hold across senders used in turn by one thread.
        for (int i = 0; i < kCount; ++i) EXPECT_TRUE((i % 2 ? second : sender).send(i));
    });
    std::vector<int> got;
    bool ended = false;
    run([&]() -> asio::awaitable<void> {
        while (auto v = co_await rx.recv()) got.push_back(*v);
        ended = !(co_await rx.recv()).has_value();  // stays ended
    });
    producer.join();
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(got[static_cast<std::size_t>(i)], i);
    EXPECT_TRUE(ended);
}

TEST_F(AsyncChannelTest, ValueFromAnotherThreadWakesTheWaitingCoroutineOnItsExecutor) {
    auto [tx, rx] = make_async_channel<std::string>();
    // Set by the coroutine just before it receives, so the sender's pause starts only then. Had
    // the value come first, the checks would still hold but the wake-up would go untried.
    std::promise<void> about_to_wait;
    std::thread::id sender_thread;
    std::thread sender([&, tx = std::move(tx)] {
        sender_thread = std::this_thread::get_id();
        about_to_wait.get_future().wait();
        std::this_thread::sleep_for(20ms);  // let the receive start waiting
        EXPECT_TRUE(tx.send("hello"));
    });
    std::optional<std::string> got;
    bool on_strand = false;
    std::thread::id resumed_on;
    run([&]() -> asio::awaitable<void> {
        about_to_wait.set_value();
        got = co_await rx.recv();
        // Noted straight after the resumption, since the question is where the receive brought the
        // coroutine back to.
        on_strand = strand_.running_in_this_thread();
        resumed_on = std::this_thread::get_id();
    });
    sender.join();
    EXPECT_EQ(got, "hello");
    EXPECT_TRUE(on_strand);
    // The sender's thread never serves the context, so resuming on it would mean that send ran the
    // coroutine inline.
    EXPECT_NE(resumed_on, sender_thread);
}

TEST_F(AsyncChannelTest, LastSenderDroppedElsewhereEndsAWaitingReceive) {
    auto [tx, rx] = make_async_channel<int>();
    std::promise<void> about_to_wait;
    // Mutable, so that the thread can move the sender out and destroy it while the receive is
    // waiting.
    std::thread dropper([&, tx = std::move(tx)]() mutable {
        about_to_wait.get_future().wait();
        std::this_thread::sleep_for(20ms);
        { auto gone = std::move(tx); }
    });
    bool ended = false;
    run([&]() -> asio::awaitable<void> {
        about_to_wait.set_value();
        ended = !(co_await rx.recv()).has_value();
    });
    dropper.join();
    EXPECT_TRUE(ended);
}

TEST_F(AsyncChannelTest, ReceiveThatLosesToATimerLosesNoValue) {
    auto [tx, rx] = make_async_channel<int>();
    // Not a valid index of the result, so the check also fails if the race never finished.
    std::size_t first_winner = 99;
    std::optional<int> later;
    run([&]() -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor, 10ms);
        // The || operator waits for whichever ends first, cancels the other and gives a variant
        // whose index names the winner: 0 for the receive, 1 for the timer. Nothing has been sent
        // yet, so the timer has to win.
        auto r = co_await (rx.recv() || timer.async_wait(asio::use_awaitable));
        first_winner = r.index();
        EXPECT_TRUE(tx.send(42));  // after the cancelled receive
        later = co_await rx.recv();
    });
    EXPECT_EQ(first_winner, 1u);
    EXPECT_EQ(later, 42);
}

TEST_F(AsyncChannelTest, QueuedValueWinsAgainstATimer) {
    auto [tx, rx] = make_async_channel<int>();
    // Queued before the coroutine starts, so the receive can finish without waiting.
    tx.send(7);
    std::optional<int> got;
    run([&]() -> asio::awaitable<void> {
        // Far longer than the receive needs. The losing timer is cancelled, so the test does not
        // last ten seconds.
        asio::steady_timer timer(co_await asio::this_coro::executor, 10s);
        auto r = co_await (rx.recv() || timer.async_wait(asio::use_awaitable));
        if (r.index() == 0) got = std::get<0>(r);
    });
    EXPECT_EQ(got, 7);
}

TEST_F(AsyncChannelTest, ManyTimeoutsRacingAProducerLoseNothing) {
    constexpr int kCount = 2000;
    auto [tx, rx] = make_async_channel<int>();
    std::thread producer([tx = std::move(tx)] {
        for (int i = 0; i < kCount; ++i) {
            tx.send(i);
            // Pauses at 0, 50, 100 and so on, forty in all, each about ten times the receiver's
            // limit of 100us.
            if (i % 50 == 0) std::this_thread::sleep_for(1ms);  // gaps for the timer to win
        }
    });
    std::vector<int> got;
    run([&]() -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor);
        for (;;) {
            timer.expires_after(100us);
            auto r = co_await (rx.recv() || timer.async_wait(asio::use_awaitable));
            // The timer won this turn. A value that arrived while the receive was being cancelled
            // must turn up in a later turn, or the count below falls short.
            if (r.index() == 1) continue;
            auto v = std::get<0>(r);
            // The receive won but carries nothing: the producer's sender is gone and the queue is
            // empty.
            if (!v) break;
            got.push_back(*v);
        }
    });
    producer.join();
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kCount));
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(got[static_cast<std::size_t>(i)], i);
}

TEST_F(AsyncChannelTest, SendFailsOnceTheReceiverIsGone) {
    auto [tx, rx] = make_async_channel<int>();
    EXPECT_FALSE(tx.is_closed());
    EXPECT_TRUE(tx.send(1));
    EXPECT_EQ(rx.try_recv(), 1);
    // An empty queue with a live sender also gives nothing, so try_recv alone does not tell that
    // the channel has ended.
    EXPECT_FALSE(rx.try_recv().has_value());
    { auto gone = std::move(rx); }
    EXPECT_TRUE(tx.is_closed());
    EXPECT_FALSE(tx.send(2));
}

TEST_F(AsyncChannelTest, OneShotDeliversItsValueOnce) {
    auto [tx, rx] = make_oneshot<std::string>();
    EXPECT_FALSE(tx.is_closed());
    std::thread sender([tx = std::move(tx)]() mutable {
        std::this_thread::sleep_for(10ms);
        // Sending is done on an rvalue of the sender, which is why the lambda is mutable.
        EXPECT_TRUE(std::move(tx).send("done"));
    });
    std::optional<std::string> got;
    bool second_empty = false;
    run([&]() -> asio::awaitable<void> {
        got = co_await rx.recv();
        // With the value taken, another receive has to finish empty; if it waited instead, the
        // context would never run out of work.
        second_empty = !(co_await rx.recv()).has_value();
    });
    sender.join();
    EXPECT_EQ(got, "done");
    EXPECT_TRUE(second_empty);
}

TEST_F(AsyncChannelTest, OneShotDroppedWithoutSendingGivesNone) {
    auto [tx, rx] = make_oneshot<int>();
    std::thread dropper([tx = std::move(tx)]() mutable {
        // Gives the receive time to start waiting, so that the drop has to wake it.
        std::this_thread::sleep_for(10ms);
        { auto gone = std::move(tx); }
    });
    bool ended = false;
    run([&]() -> asio::awaitable<void> { ended = !(co_await rx.recv()).has_value(); });
    dropper.join();
    EXPECT_TRUE(ended);
}

TEST_F(AsyncChannelTest, OneShotToADroppedReceiverFails) {
    auto [tx, rx] = make_oneshot<int>();
    { auto gone = std::move(rx); }
    EXPECT_TRUE(tx.is_closed());
    EXPECT_FALSE(std::move(tx).send(1));
}

TEST_F(AsyncChannelTest, OneShotReceiveThatLosesToATimerLosesNoValue) {
    auto [tx, rx] = make_oneshot<int>();
    std::size_t first_winner = 99;
    std::optional<int> later;
    run([&]() -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor, 10ms);
        auto r = co_await (rx.recv() || timer.async_wait(asio::use_awaitable));
        first_winner = r.index();
        // The cancelled receive must not have used up the single shot: the same receiver still
        // gets the value on its next try.
        EXPECT_TRUE(std::move(tx).send(5));
        later = co_await rx.recv();
    });
    EXPECT_EQ(first_winner, 1u);
    EXPECT_EQ(later, 5);
}

}  // namespace
}  // namespace qv
