#include "core/blocking_io.h"

#include "core/os.h"
#include "core/panic.h"

namespace qv {

asio::execution_context::id BlockingIoPool::id;

void BlockingIoPool::post(std::move_only_function<void()> job) {
    {
        std::unique_lock lock(mutex_);
        if (!stopping_) {
            jobs_.push_back(std::move(job));
            if (threads_.empty()) {
                for (int i = 0; i < kThreads; ++i) threads_.emplace_back([this] { serve(); });
            }
            lock.unlock();
            wake_.notify_one();
            return;
        }
    }
    run_guarded([&] { job(); });
}

void BlockingIoPool::serve() {
    // A new thread takes its creator's name: without its own, a profile
    // would count the pool's work as the worker's.
    os::set_thread_name("qv-blocking-io");
    for (;;) {
        std::move_only_function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) return;  // stopping, and nothing left to do
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        run_guarded([&] { job(); });
    }
}

void BlockingIoPool::shutdown() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        threads.swap(threads_);
    }
    wake_.notify_all();
    for (auto& t : threads) t.join();
}

}  // namespace qv
