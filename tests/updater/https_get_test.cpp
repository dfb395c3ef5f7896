// The HTTPS client against the local HTTPS server with its own CA: the body
// of a good answer, status errors, redirects (HTTPS only, at most five),
// the time limit, the size limit, UTF-8, certificates and proxies.

#include "updater/https_get.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "../platform/scoped_env.h"
#include "https_server.h"
#include "loopback_server.h"

namespace qv {
namespace {
using namespace std::chrono_literals;
using Stage = HttpsFailure::Stage;

// GoogleTest builds a new fixture for each test, so every test starts with its own server and sets
// the routes it needs.
class HttpsGet : public ::testing::Test {
protected:
    // Returns a fresh value each time, so a test can change its limits or CA file without touching
    // another request.
    HttpsGetOptions options() const {
        HttpsGetOptions o;
        o.user_agent = "qv-test";
        o.ca_file = server_.ca_file();
        return o;
    }
    auto get(const std::string& path) { return https_get(server_.url(path), options()); }

    // The stage and text of a failure, or "ok".
    static std::string outcome(const std::expected<std::string, HttpsFailure>& r) {
        if (r) return "ok";
        // Stage and text are joined so that one comparison checks both, as in "body: the answer is
        // not UTF-8 text".
        return std::string(r.error().stage == Stage::Body ? "body: " : "request: ") + r.error().error.display();
    }

