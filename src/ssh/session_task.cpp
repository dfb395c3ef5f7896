#include "ssh/session_task.h"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <array>
#include <deque>
#include <exception>
#include <variant>

#include <asio/experimental/as_tuple.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/address.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/panic.h"
#include "core/runtime.h"
#include "core/text.h"
#include "ssh/auth.h"
#include "ssh/host_key_check.h"
#include "ssh/known_hosts.h"

namespace qv {

using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;
using asio::ip::tcp;

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
// Chunks taken from the shell per turn before commands get their chance.
constexpr int kChunksPerTurn = 4;

std::string host_and_port(const Session& session) { return session.host + ":" + std::to_string(session.port); }

// Remembers the last exit status the shell's channel reported.
struct ShellWatch {
    ssh_channel_callbacks_struct callbacks{};
    std::optional<std::uint32_t> exit_status;

    static void on_exit_status(ssh_session, ssh_channel, int status, void* self) {
        static_cast<ShellWatch*>(self)->exit_status = static_cast<std::uint32_t>(status);
    }
};

// Later: the tab has not taken in what it got yet; look again shortly.
enum class ShellSignal { Data, Eof, Closed, Later };

constexpr auto kBacklogRecheck = std::chrono::milliseconds(4);

asio::awaitable<Result<ShellSignal>> wait_for_backlog(SshStrand strand) {
    asio::steady_timer timer(strand, kBacklogRecheck);
    co_await timer.async_wait(asio::use_awaitable);
    co_return ShellSignal::Later;
}

// Stops the tunnel listeners however the session ends.
struct TunnelStops {
    std::vector<TunnelStop> stops;
    ~TunnelStops() {
        for (auto& stop : stops)
            if (stop) stop();
    }
};

// Reads what the shell has (both streams) and sends it on as Output, up to a
// few chunks; false with the error when a read failed.
Result<> forward_shell_output(SshConnection& connection, ssh_channel ch, const EventSink& sink,
                              std::vector<std::uint8_t>& buffer, OutputBacklog* backlog) {
    return connection.now([&]() -> Result<> {
        for (int stream = 0; stream < 2; ++stream) {
            for (int i = 0; i < kChunksPerTurn; ++i) {
                int n = ssh_channel_read_nonblocking(ch, buffer.data(), static_cast<std::uint32_t>(buffer.size()), stream);
                if (n == SSH_ERROR) return std::unexpected(connection.library_error());
                if (n <= 0) break;  // nothing more now, or the end of data
                if (backlog) backlog->add(static_cast<std::size_t>(n));
                sink(SessionEvent::Output{std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + n)});
                if (static_cast<std::size_t>(n) < buffer.size()) break;
            }
        }
        return {};
    });
}

asio::awaitable<Result<>> write_input(SshConnection& connection, ssh_channel ch, const std::vector<std::uint8_t>& bytes,
                                      const EventSink& sink, std::vector<std::uint8_t>& buffer,
                                      OutputBacklog* backlog) {
    std::size_t done = 0;
    co_return co_await connection.call([&]() -> Attempt<void> {
        while (done < bytes.size()) {
            int n = ssh_channel_write(ch, bytes.data() + done, static_cast<std::uint32_t>(bytes.size() - done));
            if (n == SSH_ERROR) return std::unexpected(connection.library_error());
            if (n <= 0) {
                // The server's window is full: keep its output flowing, or a
                // shell busy echoing could never take more of our input.
                (void)forward_shell_output(connection, ch, sink, buffer, backlog);
                return std::nullopt;
            }
            done += static_cast<std::size_t>(n);
        }
        connection.typed_input_sent();
        return Result<>{};
    });
}

// A second channel with the "sftp" subsystem and the SFTP start. Its
// failure never ends the session.
asio::awaitable<void> offer_sftp(std::shared_ptr<SshConnection> connection, SessionTask& task) {
    auto unavailable = [&](const Error& e) { task.sink(SessionEvent::Sftp{SftpEvent::Unavailable{e.display()}}); };
    auto channel = co_await open_session_channel(connection);
    if (!channel) {
        unavailable(channel.error());
        co_return;
    }
    // The limit starts with the subsystem request; libssh waits for the
    // request's reply, so that falls under it too.
    CallLimit limit{Clock::now() + task.timing.sftp_deadline,
                    Error(std::string(tr("The server did not answer the SFTP request",
                                         "Server tidak menjawab permintaan SFTP")))};
    ssh_channel ch = channel->get();
    auto requested = co_await connection->call_until_ok([ch] { return ssh_channel_request_subsystem(ch, "sftp"); },
                                                        limit);
    if (!requested) {
        unavailable(requested.error());
        co_return;
    }
    auto sftp = co_await SftpSession::start(std::move(*channel), limit);
    if (!sftp) {
        unavailable(sftp.error());
        co_return;
    }
    // Without a worker the started session closes here again.
    if (task.start_sftp_worker) task.start_sftp_worker(std::move(*sftp), task.sink, std::move(task.sftp_commands));
}

