#pragma once
// Blocking calls made for a connection: the transfers' local file access
// (the Linux form of asynchronous file I/O: Asio has none here) and the
// decoding of a private key file (an encrypted one costs bcrypt_pbkdf).
// None may hold a runtime worker: every connection on that worker would wait
// with it. So each job runs on a small pool of threads of its own, one pool
// per io_context, and its result is posted back to the awaiting coroutine's
// executor (the connection's strand).
//
// Jobs start in the order they were posted. The pool lives as long as its
// io_context: when the context goes, the jobs already queued still run (a
// clean-up must not be lost), and what they post back is dropped with the
// context's other handlers.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/execution/context.hpp>
#include <asio/execution_context.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/query.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace qv {

class BlockingIoPool : public asio::execution_context::service {
public:
    static asio::execution_context::id id;
    static constexpr int kThreads = 2;

    explicit BlockingIoPool(asio::execution_context& context) : asio::execution_context::service(context) {}
    ~BlockingIoPool() override { shutdown(); }

    // Runs `job` on a pool thread (started on first use); once the pool has
    // shut down, at once on the caller's thread.
    void post(std::move_only_function<void()> job);

private:
    void shutdown() override;
    void serve();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::move_only_function<void()>> jobs_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

// The pool of the io_context behind `executor`.
template <class Executor>
BlockingIoPool& blocking_io_pool(const Executor& executor) {
    return asio::use_service<BlockingIoPool>(asio::query(executor, asio::execution::context));
}

// Runs `f` (a blocking call) on the pool and resumes the awaiting coroutine
// on its own executor with the result. Not cancellable: a cancelled
// coroutine notices at its next wait. Pass a named callable: GCC 12 destroys
// a closure temporary with non-trivial captures twice inside co_await.
template <class F>
auto run_blocking(F f) -> asio::awaitable<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    auto executor = co_await asio::this_coro::executor;
    BlockingIoPool& pool = blocking_io_pool(executor);
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::error_code, R)>(
        [](auto handler, BlockingIoPool* on, F call) {
            auto work = asio::make_work_guard(asio::get_associated_executor(handler));
            on->post([handler = std::move(handler), call = std::move(call), work = std::move(work)]() mutable {
                R result = call();
                auto back = work.get_executor();
                asio::post(back, [handler = std::move(handler), result = std::move(result)]() mutable {
                    std::move(handler)(std::error_code(), std::move(result));
                });
                work.reset();
            });
        },
        asio::use_awaitable, &pool, std::move(f));
}

// Runs `f` on the pool without waiting for it (clean-ups at an end).
template <class Executor>
void post_blocking(const Executor& executor, std::move_only_function<void()> f) {
    blocking_io_pool(executor).post(std::move(f));
}

}  // namespace qv
