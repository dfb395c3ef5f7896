// The blocking-call pool: jobs off the runtime's workers, results back on
// the caller's strand.

#include "core/blocking_io.h"

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

namespace qv {
namespace {

asio::awaitable<std::pair<bool, bool>> off_and_back(asio::strand<asio::io_context::executor_type> strand) {
    // Taken before the wait, as the thread that serves the context; the job compares its own
    // thread with it.
    const auto caller = std::this_thread::get_id();
    auto job = [caller] { return std::this_thread::get_id() != caller; };
    const bool elsewhere = co_await run_blocking(job);
    co_return std::pair<bool, bool>{elsewhere, strand.running_in_this_thread()};
}

TEST(BlockingIo, AJobRunsOffTheRuntimeAndTheCoroutineResumesOnItsStrand) {
    asio::io_context io;
    auto strand = asio::make_strand(io);
    auto done = asio::co_spawn(strand, off_and_back(strand), asio::use_future);
    // The context has to count the job as work of its own while the pool runs it, or run would
    // return before the coroutine resumes.
    io.run();
    const auto [elsewhere, on_strand] = done.get();
    EXPECT_TRUE(elsewhere);
    EXPECT_TRUE(on_strand);
}

TEST(BlockingIo, QueuedJobsStillRunWhenTheContextGoes) {
    // Outlives the context, whose end still lets queued jobs add to it.
    std::atomic<int> ran{0};
    {
        asio::io_context io;
        std::promise<void> release;
        auto gate = release.get_future().share();
        // These two jobs occupy pool threads, so that the counting jobs posted next may still be
        // queued when the context goes.
        post_blocking(io.get_executor(), [gate] { gate.wait(); });
        post_blocking(io.get_executor(), [gate] { gate.wait(); });
        for (int i = 0; i < 10; ++i) post_blocking(io.get_executor(), [&ran] { ++ran; });
        release.set_value();
    }  // the context's end waits for the pool
    EXPECT_EQ(ran.load(), 10);
}

}  // namespace
}  // namespace qv
