#pragma once
// The async runtime of a run: a fixed number of workers, each one thread
// serving an io_context of its own, with network and timer services. Every
// session task, tunnel, SFTP worker and scan is spawned on it.
//
// executor() hands out the workers in turn, and everything a task starts
// from its executor (a connection's strand, its sockets and timers) stays
// on that one thread: the hand-offs of a connection's packets and turns of
// output cost no wake-up of another thread, while two connections still run
// side by side on two workers. The flip side: nothing may block a worker,
// since no other thread can take over the tasks waiting behind it (blocking
// calls go through blocking_io.h or a thread of their own), and no task may
// wait synchronously for another task of the runtime.
//
// Each worker is a catch site: an internal error in one handler or task is
// reported and ends only that work; the worker goes on serving the others.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <source_location>
#include <thread>
#include <vector>

#include "core/panic.h"
#include "core/error.h"

namespace qv {

// Starts a coroutine on an executor (a strand included) without waiting for
// it; an exception that escapes it is reported as an internal error of that
// task alone. Use it instead of asio::detached, which drops the exception.
template <class Executor>
void spawn_guarded(const Executor& executor, asio::awaitable<void> task,
                   std::source_location where = std::source_location::current()) {
    asio::co_spawn(executor, std::move(task), [where](std::exception_ptr error) {
        if (error) report_exception(error, where);
    });
}

class Runtime {
public:
    // Starts the workers, named "qv-worker-N". An error when `workers` is
    // below one or a thread cannot start.
    static Result<std::unique_ptr<Runtime>> start(int workers);

    // Stops the workers and drops every task that has not finished.
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The next worker's executor, the workers taken in turn; safe from any
    // thread. Make one connection's strand on one call's result.
    asio::any_io_executor executor();
    int worker_count() const { return static_cast<int>(workers_.size()); }

    // Runs the coroutine on the next worker; an exception that escapes it is
    // reported as an internal error of that task alone.
    void spawn(asio::awaitable<void> task, std::source_location where = std::source_location::current()) {
        spawn_guarded(executor(), std::move(task), where);
    }

private:
    struct Worker;

    Runtime() = default;

    std::vector<std::unique_ptr<Worker>> workers_;
    std::atomic<std::size_t> next_{0};
};

}  // namespace qv
