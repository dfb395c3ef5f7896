// One update check against the local HTTPS server standing in for both the
// release service and the download host: what is sent when, the notes kept,
// and the failures with their texts in both languages.

#include "updater/update_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/language.h"
#include "https_server.h"

namespace qv {
namespace {
using namespace std::chrono_literals;
using test::HttpRoute;

// Drives check_for_update against server_ and looks at three results: the returned Result, the
// events sent and the number of repaints. A test sets the routes, then calls check(), which
// gathers all three in an Outcome, or error_of(), which reduces a failed check to its text. The
// server's request log grows through a whole test, so targets() shows the requests of all checks
// made so far, in order. The interface language is shared state outside the fixture, which is why
// it is set around every test.
const std::string kRelease(kReleasePath);
const std::string kChangeLog(kChangeLogPath);

// Ordered oldest first, with entries on both sides of the range under test. With 1.1.20 running
// and 1.1.22 released, 1.1.21 and 1.1.22 belong in the notes; 1.1.20 is already installed and
// 1.2.0 lies beyond the release.
const std::string kLog = R"([
  {"versi": "1.1.19", "en": ["old"], "id": ["lama"]},
  {"versi": "1.1.20", "en": ["ours"], "id": ["punya kita"]},
  {"versi": "1.1.21", "en": ["Faster SFTP"], "id": ["SFTP lebih cepat"]},
  {"versi": "1.1.22", "en": ["Split panes remember their ratio"], "id": ["Panel terbagi mengingat rasionya"]},
  {"versi": "1.2.0", "en": ["future"], "id": ["masa depan"]}
])";

class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override { set_ui_language(UiLanguage::English); }
    // Runs even when an ASSERT has left the test early, so the Indonesian test cannot leak its
    // language into later ones.
    void TearDown() override { set_ui_language(UiLanguage::English); }

    // Builds a new value on each call, so a test can change limits or ca_file on its copy without
    // touching later checks.
    UpdateService service() const { return update_service_at(server_.url(""), server_.ca_file()); }

    struct Outcome {
        Result<void> result;
        std::vector<UpdateEvent> events;
        int repaints = 0;
    };
    // The channel and the repaint counter are new for each call, so counts never carry over from
    // an earlier check. The events are drained after check_for_update has returned, and the
    // counter is copied last; the 0 in the initializer is a placeholder until then.
    Outcome check(bool manual, const UpdateService& s) {
        auto [tx, rx] = make_event_channel<UpdateEvent>();
        std::atomic<int> repaints{0};
        Outcome out{check_for_update(manual, tx, [&] { ++repaints; }, s), {}, 0};
        for (auto& e : rx.drain()) out.events.push_back(std::move(e));
        out.repaints = repaints;
        return out;
    }
    Outcome check(bool manual) { return check(manual, service()); }

    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (const auto& r : server_.requests()) out.push_back(r.target);
        return out;
    }
    // A failed check sends no event itself: the error goes back in the Result, and run_update_loop
    // makes the Failed event from it. A check that succeeds gives "no error", which then shows up
    // in the caller's comparison.
    std::string error_of(bool manual) {
        Outcome o = check(manual);
        EXPECT_TRUE(o.events.empty());
        return o.result ? std::string("no error") : o.result.error().display();
    }

    test::HttpsServerFixture server_;
};

TEST_F(UpdateCheck, TheHostsAreFixedAndTestsMoveBothToOneOrigin) {
    const UpdateService fixed = default_update_service();
    EXPECT_EQ(fixed.release_url, "https://api.quorvane.org/api/aplikasi/quorvane-mac");
    EXPECT_EQ(fixed.change_log_url, "https://unduh.quorvane.org/apps/quorvane/mac/changelog.json");
    EXPECT_FALSE(fixed.ca_file);
    EXPECT_EQ(fixed.limits.connect, 10s);
    EXPECT_EQ(fixed.limits.total, 600s);
    EXPECT_EQ(fixed.limits.max_redirects, 5);
    // 10 * 1024 * 1024 bytes. The oversized answer in ReadingFailuresAreTheirOwnText is built from
    // the same number, so the two must change together.
    EXPECT_EQ(fixed.limits.max_body, 10'485'760u);
    // The origin ends in a slash here, yet the joined addresses have a single one before the path.
    const UpdateService local = update_service_at("https://127.0.0.1:4443/", "/tmp/ca.pem");
    EXPECT_EQ(local.release_url, "https://127.0.0.1:4443/api/aplikasi/quorvane-mac");
    EXPECT_EQ(local.change_log_url, "https://127.0.0.1:4443/apps/quorvane/mac/changelog.json");
    EXPECT_EQ(local.ca_file, std::filesystem::path("/tmp/ca.pem"));
    EXPECT_EQ(update_user_agent(), "Quorvane/1.1.20 (pembaruan)");
}