// What the tab sent while the session was busy elsewhere, in order; none:
// the tab let go of its session.
using EarlyCommands = std::deque<std::optional<SessionCommand>>;

// Takes the tab's commands aside until a Close or the tab's going, so that
// whatever runs beside (the SFTP start) can be given up for them at once.
asio::awaitable<void> keep_commands(AsyncReceiver<SessionCommand>& commands, EarlyCommands& early) {
    for (;;) {
        auto command = co_await commands.recv();
        const bool last = !command || std::holds_alternative<SessionCommand::Close>(command->value);
        early.push_back(std::move(command));
        if (last) co_return;
    }
}

// The SFTP start, unless the tab closes first: then it is given up, and the
// connection is not held for the rest of its time limit.
asio::awaitable<void> offer_sftp_while_open(std::shared_ptr<SshConnection> connection, SessionTask& task,
                                            EarlyCommands& early) {
    auto sftp = offer_sftp(std::move(connection), task);
    auto kept = keep_commands(task.commands, early);
    (void)co_await (std::move(sftp) || std::move(kept));
}

// The shell's side of a running session: its output sent on as it comes,
// until the channel closes (or, after the end of data, the grace for its
// exit status is over).
asio::awaitable<Result<>> shell_output_loop(SshConnection& connection, SshStrand strand, ssh_channel ch,
                                            const EventSink& sink, std::vector<std::uint8_t>& buffer,
                                            OutputBacklog* backlog, std::chrono::milliseconds exit_status_grace) {
    auto shell_signal = [&]() -> Attempt<ShellSignal> {
        int out = ssh_channel_poll(ch, 0);
        if (out == SSH_ERROR) return std::unexpected(connection.library_error());
        if (out > 0) return ShellSignal::Data;
        int err = ssh_channel_poll(ch, 1);
        if (err == SSH_ERROR) return std::unexpected(connection.library_error());
        if (err > 0) return ShellSignal::Data;
        if (ssh_channel_is_closed(ch)) return ShellSignal::Closed;
        if (out == SSH_EOF || ssh_channel_is_eof(ch)) return ShellSignal::Eof;
        return std::nullopt;
    };
    // After the end of data: Debian's sshd sends it before the exit status,
    // so wait for the close (or a short grace) to learn the status.
    auto shell_closed = [&]() -> Attempt<ShellSignal> {
        if (ssh_channel_is_closed(ch)) return ShellSignal::Closed;
        return std::nullopt;
    };
    std::optional<Clock::time_point> grace_end;
    for (;;) {
        Result<ShellSignal> signal = ShellSignal::Later;
        if (grace_end) {
            signal = co_await connection.call(shell_closed, CallLimit{*grace_end, Error("grace over")});
        } else if (backlog && backlog->pending() >= kOutputBacklogLimit) {
            signal = co_await wait_for_backlog(strand);
        } else {
            signal = co_await connection.call(shell_signal);
        }
        if (!signal) {
            if (grace_end) co_return Result<>{};  // the shell had ended; its status did not come
            co_return std::unexpected(std::move(signal.error()));
        }
        if (*signal == ShellSignal::Closed) co_return Result<>{};
        if (*signal == ShellSignal::Later) continue;
        if (*signal == ShellSignal::Eof) {
            grace_end = Clock::now() + exit_status_grace;
            continue;
        }
        if (auto r = forward_shell_output(connection, ch, sink, buffer, backlog); !r)
            co_return std::unexpected(std::move(r.error()));
    }
}

// The tab's side: its commands in order (those kept aside during the SFTP
// start first), until a Close or the tab lets go of its session. It shares
// the read buffer with the shell loop: each use of it ends within one step.
asio::awaitable<Result<>> command_loop(SshConnection& connection, ssh_channel ch,
                                       AsyncReceiver<SessionCommand>& commands, EarlyCommands& early,
                                       const EventSink& sink, std::vector<std::uint8_t>& buffer,
                                       OutputBacklog* backlog, TypedInput* typed) {
    for (;;) {
        std::optional<SessionCommand> command;
        if (!early.empty()) {
            command = std::move(early.front());
            early.pop_front();
        } else {
            command = co_await commands.recv();
        }
        if (!command) co_return Result<>{};  // the tab let go of its session
        if (auto* input = std::get_if<SessionCommand::Input>(&command->value)) {
            auto written = co_await write_input(connection, ch, input->bytes, sink, buffer, backlog);
            if (!written) co_return std::unexpected(std::move(written.error()));
        } else if (auto* resize = std::get_if<SessionCommand::Resize>(&command->value)) {
            int rc = connection.now([&] { return ssh_channel_change_pty_size(ch, resize->cols, resize->rows); });
            if (rc == SSH_ERROR) co_return std::unexpected(connection.library_error());
        } else {
            co_return Result<>{};  // Close
        }
        if (typed) typed->command_done();
    }
}

}  // namespace

