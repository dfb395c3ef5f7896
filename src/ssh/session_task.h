#pragma once
// The session task of one SSH tab: connect, check the host key, log in, run
// the shell, offer SFTP, start the tunnels, then carry bytes between the
// shell and the tab until either side ends. Reports end with exactly one
// SessionEvent::Closed or SessionEvent::Error, and no Status after Connected.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "core/async_channel.h"
#include "core/error.h"
#include "session/session.h"
#include "ssh/connection.h"
#include "ssh/messages.h"
#include "ssh/name_lookup.h"
#include "ssh/sftp_packet.h"
#include "ssh/typed_input.h"

namespace qv {

// The time limits; tests shorten them.
struct SessionTiming {
    // TCP connect and handshake, lifted for good once a host-key question is asked.
    std::chrono::milliseconds connect_deadline{std::chrono::seconds(20)};
    // From the "sftp" subsystem request to the server's VERSION.
    std::chrono::milliseconds sftp_deadline{std::chrono::seconds(15)};
    // Silence from the server before a keepalive request; given up after keepalive_max.
    std::chrono::milliseconds keepalive_interval{std::chrono::seconds(30)};
    int keepalive_max = 3;
    // After the shell's end of data: how long to wait for its exit status and close.
    std::chrono::milliseconds exit_status_grace{std::chrono::seconds(2)};
};

// Hands a started SFTP session to the tab's worker (spawned, not awaited).
using SftpWorkerStart = std::function<void(SftpSession, EventSink, AsyncReceiver<SftpCommand>)>;
// Starts the session's tunnels; returns one stop function per listener.
using TunnelStop = std::function<void()>;
using TunnelStart = std::function<asio::awaitable<std::vector<TunnelStop>>(
    std::shared_ptr<SshConnection>, const std::vector<Forward>&, std::shared_ptr<TunnelNotifier>)>;

struct SessionTask {
    EventSink sink;
    Session session;
    // The login password (Password) or the key's passphrase (Key).
    std::optional<std::string> password;
    AsyncReceiver<SessionCommand> commands;
    AsyncReceiver<SftpCommand> sftp_commands;
    std::uint16_t cols = 100;
    std::uint16_t rows = 30;
    SessionTiming timing{};
    // Empty: no worker; the started SFTP session is closed again.
    SftpWorkerStart start_sftp_worker{};
    // Empty: the session runs without tunnels.
    TunnelStart start_tunnels{};
    // Output not yet taken in by the tab; null: no limit.
    std::shared_ptr<OutputBacklog> output_backlog{};
    // Where the tab's typed input may go out at once; null: only as commands.
    std::shared_ptr<TypedInput> typed_input{};
    // Empty: the system's resolver (system_name_lookup).
    NameLookup name_lookup{};
};

// While more shell output than this waits for the tab, the shell is not read.
inline constexpr std::size_t kOutputBacklogLimit = 2 * 1024 * 1024;

// "Timed out connecting to host:port".
Error connect_timeout_message(const Session& session);

// The task body; spawn it on `strand`, on which every call of the connection runs.
asio::awaitable<void> ssh_session_task(SshStrand strand, SessionTask task);
// The session itself; its error is what ssh_session_task reports.
asio::awaitable<Result<>> run_ssh_session(SshStrand strand, SessionTask& task);

// Spawns the task on a new strand of `runtime`; `on_end` runs once it ended.
// An internal error in it is reported like any task's and ends only it.
void spawn_ssh_session_task(asio::any_io_executor runtime, SessionTask task, std::function<void()> on_end = {},
                            std::source_location where = std::source_location::current());

// TCP connect to host and port before `deadline` (a literal address is used
// as it is, a name is looked up with `lookup`, the system's when empty, and
// every address tried in turn).
asio::awaitable<Result<asio::ip::tcp::socket>> tcp_connect(std::string host, std::uint16_t port,
                                                           std::chrono::steady_clock::time_point deadline,
                                                           Error timeout_error, NameLookup lookup = {});

}  // namespace qv
