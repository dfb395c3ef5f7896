#pragma once
// Runs session tasks the way the app does (a runtime of two workers, one tab
// per task with its three channels) and looks at what the tab receives.

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include "../platform/scoped_env.h"
#include "core/runtime.h"
#include "child_process.h"
#include "session/paths.h"
#include "ssh/known_hosts.h"
#include "ssh/session_task.h"
#include "sshd.h"

namespace qv::test {

using namespace std::chrono_literals;

// The async runtime of the app (core/runtime.h): two workers, each one
// thread "qv-worker-N" serving an io_context of its own, handed out in turn,
// so a tab's work stays on one thread and nothing can rescue a blocked one.
class Runtime {
public:
    explicit Runtime(int workers = 2) {
        for (int i = 0; i < workers; ++i) workers_.push_back(std::make_unique<Worker>());
        for (std::size_t i = 0; i < workers_.size(); ++i) {
            Worker* w = workers_[i].get();
            w->thread = std::thread([w, name = "qv-worker-" + std::to_string(i + 1)] {
                pthread_setname_np(pthread_self(), name.c_str());
                w->io.run();
            });
        }
    }
    ~Runtime() {
        for (auto& w : workers_) w->guard.reset();
        // Everything a test started must have ended; what is left is a leak.
        auto stopped = [&] {
            return std::all_of(workers_.begin(), workers_.end(), [](const auto& w) { return w->io.stopped(); });
        };
        auto deadline = std::chrono::steady_clock::now() + 15s;
        while (!stopped() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
        if (!stopped()) {
            ADD_FAILURE() << "the runtime still has work after the test";
            for (auto& w : workers_) w->io.stop();
        }
        for (auto& w : workers_) w->thread.join();
    }
    asio::any_io_executor executor() {
        return workers_[next_.fetch_add(1) % workers_.size()]->io.get_executor();
    }

private:
    struct Worker {
        asio::io_context io{1};
        asio::executor_work_guard<asio::io_context::executor_type> guard{asio::make_work_guard(io)};
        std::thread thread;
    };
    std::vector<std::unique_ptr<Worker>> workers_;
    std::atomic<std::size_t> next_{0};
};

// One tab: its link, the events received so far and whether the task ended.
class TestTab {
public:
    TestTab(Runtime& runtime, Session session, std::optional<std::string> password, SessionTiming timing = {},
            std::function<void(SessionTask&)> adjust = {}) {
        auto channels = make_session_channels([this] { repaints_.fetch_add(1); });
        link_.emplace(std::move(channels.link));
        SessionTask task{
            .sink = std::move(channels.sink),
            .session = std::move(session),
            .password = std::move(password),
            .commands = std::move(channels.commands),
            .sftp_commands = std::move(channels.sftp_commands),
            .timing = timing,
            .typed_input = channels.typed_input,
        };
        if (adjust) adjust(task);
        started_ = std::chrono::steady_clock::now();
        spawn_ssh_session_task(runtime.executor(), std::move(task), [ended = ended_] { ended->store(true); });
    }
    TestTab(const TestTab&) = delete;
    TestTab& operator=(const TestTab&) = delete;
    ~TestTab() {
        drop_link();
        // The task ends once it notices; a test must not leave it running.
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!ended_->load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(ended_->load()) << "the session task did not end after its tab let go";
    }

    // Takes the queued events into events().
    void drain() {
        if (!link_) return;
        for (auto& e : link_->events.drain()) events_.push_back(std::move(e));
    }

    bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            drain();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
    }

    template <class T>
    T* find() {
        for (auto& e : events_)
            if (auto* v = e.get_if<T>()) return v;
        return nullptr;
    }
    template <class T>
    T* wait_for(std::chrono::milliseconds timeout = 30s) {
        wait_until([&] { return find<T>() != nullptr || finished(); }, timeout);
        return find<T>();
    }