TEST_F(UpdateCheck, ANewerReleaseIsAnnouncedWithTheNotesInBetween) {
    server_.set_route(kRelease, HttpRoute::json(R"({"versi": "1.1.22", "url_pemasang": null})"));
    server_.set_route(kChangeLog, HttpRoute::json(kLog));
    // A newer release is announced the same way for automatic and manual checks; the flag makes a
    // difference when there is nothing newer.
    for (bool manual : {false, true}) {
        Outcome o = check(manual);
        // The streamed text is evaluated only when the assertion fails, so error() is not called
        // on a successful result.
        ASSERT_TRUE(o.result) << o.result.error().display();
        ASSERT_EQ(o.events.size(), 1u);
        const auto* available = std::get_if<update_event::Available>(&o.events[0]);
        ASSERT_NE(available, nullptr);
        EXPECT_EQ(available->version, "1.1.22");
        ASSERT_EQ(available->notes.size(), 2u);
        // Notes come newest first, the reverse of the order in kLog.
        EXPECT_EQ(available->notes[0],
                  (Notes{"1.1.22", {"Split panes remember their ratio"}, {"Panel terbagi mengingat rasionya"}}));
        EXPECT_EQ(available->notes[1], (Notes{"1.1.21", {"Faster SFTP"}, {"SFTP lebih cepat"}}));
        EXPECT_EQ(o.repaints, 1);
    }
    // Release first, then the change log; every request names the program.
    EXPECT_EQ(targets(), (std::vector<std::string>{kRelease, kChangeLog, kRelease, kChangeLog}));
    for (const auto& r : server_.requests()) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.headers.at("user-agent"), "Quorvane/1.1.20 (pembaruan)");
    }
}