    test::HttpsServerFixture server_;
};

TEST_F(HttpsGet, GivesTheBodyOfAGoodAnswer) {
    server_.set_route("/a", test::HttpRoute::json(R"({"versi": "1.1.21"})"));
    auto body = get("/a");
    ASSERT_TRUE(body) << outcome(body);
    EXPECT_EQ(*body, R"({"versi": "1.1.21"})");
    // An empty body is a success holding an empty string, not a failure.
    server_.put_file("empty.txt", "");
    auto empty = get("/empty.txt");
    ASSERT_TRUE(empty) << outcome(empty);
    EXPECT_EQ(*empty, "");
}

TEST_F(HttpsGet, AnErrorStatusFailsTheRequestWithoutItsBody) {
    for (int status : {400, 404, 410, 500, 503}) {
        // The body looks like a valid release answer on purpose: a client that ignored the status
        // would hand on version 9.9.
        server_.set_route("/s", test::HttpRoute::text("{\"versi\": \"9.9\"}", status));
        auto r = get("/s");
        ASSERT_FALSE(r) << status;
        EXPECT_EQ(r.error().stage, Stage::Request) << status;
        EXPECT_NE(r.error().error.display().find(std::to_string(status)), std::string::npos) << outcome(r);
    }
    // Below 400 an answer counts, whatever its status.
    server_.set_route("/s", test::HttpRoute::text("fine", 203));
    // 203 shows that success is not tied to the number 200.
    EXPECT_EQ(outcome(get("/s")), "ok");
}

TEST_F(HttpsGet, FollowsUpToFiveRedirectsOverHttps) {
    // /r0 -> /r1 -> ... -> /r4 -> /end: five redirects.
    for (int i = 0; i < 4; ++i) {
        // These four hops carry full addresses. The fifth, below, gives only a path and uses 301,
        // so both forms of target are followed.
        server_.set_route("/r" + std::to_string(i),
                          test::HttpRoute::redirect_to(server_.url("/r" + std::to_string(i + 1))));
    }
    server_.set_route("/r4", test::HttpRoute::redirect_to("/end", 301));
    server_.set_route("/end", test::HttpRoute::text("arrived"));
    auto five = get("/r0");
    ASSERT_TRUE(five) << outcome(five);
    EXPECT_EQ(*five, "arrived");

    // A sixth is one too many.
    server_.set_route("/r5", test::HttpRoute::redirect_to("/r0", 307));
    // Starting here, the hops to /r0, /r1, /r2, /r3 and /r4 use up the five, and the one from /r4
    // to /end is refused.
    auto six = get("/r5");
    ASSERT_FALSE(six);
    EXPECT_EQ(six.error().stage, Stage::Request);
    EXPECT_NE(six.error().error.display().find("redirects"), std::string::npos) << outcome(six);
}

TEST_F(HttpsGet, ARedirectToPlainHttpIsRefusedBeforeAnyConnection) {
    // Atomic because the handler may run on another thread than the test.
    std::atomic<int> plain_connections{0};
    test::LoopbackServer plain([&](int fd) {
        // Counted on connection, before anything is written. The answer itself is complete and
        // valid, so a client that did follow would succeed and trip the assertions below.
        ++plain_connections;
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\nplain!";
        (void)::write(fd, answer.data(), answer.size());
    });
    const std::string target = "http://127.0.0.1:" + std::to_string(plain.port()) + "/x";
    server_.set_route("/down", test::HttpRoute::redirect_to(target));
    // Also after a first redirect that stays on HTTPS.
    server_.set_route("/via", test::HttpRoute::redirect_to("/down"));
    // /via reaches the plain address only on its second hop, which shows that the scheme is
    // checked at every hop and not just the first.
    for (const char* path : {"/down", "/via"}) {
        auto r = get(path);
        ASSERT_FALSE(r) << path;
        EXPECT_EQ(r.error().stage, Stage::Request) << path;
        EXPECT_NE(r.error().error.display().find("http"), std::string::npos) << outcome(r);
    }
    // A plain address given directly is refused the same way.
    EXPECT_FALSE(https_get(target, options()));
    // Read after all three attempts: being refused is not enough, the plain server must never have
    // been contacted.
    EXPECT_EQ(plain_connections, 0);
}

TEST_F(HttpsGet, AnAnswerSlowerThanTheTimeLimitFails) {
    // The numbers are far apart: the limit is 500 ms, the answer takes 4 s and the test allows 3
    // s. Finishing under 3 s proves the client gave up by itself.
    server_.set_route("/slow", test::HttpRoute::text("late").with_delay_ms(4000));
    HttpsGetOptions o = options();
    o.limits.total = 500ms;
    const auto start = std::chrono::steady_clock::now();
    auto r = https_get(server_.url("/slow"), o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().stage, Stage::Request);
    EXPECT_NE(r.error().error.display().find("timed out"), std::string::npos) << outcome(r);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

TEST_F(HttpsGet, ABodyPastTheSizeLimitFailsAsAReadingError) {
    // The default limit is pinned at 10 * 1024 * 1024 bytes, because the message expected below
    // spells the number out.
    const std::size_t limit = HttpsLimits{}.max_body;
    ASSERT_EQ(limit, 10'485'760u);
    server_.put_file("exact.txt", std::string(limit, 'a'));
    // One byte separates the two files: a body of exactly the limit passes, the next byte fails.
    // The stage is Body, as the answer had already begun well.
    server_.put_file("over.txt", std::string(limit + 1, 'a'));
    auto exact = get("/exact.txt");
    ASSERT_TRUE(exact) << outcome(exact);
    EXPECT_EQ(exact->size(), limit);
    EXPECT_EQ(outcome(get("/over.txt")), "body: the answer is longer than 10485760 bytes");
}

TEST_F(HttpsGet, ABodyThatIsNotUtf8FailsAsAReadingError) {
    // E9 is an accented e in Latin-1, but in UTF-8 it opens a three-byte sequence, and the quote
    // after it cannot continue one.
    server_.put_file("latin1.txt", "{\"versi\": \"caf\xE9\"}");
    // These bytes have the right shape for UTF-8 but decode to U+D800, a surrogate, which UTF-8
    // forbids. A check of lead and continuation bytes alone would accept them.
    server_.put_file("surrogate.txt", "\xED\xA0\x80");
    EXPECT_EQ(outcome(get("/latin1.txt")), "body: the answer is not UTF-8 text");
    EXPECT_EQ(outcome(get("/surrogate.txt")), "body: the answer is not UTF-8 text");
}

TEST_F(HttpsGet, ACertificateFromAnotherCaIsRefused) {
    server_.set_route("/a", test::HttpRoute::text("secret"));
    HttpsGetOptions other = options();
    other.ca_file = server_.other_ca_file();
    HttpsGetOptions system = options();
    system.ca_file.reset();  // the system's authorities do not know the test CA either
    // Two ways of not knowing the issuer: a CA file that holds another authority, and no file at
    // all.
    for (const HttpsGetOptions& o : {other, system}) {
        auto r = https_get(server_.url("/a"), o);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().stage, Stage::Request);
        EXPECT_NE(r.error().error.display().find("certificate"), std::string::npos) << outcome(r);
    }
}

TEST_F(HttpsGet, ProxyVariablesAreIgnored) {
    std::atomic<int> proxy_connections{0};
    // The proxy counts and never answers, so a request sent through it would fail as well as be
    // counted.
    test::LoopbackServer proxy([&](int) { ++proxy_connections; });
    const std::string address = "http://127.0.0.1:" + std::to_string(proxy.port());
    test::ScopedEnv env;
    // Programs differ in which spelling they read, so both are set.
    for (const char* name : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
        env.set(name, address);
    }
    env.unset("NO_PROXY");
    env.unset("no_proxy");
    server_.set_route("/a", test::HttpRoute::text("direct"));
    auto r = get("/a");
    ASSERT_TRUE(r) << outcome(r);
    EXPECT_EQ(*r, "direct");
    EXPECT_EQ(proxy_connections, 0);
}

}  // namespace
}  // namespace qv