    // The Closed or Error that ends the reports.
    bool finished() {
        return find<SessionEvent::Closed>() != nullptr || find<SessionEvent::Error>() != nullptr;
    }
    // Waits for the end of the task and returns the text of its Error (empty
    // when it ended with Closed).
    std::string wait_end(std::chrono::milliseconds timeout = 30s) {
        EXPECT_TRUE(wait_until([&] { return ended_->load() && finished(); }, timeout)) << describe();
        check_order();
        if (auto* e = find<SessionEvent::Error>()) return e->text;
        return {};
    }

    // Everything received as shell output so far.
    std::string output() {
        drain();
        std::string out;
        for (auto& e : events_)
            if (auto* o = e.get_if<SessionEvent::Output>()) out.append(o->bytes.begin(), o->bytes.end());
        return out;
    }
    bool wait_output(const std::string& text, std::chrono::milliseconds timeout = 30s) {
        return wait_until([&] { return output().find(text) != std::string::npos || finished(); }, timeout) &&
               output().find(text) != std::string::npos;
    }

    void send(SessionCommand command) { link_->send(std::move(command)); }
    // As the tab sends what is typed: at once when the connection allows.
    void type(const std::string& text) { link_->send_input(std::vector<std::uint8_t>(text.begin(), text.end())); }
    const SessionLink& link() const { return *link_; }
    // Answers the waiting host-key question.
    void answer(HostKeyDecision decision) {
        auto* prompt = wait_for<SessionEvent::HostKeyPrompt>();
        ASSERT_NE(prompt, nullptr) << describe();
        std::move(prompt->prompt.reply).send(decision);
    }

    // The tab closes: the UI drops its link.
    void drop_link() { link_.reset(); }
    bool ended() const { return ended_->load(); }
    std::vector<SessionEvent>& events() { return events_; }
    int repaints() const { return repaints_.load(); }
    std::chrono::milliseconds elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
    }

    std::vector<std::string> statuses() {
        std::vector<std::string> out;
        for (auto& e : events_)
            if (auto* s = e.get_if<SessionEvent::Status>()) out.push_back(s->text);
        return out;
    }

    // One line per event, for failure messages.
    std::string describe() {
        drain();
        return text();
    }
    std::string text() const {
        std::string out;
        for (const auto& e : events_) {
            std::visit(
                [&](const auto& v) {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, SessionEvent::Status>) {
                        out += "Status " + v.text;
                    } else if constexpr (std::is_same_v<T, SessionEvent::Connected>) {
                        out += "Connected";
                    } else if constexpr (std::is_same_v<T, SessionEvent::Output>) {
                        out += "Output " + std::to_string(v.bytes.size());
                    } else if constexpr (std::is_same_v<T, SessionEvent::Closed>) {
                        out += "Closed " + (v.exit_status ? std::to_string(*v.exit_status) : std::string("-"));
                    } else if constexpr (std::is_same_v<T, SessionEvent::Error>) {
                        out += "Error " + v.text;
                    } else if constexpr (std::is_same_v<T, SessionEvent::Sftp>) {
                        auto* u = v.event.template get_if<SftpEvent::Unavailable>();
                        out += u ? "Sftp Unavailable " + u->text : std::string("Sftp");
                    } else if constexpr (std::is_same_v<T, SessionEvent::HostKeyPrompt>) {
                        out += "HostKeyPrompt " + v.prompt.key_type + (v.prompt.changed ? " changed" : "");
                    } else {
                        out += "TunnelNotice " + v.text;
                    }
                },
                e.value);
            out += "\n";
        }
        return out;
    }

    // Exactly one Closed or Error, and it comes last; no Status after Connected.
    void check_order() {
        bool connected = false;
        int ends = 0;
        for (std::size_t i = 0; i < events_.size(); ++i) {
            auto& e = events_[i];
            if (e.get_if<SessionEvent::Connected>()) connected = true;
            if (e.get_if<SessionEvent::Status>()) {
                EXPECT_FALSE(connected) << "Status after Connected:\n" << text();
            }
            if (e.get_if<SessionEvent::Closed>() || e.get_if<SessionEvent::Error>()) {
                ++ends;
                EXPECT_EQ(i + 1, events_.size()) << "events after the end:\n" << text();
            }
        }
        EXPECT_EQ(ends, 1) << text();
    }

