// Downloads and uploads against the real sshd and sftp-server: exact copies
// of an empty, a 1 MiB and a 300 MiB file with spaced Progress and one final
// count, where an upload lands, what is refused before the server hears of
// it, a download over an existing file or through a link, a server that goes
// away mid-transfer, and transfers that share the connection or outlive the
// tab.

#include <sys/stat.h>
#include <unistd.h>

#include "connection_probe.h"
#include "core/language.h"
#include "sftp/edit_folder.h"
#include "sftp/transfer.h"
#include "sftp_harness.h"

namespace qv::test {
namespace {

using Clock = std::chrono::steady_clock;

class SftpTransferTest : public SftpEngineTest {};

struct Size {
    std::string name;
    std::size_t bytes;
};

// Runs every size in both directions over one tab, so later copies also show that earlier ones
// left the connection usable.
TEST_F(SftpTransferTest, CopiesAreExactWithSpacedProgressAndOneFinalCount) {
    SshdFixture sshd;
    trust(sshd);
    RemoteDir remote(sshd.user());
    TempDir local("qv-sftp-local");
    SftpTab tab(runtime_, session_for(sshd), sshd.password());
    ASSERT_NE(tab.ready_folder(), "(no Ready)") << tab.describe();

    const std::vector<Size> sizes{{"empty", 0}, {"1MiB", 1024 * 1024}, {"300MiB", 300u * 1024 * 1024}};
    std::uint64_t id = 0;
    for (const auto& size : sizes) {
        for (bool upload : {false, true}) {
            SCOPED_TRACE(size.name + (upload ? " upload" : " download"));
            // Progress and end events are looked up by id in the one tab, so each of the six
            // copies needs its own.
            ++id;
            const std::string name = size.name + (upload ? ".up" : ".down");
            // The server runs on this machine, so a remote path is also a local one. The test can
            // therefore write the source and compare the copy directly, without going through
            // SFTP.
            const fs::path source = upload ? local / name : remote / name;
            const fs::path target = upload ? remote / name : local / name;
            write_random_file(source, size.bytes, static_cast<unsigned>(id));
            if (!upload) remote.own(source);
            // Taken before the command is sent, so the measured time covers the whole transfer and
            // the limit on progress events worked out from it is not too low.
            const auto started = Clock::now();
            if (upload) {
                tab.send(SftpCommand::Upload{id, source.string(), remote.str()});
            } else {
                tab.send(SftpCommand::Download{id, source.string(), target.string()});
            }
            auto end = tab.finished(id, 240s);
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
            ASSERT_TRUE(end.has_value()) << tab.describe();
            EXPECT_EQ(end->error, std::nullopt);
            EXPECT_TRUE(same_content(source, target));
            tab.check_transfer_order(id, size.bytes);
            // At most one per 150 ms, and the final one.
            const auto progress = tab.progress_of(id);
            // The division rounds down: a copy that took 1000 ms may report 1000 / 150 = 6 times
            // on the way and once at the end, 7 in all.
            EXPECT_LE(progress.size(), static_cast<std::size_t>(took / kProgressInterval) + 1) << took.count() << " ms";
            // With nothing to copy there is still one report, the final one.
            if (size.bytes == 0) {
                EXPECT_EQ(progress.size(), 1u);
            }
            // A copy this large has to report on the way as well, or the upper limit above would
            // also pass for an engine that only reports at the end.
            if (size.bytes > 100u * 1024 * 1024) {
                EXPECT_GT(progress.size(), 1u);
            }
            // Looks at all reports but the last. Written as i + 1 < size() because size() - 1
            // would wrap round to a huge number for an empty list.
            for (std::size_t i = 0; i + 1 < progress.size(); ++i) EXPECT_EQ(progress[i].total, size.bytes);
        }
    }
    EXPECT_TRUE(leftover_parts(local.path()).empty());
}

TEST_F(SftpTransferTest, AnUploadLandsInTheFolderUnderItsOwnNameAndOverwrites) {
    SshdFixture sshd;
    trust(sshd);
    RemoteDir remote(sshd.user());
    TempDir local("qv-sftp-local");
    const fs::path file = local / "note.txt";
    write_file(file, "new");
    // Longer than the new content on purpose: without emptying the file first, writing "new" over
    // it would leave "newuch longer old content".
    remote.write("note.txt", "a much longer old content");
    SftpTab tab(runtime_, session_for(sshd), sshd.password());
    ASSERT_NE(tab.ready_folder(), "(no Ready)") << tab.describe();

    // A trailing "/" gets no second one; the file is emptied and overwritten.
    tab.send(SftpCommand::Upload{1, file.string(), remote.str() + "/"});
    auto end = tab.finished(1);
    ASSERT_TRUE(end.has_value()) << tab.describe();
    EXPECT_EQ(end->error, std::nullopt);
    EXPECT_EQ(read_file(remote / "note.txt"), "new");

    // Where the others would go shows in the reason they fail.
    struct Case {
        std::string folder;
        std::string error;
    };
    // The tests must not run as root: the first two cases count on the server's user having no
    // right to create a file in "/". Each error holds the joined path, which shows that "" and "/"
    // both lead to "/note.txt" and that a trailing slash makes no difference.
    const std::vector<Case> cases{
        {"/", "creating /note.txt: Permission denied"},
        {"", "creating /note.txt: Permission denied"},
        {"/nonexistent/", "creating /nonexistent/note.txt: No such file"},
        {"/nonexistent", "creating /nonexistent/note.txt: No such file"},
    };
    std::uint64_t id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        // Counting starts after 1, the id of the upload above, so these cases get 2 to 5.
        tab.send(SftpCommand::Upload{++id, file.string(), c.folder});
        auto failed = tab.finished(id);
        ASSERT_TRUE(failed.has_value()) << tab.describe();
        EXPECT_EQ(failed->error, c.error);
        tab.check_transfer_order(id, std::nullopt);
        // A transfer that never got its remote file open reports no progress, not even a final
        // count.
        EXPECT_TRUE(tab.progress_of(id).empty());
    }
}

TEST_F(SftpTransferTest, WhatCannotBeCopiedIsRefusedBeforeTheServerIsAsked) {
    SshdFixture sshd;
    trust(sshd);
    RemoteDir remote(sshd.user());
    TempDir local("qv-sftp-local");
    fs::create_directories(local / "photos");
    // No process opens the other end of this pipe, so a copy that opened it in the usual blocking
    // way would hang instead of failing.
    ASSERT_EQ(::mkfifo((local / "pipe").c_str(), 0644), 0);
    // A lone 0xE9 byte is a legal Linux file name but not UTF-8. The error text shows it as the
    // replacement character, bytes EF BF BD.
    const std::string bad_name = (local / "caf\xe9").string();
    write_file(bad_name, "x");
    remote.write("remote.txt", "x");
    SftpTab tab(runtime_, session_for(sshd), sshd.password());
    ASSERT_NE(tab.ready_folder(), "(no Ready)") << tab.describe();

    // The commands are stored with id 0 and get their real id just before they are sent.
    struct Case {
        std::string name;
        SftpCommand command;
        std::string english;
        std::string indonesian;
    };
    const std::string pipe = (local / "pipe").string();
    const std::string l = local.path().string();
    // The remote side of each is fine or missing: the local reason comes first.
    const std::vector<Case> cases{
        {"a folder", SftpCommand::Upload{0, l + "/photos", remote.str()},
         "photos is a folder — uploading folders is not supported yet, upload its contents",
         "photos adalah folder — unggah folder belum didukung, unggah isinya"},
        {"the root", SftpCommand::Upload{0, "/", remote.str()}, "invalid file name: /", "nama berkas tidak valid: /"},
        {"a path ending in ..", SftpCommand::Upload{0, l + "/photos/..", remote.str()},
         "invalid file name: " + l + "/photos/..", "nama berkas tidak valid: " + l + "/photos/.."},
        {"a name that is not UTF-8", SftpCommand::Upload{0, bad_name, remote.str()},
         "invalid file name: " + l + "/caf\xef\xbf\xbd", "nama berkas tidak valid: " + l + "/caf\xef\xbf\xbd"},
        {"a FIFO to upload", SftpCommand::Upload{0, pipe, remote.str()}, "reading " + pipe + ": not a regular file",
         "membaca " + pipe + ": bukan berkas biasa"},
        {"a FIFO to download onto", SftpCommand::Download{0, remote.str() + "/missing", pipe},
         "creating " + pipe + ": not a regular file", "membuat " + pipe + ": bukan berkas biasa"},
        {"a folder to download onto", SftpCommand::Download{0, remote.str() + "/missing", l + "/photos"},
         "creating " + l + "/photos: Is a directory", "membuat " + l + "/photos: Is a directory"},
    };
    std::uint64_t id = 0;
    for (UiLanguage language : {UiLanguage::English, UiLanguage::Indonesian}) {
        set_ui_language(language);
        // A copy, not a reference: the command is changed and moved away below, and the second
        // language needs the same cases intact.
        for (auto c : cases) {
            SCOPED_TRACE(c.name);
            // Not reset between the languages: the seven cases use 1 to 7 in English and 8 to 14
            // in Indonesian, so an end event from the first round cannot be taken for one of the
            // second.
            ++id;
            // The command holds one alternative at a time, so just one of these two lookups finds
            // something and sets its id.
            if (auto* u = std::get_if<SftpCommand::Upload>(&c.command.value)) u->id = id;
            if (auto* d = std::get_if<SftpCommand::Download>(&c.command.value)) d->id = id;
            tab.send(std::move(c.command));
            auto end = tab.finished(id);
            ASSERT_TRUE(end.has_value()) << tab.describe();
            // Only the program's own words are translated. The system's "Is a directory" stays the
            // same in both languages.
            EXPECT_EQ(end->error, language == UiLanguage::English ? c.english : c.indonesian);
            EXPECT_TRUE(tab.progress_of(id).empty());
        }
    }
    set_ui_language(UiLanguage::English);
    // Nothing arrived at the server.
    std::vector<std::string> names;
    // Read from the disk rather than through the tab, so that even an empty file created and left
    // behind by a refused upload would be seen.
    for (const auto& e : fs::directory_iterator(remote.path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"remote.txt"});
}

TEST_F(SftpTransferTest, ADownloadThatCannotStartLeavesTheLocalFileAsItWas) {
    SshdFixture sshd;
    trust(sshd);
    RemoteDir remote(sshd.user());
    remote.write("there.txt", "remote");
    TempDir local("qv-sftp-local");
    const fs::path existing = local / "mine.txt";
    write_file(existing, "original", 0640);
    SftpTab tab(runtime_, session_for(sshd), sshd.password());
    ASSERT_NE(tab.ready_folder(), "(no Ready)") << tab.describe();

    // The local side is fine here and the remote file is missing, so the failure must come without
    // touching the existing file.
    tab.send(SftpCommand::Download{1, remote.str() + "/missing.txt", existing.string()});
    auto end = tab.finished(1);
    ASSERT_TRUE(end.has_value()) << tab.describe();
    EXPECT_EQ(end->error, "opening " + remote.str() + "/missing.txt: No such file");

    const std::string nowhere = (local / "no-folder" / "x.txt").string();
    // The other way round: the remote file exists, but the local folder does not. It is not
    // created on demand, and the error names the full local path.
    tab.send(SftpCommand::Download{2, remote.str() + "/there.txt", nowhere});
    end = tab.finished(2);
    ASSERT_TRUE(end.has_value()) << tab.describe();
    EXPECT_EQ(end->error, "creating " + nowhere + ": No such file or directory");

    EXPECT_EQ(read_file(existing), "original");
    EXPECT_EQ(leftover_parts(local.path()), std::vector<std::string>{});
}

TEST_F(SftpTransferTest, ADownloadReplacesTheFileALinkPointsToAndKeepsItsMode) {
    SshdFixture sshd;
    trust(sshd);
    RemoteDir remote(sshd.user());
    remote.write("new.txt", "fresh content");
    TempDir local("qv-sftp-local");
    fs::create_directories(local / "real");
    // The real file is in another folder than the link, so the test can tell whether the temporary
    // file or the result ends up beside the one or the other.
    const fs::path target = local / "real" / "file.txt";
    write_file(target, "old", 0640);
    ::chmod(target.c_str(), 0640);
    fs::create_symlink(target, local / "link.txt");
    SftpTab tab(runtime_, session_for(sshd), sshd.password());
    ASSERT_NE(tab.ready_folder(), "(no Ready)") << tab.describe();

    tab.send(SftpCommand::Download{1, remote.str() + "/new.txt", (local / "link.txt").string()});
    auto end = tab.finished(1);
    ASSERT_TRUE(end.has_value()) << tab.describe();
    EXPECT_EQ(end->error, std::nullopt);
    // Moving the download onto the link's own path would have replaced the link with a regular
    // file and left the real one old.
    EXPECT_TRUE(fs::is_symlink(local / "link.txt"));
    EXPECT_EQ(read_file(target), "fresh content");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Both folders are searched: the temporary file may be beside the real file while the copy
    // runs, but must be in neither afterwards.
    EXPECT_TRUE(leftover_parts(local / "real").empty());
    EXPECT_TRUE(leftover_parts(local.path()).empty());
}

TEST_F(SftpTransferTest, AServerThatGoesAwayFailsTheTransfersOnceAndLeavesTheOriginalFile) {
    SshdFixture sshd;
    trust(sshd);
    RemoteDir remote(sshd.user());
    TempDir local("qv-sftp-local");
    // Both files are large so that the two copies are still running when the server is stopped.
    write_random_file(remote / "big.bin", 300u * 1024 * 1024);
    remote.own(remote / "big.bin");
    write_random_file(local / "big-up.bin", 300u * 1024 * 1024, 2);
    const fs::path existing = local / "existing.bin";
    write_file(existing, "original");
    SftpTab tab(runtime_, session_for(sshd), sshd.password());
    ASSERT_NE(tab.ready_folder(), "(no Ready)") << tab.describe();

    tab.send(SftpCommand::Download{1, (remote / "big.bin").string(), existing.string()});
    tab.send(SftpCommand::Upload{2, (local / "big-up.bin").string(), remote.str()});
    // Waits for progress from both, so that each has its files open and is moving data. Stopped
    // earlier, a transfer could fail while opening, with a different error from the ones expected
    // below.
    ASSERT_TRUE(tab.wait_until([&] { return !tab.progress_of(1).empty() && !tab.progress_of(2).empty(); }))
        << tab.describe();
    sshd.stop();

    for (std::uint64_t id : {1u, 2u}) {
        auto end = tab.finished(id);
        ASSERT_TRUE(end.has_value()) << tab.describe();
        ASSERT_TRUE(end->error.has_value());
        EXPECT_TRUE(end->error->starts_with(id == 1 ? "reading from the server: " : "writing to the server: "))
            << *end->error;
        // No size is passed for a transfer that fails, as it has no final count to reach.
        tab.check_transfer_order(id, std::nullopt);
    }
    EXPECT_EQ(read_file(existing), "original");
    // Polled rather than checked once, because the temporary file may go a moment after the
    // failure is reported.
    EXPECT_TRUE(tab.wait_until([&] { return leftover_parts(local.path()).empty(); }, 10s));

    // The worker is still there: the next command fails, once.
    const std::size_t before = tab.events().size();
    tab.send(SftpCommand::List{remote.str()});
    // The search starts at the number of events counted before the command was sent, so an answer
    // that comes at once is not missed.
    auto listed = tab.wait_listing(remote.str(), before);
    ASSERT_TRUE(listed && listed->get_if<SftpEvent::ListingFailed>()) << tab.describe();
    EXPECT_TRUE(listed->get_if<SftpEvent::ListingFailed>()->text.starts_with("reading " + remote.str() + ": "));
    // Counted over the whole life of the tab: the lost connection itself must not have produced a
    // listing failure of its own.
    EXPECT_EQ(tab.all<SftpEvent::ListingFailed>().size(), 1u);
}

TEST_F(SftpTransferTest, TwoTransfersAndAnEditShareOneConnection) {
    SshdFixture sshd;
    trust(sshd);
    RemoteDir remote(sshd.user());
    TempDir local("qv-sftp-local");
    write_random_file(remote / "down.bin", 64u * 1024 * 1024, 3);
    remote.own(remote / "down.bin");
    write_random_file(local / "up.bin", 64u * 1024 * 1024, 4);
    remote.write("edit.txt", "edit me");
    // Makes a fresh folder under the edit root and returns the path of the copy in it. The edit
    // takes that folder over and removes it when it stops.
    auto copy = make_edit_copy_path("edit.txt");
    ASSERT_TRUE(copy) << copy.error().display();
    SftpTab tab(runtime_, session_for(sshd), sshd.password());
    ASSERT_NE(tab.ready_folder(), "(no Ready)") << tab.describe();

    // The three commands are sent without waiting for one another, so that their work overlaps on
    // the connection.
    tab.send(SftpCommand::Download{1, (remote / "down.bin").string(), (local / "down.bin").string()});
    tab.send(SftpCommand::Upload{2, (local / "up.bin").string(), remote.str()});
    tab.send(SftpCommand::Edit{3, (remote / "edit.txt").string(), copy->string()});
    // A listing in between is answered while the copies run.
    auto entries = tab.list(remote.str());
    // down.bin and edit.txt were there from the start. up.bin may or may not have been created by
    // the time the folder is read, so the exact number is not fixed.
    EXPECT_GE(entries.size(), 2u);

    for (std::uint64_t id : {1u, 2u}) {
        auto end = tab.finished(id);
        ASSERT_TRUE(end.has_value()) << tab.describe();
        EXPECT_EQ(end->error, std::nullopt);
        tab.check_transfer_order(id, 64u * 1024 * 1024);
    }
    EXPECT_TRUE(same_content(remote / "down.bin", local / "down.bin"));
    EXPECT_TRUE(same_content(local / "up.bin", remote / "up.bin"));
    ASSERT_TRUE(tab.wait_for<SftpEvent::EditOpened>([](const auto& e) { return e.id == 3; })) << tab.describe();
    EXPECT_EQ(read_file(*copy), "edit me");
    tab.send(SftpCommand::StopEdit{3});
    // Stopping an edit removes its whole folder, not just the copy, and does so in the background,
    // hence the wait.
    EXPECT_TRUE(tab.wait_until([&] { return !fs::exists(copy->parent_path()); }, 10s));
}

TEST_F(SftpTransferTest, ADownloadOutlivesItsTabAndThenLetsTheConnectionGo) {
    SshdFixture sshd;
    trust(sshd);
    RemoteDir remote(sshd.user());
    TempDir local("qv-sftp-local");
    write_random_file(remote / "big.bin", 200u * 1024 * 1024, 5);
    remote.own(remote / "big.bin");
    SftpTab tab(runtime_, session_for(sshd), sshd.password());
    ASSERT_NE(tab.ready_folder(), "(no Ready)") << tab.describe();
    tab.send(SftpCommand::Download{1, (remote / "big.bin").string(), (local / "big.bin").string()});
    ASSERT_TRUE(tab.wait_until([&] { return !tab.progress_of(1).empty(); })) << tab.describe();
    // Guards the test itself: if the download were already finished, dropping the tab would show
    // nothing about outliving it.
    ASSERT_TRUE(tab.all<SftpEvent::TransferFinished>().empty()) << "the download was too quick for this test";

    // After this the test no longer relies on events from the tab, so the rest is judged from the
    // disk and from the connection.
    tab.drop_link();
    // The final name appears only when a download is committed, so once the file exists it is
    // complete and can be compared at once.
    EXPECT_TRUE(tab.wait_until([&] { return fs::exists(local / "big.bin"); }, 120s));
    EXPECT_TRUE(same_content(remote / "big.bin", local / "big.bin"));
    // The file is in place before the connection has to be closed, so the closing gets up to 10
    // seconds of its own.
    EXPECT_EQ(leftovers_after(sshd.pid(), sshd.port(), 10s), "");
}

}  // namespace
}  // namespace qv::test
