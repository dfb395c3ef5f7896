// Tunnels through the real sshd: listeners and their notices, curl through a
// Local forward and through the SOCKS forward to a local HTTP server, the
// half-close, many connections at once, bursts that stop while the connection
// stays open, an endless stream beside the others, refusals, and closing the
// session, and an upload into a stalled network beside another tab.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <random>

#include "../ssh/engine_harness.h"
#include "connection_probe.h"
#include "loopback_server.h"
#include "core/language.h"
#include "core/panic.h"
#include "forward/forward.h"

namespace qv::test {
namespace {

int connect_local(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Everything up to the end of data; none when `timeout` passes first.
std::optional<std::string> read_to_end(int fd, std::chrono::milliseconds timeout = 20s) {
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    char buf[65536];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

using LocalServer = test::LoopbackServer;

// Reads to the end, then answers with how much came and its first bytes:
// the answer can only come once our side shut its writing half.
void count_then_answer(int fd) {
    auto got = read_to_end(fd);
    if (!got) return;
    send_all(fd, std::to_string(got->size()) + ":" + got->substr(0, 16));
}

std::string random_text(std::size_t size) {
    std::mt19937 gen(7);
    std::string out(size, '\0');
    for (auto& c : out) c = static_cast<char>('a' + gen() % 26);
    return out;
}

Forward local(int port, std::string host, int target) {
    return Forward{ForwardKind::Local, static_cast<std::uint16_t>(port), std::move(host),
                   static_cast<std::uint16_t>(target)};
}
Forward dynamic(int port) { return Forward{ForwardKind::Dynamic, static_cast<std::uint16_t>(port), "", 0}; }

// Internal errors reported while a test runs; none is expected.
class PanicRecorder {
public:
    PanicRecorder() : previous_(take_panic_hook()) {
        set_panic_hook([this](const PanicInfo& info) {
            std::lock_guard lock(mutex_);
            seen_.push_back(describe_panic(info));
        });
    }
    ~PanicRecorder() { set_panic_hook(std::move(previous_)); }
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    PanicHook previous_;
    std::mutex mutex_;
    std::vector<std::string> seen_;
};

class TunnelTest : public EngineTest {
protected:
    void TearDown() override {
        for (const auto& panic : panics_.seen()) ADD_FAILURE() << "internal error: " << panic;
    }
    PanicRecorder panics_;
    std::unique_ptr<TestTab> open(const SshdFixture& sshd, std::vector<Forward> forwards, TunnelOptions options = {}) {
        Session s = session_for(sshd);
        s.forwards = std::move(forwards);
        auto tab = std::make_unique<TestTab>(runtime_, s, sshd.password(), SessionTiming{},
                                             [options](SessionTask& t) { t.start_tunnels = tunnel_starter(options); });
        return tab;
    }
    static std::vector<std::string> notices(TestTab& tab) {
        tab.drain();
        std::vector<std::string> out;
        for (auto& e : tab.events())
            if (auto* n = e.get_if<SessionEvent::TunnelNotice>()) out.push_back(n->text + (n->ok ? " [ok]" : ""));
        return out;
    }
    static bool wait_notice(TestTab& tab, const std::string& part) {
        return tab.wait_until([&] {
            for (auto& n : notices(tab))
                if (n.find(part) != std::string::npos) return true;
            return tab.finished();
        }) && !tab.finished();
    }
    static std::string joined(TestTab& tab) {
        std::string out;
        for (auto& n : notices(tab)) out += n + "\n";
        return out;
    }
};

TEST_F(TunnelTest, StartNoticesSkipUnusableForwardsAndReportBindFailures) {
    SshdFixture sshd;
    trust(sshd);
    const int a = free_tcp_port(), d = free_tcp_port();
    auto tab = open(sshd, {local(0, "127.0.0.1", 80), local(a, "  example.org ", 8080), local(9, "   ", 80),
                           local(11, "x", 0), dynamic(d), local(a, "other", 1)});
    ASSERT_TRUE(wait_notice(*tab, "Tunnels open")) << tab->describe() << sshd.log();
    const std::string first = "127.0.0.1:" + std::to_string(a) + " -> example.org:8080";
    const std::string socks = "SOCKS 127.0.0.1:" + std::to_string(d);
    auto got = notices(*tab);
    ASSERT_EQ(got.size(), 2u) << joined(*tab);
    EXPECT_EQ(got[0], "Tunnel 127.0.0.1:" + std::to_string(a) + " -> other:1 not opened: " +
                          std::error_code(EADDRINUSE, std::system_category()).message());
    EXPECT_EQ(got[1], "Tunnels open: " + first + ", " + socks + " [ok]");
    EXPECT_EQ(describe_tunnel(dynamic(1080)), "SOCKS 127.0.0.1:1080");
}

TEST_F(TunnelTest, APortInUseGivesOnlyItsFailure) {
    SshdFixture sshd;
    trust(sshd);
    LocalServer taken([](int) {});
    auto tab = open(sshd, {dynamic(taken.port())});
    ASSERT_TRUE(wait_notice(*tab, "not opened")) << tab->describe();
    tab->type("echo done''here\n");
    ASSERT_TRUE(tab->wait_output("donehere"));
    EXPECT_EQ(notices(*tab).size(), 1u) << joined(*tab);
}

TEST_F(TunnelTest, NoticesFollowTheInterfaceLanguage) {
    const RefusingPort refusing;
    const int nothing = refusing.port();
    SshdOptions options;
    options.tcp_forwarding = false;
    SshdFixture sshd(options);
    trust(sshd);
    const int l = free_tcp_port();
    set_ui_language(UiLanguage::Indonesian);
    auto tab = open(sshd, {local(l, "127.0.0.1", nothing), local(l, "127.0.0.1", 1)});
    const bool opened = wait_notice(*tab, "Tunnel terbuka: 127.0.0.1:" + std::to_string(l));
    int fd = opened ? connect_local(l) : -1;
    if (fd >= 0) {
        (void)read_to_end(fd);
        ::close(fd);
    }
    const bool refused = opened && wait_notice(*tab, "server tidak dapat menghubungi 127.0.0.1:" + std::to_string(nothing));
    set_ui_language(UiLanguage::English);
    EXPECT_TRUE(opened) << joined(*tab);
    EXPECT_TRUE(refused) << joined(*tab);
    EXPECT_NE(joined(*tab).find("Tunnel 127.0.0.1:" + std::to_string(l) + " -> 127.0.0.1:1 tidak dibuka: "),
              std::string::npos)
        << joined(*tab);
}

TEST_F(TunnelTest, CurlThroughLocalAndSocksForwards) {
    const std::string curl = find_program("curl"), python = find_program("python3");
    ASSERT_FALSE(curl.empty());
    ASSERT_FALSE(python.empty());
    TempDir site("qv-forward-site");
    const std::string body = random_text(3 * 1024 * 1024);
    write_file(site / "big.txt", body);
    const int http = free_tcp_port();
    ChildOptions quiet;
    quiet.stdout_file = site / "log";
    quiet.stderr_file = site / "log";
    auto server = ChildProcess::start({python, "-m", "http.server", std::to_string(http), "--bind", "127.0.0.1",
                                       "--directory", site.path().string()},
                                      quiet);
    ASSERT_TRUE(wait_for_tcp(http, 20s));

    SshdFixture sshd;
    trust(sshd);
    const int l = free_tcp_port(), d = free_tcp_port();
    auto tab = open(sshd, {local(l, " 127.0.0.1 ", http), dynamic(d)});
    ASSERT_TRUE(wait_notice(*tab, "Tunnels open")) << tab->describe() << sshd.log();

    const std::string url = "http://127.0.0.1:" + std::to_string(http) + "/big.txt";
    const std::string named = "http://localhost:" + std::to_string(http) + "/big.txt";
    const std::string via_local = "http://127.0.0.1:" + std::to_string(l) + "/big.txt";
    const std::string proxy = "127.0.0.1:" + std::to_string(d);
    const std::vector<std::vector<std::string>> runs = {
        {curl, "-sS", "--max-time", "60", via_local},
        {curl, "-sS", "--max-time", "60", "--socks5-hostname", proxy, named},
        {curl, "-sS", "--max-time", "60", "--socks5", proxy, url},
    };
    for (const auto& argv : runs) {
        SCOPED_TRACE(argv[argv.size() - 2] + " " + argv.back());
        auto r = run(argv);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.size(), body.size());
        EXPECT_TRUE(r.out == body);
    }
    EXPECT_EQ(notices(*tab).size(), 1u) << joined(*tab);
}

TEST_F(TunnelTest, HalfCloseManyConnectionsAndASlowReader) {
    LocalServer counter(count_then_answer);
    const std::string bulk = random_text(8 * 1024 * 1024);
    LocalServer flood([&](int fd) { send_all(fd, bulk); });
    SshdFixture sshd;
    trust(sshd);
    const int c = free_tcp_port(), f = free_tcp_port();
    auto tab = open(sshd, {local(c, "127.0.0.1", counter.port()), local(f, "127.0.0.1", flood.port())});
    ASSERT_TRUE(wait_notice(*tab, "Tunnels open")) << tab->describe();

    // Our half-close reaches the server; its answer still comes back.
    {
        int fd = connect_local(c);
        ASSERT_GE(fd, 0);
        const std::string data = random_text(300000);
        ASSERT_TRUE(send_all(fd, data));
        ::shutdown(fd, SHUT_WR);
        EXPECT_EQ(read_to_end(fd), "300000:" + data.substr(0, 16));
        ::close(fd);
    }
    // 64 at once through the one forward.
    {
        std::vector<std::thread> clients;
        std::atomic<int> good{0};
        for (int i = 0; i < 64; ++i) {
            clients.emplace_back([&, i] {
                int fd = connect_local(c);
                if (fd < 0) return;
                const std::string data = std::to_string(i) + random_text(50000 + static_cast<std::size_t>(i));
                send_all(fd, data);
                ::shutdown(fd, SHUT_WR);
                if (read_to_end(fd, 60s) == std::to_string(data.size()) + ":" + data.substr(0, 16)) good++;
                ::close(fd);
            });
        }
        for (auto& t : clients) t.join();
        EXPECT_EQ(good.load(), 64);
    }
    // A reader that waits while the server sends: everything arrives, in order.
    {
        int fd = connect_local(f);
        ASSERT_GE(fd, 0);
        std::this_thread::sleep_for(1500ms);
        auto got = read_to_end(fd, 60s);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->size(), bulk.size());
        EXPECT_TRUE(*got == bulk);
        ::close(fd);
    }
    EXPECT_EQ(notices(*tab).size(), 1u) << joined(*tab);
    // The shell is still served.
    tab->type("echo al''ive\n");
    EXPECT_TRUE(tab->wait_output("alive"));
}

// Exactly `size` bytes; none when `timeout` passes first or the stream ends.
std::optional<std::string> read_exactly(int fd, std::size_t size, std::chrono::milliseconds timeout) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buf[65536];
    while (out.size() < size) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        ssize_t n = ::recv(fd, buf, std::min(sizeof buf, size - out.size()), 0);
        if (n <= 0) return std::nullopt;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// A burst that stops while the connection stays open must arrive whole, not
// wait for more data or the end: here the server sends nothing more until the
// client has had every byte and says so.
TEST_F(TunnelTest, EachBurstArrivesWholeWhileTheConnectionStaysOpen) {
    // Sizes around the copy's 128 KiB buffer and the 32 KiB packets of the channel.
    const std::vector<std::size_t> bursts = {1, 32 * 1024, 40 * 1024, 128 * 1024, 128 * 1024 + 1,
                                             1024 * 1024 + 5, 3 * 1024 * 1024, 7};
    const std::string text = random_text(3 * 1024 * 1024);
    LocalServer server([&](int fd) {
        for (std::size_t size : bursts) {
            if (!send_all(fd, text.substr(0, size))) return;
            char ack = 0;
            if (::recv(fd, &ack, 1, 0) != 1) return;
        }
    });
    SshdFixture sshd;
    trust(sshd);
    const int l = free_tcp_port(), d = free_tcp_port();
    auto tab = open(sshd, {local(l, "127.0.0.1", server.port()), dynamic(d)});
    ASSERT_TRUE(wait_notice(*tab, "Tunnels open")) << tab->describe();

    for (const bool socks : {false, true}) {
        SCOPED_TRACE(socks ? "SOCKS" : "Local");
        int fd = connect_local(socks ? d : l);
        ASSERT_GE(fd, 0);
        if (socks) {
            const int port = server.port();
            const std::string hello{5, 1, 0};
            const std::string request{5, 1, 0, 1, 127, 0, 0, 1, static_cast<char>(port >> 8),
                                      static_cast<char>(port & 0xFF)};
            ASSERT_TRUE(send_all(fd, hello));
            ASSERT_EQ(read_exactly(fd, 2, 20s), std::string({5, 0}));
            ASSERT_TRUE(send_all(fd, request));
            auto reply = read_exactly(fd, 10, 20s);
            ASSERT_TRUE(reply);
            ASSERT_EQ((*reply)[1], 0);
        }
        for (std::size_t size : bursts) {
            SCOPED_TRACE(size);
            auto got = read_exactly(fd, size, 20s);
            ASSERT_TRUE(got) << "the burst did not arrive whole";
            EXPECT_TRUE(*got == text.substr(0, size));
            ASSERT_TRUE(send_all(fd, "k"));
        }
        EXPECT_EQ(read_to_end(fd), "");
        ::close(fd);
    }
    EXPECT_EQ(notices(*tab).size(), 1u) << joined(*tab);
}

// A stream that never pauses, read as fast as it comes, must not keep the
// connection's other users waiting: while it flows, a large upload through
// another connection gets its answer and the shell answers too.
TEST_F(TunnelTest, AnEndlessStreamLeavesRoomForTheOthers) {
    LocalServer counter(count_then_answer);
    std::atomic<bool> stop{false};
    const std::string chunk = random_text(1 << 20);
    LocalServer endless([&](int fd) {
        while (!stop && send_all(fd, chunk)) {
        }
    });
    SshdFixture sshd;
    trust(sshd);
    const int c = free_tcp_port(), e = free_tcp_port();
    auto tab = open(sshd, {local(c, "127.0.0.1", counter.port()), local(e, "127.0.0.1", endless.port())});
    ASSERT_TRUE(wait_notice(*tab, "Tunnels open")) << tab->describe();

    int stream = connect_local(e);
    ASSERT_GE(stream, 0);
    std::atomic<std::size_t> streamed{0};
    std::thread reader([&] {
        char buf[65536];
        for (;;) {
            ssize_t n = ::recv(stream, buf, sizeof buf, 0);
            if (n <= 0) break;
            streamed += static_cast<std::size_t>(n);
        }
    });
    // Flowing before the others start.
    for (int i = 0; i < 2000 && streamed < 8u * 1024 * 1024; ++i) std::this_thread::sleep_for(5ms);

    int fd = connect_local(c);
    ASSERT_GE(fd, 0);
    const std::string data = random_text(4 * 1024 * 1024);
    ASSERT_TRUE(send_all(fd, data));
    ::shutdown(fd, SHUT_WR);
    EXPECT_EQ(read_to_end(fd, 60s), std::to_string(data.size()) + ":" + data.substr(0, 16));
    ::close(fd);
    tab->type("echo st''ill here\n");
    EXPECT_TRUE(tab->wait_output("still here"));
    const std::size_t during = streamed;
    // Counted while the stream still flows: hanging up on it below may fail
    // the tunnel's next write, which is reported as it should be.
    const std::size_t notices_during = notices(*tab).size();
    const std::string told = joined(*tab);

    stop = true;
    ::shutdown(stream, SHUT_RDWR);
    reader.join();
    ::close(stream);
    EXPECT_GE(during, 8u * 1024 * 1024);
    EXPECT_EQ(notices_during, 1u) << told;
}

// A relay in front of sshd that, while held, takes nothing more from the
// client: what the client sends then fills its socket and finds no room,
// as over a network that stalls.
class HoldingRelay {
public:
    explicit HoldingRelay(int target)
        : server_([this, target](int client) {
              // A small window toward the client, so its socket fills soon.
              const int small = 65536;
              ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
              const int server = connect_local(target);
              if (server < 0) return;
              std::thread back([&] {
                  char buf[16384];
                  for (ssize_t n; (n = ::recv(server, buf, sizeof buf, 0)) > 0;)
                      if (!send_all(client, std::string(buf, static_cast<std::size_t>(n)))) break;
                  ::shutdown(client, SHUT_WR);
              });
              char buf[16384];
              while (!stopping_) {
                  if (held_) {
                      std::this_thread::sleep_for(10ms);
                      continue;
                  }
                  pollfd p{client, POLLIN, 0};
                  if (::poll(&p, 1, 50) <= 0) continue;
                  const ssize_t n = ::recv(client, buf, sizeof buf, 0);
                  if (n <= 0 || !send_all(server, std::string(buf, static_cast<std::size_t>(n)))) break;
              }
              ::shutdown(server, SHUT_RDWR);
              ::shutdown(client, SHUT_RDWR);
              back.join();
              ::close(server);
          }) {}
    ~HoldingRelay() { stopping_ = true; }
    int port() const { return server_.port(); }
    void hold() { held_ = true; }
    void release() { held_ = false; }

private:
    std::atomic<bool> held_{false};
    std::atomic<bool> stopping_{false};
    LocalServer server_;  // last: it ends, joining its connections, before the flags go
};

// An upload into a network that has stalled must not stop the worker it
// runs on: the other tab there still echoes, and once the network moves
// again every byte arrives.
TEST_F(TunnelTest, AStalledUploadHoldsUpNoOtherTabOnItsWorker) {
    constexpr std::size_t kUpload = 32u << 20;  // more than every buffer on the way holds
    std::atomic<std::size_t> arrived{0};
    LocalServer sink([&](int fd) {
        char buf[65536];
        for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) arrived += static_cast<std::size_t>(n);
    });
    SshdFixture sshd;
    HoldingRelay relay(sshd.port());
    write_known_hosts(sshd.known_hosts_line(KeyType::Ed25519) + "\n[127.0.0.1]:" + std::to_string(relay.port()) +
                      " " + sshd.host_key_line(KeyType::Ed25519) + "\n");
    Runtime one_worker(1);  // both tabs on it, as two tabs of the program can be

