// The HTTPS fixture against libcurl: its CA is the only thing that makes the
// certificate trusted, and routes answer with what they were given.

#include "https_server.h"

#include <curl/curl.h>
#include <functional>
#include <optional>
#include <ostream>
#include <gtest/gtest.h>

#include "child_process.h"

namespace qv::test {
namespace {

// Outcome of one get(). An error status such as 404 or 503 still leaves code at CURLE_OK, because
// get() does not ask libcurl to fail on HTTP errors. A test therefore checks code for the transfer
// and TLS, and status for the server's answer.
struct Response {
    CURLcode code = CURLE_OK;
    long status = 0;
    // One of libcurl's CURL_HTTP_VERSION_* constants, to be compared with those and not with a
    // number such as 11.
    long http_version = 0;
    std::string body;
    std::string content_type;
    std::string error;
};

struct GetOptions {
    std::string ca_file;  // empty: libcurl's default store
    bool follow_redirects = false;
    // Covers the whole transfer, from connecting to the last byte, redirects included.
    long timeout_ms = 20000;
};

// An empty path ends up as an empty ca_file, so get() leaves libcurl's own store in place. The
// DefaultStore case relies on that.
GetOptions trusting(const std::filesystem::path& ca_file, bool follow_redirects = false, long timeout_ms = 20000) {
    GetOptions o;
    o.ca_file = ca_file.string();
    o.follow_redirects = follow_redirects;
    o.timeout_ms = timeout_ms;
    return o;
}

// libcurl may hand over a body in several pieces, so this appends. The explicit length keeps NUL
// bytes, and returning any other count than size * n would make libcurl abort the transfer with a
// write error.
size_t collect(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

// Performs one blocking request on a fresh handle, so no connection is reused between calls. A
// failed transfer is returned in code and error instead of thrown, which lets tests expect a
// particular failure.
Response get(const std::string& url, const GetOptions& o) {
    // Before any thread exists; libcurl counts the calls.
    static const bool init = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)init;
    Response r;
    CURL* c = curl_easy_init();
    char err[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    // Keeps libcurl from using signals for its timeouts, which would affect the whole process.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Without this libcurl may negotiate HTTP/2 over TLS, and the test that compares http_version
    // would depend on the libcurl build.
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, o.timeout_ms);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, o.follow_redirects ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "qv-rig-test");
    // libcurl keeps this pointer, so err has to stay in scope until the handle is cleaned up. It
    // starts zeroed and thus reads as an empty string when nothing was reported.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, err);
    if (!o.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, o.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
    r.code = curl_easy_perform(c);
    r.error = err;
    // Stays 0 when no response arrived, for example after a failed handshake.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    curl_easy_getinfo(c, CURLINFO_HTTP_VERSION, &r.http_version);
    char* ct = nullptr;
    // The string belongs to the handle, so it is copied before curl_easy_cleanup(). ct is null
    // when the response had no Content-Type.
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &ct) == CURLE_OK && ct) r.content_type = ct;
    curl_easy_cleanup(c);
    return r;
}

TEST(HttpsServerFixture, GetWithTheFixturesCaReturnsTheFile) {
    HttpsServerFixture https;
    https.put_file("files/hello.txt", "hello over tls\n");
    // The path has no leading slash here and has one in the request below; url() has to accept
    // both.
    EXPECT_EQ(https.url("files/hello.txt"), "https://127.0.0.1:" + std::to_string(https.port()) + "/files/hello.txt");
    auto r = get(https.url("/files/hello.txt"), trusting(https.ca_file()));
    ASSERT_EQ(r.code, CURLE_OK) << r.error << "\n" << https.log();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.http_version, CURL_HTTP_VERSION_1_1);
    EXPECT_EQ(r.body, "hello over tls\n");

    auto reqs = https.requests();
    // An ASSERT, because the lines below index reqs[0] and must not run on an empty list.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].target, "/files/hello.txt");
    // The fixture stores header names in lower case; the value is the user agent that get() sets.
    EXPECT_EQ(reqs[0].headers["user-agent"], "qv-rig-test");
}

