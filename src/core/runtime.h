#pragma once
// The async runtime of a run: one Asio io_context served by a fixed number
// of worker threads, with network and timer services. Every session task,
// tunnel, SFTP worker and scan is spawned on it. Each worker is a catch site:
// an internal error in one handler or task is reported and ends only that
// work; the worker goes on serving the others.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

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
    // Starts the workers, named "qv-worker-N". An error when a thread cannot start.
    static Result<std::unique_ptr<Runtime>> start(int workers);

    // Stops the workers and drops every task that has not finished.
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::io_context& context() { return context_; }
    asio::any_io_executor executor() { return context_.get_executor(); }
    int worker_count() const { return static_cast<int>(workers_.size()); }

    // Runs the coroutine on the runtime; an exception that escapes it is
    // reported as an internal error of that task alone.
    void spawn(asio::awaitable<void> task, std::source_location where = std::source_location::current()) {
        spawn_guarded(context_.get_executor(), std::move(task), where);
    }

private:
    Runtime();
    void serve();

    asio::io_context context_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::vector<std::thread> workers_;
};

}  // namespace qv
