// The parts of the SFTP engine that need no server: remote paths and the
// listing order, the texts of file operations, the local side of downloads
// and uploads, file stamps, names a server may not choose locally and edit
// folders.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "child_process.h"
#include "core/language.h"
#include "sftp/edit_folder.h"
#include "sftp/local_file.h"
#include "sftp/transfer.h"
#include "sftp/worker.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// The cut is made at the last slash once a trailing one is set aside, so "/srv/www/" gives "/srv".
// Doubled slashes inside a path are not collapsed: "/a//b" is cut before "b" and keeps "/a/".
// Whatever has nothing left above it, even an empty path or a bare name, gives "/".
TEST(RemotePaths, TheParentFolder) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/var/log/syslog", "/var/log"}, {"/srv/www/", "/srv"}, {"/notes.txt", "/"}, {"notes.txt", "/"},
        {"/", "/"}, {"", "/"}, {"//", "/"}, {"a/b", "a"}, {"/a//b", "/a/"},
    };
    for (const auto& [path, parent] : cases) EXPECT_EQ(remote_parent_path(path), parent) << path;
}

// An empty folder counts as the root, so "" and "a" give "/a" and not a relative "a".
TEST(RemotePaths, AFolderAndANameGetOneSlash) {
    EXPECT_EQ(join_remote_path("/", "a"), "/a");
    EXPECT_EQ(join_remote_path("", "a"), "/a");
    EXPECT_EQ(join_remote_path("/srv", "a"), "/srv/a");
    EXPECT_EQ(join_remote_path("/srv/", "a"), "/srv/a");
}

RemoteEntry named(std::string name, bool folder = false) {
    RemoteEntry e;
    e.name = std::move(name);
    e.is_folder = folder;
    return e;
}

TEST(ListingOrder, FoldersFirstThenLowerCaseBytesWithPrefixesFirstAndReadOrderAmongEquals) {
    std::vector<RemoteEntry> entries{named("b.txt"), named("Zeta", true), named("ABC"), named("ab"),
                                     named("İx"),  named("alpha", true), named("Ab"), named("ix")};
    entries[6].size = 1;  // tells "Ab" from "ab"
    // "ab" (index 3) and "Ab" (index 6) both compare as "ab", so only a stable sort is sure to
    // keep them in read order. "ABC" was read before both but ends up after them, because "ab" is
    // a prefix of "abc".
    sort_remote_entries(entries);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    // "İ" lower-cases to "i" and a combining dot, so it follows "ix".
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Zeta", "ab", "Ab", "ABC", "b.txt", "ix", "İx"}));
    // Being a folder outweighs the name: the folder "z" goes before the file "a".
    EXPECT_TRUE(compare_remote_entries(named("z", true), named("a")));
    // Names that differ only in case must give false both ways round. The standard sorts need such
    // a strict ordering, and a true in both directions would be undefined behaviour there.
    EXPECT_FALSE(compare_remote_entries(named("a"), named("A")));
    EXPECT_FALSE(compare_remote_entries(named("A"), named("a")));
}

// Draining empties the queue, so a second call returns only what was sent since the first. Session
// events of other kinds are dropped on the way.
std::vector<SftpEvent> sftp_events_of(EventReceiver<SessionEvent>& events) {
    std::vector<SftpEvent> out;
    for (auto& e : events.drain())
        if (auto* s = e.get_if<SessionEvent::Sftp>()) out.push_back(std::move(s->event));
    return out;
}

TEST(FileOperations, DoneNamesTheLabelAndTheFolderToRefreshErrorTheNameAndWhy) {
    // No session runs here: the test fills the sink itself and then reads the other end, so the
    // events are there without waiting.
    auto channels = make_session_channels([] {});
    report_file_operation(channels.sink, "/srv/www/index.html", Result<>{}, "Deleted");
    // The parent of "/srv/www/" is "/srv", while the text takes what follows the last slash, which
    // is nothing. Hence "Deleted: " with an empty name.
    report_file_operation(channels.sink, "/srv/www/", Result<>{}, "Deleted");
    // A path without a slash is its own name. The context goes in front of the cause, giving name,
    // context, cause in that order.
    report_file_operation(channels.sink, "plain", fail(Error("Failure").context("Only empty folders can be deleted")),
                          "Deleted");
    auto events = sftp_events_of(channels.link.events);
    ASSERT_EQ(events.size(), 3u);
    ASSERT_NE(events[0].get_if<SftpEvent::Done>(), nullptr);
    EXPECT_EQ(events[0].get_if<SftpEvent::Done>()->folder, "/srv/www");
    EXPECT_EQ(events[0].get_if<SftpEvent::Done>()->text, "Deleted: index.html");
    EXPECT_EQ(events[1].get_if<SftpEvent::Done>()->folder, "/srv");
    EXPECT_EQ(events[1].get_if<SftpEvent::Done>()->text, "Deleted: ");
    ASSERT_NE(events[2].get_if<SftpEvent::Error>(), nullptr);
    EXPECT_EQ(events[2].get_if<SftpEvent::Error>()->text, "plain: Only empty folders can be deleted: Failure");
}

