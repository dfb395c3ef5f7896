#include "tools/worker.h"

#include <system_error>
#include <thread>

#include "core/text.h"

namespace qv {

Result<void> start_detached_worker(std::function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
    } catch (const std::system_error& e) {
        return fail(Error(e.code().message()));
    }
    return {};
}

std::string worker_start_failed_text(const Error& error) {
    return trf("Could not start a worker thread: {}", "Gagal memulai thread pekerja: {}", error.display());
}

}  // namespace qv
