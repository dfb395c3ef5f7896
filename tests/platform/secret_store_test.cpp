/*
 * Exercises the system secret store through set, get and remove against one Secret Service that is
 * started before the first test and stopped after the last. The tests share its keyring and do not
 * empty it in between, so each uses service names of its own. Results have two layers: the outer
 * one says whether the operation worked, the inner one what was found or whether something was
 * removed.
 */
#include "platform/secret_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <sstream>
#include <string>

#include "child_process.h"
#include "secret_service.h"

namespace qv {
namespace {

using ::testing::HasSubstr;
using Keyring = test::SecretServiceFixture::Keyring;

// One private Secret Service with an unlocked login keyring for the whole suite.
class SecretStoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { service_ = std::make_unique<test::SecretServiceFixture>(Keyring::Unlocked); }
    static void TearDownTestSuite() { service_.reset(); }

    static SecretStore& store() { return system_secret_store(); }

    // An error is recorded as a test failure and then returned as nullopt, the same value as for
    // an absent item. A test that expects nullopt therefore still fails when get could not do its
    // work.
    static std::optional<std::string> stored(std::string_view service, std::string_view account) {
        auto r = store().get(service, account);
        EXPECT_TRUE(r.has_value()) << r.error().display();
        return r ? *r : std::nullopt;
    }

    // What another Secret Service client sees: secret-tool's listing of the matching items.
    static std::string listing(const std::string& service, const std::string& account) {
        // Joined so that the checks do not depend on which stream a line was printed to.
        auto r = test::run({"secret-tool", "search", "--all", "service", service, "account", account});
        return r.out + r.err;
    }

