// No session bus at all: the address names a socket that does not exist.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "child_process.h"
#include "platform/secret_store.h"
#include "scoped_env.h"

namespace qv {
namespace {

TEST(SecretStoreNoBus, EveryOperationIsAnError) {
    test::TempDir dir("qv-nobus");
    test::ScopedEnv env;
    // The directory exists but the socket in it does not, so connecting fails with ENOENT, whose
    // text the first check looks for. The variable is set before the store is first used.
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "missing-bus").string());
    auto& store = system_secret_store();

    auto set = store.set("qv-test-nobus", "acct", "secret");
    ASSERT_FALSE(set.has_value());
    EXPECT_THAT(set.error().display(), ::testing::HasSubstr("No such file or directory"));
    auto get = store.get("qv-test-nobus", "acct");
    // An unreachable service must not look like an absent secret, which is a value holding
    // nullopt.
    ASSERT_FALSE(get.has_value());
    EXPECT_FALSE(get.error().display().empty());
    auto removed = store.remove("qv-test-nobus", "acct");
    ASSERT_FALSE(removed.has_value());
    EXPECT_FALSE(removed.error().display().empty());
}

}  // namespace
}  // namespace qv
