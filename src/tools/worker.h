#pragma once
// Short-lived detached worker threads of the tools, and how they wake the
// interface when their outcome is stored.

#include <functional>

#include "core/error.h"

namespace qv {

// Asks the interface for a frame; callable from any thread.
using Wake = std::function<void()>;

// Starts `body` on a new detached thread. The system may refuse a thread:
// that is an error, and `body` does not run.
Result<void> start_detached_worker(std::function<void()> body);

// The error text when a worker thread could not be started.
std::string worker_start_failed_text(const Error& error);

}  // namespace qv
