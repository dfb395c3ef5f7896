/*
 * Checks that a text reaches xdg-open as one unchanged argument, and that unsuitable texts and a
 * missing opener are reported. The fixture puts a recording script named xdg-open first in PATH; a
 * test opens a text, then polls the calls folder until the script's record appears and compares
 * the arguments. The opener runs as a separate process, so a successful return alone does not mean
 * the record is there yet.
 */
#include "platform/open.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "scoped_env.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A fake xdg-open in front of PATH that writes its arguments, NUL-terminated,
// to one file per call.
class OpenWithSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "bin");
        fs::create_directories(dir_ / "calls");
        // The shell's process id $$ names the record. It is written under a .tmp name and renamed
        // when complete, so the reader does not take a half-written one for the call. NUL ends
        // each argument because no argument can contain it, while spaces and newlines can occur.
        test::write_file(dir_ / "bin/xdg-open",
                         "#!/bin/sh\n"
                         "out=\"" + (dir_ / "calls").string() + "/$$\"\n"
                         "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out.tmp\"\n"
                         "mv \"$out.tmp\" \"$out\"\n",
                         0755);
        env_.prepend_path((dir_ / "bin").string());
    }

    // The arguments of the first call, once it has happened.
    std::optional<std::vector<std::string>> wait_for_call() {
        // The steady clock keeps the 10 s limit independent of changes to the system time.
        auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            for (const auto& e : fs::directory_iterator(dir_ / "calls")) {
                // Still being written; a later round finds it under its final name.
                if (e.path().extension() == ".tmp") continue;
                std::string raw = test::read_file(e.path());
                std::vector<std::string> args;
                size_t start = 0;
                // Each NUL closes one argument: "a b\0c\0" gives "a b" and "c". An empty argument
                // is kept as an empty string, and a call without arguments gives an empty list.
                for (size_t i = 0; i < raw.size(); ++i) {
                    if (raw[i] == '\0') {
                        args.push_back(raw.substr(start, i - start));
                        start = i + 1;
                    }
                }
                return args;
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    test::TempDir dir_{"qv-open"};
    test::ScopedEnv env_;
};

TEST_F(OpenWithSystemTest, PassesTheTextAsItsOneArgument) {
    // Characters a shell would split on or expand, quotes, a dash after "./" and non-ASCII bytes:
    // each would show up as a changed or additional argument if the text were reinterpreted on the
    // way.
    const std::string texts[] = {
        "https://example.com/a b?x=1&y=$HOME;rm -rf ~",
        "/tmp/file with spaces 'and' \"quotes\".rdp",
        "./-starts-with-dash",
        "käse/日本.txt",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        // wait_for_call returns the first finished record it meets, so the one from the previous
        // text has to go first.
        for (const auto& e : fs::directory_iterator(dir_ / "calls")) fs::remove(e.path());
        ASSERT_TRUE(open_with_system_checked(text).has_value());
        auto args = wait_for_call();
        ASSERT_TRUE(args.has_value()) << "xdg-open was not started";
        EXPECT_EQ(*args, std::vector<std::string>{text});
    }
}

TEST_F(OpenWithSystemTest, UncheckedFormStartsItToo) {
    open_with_system("/tmp/unchecked.txt");
    auto args = wait_for_call();
    ASSERT_TRUE(args.has_value());
    EXPECT_EQ(*args, std::vector<std::string>{"/tmp/unchecked.txt"});
}

TEST_F(OpenWithSystemTest, RefusesTextsItCannotPassSafely) {
    struct Case {
        std::string text;
        std::string error;
    };
    // The NUL case passes its length of 3, as a string built from the bare literal would end after
    // "a". The dash cases differ from "./-starts-with-dash" above, which is accepted.
    const Case cases[] = {
        {"-x", "refusing to open an argument that starts with -"},
        {"--help", "refusing to open an argument that starts with -"},
        {"", "nothing to open"},
        {std::string("a\0b", 3), "refusing to open a text with a NUL byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        auto r = open_with_system_checked(c.text);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().display(), c.error);
    }
}

TEST(OpenWithSystem, MissingOpenerIsAnErrorOnlyForTheCheckedForm) {
    test::TempDir empty("qv-open-empty");
    test::ScopedEnv env;
    // The only folder in PATH is empty, so the lookup of xdg-open fails and the error carries the
    // system's reason.
    env.set("PATH", empty.path().string());
    auto r = open_with_system_checked("/tmp/x");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "cannot start xdg-open: No such file or directory");
    open_with_system("/tmp/x");  // ignored
}

}  // namespace
}  // namespace qv
