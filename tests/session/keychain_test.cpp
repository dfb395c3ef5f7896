// Session passwords against a real Secret Service (a private bus with an
// unlocked gnome-keyring), the stand-in for the Keychain.
#include "session/keychain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "core/uuid.h"
#include "platform/secret_store.h"
#include "secret_service.h"
#include "test_util.h"

namespace qv {
namespace {

// The secret store as the interface names it on this system.
#ifdef __APPLE__
constexpr std::string_view kStoreEn = "Keychain", kStoreId = "Keychain";
#else
// The English name carries its article and the Indonesian one needs none, so expected messages can
// put either straight after the verb.
constexpr std::string_view kStoreEn = "the keyring", kStoreId = "keyring";
#endif

using ::testing::HasSubstr;

// The tests of the suite share one service, so what one test stores is still there for the next.
// Tests that write to the store take a new UUID as the account and thus start without an item, in
// whatever order they run.
class KeychainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { service_ = std::make_unique<test::SecretServiceFixture>(); }
    // Ends the service with the suite instead of leaving it to the destruction of statics at
    // program exit.
    static void TearDownTestSuite() { service_.reset(); }

    // What another client of the service sees for the item.
    static std::string listing(const std::string& account) {
        // Asks through a separate program, so the test sees the attributes and the secret as
        // stored and not merely what load_session_password makes of them.
        auto r = test::run({"secret-tool", "search", "--all", "service", "quorvane", "account", account});
        // Both streams are joined, so a match does not depend on which one the tool prints a line
        // to.
        return r.out + r.err;
    }

    // Built anew for each test, because the expected error texts depend on the interface language.
    test::ScopedLanguage lang_{UiLanguage::English};
    // Static because SetUpTestSuite runs before there is a fixture object to hold it.
    static inline std::unique_ptr<test::SecretServiceFixture> service_;
};

TEST_F(KeychainTest, StoreLoadReplaceAndDelete) {
    const std::string id = new_uuid_v4();
    EXPECT_EQ(load_session_password(id), std::nullopt);  // never stored: none, no message

    ASSERT_TRUE(store_session_password(id, "first").has_value());
    EXPECT_EQ(load_session_password(id), "first");
    const std::string seen = listing(id);
    EXPECT_THAT(seen, HasSubstr("attribute.service = quorvane"));
    EXPECT_THAT(seen, HasSubstr("attribute.account = " + id));
    EXPECT_THAT(seen, HasSubstr("secret = first"));

    // Stores under the same id, which must replace the first password. The text has a two-byte
    // letter, a blank and quotes to show that it comes back byte for byte.
    auto second = store_session_password(id, "sec\xC3\xB8nd \"pw\"");
    ASSERT_TRUE(second.has_value()) << second.error().display();
    EXPECT_EQ(load_session_password(id), "sec\xC3\xB8nd \"pw\"");

    ASSERT_TRUE(delete_session_password(id).has_value());
    EXPECT_EQ(load_session_password(id), std::nullopt);
    // Deleting what is not there is no error.
    EXPECT_TRUE(delete_session_password(id).has_value());
}

TEST_F(KeychainTest, AnEmptyPasswordRemovesTheItem) {
    const std::string id = new_uuid_v4();
    ASSERT_TRUE(store_session_password(id, "secret").has_value());
    ASSERT_TRUE(store_session_password(id, "").has_value());
    EXPECT_EQ(load_session_password(id), std::nullopt);
    // Looks in the store itself, since a load that gives none could also mean an item that cannot
    // be read.
    EXPECT_THAT(listing(id), ::testing::Not(HasSubstr("secret =")));
    // Without an item it succeeds and changes nothing.
    EXPECT_TRUE(store_session_password(id, "").has_value());
    EXPECT_EQ(load_session_password(id), std::nullopt);
}

TEST_F(KeychainTest, SessionsKeepSeparatePasswords) {
    const std::string a = new_uuid_v4(), b = new_uuid_v4();
    ASSERT_TRUE(store_session_password(a, "for a").has_value());
    ASSERT_TRUE(store_session_password(b, "for b").has_value());
    EXPECT_EQ(load_session_password(a), "for a");
    EXPECT_EQ(load_session_password(b), "for b");
    ASSERT_TRUE(delete_session_password(a).has_value());
    EXPECT_EQ(load_session_password(b), "for b");
    // Another service's item with the same account is not ours.
    ASSERT_TRUE(system_secret_store().set("other-program", a, "theirs").has_value());
    // The account a now exists only under the other service, so getting none shows that the lookup
    // matches the service as well as the account.
    EXPECT_EQ(load_session_password(a), std::nullopt);
}

TEST_F(KeychainTest, ASecretThatIsNotTextLoadsAsNone) {
    const std::string id = new_uuid_v4();
    // Written directly to the store under the service and account that the session functions use.
    // FF and FE cannot occur in UTF-8, so the item exists but has no text to return; deleting it
    // still works.
    ASSERT_TRUE(system_secret_store().set("quorvane", id, "bad \xff\xfe bytes").has_value());
    EXPECT_EQ(load_session_password(id), std::nullopt);
    EXPECT_TRUE(delete_session_password(id).has_value());
}

TEST_F(KeychainTest, AnAccountTheStoreCannotNameFailsToOpen) {
    auto entry = open_keychain_entry("3f1c");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->service, "quorvane");
    EXPECT_EQ(entry->account, "3f1c");

    // The context comes first and the cause after a colon, which gives "opening the keyring: the
    // account name is empty" where the store is the keyring.
    const std::string opening = "opening " + std::string(kStoreEn) + ": ";
    EXPECT_EQ(open_keychain_entry("").error().display(), opening + "the account name is empty");
    EXPECT_EQ(store_session_password("", "pw").error().display(), opening + "the account name is empty");
    EXPECT_EQ(delete_session_password("").error().display(), opening + "the account name is empty");
    EXPECT_EQ(store_session_password("\xff", "pw").error().display(),
              opening + "the account name is not valid UTF-8 text");
    // Loading has no way to report an error, so an account that cannot be opened looks like one
    // with no password.
    EXPECT_EQ(load_session_password(""), std::nullopt);

    // From here to the end of the test both the context and the cause are expected in Indonesian.
    test::ScopedLanguage id(UiLanguage::Indonesian);
    EXPECT_EQ(store_session_password("", "pw").error().display(),
              "membuka " + std::string(kStoreId) + ": nama akun kosong");
}

}  // namespace
}  // namespace qv
