/*
 * Checks that the data and log folders and the home text are derived from the HOME variable, which
 * the cases change for the whole process. The fixture saves HOME before each case and puts it back
 * afterwards, so cases do not affect one another. The folder functions give an optional path and
 * only compute it, without touching the disk.
 */
#include "session/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "child_process.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Restores HOME after each case, whatever the case did to it.
class PathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied into a string, because a later setenv may invalidate the pointer from getenv.
        // Without HOME, saved_ stays nullopt, which TearDown tells apart from an empty value.
        if (const char* h = std::getenv("HOME")) saved_ = h;
    }
    void TearDown() override {
        if (saved_) setenv("HOME", saved_->c_str(), 1);
        else unsetenv("HOME");
    }
    std::optional<std::string> saved_;
};

struct HomeCase {
    const char* home;
    const char* data;
    const char* logs;
};

TEST_F(PathsTest, FoldersFollowHome) {
    const HomeCase cases[] = {
        {"/Users/ana", "/Users/ana/Library/Application Support/Quorvane",
         "/Users/ana/Library/Logs/Quorvane"},
        // A final separator is not doubled.
        {"/Users/ana/", "/Users/ana/Library/Application Support/Quorvane",
         "/Users/ana/Library/Logs/Quorvane"},
        // Relative stays relative.
        {"relative/dir", "relative/dir/Library/Application Support/Quorvane",
         "relative/dir/Library/Logs/Quorvane"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.home);
        setenv("HOME", c.home, 1);
        // The optionals are dereferenced below, so a missing folder must end the test here.
        ASSERT_TRUE(data_dir().has_value());
        ASSERT_TRUE(logs_dir().has_value());
        EXPECT_EQ(data_dir()->string(), c.data);
        EXPECT_EQ(logs_dir()->string(), c.logs);
        // The text is HOME as set: "/Users/ana/" keeps its final slash here, though the folders do
        // not double it.
        EXPECT_EQ(home_dir_text(), c.home);
    }
}

TEST_F(PathsTest, EmptyHomeIsLikeNoHome) {
    for (bool set_empty : {false, true}) {
        SCOPED_TRACE(set_empty ? "HOME empty" : "HOME unset");
        if (set_empty) setenv("HOME", "", 1);
        else unsetenv("HOME");
        // No folder at all, rather than one relative to the current directory or the root.
        EXPECT_FALSE(data_dir().has_value());
        EXPECT_FALSE(logs_dir().has_value());
        EXPECT_EQ(home_dir_text(), "");
    }
}

TEST_F(PathsTest, NonUtf8HomeKeepsBytesInFoldersButNotInText) {
    // A lone E9 byte is not valid UTF-8. The folders must keep it to name the real directory,
    // while the text shows U+FFFD, the bytes EF BF BD, in its place.
    setenv("HOME", "/home/an\xE9", 1);
    EXPECT_EQ(data_dir()->native(), "/home/an\xE9/Library/Application Support/Quorvane");
    EXPECT_EQ(logs_dir()->native(), "/home/an\xE9/Library/Logs/Quorvane");
    EXPECT_EQ(home_dir_text(), "/home/an\xEF\xBF\xBD");
}

TEST_F(PathsTest, ReadAnewOnEveryCall) {
    // Two values in one process: a result cached from the first call would still say /one.
    setenv("HOME", "/one", 1);
    EXPECT_EQ(data_dir()->string(), "/one/Library/Application Support/Quorvane");
    setenv("HOME", "/two", 1);
    EXPECT_EQ(data_dir()->string(), "/two/Library/Application Support/Quorvane");
}

TEST_F(PathsTest, AskingCreatesNothing) {
    test::TempDir home("qv-home");
    setenv("HOME", home.path().c_str(), 1);
    auto data = data_dir();
    auto logs = logs_dir();
    ASSERT_TRUE(data && logs);
    EXPECT_FALSE(fs::exists(home.path() / "Library"));
    // An empty home also rules out entries beside Library.
    EXPECT_TRUE(fs::is_empty(home.path()));
}

}  // namespace
}  // namespace qv
