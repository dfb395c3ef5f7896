// The host-key check in the handshake against the real sshd: the questions,
// the answers, and what is written to known_hosts.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <utility>

#include <asio/post.hpp>

#include "engine_harness.h"
#include "waits.h"

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// Each test runs its own sshd and drives a TestTab against it, while known_hosts(),
// write_known_hosts() and known_hosts_text() reach the file on the client's side. The helpers
// below build the lines that file should hold, so a test can compare its whole text instead of
// searching in it.
class HostKeyTest : public EngineTest {
protected:
    std::string entry(const SshdFixture& sshd) const { return "[127.0.0.1]:" + std::to_string(sshd.port()); }
    std::string line(const SshdFixture& sshd, KeyType type) const {
        return entry(sshd) + " " + sshd.host_key_line(type);
    }
    // A key of the type that is not the server's.
    std::string foreign_line(const SshdFixture& sshd, KeyType type) {
        generate_key(keys_ / "foreign", type);
        std::string pub = read_file(keys_ / "foreign.pub");
        // A .pub file reads "type base64 comment". Cutting at the second space drops the comment,
        // so the result has the same shape as what line() builds.
        return entry(sshd) + " " + pub.substr(0, pub.find(' ', pub.find(' ') + 1));
    }
    // The server's log is the witness. OpenSSH logs "Accepted" or "Failed" with the method of a
    // login it has judged, so the absence of both words shows that no password got that far.
    void expect_no_login_attempt(const SshdFixture& sshd) {
        const std::string log = sshd.log();
        EXPECT_EQ(log.find("Accepted"), std::string::npos) << log;
        EXPECT_EQ(log.find("Failed"), std::string::npos) << log;
    }
    TempDir keys_{"qv-hostkey-keys"};
};

TEST_F(HostKeyTest, FirstConnectionAsksAndTrustAndSaveMakesTheNextOneSilent) {
    SshdFixture sshd;
    {
        TestTab tab(runtime_, session_for(sshd), sshd.password());
        auto* prompt = tab.wait_for<SessionEvent::HostKeyPrompt>();
        ASSERT_NE(prompt, nullptr) << tab.describe();
        // The label shown to the user has no brackets around the address, unlike the entry written
        // to the file.
        EXPECT_EQ(prompt->prompt.host_label, "127.0.0.1:" + std::to_string(sshd.port()));
        EXPECT_EQ(prompt->prompt.key_type, "ssh-ed25519");
        EXPECT_EQ(prompt->prompt.fingerprint, sshd.host_key_fingerprint(KeyType::Ed25519));
        EXPECT_FALSE(prompt->prompt.changed);
        // The question comes before any credential is sent.
        expect_no_login_attempt(sshd);
        tab.answer(HostKeyDecision::TrustAndSave);
        ASSERT_NE(tab.wait_for<SessionEvent::Connected>(), nullptr) << tab.describe();
        tab.send(SessionCommand::Close{});
        EXPECT_EQ(tab.wait_end(), "");
    }
    // The leading line feed is expected: a save that keeps no earlier line starts the file with an
    // empty one.
    EXPECT_EQ(known_hosts_text(), "\n" + line(sshd, KeyType::Ed25519) + "\n");
    {
        // The first tab is gone by now, so the file has to carry the trust over to this
        // connection.
        TestTab tab(runtime_, session_for(sshd), sshd.password());
        ASSERT_NE(tab.wait_for<SessionEvent::Connected>(), nullptr) << tab.describe();
        EXPECT_EQ(tab.find<SessionEvent::HostKeyPrompt>(), nullptr);
        tab.send(SessionCommand::Close{});
        EXPECT_EQ(tab.wait_end(), "");
    }
    EXPECT_EQ(known_hosts_text(), "\n" + line(sshd, KeyType::Ed25519) + "\n");
}

TEST_F(HostKeyTest, ConnectOnceWritesNothing) {
    SshdFixture sshd;
    // The second round has to give its answer again, because a key accepted once is not remembered
    // for the next connection.
    for (int round = 0; round < 2; ++round) {
        TestTab tab(runtime_, session_for(sshd), sshd.password());
        tab.answer(HostKeyDecision::ConnectOnce);
        ASSERT_NE(tab.wait_for<SessionEvent::Connected>(), nullptr) << tab.describe();
        tab.send(SessionCommand::Close{});
        EXPECT_EQ(tab.wait_end(), "");
    }
    EXPECT_FALSE(fs::exists(known_hosts()));
}