TEST(LocalNames, OnlyOneSafeComponentMayComeFromAServer) {
    // The explicit length 3 matters: built from the literal alone, the string would end at the NUL
    // and be "a", which is a good name.
    const std::vector<std::string> bad{"", ".", "..", "../x", "/etc/x", "a/b", "x/", std::string("a\0b", 3)};
    for (const auto& name : bad) EXPECT_FALSE(is_safe_local_name(name)) << name;
    // Just "." and ".." are special, so "..." passes. "caf\xe9" is not valid UTF-8 and passes too:
    // the check is about path components, not about encoding.
    const std::vector<std::string> good{"a", "...", ".hidden", "caf\xe9", "a b", "-rf"};
    for (const auto& name : good) EXPECT_TRUE(is_safe_local_name(name)) << name;
    EXPECT_EQ(local_name_for("notes.txt").value(), "notes.txt");
    EXPECT_FALSE(local_name_for("../notes.txt"));
}

TEST(EditFolders, OnlyAUuidFolderDirectlyUnderTheEditRootIsOne) {
    const fs::path root = edit_root();
    const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
    EXPECT_EQ(edit_folder_of(root / uuid / "a.txt"), root / uuid);
    // Appending "" leaves a trailing slash and an empty file name, so the parent is still the UUID
    // folder. This is the path an edit gets when the server's entry has an empty name.
    EXPECT_EQ(edit_folder_of(root / uuid / ""), root / uuid);
    const std::vector<fs::path> others{
        root / "a.txt",
        root / uuid / "sub" / "a.txt",
        root / uuid / ".." / "a.txt",
        root / "0F8FAD5B-D9CB-469F-A165-70867728950E" / "a.txt",  // not as we write them
        root / "0f8fad5b-d9cb-169f-a165-70867728950e" / "a.txt",  // not version 4
        root / "not-a-uuid" / "a.txt",
        fs::path("/tmp") / uuid / "a.txt",
        fs::path("a.txt"),
    };
    // The decision is made on the path as written: nothing here is created on disk, and the ".."
    // in the third path is not resolved first.
    for (const auto& p : others) EXPECT_EQ(edit_folder_of(p), std::nullopt) << p;
}

class LocalFiles : public ::testing::Test {
protected:
    TempDir dir_{"qv-sftp-local"};
    fs::path at(const std::string& name) const { return dir_ / name; }
    // Lists the whole test folder, so a forgotten temporary file shows up as an extra name. Sorted
    // because directory_iterator gives no fixed order.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_.path())) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky.
    // stat follows links, so for a link this is the mode of its target.
    static std::uint32_t mode_of(const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0);
        return st.st_mode & 07777;
    }
    // ASSERT_TRUE needs a void function and returns only from this helper: after a failed write
    // the calling test still goes on.
    static void fill(DownloadTarget& t, const std::string& text) {
        ASSERT_TRUE(t.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
    }
};

TEST_F(LocalFiles, ANewDownloadAppearsOnlyWhenCommittedWithTheUmasksBits) {
    // The umask belongs to the whole process, so it is put back right after create, before an
    // assertion can leave the test early. A new file asks for 0666, and 0666 without 022 is the
    // 0644 expected below.
    const mode_t old_mask = ::umask(022);
    auto target = DownloadTarget::create(at("new.txt"));
    ::umask(old_mask);
    ASSERT_TRUE(target) << target.error().display();
    fill(*target, "content");
    EXPECT_FALSE(fs::exists(at("new.txt")));
    // A rename cannot cross file systems, so the temporary file has to sit beside its target to be
    // moved into place in one step.
    EXPECT_EQ(target->temporary_path().parent_path(), dir_.path());
    ASSERT_TRUE(target->commit());
    EXPECT_EQ(read_file(at("new.txt")), "content");
    EXPECT_EQ(mode_of(at("new.txt")), 0644u);
    EXPECT_EQ(names(), std::vector<std::string>{"new.txt"});
}

TEST_F(LocalFiles, ADiscardedOrDroppedDownloadLeavesTheOriginalAndNoTemporaryFile) {
    write_file(at("mine.txt"), "original", 0600);
    {
        auto target = DownloadTarget::create(at("mine.txt"));
        ASSERT_TRUE(target);
        fill(*target, "half");
        target->discard();
    }
    {
        // This time discard is not called: the destructor at the closing brace has to remove the
        // temporary file by itself.
        auto target = DownloadTarget::create(at("mine.txt"));
        ASSERT_TRUE(target);
        fill(*target, "half");
    }  // dropped without a word
    EXPECT_EQ(read_file(at("mine.txt")), "original");
    EXPECT_EQ(names(), std::vector<std::string>{"mine.txt"});
}

