// Locks across processes: another process holding the lock makes a taker
// wait, at most as long as it was told, then fail with an error naming the
// lock file; the lock is free again as soon as its holder lets go or ends.

#include "platform/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "child_process.h"
#include "core/language.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A child process that takes a lock, says so, and holds it until released
// (or until this object ends).
class LockHolder {
public:
    LockHolder(const fs::path& lock_file, bool exclusive) {
        int ready[2], release[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(release), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            auto lock = exclusive ? lock_for_writing(lock_file, 5s) : lock_for_reading(lock_file, 5s);
            const char said = lock && lock->held() ? 'y' : 'n';
            (void)!::write(ready[1], &said, 1);
            char c;
            (void)!::read(release[0], &c, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char said = 0;
        EXPECT_EQ(::read(ready[0], &said, 1), 1);
        ::close(ready[0]);
        held_ = said == 'y';
    }
    ~LockHolder() { release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool held() const { return held_; }
    void release() {
        if (pid_ <= 0) return;
        ::close(release_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool held_ = false;
};

class FileLockTest : public ::testing::Test {
protected:
    FileLockTest() : saved_language_(ui_language()) { set_ui_language(UiLanguage::English); }
    ~FileLockTest() override { set_ui_language(saved_language_); }

    test::TempDir dir_{"qv-file-lock"};
    fs::path lock_file_ = dir_ / "data.lock";
    UiLanguage saved_language_;
};

TEST_F(FileLockTest, AWriterWaitsForAnotherProcessThenFailsNamingTheLockFile) {
    LockHolder other(lock_file_, true);
    ASSERT_TRUE(other.held());
    for (bool exclusive : {true, false}) {
        auto refused = exclusive ? lock_for_writing(lock_file_, 150ms) : lock_for_reading(lock_file_, 150ms);
        ASSERT_FALSE(refused) << exclusive;
        EXPECT_EQ(refused.error().display(), lock_file_.string() + ": still held by another program after 150 ms");
    }
    set_ui_language(UiLanguage::Indonesian);
    auto refused = lock_for_writing(lock_file_, 1000ms);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), lock_file_.string() + ": masih dipegang program lain setelah 1 detik");

    // Once the other process lets go, the lock is there at once.
    other.release();
    auto taken = lock_for_writing(lock_file_, 5s);
    ASSERT_TRUE(taken) << taken.error().display();
    EXPECT_TRUE(taken->held());
}

// Another copy saving again and again, taking the lock back the moment it
// let go: a waiter still gets its turn well within its wait.
TEST_F(FileLockTest, AWaiterIsNotStarvedByAProcessThatKeepsTakingTheLock) {
    int ready[2], stop[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe2(stop, O_NONBLOCK), 0);
    const pid_t busy = ::fork();
    ASSERT_GE(busy, 0);
    if (busy == 0) {
        ::close(ready[0]);
        ::close(stop[1]);
        bool said = false;
        char c;
        // Until the test closes its end of `stop`, or for 20 s at most.
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (::read(stop[0], &c, 1) < 0 && std::chrono::steady_clock::now() < until) {
            auto lock = lock_for_writing(lock_file_, 5s);
            if (!said) {
                (void)!::write(ready[1], "y", 1);
                said = true;
            }
            std::this_thread::sleep_for(5ms);
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(stop[0]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    int taken = 0;
    for (int i = 0; i < 5; ++i) {
        auto lock = lock_for_writing(lock_file_, 2s);
        if (lock) ++taken;
    }
    ::close(stop[1]);
    ::waitpid(busy, nullptr, 0);
    EXPECT_EQ(taken, 5);
}

TEST_F(FileLockTest, ReadersShareAndKeepWritersOut) {
    LockHolder reader(lock_file_, false);
    // The reader found no lock file: nothing to share yet, and nothing was made.
    EXPECT_FALSE(reader.held());
    EXPECT_FALSE(fs::exists(lock_file_));
    reader.release();

    ASSERT_TRUE(lock_for_writing(lock_file_, 1s));  // made now, and let go at once
    LockHolder first(lock_file_, false);
    ASSERT_TRUE(first.held());
    auto second = lock_for_reading(lock_file_, 1s);
    ASSERT_TRUE(second) << second.error().display();
    EXPECT_TRUE(second->held());
    EXPECT_FALSE(lock_for_writing(lock_file_, 100ms));
}

TEST_F(FileLockTest, ThreadsOfOneProcessExcludeEachOtherToo) {
    auto mine = lock_for_writing(lock_file_, 1s);
    ASSERT_TRUE(mine);
    // Each taker opens the file anew, so a second one here waits like any other.
    EXPECT_FALSE(lock_for_writing(lock_file_, 100ms));
    FileLock moved = std::move(*mine);
    EXPECT_TRUE(moved.held());
    EXPECT_FALSE(lock_for_writing(lock_file_, 100ms));
    moved = FileLock();
    EXPECT_TRUE(lock_for_writing(lock_file_, 100ms));
}

TEST_F(FileLockTest, TheLockFileIsTheOwnersAloneAndNeverAFifo) {
    const mode_t old_mask = ::umask(0);
    ASSERT_TRUE(lock_for_writing(lock_file_, 1s));
    ::umask(old_mask);
    struct stat st {};
    ASSERT_EQ(::stat(lock_file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // A FIFO in its place would hold an open for writing forever elsewhere; here it is refused at once.
    const fs::path fifo = dir_ / "fifo.lock";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (bool exclusive : {true, false}) {
        auto refused = exclusive ? lock_for_writing(fifo, 5s) : lock_for_reading(fifo, 5s);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().display(), fifo.string() + ": not a regular file");
    }
    auto no_folder = lock_for_writing(dir_ / "none" / "x.lock", 1s);
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error().display(), (dir_ / "none" / "x.lock").string() + ": No such file or directory");
}

}  // namespace
}  // namespace qv