TEST_F(HostKeyTest, RejectingOrDroppingTheQuestionRefusesTheKey) {
    SshdFixture sshd;
    {
        TestTab tab(runtime_, session_for(sshd), sshd.password());
        tab.answer(HostKeyDecision::Reject);
        EXPECT_EQ(tab.wait_end(), "Cancelled: the server's host key was not trusted.");
    }
    {
        TestTab tab(runtime_, session_for(sshd), sshd.password());
        ASSERT_NE(tab.wait_for<SessionEvent::HostKeyPrompt>(), nullptr);
        // Clearing the events destroys the prompt together with its chance of an answer. The
        // handshake has to take that as a refusal and end with the same message as an explicit
        // Reject, not wait on.
        tab.events().clear();  // the prompt is dropped unanswered
        EXPECT_EQ(tab.wait_end(), "Cancelled: the server's host key was not trusted.");
    }
    // Both connections above went to this one sshd, so a single look at its log covers them.
    expect_no_login_attempt(sshd);
    EXPECT_FALSE(fs::exists(known_hosts()));
}

TEST_F(HostKeyTest, AChangedKeyOfTheSameTypeAsksAsChanged) {
    SshdFixture sshd;
    const std::string old_line = foreign_line(sshd, KeyType::Ed25519);
    // The server's real key is in the file, but under another host, while the tested host has a
    // foreign key of the same type. A check that searched for the key without regard to the host
    // would pass silently here.
    write_known_hosts("# mine\nother.example " + sshd.host_key_line(KeyType::Ed25519) + "\n" + old_line + "\n");
    {
        TestTab tab(runtime_, session_for(sshd), sshd.password());
        auto* prompt = tab.wait_for<SessionEvent::HostKeyPrompt>();
        ASSERT_NE(prompt, nullptr) << tab.describe();
        EXPECT_TRUE(prompt->prompt.changed);
        EXPECT_EQ(prompt->prompt.key_type, "ssh-ed25519");
        tab.answer(HostKeyDecision::Reject);
        // Refusing a changed key ends with another message than refusing a key seen for the first
        // time, which reads "Cancelled".
        EXPECT_EQ(tab.wait_end(), "Disconnected: the server's host key has changed.");
    }
    {
        TestTab tab(runtime_, session_for(sshd), sshd.password());
        tab.answer(HostKeyDecision::TrustAndSave);
        ASSERT_NE(tab.wait_for<SessionEvent::Connected>(), nullptr) << tab.describe();
        tab.send(SessionCommand::Close{});
        EXPECT_EQ(tab.wait_end(), "");
    }
    // The new line replaces old_line and goes to the end; the comment and the other host's line
    // stay. As lines were kept, no empty first line appears.
    EXPECT_EQ(known_hosts_text(), "# mine\nother.example " + sshd.host_key_line(KeyType::Ed25519) + "\n" +
                                      line(sshd, KeyType::Ed25519) + "\n");
}

TEST_F(HostKeyTest, AKeyOfAnotherTypeIsAFirstConnectionQuestion) {
    SshdOptions options;
    // Without this limit the saved RSA line would make the client ask for the RSA key, and the
    // connection would pass without a question.
    options.extra_config = {"HostKeyAlgorithms ssh-ed25519"};  // the server offers ed25519 alone
    SshdFixture sshd(options);
    write_known_hosts(line(sshd, KeyType::Rsa) + "\n");
    TestTab tab(runtime_, session_for(sshd), sshd.password());
    auto* prompt = tab.wait_for<SessionEvent::HostKeyPrompt>();
    ASSERT_NE(prompt, nullptr) << tab.describe() << sshd.log();
    // A saved RSA key says nothing about an Ed25519 one, so this counts as an unknown key and not
    // as a changed one.
    EXPECT_FALSE(prompt->prompt.changed);
    EXPECT_EQ(prompt->prompt.key_type, "ssh-ed25519");
    tab.answer(HostKeyDecision::TrustAndSave);
    ASSERT_NE(tab.wait_for<SessionEvent::Connected>(), nullptr) << tab.describe();
    // Keys of different types for one host stand side by side; saving one leaves the other in
    // place.
    EXPECT_EQ(known_hosts_text(), line(sshd, KeyType::Rsa) + "\n" + line(sshd, KeyType::Ed25519) + "\n");
}

