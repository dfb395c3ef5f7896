#pragma once
// Typed input for one tab's shell. Once the shell runs, the tab's bytes are
// written from the thread that sends them whenever the connection allows
// (SshConnection::write_now); otherwise, and while a command sent earlier
// (input, a resize) still waits in the command queue, they join that queue,
// so nothing the tab sends overtakes what it sent before.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/async_channel.h"
#include "ssh/connection.h"
#include "ssh/messages.h"

namespace qv {

class TypedInput {
public:
    // The tab's side: sends `bytes` to the shell, at once or as an Input
    // command; false when the session takes no more commands.
    bool send(const AsyncSender<SessionCommand>& commands, std::vector<std::uint8_t> bytes);
    // Any other command, through the queue.
    bool queue(const AsyncSender<SessionCommand>& commands, SessionCommand command);
    // How many sends went out at once.
    std::uint64_t written_at_once() const { return at_once_.load(std::memory_order_relaxed); }

    // The session task's side, on its strand: the shell's channel from when
    // it runs until before it is closed. Detaching waits for a write that
    // is under way.
    void attach(const std::shared_ptr<SshConnection>& connection, ssh_channel channel);
    void detach();
    // A command has been carried out. A task given a TypedInput takes its
    // tab's commands only through it, so each is one it queued.
    void command_done();

private:
    std::mutex mutex_;
    std::weak_ptr<SshConnection> connection_;
    ssh_channel channel_ = nullptr;
    std::atomic<std::uint64_t> queued_{0};  // commands sent and not yet carried out
    std::atomic<std::uint64_t> at_once_{0};
};

}  // namespace qv
