// The descriptor owner: exactly one close for each descriptor it was given,
// whether it ends, is moved, reset or closed on purpose, and the writer that
// finishes however the system splits the writes.

#include "platform/fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "child_process.h"

namespace qv {
namespace {

int open_null() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(Fd, ClosesWhatItHoldsWhenItEnds) {
    int raw = -1;
    {
        const Fd fd(open_null());
        raw = fd.get();
        ASSERT_TRUE(fd);
        EXPECT_TRUE(is_open(raw));
    }
    EXPECT_FALSE(is_open(raw));
    EXPECT_FALSE(Fd());
}

TEST(Fd, AMoveHandsTheDescriptorOverAndClosesWhatTheTargetHeld) {
    Fd a(open_null());
    Fd b(open_null());
    const int a_raw = a.get(), b_raw = b.get();
    b = std::move(a);
    EXPECT_FALSE(a);  // what is moved from holds nothing
    EXPECT_EQ(b.get(), a_raw);
    EXPECT_FALSE(is_open(b_raw));
    EXPECT_TRUE(is_open(a_raw));

    Fd c(std::move(b));
    EXPECT_EQ(c.get(), a_raw);
    Fd& same = c;
    c = std::move(same);  // a move onto itself keeps it open
    EXPECT_TRUE(is_open(a_raw));
}

TEST(Fd, ReleaseLetsGoWithoutClosingAndResetClosesTheOldOne) {
    Fd fd(open_null());
    const int first = fd.get();
    const int second = open_null();
    fd.reset(second);
    EXPECT_FALSE(is_open(first));
    EXPECT_EQ(fd.get(), second);
    const int released = fd.release();
    EXPECT_FALSE(fd);
    EXPECT_TRUE(is_open(released));
    ::close(released);
}

TEST(Fd, CloseReportsTheSystemsFailureAndLeavesItEmpty) {
    Fd fd(open_null());
    EXPECT_TRUE(fd.close());
    EXPECT_FALSE(fd);
    EXPECT_TRUE(fd.close());  // nothing left to close

    // A number nobody holds any more: the close is refused and says why.
    const int raw = open_null();
    ::close(raw);
    Fd stale(raw);
    auto closed = stale.close();
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().display(), "Bad file descriptor");
    EXPECT_FALSE(stale);
}

TEST(WriteAll, WritesEveryBytePastAFullPipe) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    Fd read_end(ends[0]), write_end(ends[1]);
    // Four times a pipe's buffer: the writes come back short while the reader drains.
    const std::string bytes(4 * 65536 + 7, 'x');
    std::string got;
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(read_end.get(), buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
    });
    const auto written = write_all(write_end.get(), bytes);
    write_end.reset();
    reader.join();
    ASSERT_TRUE(written) << written.error().display();
    EXPECT_EQ(got, bytes);
}

TEST(WriteAll, AFailedWriteIsTheSystemsError) {
    test::TempDir dir("qv-fd");
    test::write_file(dir.path() / "file", "");
    const Fd read_only(::open((dir.path() / "file").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(read_only);
    auto written = write_all(read_only.get(), "text");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().display(), "Bad file descriptor");
    EXPECT_TRUE(write_all(read_only.get(), ""));  // nothing to write asks nothing of the system
}

}  // namespace
}  // namespace qv