TEST_F(HostKeyTest, TheKnownTypeIsPreferredOverTheLibrarysDefaultOrder) {
    // Only the RSA key is saved: the server is asked for it and passes silently.
    SshdFixture sshd;
    // With an empty history the same server is asked for its Ed25519 key, as the first test shows.
    // Had that order been kept here, the saved RSA line would not have matched and a question
    // would have come up.
    write_known_hosts(line(sshd, KeyType::Rsa) + "\n");
    TestTab tab(runtime_, session_for(sshd), sshd.password());
    ASSERT_NE(tab.wait_for<SessionEvent::Connected>(), nullptr) << tab.describe();
    EXPECT_EQ(tab.find<SessionEvent::HostKeyPrompt>(), nullptr);
}

TEST_F(HostKeyTest, EntriesHashedByOpenSshAreHonouredAndKept) {
    SshdFixture sshd;
    // ECDSA is not the type negotiated by default, so a silent connection shows two things: the
    // hashed entry is matched, and it also steers which key type the server is asked for.
    write_known_hosts(line(sshd, KeyType::Ecdsa) + "\n");
    auto hashed = run({"ssh-keygen", "-H", "-f", known_hosts().string()});
    ASSERT_EQ(hashed.status, 0) << hashed.err;
    const std::string before = known_hosts_text();
    // Makes sure the file really is hashed before the connection; with plain lines the rest would
    // pass without testing anything new.
    ASSERT_TRUE(before.starts_with("|1|")) << before;
    TestTab tab(runtime_, session_for(sshd), sshd.password());
    ASSERT_NE(tab.wait_for<SessionEvent::Connected>(), nullptr) << tab.describe();
    EXPECT_EQ(tab.find<SessionEvent::HostKeyPrompt>(), nullptr);
    tab.send(SessionCommand::Close{});
    EXPECT_EQ(tab.wait_end(), "");
    EXPECT_EQ(known_hosts_text(), before);
}

TEST_F(HostKeyTest, ABrokenSavedKeyForTheHostFailsEveryConnection) {
    SshdFixture sshd;
    // An unreadable key saved for this host ends the connection with the cause. It is not treated
    // as an absent one, which would lead to a first-connection question.
    write_known_hosts("elsewhere ssh-ed25519 broken!\n" + entry(sshd) + " ssh-ed25519 AAAA!\n");
    TestTab tab(runtime_, session_for(sshd), sshd.password());
    EXPECT_EQ(tab.wait_end(), "Could not read the saved host keys: " + known_hosts().string() +
                                  ": invalid Base64: the character '!' is not allowed");
    expect_no_login_attempt(sshd);
}

// A FIFO without a writer would block whoever opens it, libssh's own reading
// of the file in the key exchange included: the tab fails at once instead.
TEST_F(HostKeyTest, AFifoInPlaceOfTheFileFailsTheConnectionAtOnce) {
    SshdFixture sshd;
    // mkfifo creates no folders, so the parent has to exist first.
    fs::create_directories(known_hosts().parent_path());
    ASSERT_EQ(::mkfifo(known_hosts().c_str(), 0600), 0);
    TestTab tab(runtime_, session_for(sshd), sshd.password());
    const std::string error = tab.wait_end();
    EXPECT_TRUE(error.starts_with("Could not read the saved host keys: " + known_hosts().string() + ": "))
        << error;
    EXPECT_NE(error.find("FIFO"), std::string::npos) << error;
    expect_no_login_attempt(sshd);
}

TEST_F(HostKeyTest, ASaveThatFailsRefusesTheKey) {
    SshdFixture sshd;
    // The data folder is a file: nothing can be read or written below it.
    fs::create_directories(known_hosts().parent_path().parent_path());
    // The lookup below this path counts as "no saved keys", so the connection still gets as far as
    // the question, and the failure comes from the save. The error names the blocking folder path,
    // not known_hosts.
    write_file(known_hosts().parent_path(), "");
    TestTab tab(runtime_, session_for(sshd), sshd.password());
    tab.answer(HostKeyDecision::TrustAndSave);
    std::string error = tab.wait_end();
    EXPECT_TRUE(error.starts_with("Could not save the host key: " + known_hosts().parent_path().string() + ": "))
        << error;
}

