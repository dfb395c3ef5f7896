/*
 * Sends a tab's input straight to the shell's channel while no command is pending, and through the
 * command queue otherwise; queued_ decides which, and mutex_ keeps attach and detach apart from a
 * write.
 */
#include "ssh/typed_input.h"

namespace qv {

bool TypedInput::send(const AsyncSender<SessionCommand>& commands, std::vector<std::uint8_t> bytes) {
    std::size_t done = 0;
    if (queued_.load(std::memory_order_acquire) == 0) {
        std::lock_guard lock(mutex_);
        if (auto connection = connection_.lock(); connection && channel_ != nullptr) {
            done = connection->write_now(channel_, bytes);
        }
    }
    if (done == bytes.size() && done > 0) {
        at_once_.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    // A short write leaves the rest for the queue: with 4 of 10 bytes written, the last 6 become
    // the Input command.
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(done));
    return queue(commands, SessionCommand::Input{std::move(bytes)});
}

bool TypedInput::queue(const AsyncSender<SessionCommand>& commands, SessionCommand command) {
    // Counted before sending, so the session task cannot finish the command before it is counted;
    // a refused send takes the count back.
    queued_.fetch_add(1, std::memory_order_acq_rel);
    if (commands.send(std::move(command))) return true;
    command_done();
    return false;
}

void TypedInput::command_done() {
    std::uint64_t n = queued_.load(std::memory_order_acquire);
    while (n > 0 && !queued_.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) {
    }
}

void TypedInput::attach(const std::shared_ptr<SshConnection>& connection, ssh_channel channel) {
    std::lock_guard lock(mutex_);
    connection_ = connection;
    channel_ = channel;
}

void TypedInput::detach() {
    std::lock_guard lock(mutex_);
    connection_.reset();
    channel_ = nullptr;
}

}  // namespace qv