private:
    std::optional<SessionLink> link_;
    std::vector<SessionEvent> events_;
    std::shared_ptr<std::atomic<bool>> ended_ = std::make_shared<std::atomic<bool>>(false);
    std::atomic<int> repaints_{0};
    std::chrono::steady_clock::time_point started_;
};

// A connection made and logged in by password, for tests of the owner itself.
inline asio::awaitable<Result<std::shared_ptr<SshConnection>>> connect_logged_in(SshStrand strand,
                                                                                 const SshdFixture& sshd) {
    const std::string host = sshd.host();
    const auto port = static_cast<std::uint16_t>(sshd.port());
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    const Error timeout("timeout");
    auto socket = co_await tcp_connect(host, port, deadline, timeout);
    if (!socket) co_return std::unexpected(socket.error());
    const ConnectionSettings settings{host, port, "/nonexistent/known_hosts"};
    auto connection = SshConnection::create(strand, std::move(*socket), settings);
    if (!connection) co_return std::unexpected(connection.error());
    std::shared_ptr<SshConnection> c = *connection;
    auto shaken = co_await c->handshake(std::nullopt);
    if (!shaken) co_return std::unexpected(shaken.error());
    const std::string user = sshd.user(), password = sshd.password();
    ssh_session s = c->session();
    auto auth = co_await c->call([&]() -> Attempt<void> {
        int rc = ssh_userauth_password(s, user.c_str(), password.c_str());
        if (rc == SSH_AUTH_AGAIN) return std::nullopt;
        if (rc == SSH_AUTH_SUCCESS) return Result<>{};
        return std::unexpected(Error("login failed"));
    });
    if (!auth) co_return std::unexpected(auth.error());
    co_return c;
}

// A worker that only holds the SFTP session, until the tab lets go of its
// commands; then `on_end`.
inline asio::awaitable<void> hold_sftp(SftpSession sftp, AsyncReceiver<SftpCommand> commands,
                                       std::function<void()> on_end) {
    while (co_await commands.recv()) {
    }
    { const SftpSession closing = std::move(sftp); }
    if (on_end) on_end();
}

// The hook that spawns hold_sftp on the connection's strand, after `started`.
inline SftpWorkerStart holding_sftp_worker(std::function<void(const SftpSession&)> started = {},
                                           std::function<void()> on_end = {}) {
    return [started = std::move(started), on_end = std::move(on_end)](SftpSession sftp, EventSink,
                                                                      AsyncReceiver<SftpCommand> commands) {
        if (started) started(sftp);
        const SshStrand strand = sftp.channel().connection().strand();
        spawn_guarded(strand, hold_sftp(std::move(sftp), std::move(commands), on_end));
    };
}

// HOME in a temporary folder, so known_hosts is the test's own.
class EngineTest : public ::testing::Test {
protected:
    EngineTest() { env_.set("HOME", home_.path().string()); }

    std::filesystem::path known_hosts() const { return known_hosts_path(); }
    void write_known_hosts(const std::string& text) {
        std::filesystem::create_directories(known_hosts().parent_path());
        write_file(known_hosts(), text);
    }
    void trust(const SshdFixture& sshd, KeyType type = KeyType::Ed25519) {
        write_known_hosts(sshd.known_hosts_line(type) + "\n");
    }
    std::string known_hosts_text() const { return read_file(known_hosts()); }

    static Session session_for(const SshdFixture& sshd, AuthMethod auth = AuthMethod::Password) {
        Session s;
        s.id = "test";
        s.host = sshd.host();
        s.port = static_cast<std::uint16_t>(sshd.port());
        s.username = sshd.user();
        s.auth = auth;
        return s;
    }

    ScopedEnv env_;
    TempDir home_{"qv-ssh-home"};
    Runtime runtime_;  // last: it ends before the folders go
};

}  // namespace qv::test