// How many descriptors of this process have `file` open.
int opened(const fs::path& file) {
    int n = 0;
    // Each entry here is a symbolic link to what the descriptor has open. The comparison is by
    // text, so `file` must be the full path as the kernel reports it.
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // Another thread may close a descriptor between the listing and this read. The error_code
        // overload then returns an empty path, which does not match, instead of throwing.
        if (fs::read_symlink(fd.path(), ec) == file) ++n;
    }
    return n;
}

TEST_F(HostKeyTest, ASaveWaitingForAnotherCopysLockHoldsUpNoOtherWorkOfItsWorker) {
    SshdFixture sshd;
    // With a second worker the job posted below could run there, and the test would pass even if
    // the save blocked its thread.
    Runtime one_worker(1);
    fs::create_directories(known_hosts().parent_path());
    const fs::path lock_file = known_hosts_lock_path(known_hosts());
    // Another copy of the program in the middle of its own save.
    struct Held {
        int fd;
        ~Held() { release(); }
        void release() {
            // exchange() leaves -1 behind, so the destructor after an explicit release() does not
            // close the number again, which may belong to another file by then. Closing the
            // descriptor also drops the lock.
            if (fd >= 0) ::close(std::exchange(fd, -1));
        }
    } held{::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)};
    ASSERT_GE(held.fd, 0);
    // flock() locks belong to the open file description, so this one conflicts with the descriptor
    // the save opens, although both are in the same process.
    ASSERT_EQ(::flock(held.fd, LOCK_EX), 0);
    TestTab tab(one_worker, session_for(sshd), sshd.password());
    tab.answer(HostKeyDecision::TrustAndSave);
    // The save has opened the lock file and waits for it.
    ASSERT_TRUE(eventually([&] { return opened(lock_file) == 2; }, 10s)) << tab.describe();
    // A failed ASSERT can leave the test before the posted job has run, so the job shares
    // ownership of the promise and copies the path.
    auto seen = std::make_shared<std::promise<int>>();
    auto answer = seen->get_future();
    // The count is taken on the worker itself. 2 means the save still had the lock file open while
    // the job ran; had the save blocked the worker, the job would have run after it closed its
    // descriptor and seen 1.
    asio::post(one_worker.executor(), [seen, lock_file] { seen->set_value(opened(lock_file)); });
    ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(answer.get(), 2) << "the worker ran nothing else until the save gave up";
    held.release();
    ASSERT_NE(tab.wait_for<SessionEvent::Connected>(), nullptr) << tab.describe();
    tab.send(SessionCommand::Close{});
    EXPECT_EQ(tab.wait_end(), "");
    EXPECT_EQ(known_hosts_text(), "\n" + line(sshd, KeyType::Ed25519) + "\n");
}

TEST_F(HostKeyTest, AQuestionAnsweredAfterTheDeadlineStillConnects) {
    SshdFixture sshd;
    SessionTiming timing;
    timing.connect_deadline = 1s;
    TestTab tab(runtime_, session_for(sshd), sshd.password(), timing);
    ASSERT_NE(tab.wait_for<SessionEvent::HostKeyPrompt>(), nullptr) << tab.describe();
    // Two and a half deadlines pass with the question open. The time a user takes to answer must
    // not count against the connection.
    std::this_thread::sleep_for(2500ms);
    tab.drain();
    EXPECT_FALSE(tab.finished()) << tab.describe();
    tab.answer(HostKeyDecision::TrustAndSave);
    ASSERT_NE(tab.wait_for<SessionEvent::Connected>(), nullptr) << tab.describe();
    tab.send(SessionCommand::Close{});
    EXPECT_EQ(tab.wait_end(), "");
}

TEST_F(HostKeyTest, ATabClosedDuringTheQuestionRefusesTheKey) {
    SshdFixture sshd;
    TestTab tab(runtime_, session_for(sshd), sshd.password());
    ASSERT_NE(tab.wait_for<SessionEvent::HostKeyPrompt>(), nullptr);
    // First the unanswered prompt goes, then the tab's link, so the handshake loses its user
    // altogether. Only the end itself is awaited here, not a message.
    tab.events().clear();
    tab.drop_link();
    EXPECT_TRUE(tab.wait_until([&] { return tab.ended(); }));
    expect_no_login_attempt(sshd);
}

}  // namespace
}  // namespace qv::test