    const int l = free_tcp_port();
    Session through_relay = session_for(sshd);
    through_relay.host = "127.0.0.1";
    through_relay.port = static_cast<std::uint16_t>(relay.port());
    through_relay.forwards = {local(l, "127.0.0.1", sink.port())};
    TestTab uploading(one_worker, through_relay, sshd.password(), SessionTiming{},
                      [](SessionTask& t) { t.start_tunnels = tunnel_starter(); });
    TestTab other(one_worker, session_for(sshd), sshd.password());
    ASSERT_TRUE(wait_notice(uploading, "Tunnels open")) << uploading.describe();
    ASSERT_NE(other.wait_for<SessionEvent::Connected>(), nullptr) << other.describe();

    relay.hold();
    const int fd = connect_local(l);
    ASSERT_GE(fd, 0);
    std::atomic<std::size_t> sent{0};
    std::thread writer([&] {
        const std::string chunk = random_text(1 << 20);
        for (std::size_t done = 0; done < kUpload; done += chunk.size()) {
            std::size_t at = 0;
            while (at < chunk.size()) {
                const ssize_t n = ::send(fd, chunk.data() + at, chunk.size() - at, MSG_NOSIGNAL);
                if (n <= 0) return;
                at += static_cast<std::size_t>(n);
                sent += static_cast<std::size_t>(n);
            }
        }
        ::shutdown(fd, SHUT_WR);
    });
    // A failed assertion below leaves no stuck, joinable writer behind.
    struct Unstick {
        HoldingRelay& relay;
        int fd;
        std::thread& writer;
        ~Unstick() {
            if (!writer.joinable()) return;
            relay.release();
            ::shutdown(fd, SHUT_RDWR);
            writer.join();
        }
    } unstick{relay, fd, writer};
    // Every buffer on the way is full once the writer has been stuck a while.
    std::size_t last = 0;
    auto still_since = std::chrono::steady_clock::now();
    ASSERT_TRUE(uploading.wait_until([&] {
        const std::size_t now = sent.load();
        if (now != last) {
            last = now;
            still_since = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - still_since > 500ms;
    })) << "the upload never filled the way";
    EXPECT_LT(sent.load(), kUpload);

    other.type("echo sti''ll here\n");
    const bool echoed = other.wait_output("still here", 10s);
    relay.release();
    EXPECT_TRUE(echoed) << other.describe();

    writer.join();
    EXPECT_EQ(sent.load(), kUpload);
    EXPECT_TRUE(uploading.wait_until([&] { return arrived.load() == kUpload; }))
        << arrived.load() << " of " << kUpload << " bytes arrived";
    ::close(fd);
    for (TestTab* tab : {&uploading, &other}) {
        tab->send(SessionCommand::Close{});
        EXPECT_EQ(tab->wait_end(), "");
    }
}

TEST_F(TunnelTest, ChannelsTheServerRefusesAreReported) {
    const RefusingPort refusing;
    const int nothing = refusing.port();
    for (bool forwarding : {false, true}) {
        SCOPED_TRACE(forwarding ? "nothing listens at the target" : "forwarding prohibited");
        SshdOptions options;
        options.tcp_forwarding = forwarding;
        SshdFixture sshd(options);
        trust(sshd);
        const int l = free_tcp_port(), d = free_tcp_port();
        auto tab = open(sshd, {local(l, "127.0.0.1", nothing), dynamic(d)});
        ASSERT_TRUE(wait_notice(*tab, "Tunnels open")) << tab->describe();

        int fd = connect_local(l);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(read_to_end(fd), "");
        ::close(fd);
        const std::string description = "127.0.0.1:" + std::to_string(l) + " -> 127.0.0.1:" + std::to_string(nothing);
        const std::string reach = "the server could not reach 127.0.0.1:" + std::to_string(nothing) + " (";
        ASSERT_TRUE(wait_notice(*tab, "Tunnel " + description + ": " + reach)) << joined(*tab);

        // SOCKS: an empty host name, then the unreachable port; each gets REP 5.
        for (std::string host : {std::string(), std::string("127.0.0.1")}) {
            int s = connect_local(d);
            ASSERT_GE(s, 0);
            std::string request = std::string("\x05\x01\x00\x05\x01\x00\x03", 7) + static_cast<char>(host.size()) +
                                  host + static_cast<char>(nothing >> 8) + static_cast<char>(nothing & 0xFF);
            ASSERT_TRUE(send_all(s, request));
            EXPECT_EQ(read_to_end(s), std::string("\x05\x00\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 12));
            ::close(s);
        }
        ASSERT_TRUE(wait_notice(*tab, "Tunnel SOCKS 127.0.0.1:" + std::to_string(d) + ": the server could not reach :"))
            << joined(*tab);
        // The listener goes on after its failed connections.
        int again = connect_local(l);
        EXPECT_GE(again, 0);
        if (again >= 0) ::close(again);
    }
}

TEST_F(TunnelTest, SocksRefusalsAreNoticedAndASilentClientIsDropped) {
    SshdFixture sshd;
    trust(sshd);
    const int d = free_tcp_port();
    TunnelOptions options;
    options.socks_handshake_limit = 500ms;
    auto tab = open(sshd, {dynamic(d)}, options);
    ASSERT_TRUE(wait_notice(*tab, "Tunnels open")) << tab->describe();
    const std::string prefix = "Tunnel SOCKS 127.0.0.1:" + std::to_string(d) + ": ";

    int http = connect_local(d);
    ASSERT_TRUE(send_all(http, "GET / HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(read_to_end(http), "");
    ::close(http);
    ASSERT_TRUE(wait_notice(*tab, prefix + "not a SOCKS5 client")) << joined(*tab);

    int bind = connect_local(d);
    ASSERT_TRUE(send_all(bind, std::string("\x05\x01\x00\x05\x02\x00\x01\x7f\x00\x00\x01\x00\x50", 13)));
    EXPECT_EQ(read_to_end(bind), std::string("\x05\x00\x05\x07\x00\x01\x00\x00\x00\x00\x00\x00", 12));
    ::close(bind);
    ASSERT_TRUE(wait_notice(*tab, prefix + "SOCKS command 2 is not supported")) << joined(*tab);

    int silent = connect_local(d);
    EXPECT_EQ(read_to_end(silent, 10s), "");
    ::close(silent);
    ASSERT_TRUE(wait_notice(*tab, prefix + "the SOCKS client did not finish its handshake in time")) << joined(*tab);
}

TEST_F(TunnelTest, EndingTheSessionClosesListenersAndClientsAtOnce) {
    LocalServer holder([](int fd) { (void)read_to_end(fd, 60s); });
    SshdFixture sshd;
    trust(sshd);
    const int l = free_tcp_port(), d = free_tcp_port();
    auto tab = open(sshd, {local(l, "127.0.0.1", holder.port()), dynamic(d)});
    ASSERT_TRUE(wait_notice(*tab, "Tunnels open")) << tab->describe();
    std::vector<int> clients;
    for (int i = 0; i < 3; ++i) clients.push_back(connect_local(l));
    int waiting = connect_local(d);  // in the SOCKS handshake
    ASSERT_TRUE(send_all(clients[0], "some bytes"));
    std::this_thread::sleep_for(300ms);
    tab->type("exit\n");
    EXPECT_EQ(tab->wait_end(), "");
    for (int fd : clients) {
        EXPECT_TRUE(read_to_end(fd, 5s).has_value()) << "a tunnel client stayed open";
        ::close(fd);
    }
    EXPECT_TRUE(read_to_end(waiting, 5s).has_value());
    ::close(waiting);
    EXPECT_EQ(notices(*tab).size(), 1u) << joined(*tab);
    // The ports are free again.
    EXPECT_TRUE(tab->wait_until([&] {
        int fd = connect_local(l);
        if (fd >= 0) ::close(fd);
        return fd < 0;
    }, 5s));
}

// A tab closed while its tunnels carry connections lets go of everything:
// the listeners, their clients, the direct-tcpip channels and, once the
// last of them is gone, the SSH connection itself on both sides.
TEST_F(TunnelTest, ClosingTheTabReleasesTheConnectionItsTunnelsCarried) {
    LocalServer echo([](int fd) {
        char buf[4096];
        for (;;) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0 || !send_all(fd, std::string(buf, static_cast<std::size_t>(n)))) return;
        }
    });
    SshdFixture sshd;
    trust(sshd);
    const int l = free_tcp_port(), d = free_tcp_port();
    auto tab = open(sshd, {local(l, "127.0.0.1", echo.port()), dynamic(d)});
    ASSERT_TRUE(wait_notice(*tab, "Tunnels open")) << tab->describe();
    // One connection through the tunnel that has ended, one still carrying data.
    auto round_trip = [](int fd, const std::string& text) {
        if (fd < 0 || !send_all(fd, text)) return false;
        std::string got;
        char buf[256];
        while (got.size() < text.size()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20000) <= 0) return false;
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got == text;
    };
    int finished = connect_local(l);
    ASSERT_TRUE(round_trip(finished, "first"));
    ::close(finished);
    int open_client = connect_local(l);
    ASSERT_TRUE(round_trip(open_client, "second"));
    int socks_client = connect_local(d);  // in its SOCKS handshake
    ASSERT_GE(socks_client, 0);

    tab->send(SessionCommand::Close{});
    tab->drop_link();
    ASSERT_TRUE(tab->wait_until([&] { return tab->ended(); }));
    EXPECT_EQ(leftovers_after(sshd.pid(), sshd.port(), 1s), "") << sshd.log();
    EXPECT_TRUE(read_to_end(open_client, 5s).has_value()) << "a tunnel client stayed open";
    EXPECT_TRUE(read_to_end(socks_client, 5s).has_value());
    ::close(open_client);
    ::close(socks_client);
}

}  // namespace
}  // namespace qv::test
