// Closing a tab lets go of its SSH connection: once the last holder (the
// session task, the SFTP worker, a channel) is gone, the server's session
// ends and our socket is closed, whatever state the tab was in.

#include <future>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/strand.hpp>

#include "connection_probe.h"
#include "core/runtime.h"
#include "engine_harness.h"

namespace qv::test {
namespace {

// How long a connection may outlive its last holder.
constexpr auto kReleaseLimit = 1s;

class ConnectionReleaseTest : public EngineTest {};

struct Closing {
    std::string name;
    SftpMode sftp = SftpMode::Server;
    bool known_host = true;
    std::optional<std::string> password;  // none: the server's own
    // Brings the tab to where it is closed; false when it did not get there.
    std::function<bool(TestTab&, const std::atomic<bool>& sftp_started)> until;
    // The UI's Close before it drops the link; false: the link just goes.
    bool send_close = true;
    // Still before its loop, the task only notices once it gets there: the
    // time limit then counts from its end, not from the close.
    bool before_loop = false;
};

bool echoes(TestTab& tab) {
    tab.type("echo ali''ve\n");
    return tab.wait_output("alive");
}

TEST_F(ConnectionReleaseTest, AClosedTabLeavesNothingOnEitherSide) {
    const std::vector<Closing> cases{
        {"a server without SFTP", SftpMode::Absent, true, std::nullopt,
         [](TestTab& tab, const std::atomic<bool>&) {
             return tab.wait_until([&] {
                 for (auto& e : tab.events())
                     if (e.get_if<SessionEvent::Sftp>()) return true;
                 return tab.finished();
             }) && echoes(tab);
         }},
        {"SFTP worker started", SftpMode::Server, true, std::nullopt,
         [](TestTab& tab, const std::atomic<bool>& started) {
             return tab.wait_until([&] { return started.load() || tab.finished(); }) && started && echoes(tab);
         }},
        {"the link dropped without a Close", SftpMode::Server, true, std::nullopt,
         [](TestTab& tab, const std::atomic<bool>& started) {
             return tab.wait_until([&] { return started.load() || tab.finished(); }) && started && echoes(tab);
         },
         false},
        {"still connecting", SftpMode::Server, true, std::nullopt,
         [](TestTab&, const std::atomic<bool>&) { return true; }, true, true},
        {"while its SFTP start waits for a silent server", SftpMode::Silent, true, std::nullopt,
         [](TestTab& tab, const std::atomic<bool>&) { return tab.wait_for<SessionEvent::Connected>() != nullptr; }},
        {"its host key question unanswered", SftpMode::Server, false, std::nullopt,
         [](TestTab& tab, const std::atomic<bool>&) { return tab.wait_for<SessionEvent::HostKeyPrompt>() != nullptr; }},
        {"after the shell exited", SftpMode::Server, true, std::nullopt,
         [](TestTab& tab, const std::atomic<bool>&) {
             if (!tab.wait_for<SessionEvent::Connected>()) return false;
             tab.type("exit 0\n");
             return tab.wait_end().empty();
         }},
        {"after a refused login", SftpMode::Server, true, "not the password",
         [](TestTab& tab, const std::atomic<bool>&) { return !tab.wait_end().empty(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SshdOptions options;
        options.sftp = c.sftp;
        SshdFixture sshd(options);
        if (c.known_host)
            trust(sshd);
        else
            write_known_hosts("");
        auto started = std::make_shared<std::atomic<bool>>(false);
        TestTab tab(runtime_, session_for(sshd), c.password ? *c.password : sshd.password(), {},
                    [started](SessionTask& t) {
                        t.start_sftp_worker = holding_sftp_worker([started](const SftpSession&) { started->store(true); });
                    });
        ASSERT_TRUE(c.until(tab, *started)) << tab.describe();
        if (c.send_close) tab.send(SessionCommand::Close{});
        tab.drop_link();
        // The tab goes with what it held, a waiting host-key question too.
        std::erase_if(tab.events(), [](SessionEvent& e) { return e.get_if<SessionEvent::HostKeyPrompt>() != nullptr; });
        if (c.before_loop) {
            ASSERT_TRUE(tab.wait_until([&] { return tab.ended(); })) << "the session task did not end";
        }
        EXPECT_EQ(leftovers_after(sshd.pid(), sshd.port(), kReleaseLimit), "") << tab.describe() << sshd.log();
        EXPECT_TRUE(tab.wait_until([&] { return tab.ended(); }, kReleaseLimit)) << "the session task did not end";
    }
}

TEST_F(ConnectionReleaseTest, AReconnectLeavesOnlyTheNewConnection) {
    SshdFixture sshd;
    trust(sshd);
    auto old_tab = std::make_unique<TestTab>(runtime_, session_for(sshd), sshd.password());
    ASSERT_NE(old_tab->wait_for<SessionEvent::Connected>(), nullptr) << old_tab->describe();
    ASSERT_TRUE(echoes(*old_tab));
    // As the UI does it: Close to the old session, its link dropped, the new one started.
    old_tab->send(SessionCommand::Close{});
    old_tab->drop_link();
    TestTab new_tab(runtime_, session_for(sshd), sshd.password());
    ASSERT_NE(new_tab.wait_for<SessionEvent::Connected>(), nullptr) << new_tab.describe();
    ASSERT_TRUE(echoes(new_tab));
    old_tab.reset();  // waits for the old task's end
    EXPECT_TRUE(eventually([&] { return connections_to(sshd.port()) == 1 && children_of(sshd.pid()) == 1; },
                           kReleaseLimit))
        << connections_to(sshd.port()) << " connections of ours, " << children_of(sshd.pid())
        << " on the server";
    new_tab.send(SessionCommand::Close{});
    new_tab.drop_link();
    ASSERT_TRUE(new_tab.wait_until([&] { return new_tab.ended(); }));
    EXPECT_EQ(leftovers_after(sshd.pid(), sshd.port(), kReleaseLimit), "");
}

// The connection owner alone: whichever of the handle and a channel goes
// last, its going disconnects the session.
asio::awaitable<void> hold_and_release(SshStrand strand, const SshdFixture& sshd, bool channel_last,
                                       std::promise<std::string>& step_done, std::future<void>& go_on,
                                       std::promise<std::string>& done) {
    auto c = co_await connect_logged_in(strand, sshd);
    if (!c) {
        step_done.set_value(c.error().display());
        done.set_value("");
        co_return;
    }
    std::shared_ptr<SshConnection> connection = std::move(*c);
    auto channel = co_await open_session_channel(connection);
    if (!channel) {
        step_done.set_value(channel.error().display());
        done.set_value("");
        co_return;
    }
    SshChannel held = std::move(*channel);
    if (channel_last) {
        connection.reset();
    } else {
        held.reset();
    }
    step_done.set_value("one holder left");
    // Waits on another thread's word without holding the strand's thread.
    asio::steady_timer pause(strand);
    while (go_on.wait_for(0s) != std::future_status::ready) {
        pause.expires_after(10ms);
        co_await pause.async_wait(asio::use_awaitable);
    }
    held.reset();
    connection.reset();
    done.set_value("released");
}

TEST_F(ConnectionReleaseTest, TheLastHolderDisconnectsWhicheverItIs) {
    SshdFixture sshd;
    for (bool channel_last : {false, true}) {
        SCOPED_TRACE(channel_last ? "a channel goes last" : "the handle goes last");
        std::promise<std::string> step_done, done;
        std::promise<void> go;
        std::future<void> go_on = go.get_future();
        const SshStrand strand = asio::make_strand(runtime_.executor());
        spawn_guarded(strand, hold_and_release(strand, sshd, channel_last, step_done, go_on, done));
        ASSERT_EQ(step_done.get_future().get(), "one holder left");
        EXPECT_EQ(connections_to(sshd.port()), 1) << "still in use by its last holder";
        EXPECT_EQ(children_of(sshd.pid()), 1);
        go.set_value();
        ASSERT_EQ(done.get_future().get(), "released");
        EXPECT_EQ(leftovers_after(sshd.pid(), sshd.port(), kReleaseLimit), "") << sshd.log();
    }
}

}  // namespace
}  // namespace qv::test
