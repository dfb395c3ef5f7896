// Session passwords when the Secret Service's keyring is locked: storing and
// deleting report the service's error under their context, loading gives none.
#include "session/keychain.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "secret_service.h"
#include "test_util.h"

namespace qv {
namespace {

// The secret store as the interface names it on this system.
#ifdef __APPLE__
constexpr std::string_view kStoreEn = "Keychain", kStoreId = "Keychain";
#else
constexpr std::string_view kStoreEn = "the keyring", kStoreId = "keyring";
#endif

class KeychainLockedTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        service_ = std::make_unique<test::SecretServiceFixture>(test::SecretServiceFixture::Keyring::Locked);
    }
    static void TearDownTestSuite() { service_.reset(); }
    static inline std::unique_ptr<test::SecretServiceFixture> service_;
};

TEST_F(KeychainLockedTest, FailuresCarryTheirContext) {
    const char* id = "9d0c3a54-locked";
    for (UiLanguage lang : {UiLanguage::English, UiLanguage::Indonesian}) {
        test::ScopedLanguage in(lang);
        const bool en = lang == UiLanguage::English;
        auto stored = store_session_password(id, "pw");
        ASSERT_FALSE(stored.has_value());
        const std::string store(en ? kStoreEn : kStoreId);
        EXPECT_EQ(stored.error().display(),
                  (en ? "saving to " : "menyimpan ke ") + store + ": the default keyring is locked");
        auto removed = delete_session_password(id);
        ASSERT_FALSE(removed.has_value());
        EXPECT_EQ(removed.error().display(),
                  (en ? "removing from " : "menghapus dari ") + store + ": the default keyring is locked");
        // Storing an empty password is a delete, with the delete's context.
        auto emptied = store_session_password(id, "");
        ASSERT_FALSE(emptied.has_value());
        EXPECT_EQ(emptied.error().message(), (en ? "removing from " : "menghapus dari ") + store);
        // Loading hides the failure.
        EXPECT_EQ(load_session_password(id), std::nullopt);
    }
}

}  // namespace
}  // namespace qv