Error connect_timeout_message(const Session& session) {
    return Error(trf("Timed out connecting to {}", "Waktu habis saat menghubungi {}", host_and_port(session)));
}

asio::awaitable<Result<tcp::socket>> tcp_connect(std::string host, std::uint16_t port, Clock::time_point deadline,
                                                 Error timeout_error, NameLookup lookup) {
    auto ex = co_await asio::this_coro::executor;
    asio::steady_timer timer(ex, deadline);
    std::vector<tcp::endpoint> endpoints;
    std::error_code literal_ec;
    auto literal = asio::ip::make_address(host, literal_ec);
    if (!literal_ec) {
        endpoints.emplace_back(literal, port);
    } else {
        // The lookup runs on a thread of its own, so the deadline can leave it behind.
        if (!lookup) lookup = system_name_lookup;
        auto found = look_up(std::move(lookup), host, port);
        auto first = co_await (std::move(found) || timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
        if (first.index() == 1) co_return std::unexpected(std::move(timeout_error));
        auto& result = std::get<0>(first);
        if (!result) co_return std::unexpected(std::move(result.error()));
        endpoints = std::move(*result);
    }
    Error last("could not resolve to any address");
    for (const auto& endpoint : endpoints) {
        tcp::socket socket(ex);
        auto first = co_await (socket.async_connect(endpoint, asio::experimental::as_tuple(asio::use_awaitable)) ||
                               timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable)));
        if (first.index() == 1) co_return std::unexpected(std::move(timeout_error));
        auto [ec] = std::get<0>(first);
        if (!ec) co_return std::move(socket);
        last = Error(ec.message());
    }
    co_return std::unexpected(std::move(last));
}