TEST(HttpsServerFixture, CertificateNamesLocalhostToo) {
    HttpsServerFixture https;
    https.put_file("a.txt", "a");
    // The URL is built by hand because url() uses 127.0.0.1. libcurl compares the URL's host with
    // the names in the certificate, so a trusted CA is not enough if localhost is missing from it.
    auto r = get("https://localhost:" + std::to_string(https.port()) + "/a.txt", trusting(https.ca_file()));
    ASSERT_EQ(r.code, CURLE_OK) << r.error;
    EXPECT_EQ(r.body, "a");
}

// The CA path comes from a function because it depends on the fixture and the scratch directory,
// which exist only once the test body runs, after the table of cases was built.
struct UntrustedCase {
    const char* name;
    std::function<std::string(const HttpsServerFixture&, const TempDir&)> ca_file;
    CURLcode expected;
};

// GoogleTest finds this by argument type and prints the name in place of the struct's raw bytes.
void PrintTo(const UntrustedCase& c, std::ostream* os) { *os << c.name; }

class HttpsUntrusted : public testing::TestWithParam<UntrustedCase> {};

TEST_P(HttpsUntrusted, GetFailsVerification) {
    const auto& c = GetParam();
    HttpsServerFixture https;
    TempDir scratch;
    // Gives the body check something to catch: if the handshake were accepted, r.body would hold
    // this text.
    https.put_file("a.txt", "secret");
    auto r = get(https.url("a.txt"), trusting(c.ca_file(https, scratch)));
    EXPECT_EQ(r.code, c.expected) << curl_easy_strerror(r.code) << ": " << r.error;
    EXPECT_EQ(r.body, "");
}

INSTANTIATE_TEST_SUITE_P(
    Stores, HttpsUntrusted,
    testing::Values(
        UntrustedCase{"DefaultStore", [](const HttpsServerFixture&, const TempDir&) { return std::string(); },
                      CURLE_PEER_FAILED_VERIFICATION},
        UntrustedCase{"AnotherCa",
                      [](const HttpsServerFixture& h, const TempDir&) { return h.other_ca_file().string(); },
                      CURLE_PEER_FAILED_VERIFICATION},
        UntrustedCase{"EmptyCaFile",
                      [](const HttpsServerFixture&, const TempDir& dir) {
                          // Here the CA file itself has to be rejected, hence
                          // CURLE_SSL_CACERT_BADFILE, while the two cases above load their store
                          // and fail on the server's certificate.
                          write_file(dir / "empty.pem", "");
                          return (dir / "empty.pem").string();
                      },
                      CURLE_SSL_CACERT_BADFILE}),
    [](const auto& test) { return std::string(test.param.name); });

