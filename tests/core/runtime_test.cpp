/*
 * Runs a runtime with one or two workers and checks which thread serves which handler. Executors
 * are given out to the workers in turn, and what is posted to one of them stays on its worker, so
 * tests tell workers apart by thread id or by name. Other tests let handlers throw, which must
 * reach the panic hook without stopping the worker, and drop the runtime while tasks are still
 * suspended. Handlers answer through promises and futures, mostly waited on with a limit so that a
 * stuck worker fails the test.
 */
#include "core/runtime.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <asio/local/connect_pair.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>
#include <gtest/gtest.h>

#include "core/panic.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using Strand = asio::strand<asio::any_io_executor>;

std::unique_ptr<Runtime> started(int workers) {
    auto rt = Runtime::start(workers);
    EXPECT_TRUE(rt) << rt.error().display();
    // Null after a failed start, so each caller asserts on the pointer before using it.
    return rt ? std::move(*rt) : nullptr;
}

// The name of the thread that runs a handler posted to `executor`.
std::string thread_of(const asio::any_io_executor& executor) {
    // Shared with the handler, which may still run after this function has given up waiting.
    auto name = std::make_shared<std::promise<std::string>>();
    auto answer = name->get_future();
    asio::post(executor, [name] { name->set_value(current_thread_name()); });
    if (answer.wait_for(10s) != std::future_status::ready) return "(no answer)";
    return answer.get();
}

// A connection's turns: timer waits, posts to its strand, and bytes through
// a socket pair, each resumption noting the thread it runs on.
asio::awaitable<void> many_turns(Strand strand, std::vector<std::thread::id>& seen) {
    asio::local::stream_protocol::socket a(strand), b(strand);
    asio::local::connect_pair(a, b);
    asio::steady_timer timer(strand);
    char byte = 'x';
    for (int i = 0; i < 100; ++i) {
        // Even turns wait 1ms and odd ones expire at once, so the coroutine resumes both from a
        // real wait and from a timer that is already due.
        timer.expires_after(i % 2 ? 0ms : 1ms);
        co_await timer.async_wait(asio::use_awaitable);
        seen.push_back(std::this_thread::get_id());
        // A post goes through the queue even when already on the strand, so this is a true
        // suspension.
        co_await asio::post(strand, asio::use_awaitable);
        seen.push_back(std::this_thread::get_id());
        co_await asio::async_write(a, asio::buffer(&byte, 1), asio::use_awaitable);
        seen.push_back(std::this_thread::get_id());
        // Reads back the byte just written to the other end, so the read is sure to finish.
        co_await asio::async_read(b, asio::buffer(&byte, 1), asio::use_awaitable);
        seen.push_back(std::this_thread::get_id());
    }
}

TEST(Runtime, AConnectionsHandlersAllRunOnOneThread) {
    auto rt = started(2);
    ASSERT_TRUE(rt);
    // Two connections at once, so that both workers are busy.
    std::vector<std::thread::id> seen[2];
    std::future<void> done[2];
    for (int c = 0; c < 2; ++c) {
        Strand strand = asio::make_strand(rt->executor());
        done[c] = asio::co_spawn(strand, many_turns(strand, seen[c]), asio::use_future);
    }
    for (int c = 0; c < 2; ++c) {
        // Waits with a limit first, since get alone would hang on a coroutine that never ends.
        ASSERT_EQ(done[c].wait_for(30s), std::future_status::ready);
        done[c].get();
        // Four notes in each of 100 turns.
        ASSERT_EQ(seen[c].size(), 400u);
        const auto hops = std::count_if(seen[c].begin(), seen[c].end(),
                                        [&](std::thread::id id) { return id != seen[c].front(); });
        EXPECT_EQ(hops, 0) << "connection " << c << " moved between threads";
    }
    // The two executors were taken one after the other, so they belong to different workers.
    EXPECT_NE(seen[0].front(), seen[1].front());
}

// Notes its arrival, then waits for the other handler's: both arrive only
// when they run at the same time.
void meet(std::atomic<int>& arrived, std::promise<std::pair<bool, std::string>>& out) {
    ++arrived;
    // Without a deadline, a handler whose partner never starts would spin forever.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (arrived.load() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    out.set_value({arrived.load() >= 2, current_thread_name()});
}

