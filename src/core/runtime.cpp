#include "core/runtime.h"

#include <string>
#include <system_error>

#include "core/os.h"
#include "core/text.h"

namespace qv {

namespace {

// An io_context whose pending work can be dropped before it is destroyed.
class WorkerContext : public asio::io_context {
public:
    // One thread runs it: Asio's scheduler then never wakes a second thread
    // to run the reactor while this one runs a handler. Posting from other
    // threads stays safe (the scheduler and reactor still lock).
    WorkerContext() : asio::io_context(1) {}
    using asio::io_context::shutdown;
};

}  // namespace

struct Runtime::Worker {
    WorkerContext context;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{asio::make_work_guard(context)};
    std::thread thread;

    void serve() {
        for (;;) {
            try {
                context.run();
                return;  // stopped
            } catch (const PanicUnwind&) {
                // Reported where it was raised.
            } catch (...) {
                report_exception(std::current_exception(), std::source_location::current());
            }
        }
    }
};

Result<std::unique_ptr<Runtime>> Runtime::start(int workers) {
    if (workers < 1)
        return fail(std::string(tr("the runtime needs at least one worker", "runtime perlu setidaknya satu pekerja")));
    std::unique_ptr<Runtime> rt(new Runtime());
    // Every context exists before any thread runs, so executor() is complete.
    for (int i = 0; i < workers; ++i) rt->workers_.push_back(std::make_unique<Worker>());
    for (int i = 0; i < workers; ++i) {
        Worker* w = rt->workers_[static_cast<std::size_t>(i)].get();
        try {
            w->thread = std::thread([w, i] {
                os::set_thread_name("qv-worker-" + std::to_string(i + 1));
                w->serve();
            });
        } catch (const std::system_error& e) {
            return fail(e.what());  // the workers already started stop with rt
        }
    }
    return rt;
}

asio::any_io_executor Runtime::executor() {
    const std::size_t n = next_.fetch_add(1, std::memory_order_relaxed) % workers_.size();
    return workers_[n]->context.get_executor();
}

Runtime::~Runtime() {
    for (auto& w : workers_) {
        w->work.reset();
        w->context.stop();
    }
    for (auto& w : workers_) {
        if (w->thread.joinable()) w->thread.join();
    }
    // The unfinished tasks of every context go before any context does: a
    // task may hold a timer, socket or waiting handler of another worker.
    for (auto& w : workers_) w->context.shutdown();
}

}  // namespace qv