// One request against a fixture prepared by setup. A body of nullopt skips the comparison whereas
// an empty string is compared; content_type has no such distinction, so an empty one is skipped.
struct RouteCase {
    const char* name;
    std::function<void(HttpsServerFixture&)> setup;
    std::string path;
    bool follow;
    long status;
    std::optional<std::string> body;  // nullopt: not checked
    std::string content_type;         // empty: not checked
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class HttpsRoutes : public testing::TestWithParam<RouteCase> {};

TEST_P(HttpsRoutes, Answer) {
    const auto& c = GetParam();
    // A new server for each case keeps routes and files from leaking into the next one.
    HttpsServerFixture https;
    c.setup(https);
    auto r = get(https.url(c.path), trusting(https.ca_file(), c.follow));
    ASSERT_EQ(r.code, CURLE_OK) << r.error << "\n" << https.log();
    EXPECT_EQ(r.status, c.status);
    if (c.body) {
        EXPECT_EQ(r.body, *c.body);
    }
    if (!c.content_type.empty()) {
        EXPECT_EQ(r.content_type, c.content_type);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpsRoutes,
    testing::Values(
        RouteCase{"JsonFile", [](HttpsServerFixture& h) { h.put_file("release/latest.json", R"({"version":"2.0.0"})"); },
                  "/release/latest.json", false, 200, R"({"version":"2.0.0"})", "application/json"},
        RouteCase{"MissingFile", [](HttpsServerFixture&) {}, "/nothing-here", false, 404, std::nullopt, ""},
        RouteCase{"Status",
                  [](HttpsServerFixture& h) { h.set_route("/down", HttpRoute::text("maintenance \"now\"\n", 503)); },
                  "/down", false, 503, "maintenance \"now\"\n", "text/plain; charset=utf-8"},
        RouteCase{"RouteWinsOverFile",
                  [](HttpsServerFixture& h) {
                      // File and route share a name, and the answer must be "{}" and not "file".
                      // The request is "/x.json?v=1", so the lookup also has to ignore the query
                      // and treat "x.json" like "/x.json".
                      h.put_file("x.json", "file");
                      h.set_route("x.json", HttpRoute::json("{}"));
                  },
                  "/x.json?v=1", false, 200, "{}", "application/json"},
        RouteCase{"RedirectNotFollowed", [](HttpsServerFixture& h) { h.set_route("/old", HttpRoute::redirect_to("/new")); },
                  "/old", false, 302, "", ""},
        RouteCase{"RedirectFollowed",
                  [](HttpsServerFixture& h) {
                      // 301 replaces the default status, which the case above expects to be 302.
                      // With follow set, the 200 that is checked comes from /new.txt.
                      h.set_route("/old", HttpRoute::redirect_to("/new.txt", 301));
                      h.put_file("new.txt", "moved here");
                  },
                  "/old", true, 200, "moved here", ""},
        RouteCase{"BodyFile",
                  [](HttpsServerFixture& h) {
                      // The length is given because the data starts with a NUL, where a plain C
                      // string would end: 3 single bytes, a space and the 6 letters of "binary"
                      // make 10.
                      h.put_file("blobs/payload.bin", std::string("\0\x01\xff binary", 10));
                      h.set_route("/download", HttpRoute::file("blobs/payload.bin"));
                  },
                  "/download", false, 200, std::string("\0\x01\xff binary", 10), ""},
        RouteCase{"RemovedRouteFallsBackToTheFile",
                  [](HttpsServerFixture& h) {
                      h.put_file("f.txt", "from disk");
                      // If remove_route() had no effect, the request would show this 500 instead
                      // of the file's 200.
                      h.set_route("/f.txt", HttpRoute::text("", 500));
                      h.remove_route("/f.txt");
                  },
                  "/f.txt", false, 200, "from disk", ""}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(HttpsServerFixture, RoutesChangeBetweenRequests) {
    HttpsServerFixture https;
    GetOptions o = trusting(https.ca_file());
    https.set_route("/state", HttpRoute::text("one"));
    EXPECT_EQ(get(https.url("/state"), o).body, "one");
    https.set_route("/state", HttpRoute::text("two"));
    EXPECT_EQ(get(https.url("/state"), o).body, "two");
    https.clear_routes();
    // No file exists under this name, so without its route the answer is 404. That request is
    // recorded too, which makes three below.
    EXPECT_EQ(get(https.url("/state"), o).status, 404);
    EXPECT_EQ(https.requests().size(), 3u);
}

TEST(HttpsServerFixture, DelayedRouteCanTimeOutTheClient) {
    HttpsServerFixture https;
    // The answer is due after 3000 ms while the client gives up after 300 ms, a wide enough gap
    // for a slow machine.
    https.set_route("/slow", HttpRoute::text("late").with_delay_ms(3000));
    auto r = get(https.url("/slow"), trusting(https.ca_file(), false, 300));
    EXPECT_EQ(r.code, CURLE_OPERATION_TIMEDOUT);
}

TEST(HttpsServerFixture, StopClosesThePort) {
    HttpsServerFixture https;
    // Copied before stop(), so the checks below do not depend on what port() returns for a stopped
    // server.
    int port = https.port();
    https.stop();
    EXPECT_FALSE(wait_for_tcp(port, std::chrono::milliseconds(100)));
    auto r = get("https://127.0.0.1:" + std::to_string(port) + "/", trusting(https.ca_file()));
    // A refused TCP connection, which differs from the verification errors above: TLS is not
    // reached.
    EXPECT_EQ(r.code, CURLE_COULDNT_CONNECT);
}

}  // namespace
}  // namespace qv::test