TEST(Runtime, ExecutorsInTurnGoToEachWorkerAndRunAtTheSameTime) {
    auto rt = started(2);
    ASSERT_TRUE(rt);
    // Initialised from left to right, so first belongs to worker 1 and second to worker 2.
    const asio::any_io_executor first = rt->executor(), second = rt->executor();
    EXPECT_NE(first, second);
    EXPECT_EQ(rt->executor(), first);  // the turn comes round again
    for (int round = 0; round < 10; ++round) {
        // Both workers idle, in the reactor: this thread's posts must wake them.
        std::this_thread::sleep_for(5ms);
        std::atomic<int> arrived{0};
        std::promise<std::pair<bool, std::string>> a, b;
        auto fa = a.get_future(), fb = b.get_future();
        asio::post(first, [&] { meet(arrived, a); });
        asio::post(second, [&] { meet(arrived, b); });
        ASSERT_EQ(fa.wait_for(10s), std::future_status::ready);
        ASSERT_EQ(fb.wait_for(10s), std::future_status::ready);
        const auto [a_met, a_thread] = fa.get();
        const auto [b_met, b_thread] = fb.get();
        // Had both handlers been put on one worker, the first would have spun until its deadline
        // with only its own arrival counted.
        EXPECT_TRUE(a_met && b_met) << "round " << round;
        EXPECT_EQ(a_thread, "qv-worker-1") << "round " << round;
        EXPECT_EQ(b_thread, "qv-worker-2") << "round " << round;
    }
}

TEST(Runtime, AThrowingHandlerOnEachWorkerIsReportedAndTheWorkerServesOn) {
    std::mutex mutex;
    std::vector<PanicInfo> reports;
    // The hook is global to the process, so the earlier one is kept and put back at the end.
    PanicHook before = take_panic_hook();
    set_panic_hook([&](const PanicInfo& info) {
        // Both workers may report at the same moment.
        std::lock_guard lock(mutex);
        reports.push_back(info);
    });
    {
        auto rt = started(2);
        ASSERT_TRUE(rt);
        for (int w = 1; w <= 2; ++w) {
            // A new runtime starts its turn at the first worker, so w matches the number in the
            // thread's name.
            const asio::any_io_executor executor = rt->executor();
            asio::post(executor, [w] { throw std::runtime_error("handler " + std::to_string(w) + " failed"); });
            // Posted to the same executor after the throwing handler, so an answer shows that the
            // worker outlived the exception.
            EXPECT_EQ(thread_of(executor), "qv-worker-" + std::to_string(w));
        }
    }
    // The runtime has ended with the block above, so no worker can still call the hook, which
    // refers to locals of this test, and the reports can be read without the lock.
    set_panic_hook(std::move(before));
    ASSERT_EQ(reports.size(), 2u);
    // Sets, because the order in which the two workers report is not fixed.
    std::set<std::string> texts, threads;
    for (const auto& r : reports) {
        texts.insert(r.message.value_or(""));
        threads.insert(r.thread);
    }
    EXPECT_EQ(texts, (std::set<std::string>{"uncaught exception: handler 1 failed",
                                            "uncaught exception: handler 2 failed"}));
    EXPECT_EQ(threads, (std::set<std::string>{"qv-worker-1", "qv-worker-2"}));
}

asio::awaitable<void> wait_an_hour(std::shared_ptr<std::atomic<int>> ended, asio::any_io_executor timer_on) {
    // Counts the end of the coroutine by its destruction, so a task dropped while suspended counts
    // as well as one that finishes.
    struct OnEnd {
        std::shared_ptr<std::atomic<int>> count;
        ~OnEnd() { ++*count; }
    } on_end{std::move(ended)};
    // Cannot expire during the test, so a count comes from the task being torn down. The timer may
    // sit on another worker than the coroutine does.
    asio::steady_timer t(timer_on, std::chrono::hours(1));
    co_await t.async_wait(asio::use_awaitable);
}

TEST(Runtime, DroppingItEndsTheTasksOfEveryWorker) {
    auto rt = started(2);
    ASSERT_TRUE(rt);
    // Shared with the tasks, so each keeps the counter alive for its own destructor.
    auto ended = std::make_shared<std::atomic<int>>(0);
    const asio::any_io_executor first = rt->executor(), second = rt->executor();
    spawn_guarded(first, wait_an_hour(ended, first));
    spawn_guarded(second, wait_an_hour(ended, second));
    // A task of one worker waiting on the other worker's timer.
    spawn_guarded(first, wait_an_hour(ended, second));
    // With the task above, each worker holds a coroutine that waits in the other, so neither order
    // of taking the workers down avoids the crossing.
    spawn_guarded(second, wait_an_hour(ended, first));
    // Gives the four tasks time to start and reach their waits.
    std::this_thread::sleep_for(50ms);
    rt.reset();
    EXPECT_EQ(ended->load(), 4);
}

TEST(Runtime, NeedsAWorker) {
    EXPECT_FALSE(Runtime::start(0));
    auto one = started(1);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->worker_count(), 1);
    EXPECT_EQ(thread_of(one->executor()), "qv-worker-1");
    // With one worker the turn comes back to it each time.
    EXPECT_EQ(thread_of(one->executor()), "qv-worker-1");
}

}  // namespace
}  // namespace qv
