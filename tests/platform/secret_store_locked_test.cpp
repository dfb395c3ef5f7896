// A login keyring that exists but is locked, and a daemon with no keyring at
// all: every operation is an error at once, never a prompt and never a
// silent success. Built twice (QV_SECRET_KEYRING picks the mode): libsecret
// keeps the first bus it meets, so each mode needs a process of its own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "platform/secret_store.h"
#include "secret_service.h"

namespace qv {
namespace {

using ::testing::HasSubstr;
using Keyring = test::SecretServiceFixture::Keyring;

class QV_SECRET_SUITE : public ::testing::Test {
protected:
    static void SetUpTestSuite() { service_ = std::make_unique<test::SecretServiceFixture>(Keyring::QV_SECRET_KEYRING); }
    static void TearDownTestSuite() { service_.reset(); }
    static inline std::unique_ptr<test::SecretServiceFixture> service_;
};

TEST_F(QV_SECRET_SUITE, EveryOperationIsAnError) {
    auto& store = system_secret_store();
    auto set = store.set("qv-test-unusable", "acct", "must not be stored");
    ASSERT_FALSE(set.has_value());
    EXPECT_THAT(set.error().display(), HasSubstr(QV_SECRET_EXPECTED));

    auto get = store.get("qv-test-unusable", "acct");
    ASSERT_FALSE(get.has_value());
    EXPECT_THAT(get.error().display(), HasSubstr(QV_SECRET_EXPECTED));

    auto removed = store.remove("qv-test-unusable", "acct");
    ASSERT_FALSE(removed.has_value());
    EXPECT_THAT(removed.error().display(), HasSubstr(QV_SECRET_EXPECTED));
}

}  // namespace
}  // namespace qv