    // Static because gtest builds a new fixture object for each test, while the service has to
    // last for the suite.
    static inline std::unique_ptr<test::SecretServiceFixture> service_;
};

TEST_F(SecretStoreTest, SetGetReplaceRemove) {
    const std::string svc = "qv-test-basic", acct = "3f1c9a2e-session";
    EXPECT_EQ(stored(svc, acct), std::nullopt);

    ASSERT_TRUE(store().set(svc, acct, "first").has_value());
    EXPECT_EQ(stored(svc, acct), std::optional<std::string>("first"));

    auto replaced = store().set(svc, acct, "second");
    ASSERT_TRUE(replaced.has_value()) << replaced.error().display();
    EXPECT_EQ(stored(svc, acct), std::optional<std::string>("second"));

    // One item, with our label and schema.
    std::string seen = listing(svc, acct);
    std::istringstream lines(seen);
    int items = 0;
    // secret-tool heads an item with its object path in brackets, such as [/12], so these lines
    // count the items. Two would mean that the second set added an item instead of replacing the
    // first.
    for (std::string l; std::getline(lines, l);) items += l.starts_with("[/");
    EXPECT_EQ(items, 1) << seen;
    EXPECT_THAT(seen, HasSubstr("label = Quorvane: " + acct));
    EXPECT_THAT(seen, HasSubstr("schema = org.quorvane.Secret"));
    EXPECT_THAT(seen, HasSubstr("secret = second"));

    auto removed = store().remove(svc, acct);
    ASSERT_TRUE(removed.has_value()) << removed.error().display();
    EXPECT_TRUE(*removed);
    EXPECT_EQ(stored(svc, acct), std::nullopt);

    // Removing what is no longer there is a success whose value is false, not an error.
    auto again = store().remove(svc, acct);
    ASSERT_TRUE(again.has_value()) << again.error().display();
    EXPECT_FALSE(*again);
}

TEST_F(SecretStoreTest, ItemsAreKeptApartByServiceAndAccount) {
    struct Item {
        const char* service;
        const char* account;
        const char* secret;
    };
    // The pairs overlap on purpose, in the service, in the account, and in "alice2" starting with
    // "alice": a lookup by one attribute or by a prefix would find somebody else's secret.
    const Item items[] = {
        {"qv-test-apart", "alice", "alice's"},
        {"qv-test-apart", "bob", "bob's"},
        {"qv-test-apart-other", "alice", "other service"},
        {"qv-test-apart", "alice2", "prefix is not a match"},
    };
    // The four are stored before the first is read, so a set that overwrote a neighbour shows in
    // the next loop.
    for (const auto& i : items) ASSERT_TRUE(store().set(i.service, i.account, i.secret).has_value());
    for (const auto& i : items) {
        SCOPED_TRACE(std::string(i.service) + "/" + i.account);
        EXPECT_EQ(stored(i.service, i.account), std::optional<std::string>(i.secret));
    }
    EXPECT_EQ(stored("qv-test-apart", "ali"), std::nullopt);
    EXPECT_EQ(stored("qv-test-apart", ""), std::nullopt);

    ASSERT_EQ(store().remove("qv-test-apart", "alice"), Result<bool>(true));
    EXPECT_EQ(stored("qv-test-apart", "alice"), std::nullopt);
    EXPECT_EQ(stored("qv-test-apart", "bob"), std::optional<std::string>("bob's"));
    EXPECT_EQ(stored("qv-test-apart-other", "alice"), std::optional<std::string>("other service"));
}

TEST_F(SecretStoreTest, SecretBytesComeBackAsStored) {
    struct Case {
        const char* what;
        std::string secret;
    };
    // The length 6 is given because a string made from the literal alone would end at the NUL,
    // after two bytes.
    const Case cases[] = {
        {"non-ASCII UTF-8", "pässwörd 密码 🔑 – ok"},
        {"not UTF-8, with a NUL", std::string("\xff\xfe\0ab\xc3", 6)},
        {"empty", ""},
        {"long", std::string(20000, 'z')},
        {"shell and markup characters", "$(rm -rf ~) `x` \"'<b>&amp;\n\t"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string acct = "bytes-" + std::to_string(n++);
        auto set = store().set("qv-test-bytes", acct, c.secret);
        ASSERT_TRUE(set.has_value()) << set.error().display();
        auto got = stored("qv-test-bytes", acct);
        // For the empty secret this tells an empty string from an item that is not there.
        ASSERT_TRUE(got.has_value());
        EXPECT_TRUE(*got == c.secret) << "size " << got->size() << " instead of " << c.secret.size();
    }
}

TEST_F(SecretStoreTest, NamesMustBeUtf8Text) {
    // One bad service and one bad account: the byte 0xff never occurs in UTF-8, and the length 3
    // keeps the NUL between a and b inside the name.
    const std::pair<std::string, std::string> bad[] = {{"\xff", "acct"}, {"svc", std::string("a\0b", 3)}};
    for (const auto& [svc, acct] : bad) {
        auto set = store().set(svc, acct, "x");
        ASSERT_FALSE(set.has_value());
        EXPECT_THAT(set.error().display(), HasSubstr("not valid UTF-8"));
        EXPECT_FALSE(store().get(svc, acct).has_value());
        EXPECT_FALSE(store().remove(svc, acct).has_value());
    }
}

TEST_F(SecretStoreTest, ServiceThatStopsAnsweringGivesAnErrorWithinTheLimit) {
    auto quick = make_system_secret_store(std::chrono::seconds(1));
    ASSERT_TRUE(quick->set("qv-test-stall", "acct", "kept").has_value());
    // SIGSTOP freezes the daemon but leaves its connection open, so there is no answer and no
    // disconnect either: the 1 s limit has to end the call.
    ASSERT_EQ(kill(service_->keyring_pid(), SIGSTOP), 0);
    auto stalled = quick->get("qv-test-stall", "acct");
    // Resumed before the next ASSERT, which could leave the test with the daemon still stopped.
    kill(service_->keyring_pid(), SIGCONT);
    ASSERT_FALSE(stalled.has_value());
    EXPECT_EQ(stalled.error().display(), "the Secret Service did not answer within 1 s");
    // It answers again once it runs again.
    auto later = quick->get("qv-test-stall", "acct");
    ASSERT_TRUE(later.has_value()) << later.error().display();
    EXPECT_EQ(*later, std::optional<std::string>("kept"));
}

}  // namespace
}  // namespace qv
