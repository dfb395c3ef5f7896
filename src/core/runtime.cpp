#include "core/runtime.h"

#include <string>
#include <system_error>

#include "core/os.h"

namespace qv {

Runtime::Runtime() : work_(asio::make_work_guard(context_)) {}

Result<std::unique_ptr<Runtime>> Runtime::start(int workers) {
    std::unique_ptr<Runtime> rt(new Runtime());
    for (int i = 0; i < workers; ++i) {
        try {
            rt->workers_.emplace_back([r = rt.get(), i] {
                std::string name = "qv-worker-" + std::to_string(i + 1);
                os::set_thread_name(name);
                r->serve();
            });
        } catch (const std::system_error& e) {
            return fail(e.what());  // the workers already started stop with rt
        }
    }
    return rt;
}

void Runtime::serve() {
    for (;;) {
        try {
            context_.run();
            return;  // stopped
        } catch (const PanicUnwind&) {
            // Reported where it was raised.
        } catch (...) {
            report_exception(std::current_exception(), std::source_location::current());
        }
    }
}

Runtime::~Runtime() {
    work_.reset();
    context_.stop();
    for (auto& t : workers_) {
        if (t.joinable()) t.join();
    }
}

}  // namespace qv
