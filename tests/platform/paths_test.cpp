/*
 * Checks the program's own path, the temporary folder and the environment lookups against the
 * running process. The environment cases work in a scoped environment and separate an unset
 * variable from an empty one.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "scoped_env.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(PlatformPaths, ExecutablePathIsThisTestProgram) {
    fs::path exe = executable_path();
    ASSERT_FALSE(exe.empty());
    EXPECT_TRUE(exe.is_absolute());
    EXPECT_EQ(exe.filename(), "platform_tests");
    // Compares the files themselves, not their spelling, so a path through a link would pass too.
    EXPECT_TRUE(fs::equivalent(exe, "/proc/self/exe"));
}

TEST(PlatformPaths, TempDirFollowsTmpdir) {
    struct Case {
        const char* tmpdir;  // nullptr: unset
        const char* expected;
    };
    // An empty TMPDIR falls back to /tmp like an unset one, while a relative value comes back as
    // it is, not made absolute.
    const Case cases[] = {{nullptr, "/tmp"}, {"", "/tmp"}, {"/var/tmp/mine", "/var/tmp/mine"}, {"rel", "rel"}};
    for (const auto& c : cases) {
        // A null pointer cannot be traced as text, so the unset case gets a label.
        SCOPED_TRACE(c.tmpdir ? c.tmpdir : "(unset)");
        test::ScopedEnv env;
        if (c.tmpdir) env.set("TMPDIR", c.tmpdir);
        else env.unset("TMPDIR");
        EXPECT_EQ(temp_dir(), fs::path(c.expected));
    }
}

TEST(PlatformPaths, EnvironmentVariables) {
    test::ScopedEnv env;
    env.unset("QV_TEST_UNSET");
    env.set("QV_TEST_EMPTY", "");
    env.set("QV_TEST_VALUE", "a value = with equals");
    EXPECT_EQ(env_var("QV_TEST_UNSET"), std::nullopt);
    EXPECT_FALSE(env_present("QV_TEST_UNSET"));
    EXPECT_EQ(env_var("QV_TEST_EMPTY"), std::optional<std::string>(""));
    EXPECT_TRUE(env_present("QV_TEST_EMPTY"));
    EXPECT_EQ(env_var("QV_TEST_VALUE"), std::optional<std::string>("a value = with equals"));
    EXPECT_TRUE(env_present("QV_TEST_VALUE"));
    // A null name is accepted and counts as unset.
    EXPECT_EQ(env_var(nullptr), std::nullopt);
    EXPECT_FALSE(env_present(nullptr));
}

}  // namespace
}  // namespace qv