asio::awaitable<Result<>> run_ssh_session(SshStrand strand, SessionTask& task) {
    const Session& session = task.session;
    const EventSink& sink = task.sink;

    // One deadline over the TCP connect and the handshake.
    sink(SessionEvent::Status{trf("Connecting to {}…", "Menghubungi {}…", host_and_port(session))});
    const auto deadline = Clock::now() + task.timing.connect_deadline;
    const Error timeout = connect_timeout_message(session);

    auto socket = co_await tcp_connect(session.host, session.port, deadline, timeout, task.name_lookup);
    if (!socket) co_return std::unexpected(std::move(socket.error()));

    // The handshake with the host-key check, before any credential.
    SshHandler handler{sink, session.host, session.port, std::make_shared<RejectReason>(),
                       std::make_shared<std::atomic<bool>>(false)};
    const auto known_hosts = known_hosts_path();
    auto created = SshConnection::create(strand, std::move(*socket),
                                         ConnectionSettings{session.host, session.port, known_hosts.string()});
    if (!created) co_return std::unexpected(std::move(created.error()));
    std::shared_ptr<SshConnection> connection = std::move(*created);

    auto shaken = co_await connection->handshake(CallLimit{deadline, timeout});
    if (!shaken) co_return std::unexpected(std::move(shaken.error()));
    auto server_key = server_host_key(*connection);
    if (!server_key) co_return std::unexpected(std::move(server_key.error()));
    // A question lifts the deadline for good: nothing below waits under it.
    // (co_await stays out of conditions: GCC 12 mishandles the temporaries there.)
    const bool trusted = co_await verify_host_key(handler, *server_key, known_hosts);
    if (!trusted) {
        if (auto reason = handler.reject_reason->take()) co_return fail(std::move(*reason));
        co_return std::unexpected(connection->library_error());
    }

    // From here on a server that stops answering is noticed: the keepalive
    // is the only limit of the login and the session.
    const int keepalive_max = task.timing.keepalive_max;
    connection->start_keepalive(KeepaliveSettings{
        task.timing.keepalive_interval, keepalive_max,
        Error(trf("The server stopped answering (no reply to {} keepalive requests)",
                  "Server berhenti menjawab ({} permintaan keepalive tanpa balasan)", keepalive_max))});

    // Authentication, under no deadline.
    sink(SessionEvent::Status{std::string(tr("Authenticating…", "Autentikasi…"))});
    auto auth = co_await authenticate(*connection, session, task.password);
    if (!auth) co_return std::unexpected(std::move(auth.error()));

    // The shell channel with its PTY.
    auto watch = std::make_unique<ShellWatch>();
    auto opened = co_await open_session_channel(connection);
    if (!opened) co_return std::unexpected(std::move(opened.error()));
    SshChannel shell = std::move(*opened);
    ssh_channel ch = shell.get();
    ssh_callbacks_init(&watch->callbacks);
    watch->callbacks.userdata = watch.get();
    watch->callbacks.channel_exit_status_function = &ShellWatch::on_exit_status;
    connection->now([&] { (void)ssh_set_channel_callbacks(ch, &watch->callbacks); });
    struct Unwatch {
        SshConnection& connection;
        ssh_channel ch;
        ShellWatch* watch;
        ~Unwatch() {
            connection.now([this] { (void)ssh_remove_channel_callbacks(ch, &watch->callbacks); });
        }
    } unwatch{*connection, ch, watch.get()};

    const int cols = task.cols, rows = task.rows;
    auto pty = co_await connection->call_until_ok(
        [&] { return ssh_channel_request_pty_size(ch, "xterm-256color", cols, rows); });
    if (!pty) co_return std::unexpected(std::move(pty.error()));
    auto shell_started = co_await connection->call_until_ok([ch] { return ssh_channel_request_shell(ch); });
    if (!shell_started) co_return std::unexpected(std::move(shell_started.error()));
    // Typed keys may go out at once from here on, until before the channel
    // goes (this is left before `shell` and `unwatch`).
    struct TypedTarget {
        TypedInput* typed;
        ~TypedTarget() {
            if (typed) typed->detach();
        }
    } typed_target{task.typed_input.get()};
    if (task.typed_input) task.typed_input->attach(connection, ch);

    // Connected; no Status after this.
    sink(SessionEvent::Connected{});

    // SFTP, then the tunnels; each finishes before the next.
    EarlyCommands early;
    co_await offer_sftp_while_open(connection, task, early);
    const bool closing =
        !early.empty() && (!early.back() || std::holds_alternative<SessionCommand::Close>(early.back()->value));
    TunnelStops tunnels;
    if (task.start_tunnels && !closing) {
        auto notifier = std::make_shared<TunnelNotifier>(sink);
        tunnels.stops = co_await task.start_tunnels(connection, session.forwards, notifier);
    }

    // Bytes both ways until either side ends: the shell's output and the
    // tab's commands each have a loop of their own on the strand, raced once
    // for the whole session. Racing a fresh receive against every turn of
    // output would end the losing receive as an exception each turn.
    std::vector<std::uint8_t> buffer(kReadChunk);
    OutputBacklog* backlog = task.output_backlog.get();
    auto output = shell_output_loop(*connection, strand, ch, sink, buffer, backlog, task.timing.exit_status_grace);
    auto input = command_loop(*connection, ch, task.commands, early, sink, buffer, backlog, task.typed_input.get());
    auto ended = co_await (std::move(output) || std::move(input));
    if (auto* failed = std::get_if<0>(&ended); failed && !*failed) co_return std::unexpected(std::move(failed->error()));
    if (auto* failed = std::get_if<1>(&ended); failed && !*failed) co_return std::unexpected(std::move(failed->error()));

    // Orderly end: the close request (its outcome does not matter), then Closed.
    if (task.typed_input) task.typed_input->detach();
    connection->now([&] { (void)ssh_channel_close(ch); });
    sink(SessionEvent::Closed{watch->exit_status});
    co_return Result<>{};
}

asio::awaitable<void> ssh_session_task(SshStrand strand, SessionTask task) {
    EventSink sink = task.sink;
    Result<> outcome;
    std::exception_ptr internal;
    try {
        outcome = co_await run_ssh_session(strand, task);
    } catch (...) {
        internal = std::current_exception();
    }
    if (internal) {
        // A fault of ours: the tab still gets its one end, and the catch site
        // of the task reports the fault.
        std::move(sink).send_once(SessionEvent::Error{std::string(
            tr("The session stopped because of an internal error.", "Sesi berhenti karena kesalahan internal."))});
        std::rethrow_exception(internal);
    }
    if (!outcome) std::move(sink).send_once(SessionEvent::Error{outcome.error().display()});
}

void spawn_ssh_session_task(asio::any_io_executor runtime, SessionTask task, std::function<void()> on_end,
                            std::source_location where) {
    SshStrand strand = asio::make_strand(runtime);
    asio::co_spawn(strand, ssh_session_task(strand, std::move(task)),
                   [on_end = std::move(on_end), where](std::exception_ptr error) {
                       if (error) report_exception(error, where);
                       if (on_end) on_end();
                   });
}

}  // namespace qv