TEST_F(LocalFiles, AReplacedFileKeepsItsBitsAndALinkStaysALink) {
    // The chmod that follows sets the bits exactly, since the umask may take some away when a file
    // is created.
    write_file(at("real.txt"), "old", 0640);
    ::chmod(at("real.txt").c_str(), 0640);
    // The link's text is relative and is resolved against the folder the link is in, not the
    // working directory, so the final path is expected beside the link.
    fs::create_symlink("real.txt", at("link.txt"));
    auto target = DownloadTarget::create(at("link.txt"));
    ASSERT_TRUE(target) << target.error().display();
    EXPECT_EQ(target->final_path(), at("real.txt"));
    fill(*target, "new");
    ASSERT_TRUE(target->commit());
    EXPECT_TRUE(fs::is_symlink(at("link.txt")));
    EXPECT_EQ(read_file(at("real.txt")), "new");
    // 0640 is not what the common umask 022 would give a new file (0644), so it must have been
    // taken over from the file replaced.
    EXPECT_EQ(mode_of(at("real.txt")), 0640u);
    EXPECT_EQ(names(), (std::vector<std::string>{"link.txt", "real.txt"}));
}

TEST_F(LocalFiles, WhatIsNoRegularFileIsRefusedAtOnce) {
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    fs::create_directories(at("folder"));
    for (UiLanguage language : {UiLanguage::English, UiLanguage::Indonesian}) {
        set_ui_language(language);
        const std::string not_regular = language == UiLanguage::English ? "not a regular file" : "bukan berkas biasa";
        EXPECT_EQ(DownloadTarget::check(at("fifo")).error().display(), not_regular);
        EXPECT_EQ(DownloadTarget::create(at("fifo")).error().display(), not_regular);
        // Opening a FIFO for reading would wait for a writer: this must come back.
        EXPECT_EQ(UploadSource::open(at("fifo")).error().display(), not_regular);
    }
    // The language is a global setting and must be put back for the tests that follow.
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(DownloadTarget::check(at("folder")).error().display(), "Is a directory");
    EXPECT_EQ(UploadSource::open(at("folder")).error().display(), "Is a directory");
    // A missing file is fine as a download target, which is then created, but not as an upload
    // source.
    EXPECT_TRUE(DownloadTarget::check(at("missing")));
    EXPECT_EQ(UploadSource::open(at("missing")).error().display(), "No such file or directory");
}

TEST_F(LocalFiles, AnUploadSourceReadsTheWholeFileInBuffers) {
    std::string text(300000, 'x');
    // The last byte differs from the rest, so a lost or repeated tail shows up in the content too.
    text[299999] = 'y';
    write_file(at("up.bin"), text);
    auto source = UploadSource::open(at("up.bin"));
    ASSERT_TRUE(source);
    std::vector<std::uint8_t> buffer(kTransferBuffer);
    std::string got;
    for (;;) {
        auto n = source->read(buffer);
        ASSERT_TRUE(n);
        // Zero bytes means the end of the file; a failure would come as an error in the result
        // instead. A read may fill less than the buffer, so only the first n bytes are appended.
        if (*n == 0) break;
        got.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
    }
    EXPECT_EQ(got, text);
}

TEST_F(LocalFiles, AStampChangesWithTheTimeOrTheLengthAndIsAbsentWithoutAFile) {
    EXPECT_EQ(local_file_stamp(at("none")), std::nullopt);
    write_file(at("f"), "abc");
    // The first entry is the access time, left alone by UTIME_OMIT; the second is the modification
    // time that the stamp holds.
    const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, at("f").c_str(), times, 0), 0);
    auto first = local_file_stamp(at("f"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size, 3u);
    EXPECT_EQ(first->modified, std::chrono::seconds(1700000000) + std::chrono::nanoseconds(123456789));
    // The same time and length: the same stamp, whatever the content.
    write_file(at("f"), "xyz");
    ASSERT_EQ(::utimensat(AT_FDCWD, at("f").c_str(), times, 0), 0);
    EXPECT_EQ(local_file_stamp(at("f")), first);
    // One nanosecond later than before: a stamp rounded to micro- or milliseconds would miss this
    // change. The test folder's file system must keep nanoseconds as well.
    const timespec later[2] = {{0, UTIME_OMIT}, {1700000000, 123456790}};
    ASSERT_EQ(::utimensat(AT_FDCWD, at("f").c_str(), later, 0), 0);
    EXPECT_NE(local_file_stamp(at("f")), first);
}

}  // namespace
}  // namespace qv