TEST_F(UpdateCheck, ReleaseAnswersThatAreNotNewerAnnounceNothing) {
    for (const char* answer : {R"({"versi": "1.1.20"})", R"({"versi": "1.1.20.0"})", R"({"versi": " v1.1.20 "})",
                               R"({"versi": "1.1.3", "url_pemasang": "https://x/q.dmg"})"}) {
        server_.set_route(kRelease, HttpRoute::json(answer));
        Outcome automatic = check(false);
        ASSERT_TRUE(automatic.result) << answer;
        EXPECT_TRUE(automatic.events.empty()) << answer;
        EXPECT_EQ(automatic.repaints, 0);
        // The same answer that keeps an automatic check silent gives a manual one an UpToDate
        // event and a repaint, so the user who asked gets a reply.
        Outcome manual = check(true);
        ASSERT_TRUE(manual.result) << answer;
        ASSERT_EQ(manual.events.size(), 1u) << answer;
        EXPECT_TRUE(std::holds_alternative<update_event::UpToDate>(manual.events[0]));
        EXPECT_EQ(manual.repaints, 1);
    }
    // The change log is not asked for.
    for (const std::string& t : targets()) EXPECT_EQ(t, kRelease);
}

TEST_F(UpdateCheck, AChangeLogThatCannotBeHadGivesEmptyNotes) {
    server_.set_route(kRelease, HttpRoute::json(R"({"versi": "1.1.21"})"));
    // One bad entry or a stray character after the array discards the whole log, even where the
    // 1.1.21 entry could be read. The last route is a valid log without entries and ends in the
    // same empty notes.
    const std::vector<HttpRoute> logs = {
        HttpRoute::text("not here", 404),
        HttpRoute::text("", 500),
        HttpRoute::json(R"([{"versi": "1.1.21", "en": ["a"]}])"),  // lacks id
        HttpRoute::json(R"([{"versi": "1.1.21", "en": ["a"], "id": ["b"]}] x)"),
        HttpRoute::json(R"([{"versi": "1.1.21", "en": ["a"], "id": ["b"], "versi": "1.1.21"}])"),
        HttpRoute::json(R"({"versi": "1.1.21", "en": ["a"], "id": ["b"]})"),
        HttpRoute::redirect_to("http://127.0.0.1:1/changelog.json"),
        HttpRoute::json("[]"),
    };
    for (const HttpRoute& log : logs) {
        server_.set_route(kChangeLog, log);
        Outcome o = check(false);
        ASSERT_TRUE(o.result) << log.body;
        ASSERT_EQ(o.events.size(), 1u) << log.body;
        // Compares the whole event, so the release must still be announced with its version when
        // its notes are lost.
        EXPECT_EQ(o.events[0], (UpdateEvent{update_event::Available{"1.1.21", {}}})) << log.body;
    }
    // Not retried: one change-log request per check.
    EXPECT_EQ(targets().size(), logs.size() * 2);
}

TEST_F(UpdateCheck, RequestFailuresCarryTheirContext) {
    server_.set_route(kRelease, HttpRoute::text("oops", 500));
    EXPECT_EQ(error_of(true), "checking the latest version: The requested URL returned error: 500");
    server_.set_route(kRelease, HttpRoute::text("gone", 404));
    EXPECT_EQ(error_of(false), "checking the latest version: The requested URL returned error: 404");

    // Redirects: HTTPS to HTTPS is followed, to plain HTTP refused.
    server_.set_route(kRelease, HttpRoute::redirect_to("/moved"));
    // The running version, so the check ends as UpToDate without needing a change log.
    server_.set_route("/moved", HttpRoute::json(R"({"versi": "1.1.20"})"));
    Outcome moved = check(true);
    ASSERT_TRUE(moved.result) << moved.result.error().display();
    EXPECT_EQ(moved.events, (std::vector<UpdateEvent>{update_event::UpToDate{}}));
    server_.set_route(kRelease, HttpRoute::redirect_to("http://127.0.0.1:1/api/aplikasi/quorvane-mac"));
    EXPECT_EQ(error_of(true),
              "checking the latest version: redirected to http://127.0.0.1:1/api/aplikasi/quorvane-mac, "
              "which is not an HTTPS address");

    // Slower than the time limit.
    server_.set_route(kRelease, HttpRoute::json(R"({"versi": "1.1.21"})").with_delay_ms(3000));
    UpdateService quick = service();
    quick.limits.total = 400ms;
    Outcome slow = check(true, quick);
    ASSERT_FALSE(slow.result);
    EXPECT_TRUE(slow.result.error().display().starts_with("checking the latest version: Operation timed out"))
        << slow.result.error().display();

    // A certificate from another CA.
    server_.set_route(kRelease, HttpRoute::json(R"({"versi": "1.1.21"})"));
    UpdateService other = service();
    // The server keeps its certificate; what changes is the CA file the client checks it against.
    other.ca_file = server_.other_ca_file();
    Outcome untrusted = check(true, other);
    ASSERT_FALSE(untrusted.result);
    // message() gives the outermost context alone, while display() joins it to the cause with a
    // colon.
    EXPECT_EQ(untrusted.result.error().message(), "checking the latest version");
    EXPECT_NE(untrusted.result.error().display().find("certificate"), std::string::npos)
        << untrusted.result.error().display();
    EXPECT_TRUE(untrusted.events.empty());
}

TEST_F(UpdateCheck, ReadingFailuresAreTheirOwnText) {
    // The JSON is valid and the padding is white space, so length is the one reason to fail: 19 +
    // 10485760 = 10485779 bytes.
    server_.put_file("big.json", "{\"versi\": \"1.1.21\"}" + std::string(10'485'760, ' '));
    server_.set_route(kRelease, HttpRoute::file("big.json"));
    EXPECT_EQ(error_of(true), "the answer is longer than 10485760 bytes");
    // E9 opens a three-byte sequence in UTF-8, but a quotation mark follows it instead of a
    // continuation byte.
    server_.put_file("latin1.json", "{\"versi\": \"1.1.21\", \"x\": \"caf\xE9\"}");
    server_.set_route(kRelease, HttpRoute::file("latin1.json"));
    EXPECT_EQ(error_of(false), "the answer is not UTF-8 text");
}

TEST_F(UpdateCheck, AnswersThatAreNoReleaseFailWithTheReadersMessage) {
    struct Case {
        std::string answer;
        std::string error;
    };
    // Columns count from 1 and point at where reading stopped: the 5 is character 37, the closing
    // quote of the second "versi" is character 27, and the second object opens at 21 after 19
    // characters and a space. A wrong outermost type is reported at column 0.
    const std::vector<Case> cases = {
        {R"({"versi": "1.1.21", "url_pemasang": 5})",
         "reading the API answer: invalid type: integer `5`, expected a string or null at line 1 column 37"},
        {R"({"version": "1.1.21"})", "reading the API answer: missing field `versi` at line 1 column 21"},
        {R"({"versi": "1.1.21", "versi": "1.1.22"})",
         "reading the API answer: duplicate field `versi` at line 1 column 27"},
        {R"({"versi": "1.1.21"} {"versi": "1.1.22"})",
         "reading the API answer: trailing characters at line 1 column 21"},
        {R"(["1.1.21", null])",
         "reading the API answer: invalid type: sequence, expected struct Release at line 1 column 0"},
        {"<html>bad gateway</html>", "reading the API answer: expected value at line 1 column 1"},
        {R"({"versi": "1.1.21")", "reading the API answer: EOF while parsing an object at line 1 column 18"},
    };
    for (const Case& c : cases) {
        server_.set_route(kRelease, HttpRoute::json(c.answer));
        EXPECT_EQ(error_of(true), c.error) << c.answer;
    }
    // An unreadable release ends the check before the change log is requested.
    for (const std::string& t : targets()) EXPECT_EQ(t, kRelease);
}

TEST_F(UpdateCheck, ContextTextsFollowTheLanguageOfTheMoment) {
    set_ui_language(UiLanguage::Indonesian);
    server_.set_route(kRelease, HttpRoute::text("oops", 503));
    EXPECT_EQ(error_of(true), "memeriksa versi terbaru: The requested URL returned error: 503");
    // The context is translated, but the reader's own message after the colon stays English.
    server_.set_route(kRelease, HttpRoute::json(R"({"versi": 7})"));
    EXPECT_EQ(error_of(true), "membaca jawaban API: invalid type: integer `7`, expected a string at line 1 column 11");
    server_.put_file("latin1.json", "\xFF");
    server_.set_route(kRelease, HttpRoute::file("latin1.json"));
    EXPECT_EQ(error_of(true), "jawaban bukan teks UTF-8");
}

}  // namespace
}  // namespace qv
