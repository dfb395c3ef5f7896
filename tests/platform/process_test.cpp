/*
 * Checks run_process and spawn_detached against real children, for the greater part small sh
 * scripts that report what they saw through their output, their exit status or files in a
 * temporary directory. run_ok serves the cases in which the program must start; the error cases
 * call the two functions directly and compare the displayed text. What outlives a call is looked
 * up in /proc, and the polling helpers wait for a file or for a pid's end instead of sleeping for
 * a fixed time.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "scoped_env.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using test::ScopedEnv;
using test::TempDir;

// A failure to start is recorded but does not stop the test: the caller gets a default
// ProcessOutput and goes on with its own expectations. A non-zero exit code or a death by signal
// is a value here and not an error, so callers check those fields themselves.
ProcessOutput run_ok(const std::vector<std::string>& argv, const ProcessOptions& o = {}) {
    auto r = run_process(argv, o);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
    return r ? *r : ProcessOutput{};
}

// Existence says nothing about contents, which is why the detached scripts write a .tmp file and
// rename it.
bool wait_for_file(const fs::path& p, std::chrono::milliseconds timeout = 10s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (fs::exists(p)) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// Gone, or a zombie waiting for a parent that is not us (a container's init
// may never reap).
bool process_gone_or_zombie_of_other(pid_t pid) {
    // A pid that has been reaped has no /proc entry, so failing to open the file is itself the
    // answer "gone".
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may hold spaces or ')' itself, so the fields are
    // counted from the last ')'. In "42 (a) b) S 7 ..." the text two characters further on is "S 7
    // ...": the state, then the parent's pid.
    auto close = text.rfind(')');
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    // A zombie whose parent is this process counts as still there: nobody has reaped our own
    // child, and wait_gone runs into its timeout.
    return state == 'Z' && ppid != getpid();
}

bool wait_gone(pid_t pid, std::chrono::milliseconds timeout = 10s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (process_gone_or_zombie_of_other(pid)) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

TEST(RunProcess, CapturesBothStreamsAndTheExitCode) {
    // Exit code 3 must still come back as a value; run_ok would record a failure if it were turned
    // into an error.
    auto p = run_ok({"sh", "-c", "echo out; echo err >&2; exit 3"});
    EXPECT_EQ(p.out, "out\n");
    EXPECT_EQ(p.err, "err\n");
    EXPECT_EQ(p.exit_code, 3);
    EXPECT_EQ(p.signal, 0);
}

TEST(RunProcess, ArgumentsArriveAsGivenWithoutAShell) {
    std::vector<std::string> args{"a b", "$HOME", "-x", "", "*", "'q'\"", "semi;colon", "new\nline"};
    // printf reuses its format until the arguments run out, so "a b" and "$HOME" print as [a
    // b][$HOME]. The brackets also make the empty argument visible, as [].
    std::vector<std::string> argv{"printf", "[%s]"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string expected;
    for (const auto& a : args) expected += "[" + a + "]";
    EXPECT_EQ(run_ok(argv).out, expected);
}

// Both amounts are far above a pipe's default capacity on Linux (64 KiB), so the child blocks in a
// write unless each pipe is drained while it runs.
TEST(RunProcess, ReadsLargeOutputOnBothStreamsWithoutDeadlock) {
    // stderr first: a reader that waited for stdout's end would never get there.
    auto p = run_ok({"sh", "-c", "head -c 1000000 /dev/zero | tr '\\0' e >&2; head -c 1500000 /dev/zero | tr '\\0' o"});
    EXPECT_EQ(p.exit_code, 0);
    // tr turns the NULs into a different letter for each stream, so a byte in the wrong stream
    // shows up as well as a lost one.
    EXPECT_EQ(p.err, std::string(1000000, 'e'));
    EXPECT_EQ(p.out, std::string(1500000, 'o'));
}

TEST(RunProcess, StdinText) {
    std::string big;
    // Numbered lines rather than one repeated byte: a lost, doubled or reordered block changes the
    // text.
    for (int i = 0; big.size() < 2000000; ++i) big += "line " + std::to_string(i) + "\n";
    struct Case {
        const char* what;
        std::optional<std::string> input;
        std::string expected_out;
    };
    const Case cases[] = {
        {"small", std::string("hello\n"), "hello\n"},
        // Written while the output is read: neither side waits for the other.
        {"larger than a pipe", big, big},
        {"empty", std::string(), ""},
        {"none means /dev/null", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessOptions o;
        o.stdin_text = c.input;
        auto p = run_ok({"cat"}, o);
        EXPECT_EQ(p.exit_code, 0);
        // Compared with == and reported by size, since EXPECT_EQ would print two texts of 2 MB on
        // a mismatch.
        EXPECT_TRUE(p.out == c.expected_out) << "got " << p.out.size() << " bytes";
    }
}

TEST(RunProcess, ChildThatIgnoresItsInputDoesNotHurtUs) {
    // Our write meets a closed pipe: EPIPE, and no SIGPIPE for the test process.
    ProcessOptions o;
    // Too much for the pipe's buffer, so the write is still unfinished when the shell closes its
    // end with exec 0<&-.
    o.stdin_text = std::string(4000000, 'x');
    auto p = run_ok({"sh", "-c", "exec 0<&-; echo closed"}, o);
    EXPECT_EQ(p.exit_code, 0);
    EXPECT_EQ(p.out, "closed\n");
}

TEST(RunProcess, ExtraEnvironmentIsAddedAndReplaces) {
    ScopedEnv env;
    env.set("QV_TEST_KEPT", "kept");
    env.set("QV_TEST_REPLACED", "old");
    ProcessOptions o;
    o.env = {{"QV_TEST_ADDED", "added value"}, {"QV_TEST_REPLACED", "new"}, {"QV_TEST_EMPTY", ""}};
    auto p = run_ok({"sh", "-c", "printf '%s|%s|%s|%s' \"$QV_TEST_KEPT\" \"$QV_TEST_ADDED\" \"$QV_TEST_REPLACED\" "
                     "\"${QV_TEST_EMPTY-unset}\""},
                    o);
    // ${QV_TEST_EMPTY-unset}, without a colon, gives "unset" only for a variable that does not
    // exist. The empty last field thus shows that "" was passed on and not dropped.
    EXPECT_EQ(p.out, "kept|added value|new|");
}

TEST(RunProcess, BareNameIsSearchedOnPath) {
    TempDir dir;
    test::write_file(dir / "qv-test-tool", "#!/bin/sh\necho \"tool $1\"\n", 0755);
    ScopedEnv env;
    env.prepend_path(dir.path().string());
    EXPECT_EQ(run_ok({"qv-test-tool", "ran"}).out, "tool ran\n");
}

TEST(RunProcess, ProgramThatCannotStartIsAnError) {
    TempDir dir;
    // Without any execute bit the start fails with EACCES even for root.
    test::write_file(dir / "not-executable", "#!/bin/sh\n", 0644);
    struct Case {
        std::vector<std::string> argv;
        std::string expected;
    };
    // The message names the program and carries the system's reason. As no ProcessOutput comes
    // back, a failed start cannot be mistaken for a child that exited with a code such as the
    // shell's 127.
    const Case cases[] = {
        {{"qv-no-such-program"}, "cannot start qv-no-such-program: No such file or directory"},
        {{"/nonexistent/dir/prog", "x"}, "cannot start /nonexistent/dir/prog: No such file or directory"},
        {{(dir / "not-executable").string()},
         "cannot start " + (dir / "not-executable").string() + ": Permission denied"},
        {{}, "cannot start a program: empty argument list"},
        {{""}, "cannot start a program: empty argument list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        auto r = run_process(c.argv);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().display(), c.expected);
    }
}

TEST(RunProcess, KilledBySignal) {
    auto p = run_ok({"sh", "-c", "echo before; kill -TERM $$; echo after"});
    // -1 marks that there is no exit code; the signal's number is in its own field. What was
    // written before the death is still delivered.
    EXPECT_EQ(p.exit_code, -1);
    EXPECT_EQ(p.signal, SIGTERM);
    EXPECT_EQ(p.out, "before\n");
}

TEST(RunProcess, TimeoutKillsTheChildAndWhatItStarted) {
    TempDir dir;
    auto pid_file = dir / "grandchild";
    ProcessOptions o;
    o.timeout = 500ms;
    // The shell starts sleep in the background, writes its pid ($!) and waits, so both are alive
    // when the 500 ms run out. The "sh" after the script becomes $0 and the path $1, which keeps
    // the path out of the script's text and its quoting.
    auto r = run_process({"sh", "-c", "sleep 300 & echo $! > \"$1\"; wait", "sh", pid_file.string()}, o);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "running sh: timed out");
    ASSERT_TRUE(wait_for_file(pid_file));
    pid_t grandchild = std::stoi(test::read_file(pid_file));
    // Killing the shell alone would leave the sleep running for 300 s, long past the 10 s that
    // wait_gone allows.
    EXPECT_TRUE(wait_gone(grandchild)) << "the grandchild survived the timeout";
}

TEST(RunProcess, ChildThatEndsWithinTheTimeoutIsFine) {
    ProcessOptions o;
    o.timeout = 30s;
    auto p = run_ok({"sh", "-c", "echo quick"}, o);
    EXPECT_EQ(p.out, "quick\n");
}

TEST(RunProcess, EndsWhenTheChildExitsThoughAGrandchildHoldsItsPipes) {
    // Waiting for end of file would take the grandchild's 300 seconds and hit the timeout.
    ProcessOptions o;
    o.timeout = 20s;
    auto p = run_ok({"sh", "-c", "sleep 300 & echo $!"}, o);
    ASSERT_FALSE(p.out.empty());
    pid_t grandchild = std::stoi(p.out);
    // Nothing here expects run_process to end the grandchild, so the test does it rather than
    // leave a sleep behind.
    kill(grandchild, SIGKILL);
}

TEST(RunProcess, ChildGetsNeitherOurDescriptorsNorOurIgnoredSignals) {
    // F_DUPFD takes the lowest free number from 60 up, clear of the low descriptors that the shell
    // and ls open for themselves.
    int leaked = fcntl(open("/dev/null", O_RDONLY), F_DUPFD, 60);  // no close-on-exec
    ASSERT_GE(leaked, 60);
    // An ignored signal stays ignored across exec, unlike one with a handler, so the child would
    // inherit this unless it is reset on the way.
    auto old = std::signal(SIGPIPE, SIG_IGN);
    auto p = run_ok({"sh", "-c", "ls /proc/$$/fd; grep SigIgn /proc/$$/status"});
    std::signal(SIGPIPE, old);
    close(leaked);
    std::istringstream lines(p.out);
    std::vector<std::string> fds;
    std::string line, sigign;
    while (std::getline(lines, line)) {
        if (line.starts_with("SigIgn:")) sigign = line;
        else fds.push_back(line);
    }
    EXPECT_THAT(fds, ::testing::Not(::testing::Contains(std::to_string(leaked))));
    ASSERT_FALSE(sigign.empty());
    // SigIgn is a hexadecimal mask in which bit n-1 stands for signal n. The 7 skips "SigIgn:";
    // SIGPIPE is 13 on Linux, so bit 12, 0x1000, must be clear.
    unsigned long long mask = std::stoull(sigign.substr(sigign.find_first_not_of(" \t", 7)), nullptr, 16);
    EXPECT_EQ(mask & (1ULL << (SIGPIPE - 1)), 0u) << sigign;
}

class SpawnDetachedTest : public ::testing::Test {
protected:
    TempDir dir_;
    fs::path file(const char* name) const { return dir_ / name; }
};

TEST_F(SpawnDetachedTest, ReturnsWhileTheChildRunsAndLeavesNoZombie) {
    // The child cannot end before we create "release", so returning first proves we did not wait.
    std::string script = "echo $$ > \"$1/pid.tmp\"; mv \"$1/pid.tmp\" \"$1/pid\"; "
                         "while [ ! -e \"$1/release\" ]; do sleep 0.02; done";
    ASSERT_TRUE(spawn_detached({"sh", "-c", script, "sh", dir_.path().string()}).has_value());
    ASSERT_TRUE(wait_for_file(file("pid"), 10s));
    pid_t pid = std::stoi(test::read_file(file("pid")));
    EXPECT_FALSE(process_gone_or_zombie_of_other(pid));
    test::write_file(file("release"), "");
    // The test itself never waits for this pid. An unreaped direct child would be a zombie with
    // our pid as its parent, which the helper counts as present.
    EXPECT_TRUE(wait_gone(pid)) << "the child stayed as a zombie";
}

TEST_F(SpawnDetachedTest, StandardStreamsAreDevNullAndItHasItsOwnSession) {
    // Inside $( ), $$ is still the shell, whose own descriptors are the ones looked at.
    std::string script = "info=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2; "
                         "echo \"$$ $(cut -d' ' -f6 /proc/$$/stat)\"); "
                         "printf '%s\\n' \"$info\" > \"$1/info.tmp\"; mv \"$1/info.tmp\" \"$1/info\"";
    ASSERT_TRUE(spawn_detached({"sh", "-c", script, "sh", dir_.path().string()}).has_value());
    ASSERT_TRUE(wait_for_file(file("info"), 10s));
    std::istringstream info(test::read_file(file("info")));
    std::string in, out, err;
    std::getline(info, in);
    std::getline(info, out);
    std::getline(info, err);
    EXPECT_EQ(in, "/dev/null");
    EXPECT_EQ(out, "/dev/null");
    EXPECT_EQ(err, "/dev/null");
    pid_t pid = 0, sid = 0;
    // The script took field 6 of stat, the session id; counting by spaces works because the name,
    // (sh), holds none. A session's leader has its own pid as session id.
    info >> pid >> sid;
    EXPECT_EQ(pid, sid);
}

TEST_F(SpawnDetachedTest, ProgramThatCannotStartIsAnError) {
    // The child's failed exec has to travel back to the caller, or a detached start would look
    // like a success.
    auto r = spawn_detached({"qv-no-such-program", "x"});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "cannot start qv-no-such-program: No such file or directory");
    auto empty = spawn_detached({});
    ASSERT_FALSE(empty.has_value());
    EXPECT_THAT(empty.error().display(), HasSubstr("empty argument list"));
}

}  // namespace
}  // namespace qv
