// The reader of stored and imported files: regular files (also through a
// link) are read whole, everything else is refused at once with an error that
// names the file and what it is, and nothing is read past the limit.

#include "platform/file_read.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "child_process.h"
#include "core/language.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class LanguageScope {
public:
    explicit LanguageScope(UiLanguage l) : saved_(ui_language()) { set_ui_language(l); }
    ~LanguageScope() { set_ui_language(saved_); }
    LanguageScope(const LanguageScope&) = delete;
    LanguageScope& operator=(const LanguageScope&) = delete;

private:
    UiLanguage saved_;
};

// A Unix socket bound at `path`, closed when the object ends.
class BoundSocket {
public:
    explicit BoundSocket(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    }
    ~BoundSocket() { ::close(fd_); }
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;

private:
    int fd_;
};

class FileRead : public ::testing::Test {
protected:
    FileRead() {
        test::write_file(dir_ / "plain", "some text\n");
        test::write_file(dir_ / "empty", "");
        fs::create_symlink(dir_ / "plain", dir_ / "link");
        fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
        fs::create_directory(dir_ / "folder");
        EXPECT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
        fs::create_symlink(dir_ / "fifo", dir_ / "link-to-fifo");
        fs::create_symlink("/dev/zero", dir_ / "zero");
        fs::create_symlink("/dev/null", dir_ / "null");
    }
    fs::path at(const std::string& name) const { return dir_ / name; }

    test::TempDir dir_{"qv-file-read"};
    LanguageScope language_{UiLanguage::English};
};

TEST_F(FileRead, RegularFilesAndLinksToThemAreReadWhole) {
    struct Case {
        const char* name;
        std::string content;
    };
    for (const Case& c : {Case{"plain", "some text\n"}, Case{"link", "some text\n"}, Case{"empty", ""}}) {
        auto read = read_regular_file(at(c.name), 1024);
        ASSERT_TRUE(read) << c.name << ": " << read.error().error.display();
        EXPECT_EQ(*read, c.content) << c.name;
    }
}

TEST_F(FileRead, WhatIsNotARegularFileIsRefusedAtOnceAndNamed) {
    BoundSocket socket(at("socket"));
    struct Case {
        const char* name;
        FileReadFailure failure;
        std::string cause;
    };
    const Case cases[] = {
        {"missing", FileReadFailure::Missing, "No such file or directory"},
        {"dangling", FileReadFailure::Missing, "No such file or directory"},
        {"plain/inside", FileReadFailure::Missing, "Not a directory"},
        {"folder", FileReadFailure::NotRegular, "not a regular file but a folder"},
        // Without a writer, a plain open of a FIFO would wait for good.
        {"fifo", FileReadFailure::NotRegular, "not a regular file but a named pipe (FIFO)"},
        {"link-to-fifo", FileReadFailure::NotRegular, "not a regular file but a named pipe (FIFO)"},
        // /dev/zero never ends: read as a file it would fill the memory.
        {"zero", FileReadFailure::NotRegular, "not a regular file but a character device"},
        {"null", FileReadFailure::NotRegular, "not a regular file but a character device"},
        {"socket", FileReadFailure::NotRegular, "not a regular file but a socket"},
    };
    for (const Case& c : cases) {
        auto read = read_regular_file(at(c.name), 1024);
        ASSERT_FALSE(read) << c.name;
        EXPECT_EQ(read.error().failure, c.failure) << c.name;
        EXPECT_EQ(read.error().cause(), c.cause) << c.name;
        EXPECT_EQ(read.error().error.display(), at(c.name).string() + ": " + c.cause);
    }
}

TEST_F(FileRead, TheRefusalIsInTheInterfaceLanguage) {
    LanguageScope indonesian(UiLanguage::Indonesian);
    auto read = read_regular_file(at("fifo"), 1024);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().error.display(), at("fifo").string() + ": bukan berkas biasa melainkan pipa bernama (FIFO)");
    auto large = read_regular_file(at("plain"), 4);
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error().cause(), "lebih besar dari 4 byte, batas yang dibaca program ini dari berkas semacam ini");
}

TEST_F(FileRead, NothingIsReadPastTheLimit) {
    // "some text\n" is 10 bytes.
    EXPECT_EQ(read_regular_file(at("plain"), 10).value_or("(refused)"), "some text\n");
    auto large = read_regular_file(at("plain"), 9);
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error().failure, FileReadFailure::TooLarge);
    EXPECT_EQ(large.error().cause(), "larger than 9 bytes, the most this program reads from such a file");

    // A sparse file says its size at once: far past the limit, nothing is read.
    const fs::path huge = at("huge");
    test::write_file(huge, "");
    fs::resize_file(huge, std::uintmax_t{1} << 40);
    auto refused = read_regular_file(huge, std::size_t{256} << 20);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().failure, FileReadFailure::TooLarge);
    EXPECT_EQ(refused.error().cause(), "larger than 256 MiB, the most this program reads from such a file");

    // A file that claims no size (as those of /proc do) is stopped by the read itself.
    auto maps = read_regular_file("/proc/self/maps", 16);
    ASSERT_FALSE(maps);
    EXPECT_EQ(maps.error().failure, FileReadFailure::TooLarge);
}

TEST(ByteSizeText, NamesWholeUnitsAndBytesOtherwise) {
    LanguageScope english(UiLanguage::English);
    struct Case {
        std::size_t bytes;
        const char* text;
    };
    const Case cases[] = {{0, "0 bytes"},          {1000, "1000 bytes"},
                          {1024, "1 KiB"},         {1536, "1536 bytes"},
                          {std::size_t{64} << 20, "64 MiB"}, {std::size_t{3} << 30, "3 GiB"}};
    for (const Case& c : cases) EXPECT_EQ(byte_size_text(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace qv
