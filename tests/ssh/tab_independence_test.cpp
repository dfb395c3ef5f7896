// One slow thing holds up no other tab: a name lookup that hangs, and agent
// logins whose signatures wait for the user (an agent that asks to confirm
// each use of a key), while another tab connects and its shell echoes.

#include <condition_variable>
#include <mutex>

#include "delaying_agent.h"
#include "engine_harness.h"
#include "ssh_agent.h"

namespace qv::test {
namespace {

// Name lookups as the tests script them: `hung_host` hangs until release(),
// every other name is 127.0.0.1.
class ScriptedLookup {
public:
    explicit ScriptedLookup(std::string hung_host) { state_->hung_host = std::move(hung_host); }
    ~ScriptedLookup() { release(); }

    NameLookup lookup() const {
        return [state = state_](const std::string& host, std::uint16_t port) -> Result<Endpoints> {
            if (host == state->hung_host) {
                std::unique_lock lock(state->mutex);
                ++state->hanging;
                state->changed.notify_all();
                state->changed.wait(lock, [&] { return state->released; });
                --state->hanging;
                return fail("released by the test");
            }
            return Endpoints{{asio::ip::make_address("127.0.0.1"), port}};
        };
    }
    int hanging() const {
        std::lock_guard lock(state_->mutex);
        return state_->hanging;
    }
    bool wait_hanging(int count) const {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, 10s, [&] { return state_->hanging >= count; });
    }
    void release() {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }

private:
    struct State {
        std::string hung_host;
        std::mutex mutex;
        std::condition_variable changed;
        int hanging = 0;
        bool released = false;
    };
    // Shared: a lookup thread left behind may outlive the test's objects.
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

class TabIndependenceTest : public EngineTest {};

TEST_F(TabIndependenceTest, AHungNameLookupHoldsUpNoOtherTab) {
    SshdFixture sshd;
    const std::string port = std::to_string(sshd.port());
    write_known_hosts("[fast.example]:" + port + " " + sshd.host_key_line(KeyType::Ed25519) + "\n");
    ScriptedLookup names("hung.example");
    const NameLookup lookup = names.lookup();

    Session hung_session = session_for(sshd);
    hung_session.host = "hung.example";
    SessionTiming short_deadline;
    short_deadline.connect_deadline = 1s;
    TestTab hung(runtime_, hung_session, sshd.password(), short_deadline,
                 [&](SessionTask& t) { t.name_lookup = lookup; });
    ASSERT_TRUE(names.wait_hanging(1));

    // Looked up, connected and echoing while the other lookup still hangs.
    Session fast_session = session_for(sshd);
    fast_session.host = "fast.example";
    TestTab fast(runtime_, fast_session, sshd.password(), {}, [&](SessionTask& t) { t.name_lookup = lookup; });
    ASSERT_NE(fast.wait_for<SessionEvent::Connected>(), nullptr) << fast.describe();
    fast.type("echo fa''st\n");
    EXPECT_TRUE(fast.wait_output("fast")) << fast.describe();
    EXPECT_EQ(names.hanging(), 1);

    // The hung tab keeps its own deadline; its lookup is left behind.
    EXPECT_EQ(hung.wait_end(), "Timed out connecting to hung.example:" + port);
    EXPECT_EQ(names.hanging(), 1);
    names.release();
    fast.send(SessionCommand::Close{});
    EXPECT_EQ(fast.wait_end(), "");
}

TEST_F(TabIndependenceTest, AgentLoginsWaitingForTheirSignaturesHoldUpNoOtherTab) {
    SshdFixture sshd;
    trust(sshd);
    SshAgentFixture agent;
    agent.add_key(sshd.client_key_path(KeyType::Ed25519));
    DelayingAgent confirming(agent.socket_path());
    env_.set("SSH_AUTH_SOCK", confirming.socket_path().string());

    TestTab shell(runtime_, session_for(sshd), sshd.password());
    ASSERT_NE(shell.wait_for<SessionEvent::Connected>(), nullptr) << shell.describe();
    TestTab first(runtime_, session_for(sshd, AuthMethod::Agent), std::nullopt);
    TestTab second(runtime_, session_for(sshd, AuthMethod::Agent), std::nullopt);
    struct ReleaseAtTheEnd {
        DelayingAgent& agent;
        ~ReleaseAtTheEnd() { agent.release(); }
    } release_at_the_end{confirming};
    // Both logins now wait inside libssh for the agent's signature.
    ASSERT_TRUE(confirming.wait_held(2, 20s)) << first.describe() << second.describe();

    shell.type("echo sti''ll here\n");
    // Under the relay's 30 seconds per signature: an echo that came only
    // once a signature was given up would prove nothing.
    const bool echoed = shell.wait_output("still here", 15s);
    const int held_meanwhile = confirming.held();
    const int answered_meanwhile = confirming.answered();
    confirming.release();
    EXPECT_TRUE(echoed) << shell.describe();
    EXPECT_EQ(held_meanwhile, 2);
    EXPECT_EQ(answered_meanwhile, 0);

    for (TestTab* tab : {&first, &second}) {
        ASSERT_NE(tab->wait_for<SessionEvent::Connected>(), nullptr) << tab->describe() << sshd.log();
        tab->type("exit 0\n");
        EXPECT_EQ(tab->wait_end(), "");
    }
    EXPECT_EQ(confirming.answered(), 2);
}

}  // namespace
}  // namespace qv::test
