// Remote edits against the real sshd and sftp-server: a save that settles is
// uploaded once, a stop during the download or the tab's end removes the
// edit's folder and silences the edit, a failed download ends it, and a
// local path outside an edit folder of its own is refused untouched.

#include <sys/stat.h>

#include "connection_probe.h"
#include "sftp/edit_folder.h"
#include "sftp/remote_edit.h"
#include "sftp_harness.h"

namespace qv::test {
namespace {

class SftpEditTest : public SftpEngineTest {
protected:
    // Asks for a new local path in an edit folder of its own. ADD_FAILURE is used because ASSERT
    // macros cannot return from a function with a result; after a failure the caller gets an empty
    // path.
    fs::path new_copy(const std::string& name) {
        auto copy = make_edit_copy_path(name);
        if (!copy) ADD_FAILURE() << copy.error().display();
        return copy.value_or(fs::path());
    }
    // With `uploaded` true it counts the EditUploaded reports of the edit, failed ones included.
    // With false it counts EditOpened and EditFailed together, the two ways a download can end. It
    // does not drain, so it sees what has been gathered so far; inside wait_until that is up to
    // date.
    static std::size_t count_for(SftpTab& tab, std::uint64_t id, bool uploaded) {
        std::size_t n = 0;
        for (const auto& e : tab.events()) {
            if (auto* u = e.get_if<SftpEvent::EditUploaded>(); u && u->id == id && uploaded) ++n;
            if (auto* o = e.get_if<SftpEvent::EditOpened>(); o && o->id == id && !uploaded) ++n;
            if (auto* f = e.get_if<SftpEvent::EditFailed>(); f && f->id == id && !uploaded) ++n;
        }
        return n;
    }
};

TEST_F(SftpEditTest, EditCopiesLiveInPrivateFoldersOfTheirOwn) {
    const fs::path a = new_copy("notes.txt");
    const fs::path b = new_copy("notes.txt");
    // The same name twice must not share a folder, or the second copy would overwrite the first.
    EXPECT_NE(a.parent_path(), b.parent_path());
    EXPECT_EQ(a.filename(), "notes.txt");
    EXPECT_EQ(a.parent_path().parent_path(), edit_root());
    EXPECT_EQ(edit_folder_of(a), a.parent_path());
    // The layout is edit_root(), then one folder per edit, then the copy. The parent of the root
    // is checked too, since whoever can write there could replace the root.
    for (const fs::path& level : {edit_root().parent_path(), edit_root(), a.parent_path()}) {
        // lstat does not follow links, so a symbolic link at one of these levels fails the folder
        // check below instead of passing as its target.
        struct stat st {};
        ASSERT_EQ(::lstat(level.c_str(), &st), 0) << level;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << level;
        // The mask picks the bits of group and others: 0700 leaves 0, while 0755 would leave 055.
        EXPECT_EQ(st.st_mode & 077, 0u) << level;
        EXPECT_EQ(st.st_uid, ::geteuid()) << level;
    }
    // No worker was given these copies, so the test removes the folders itself.
    fs::remove_all(a.parent_path());
    fs::remove_all(b.parent_path());
}

TEST_F(SftpEditTest, SavesWithin200MsOfEachOtherAreUploadedOnceAndTheNextSaveAgain) {
    SshdFixture sshd;
    trust(sshd);
    RemoteDir remote(sshd.user());
    remote.write("conf.txt", "version 0");
    const fs::path copy = new_copy("conf.txt");
    SftpTab tab(runtime_, session_for(sshd), sshd.password());
    ASSERT_NE(tab.ready_folder(), "(no Ready)") << tab.describe();
    // The id is chosen by the test and comes back in each report about this edit.
    tab.send(SftpCommand::Edit{7, (remote / "conf.txt").string(), copy.string()});
    ASSERT_TRUE(tab.wait_for<SftpEvent::EditOpened>([](const auto& e) { return e.id == 7; })) << tab.describe();
    EXPECT_EQ(read_file(copy), "version 0");

    // An editor that saves every 100 ms for longer than one poll interval:
    // each save follows the last within 200 ms, so none holds still before the last.
    std::string last;
    for (int i = 1; i <= 9; ++i) {
        if (i > 1) std::this_thread::sleep_for(100ms);
        // The number of dots grows with i, so every save differs in size as well as in text:
        // "version 1." has 10 characters, the last one 18. Noticing a change does not depend on
        // the file time alone.
        last = "version " + std::to_string(i) + std::string(static_cast<std::size_t>(i), '.');
        write_file(copy, last);
    }
    ASSERT_TRUE(tab.wait_until([&] { return count_for(tab, 7, true) >= 1; })) << tab.describe();
    EXPECT_EQ(read_file(remote / "conf.txt"), last);

    write_file(copy, "the next save");
    // Both conditions are needed: the remote file can already hold the new text before the report
    // of that upload has arrived.
    ASSERT_TRUE(tab.wait_until([&] { return read_file(remote / "conf.txt") == "the next save" && count_for(tab, 7, true) >= 2; }))
        << tab.describe();
    // The quick saves gave one upload: had they given more, the next save would not be the second.
    EXPECT_EQ(count_for(tab, 7, true), 2u) << tab.describe();
    for (const auto& u : tab.all<SftpEvent::EditUploaded>()) EXPECT_EQ(u.error, std::nullopt);
    // The uploads' progress carries the edit's id.
    EXPECT_FALSE(tab.progress_of(7).empty());

    tab.send(SftpCommand::StopEdit{7});
    EXPECT_TRUE(tab.wait_until([&] { return !fs::exists(copy.parent_path()); }, 10s));
}

TEST_F(SftpEditTest, AStopDuringTheDownloadRemovesTheFolderAndSilencesTheEdit) {
    SshdFixture sshd;
    trust(sshd);
    RemoteDir remote(sshd.user());
    // 300 MiB, so that the download is still running when the stop arrives.
    write_random_file(remote / "huge.log", 300u * 1024 * 1024);
    // The file was created by the test process, so it is handed to the user that the server runs
    // as.
    remote.own(remote / "huge.log");
    const fs::path copy = new_copy("huge.log");
    SftpTab tab(runtime_, session_for(sshd), sshd.password());
    ASSERT_NE(tab.ready_folder(), "(no Ready)") << tab.describe();
    tab.send(SftpCommand::Edit{4, (remote / "huge.log").string(), copy.string()});
    ASSERT_TRUE(tab.wait_until([&] { return !tab.progress_of(4).empty(); })) << tab.describe();
    // If the download had already ended, the checks below would say nothing about a stop in the
    // middle of one.
    ASSERT_EQ(count_for(tab, 4, false), 0u) << "the download was too quick for this test";
    tab.send(SftpCommand::StopEdit{4});
    // Commands after the stop are handled once it took effect.
    const std::size_t before = tab.events().size();
    // The answer to this listing serves as a barrier. Events before `before` are skipped, so only
    // an answer sent after the stop ends the wait.
    tab.send(SftpCommand::List{remote.str()});
    ASSERT_TRUE(tab.wait_listing(remote.str(), before)) << tab.describe();
    EXPECT_TRUE(tab.wait_until([&] { return !fs::exists(copy.parent_path()); }, 10s));
    // Neither EditOpened nor EditFailed: a stop by the user is not reported back as a failure.
    EXPECT_EQ(count_for(tab, 4, false), 0u) << tab.describe();
    // The worker still serves, on the same connection.
    EXPECT_EQ(tab.list(remote.str()).size(), 1u);
}

TEST_F(SftpEditTest, AFailedDownloadEndsTheEditAndRemovesItsFolder) {
    SshdFixture sshd;
    trust(sshd);
    RemoteDir remote(sshd.user());
    const fs::path copy = new_copy("missing.txt");
    SftpTab tab(runtime_, session_for(sshd), sshd.password());
    ASSERT_NE(tab.ready_folder(), "(no Ready)") << tab.describe();
    tab.send(SftpCommand::Edit{2, (remote / "missing.txt").string(), copy.string()});
    auto failed = tab.wait_for<SftpEvent::EditFailed>();
    ASSERT_TRUE(failed) << tab.describe();
    EXPECT_EQ(failed->id, 2u);
    EXPECT_EQ(failed->text, "opening " + (remote / "missing.txt").string() + ": No such file");
    EXPECT_TRUE(tab.wait_until([&] { return !fs::exists(copy.parent_path()); }, 10s));
    // A stop for an edit that has ended is nothing.
    tab.send(SftpCommand::StopEdit{2});
    // Besides showing that the folder is empty, the round trip makes sure the stop has been
    // handled before the reports are counted.
    EXPECT_EQ(tab.list(remote.str()).size(), 0u);
    // One report in all, the failure from above: no EditOpened before it and no second failure
    // after the stop.
    EXPECT_EQ(count_for(tab, 2, false), 1u);
}

TEST_F(SftpEditTest, ClosingTheTabStopsItsEditsAndRemovesTheirFolders) {
    SshdFixture sshd;
    trust(sshd);
    RemoteDir remote(sshd.user());
    remote.write("a.txt", "a");
    remote.write("b.txt", "b");
    const fs::path a = new_copy("a.txt");
    const fs::path b = new_copy("b.txt");
    SftpTab tab(runtime_, session_for(sshd), sshd.password());
    ASSERT_NE(tab.ready_folder(), "(no Ready)") << tab.describe();
    tab.send(SftpCommand::Edit{1, (remote / "a.txt").string(), a.string()});
    tab.send(SftpCommand::Edit{2, (remote / "b.txt").string(), b.string()});
    ASSERT_TRUE(tab.wait_until([&] { return count_for(tab, 1, false) + count_for(tab, 2, false) == 2; }))
        << tab.describe();
    // Only the link is dropped and no StopEdit is sent, so the worker has to clean up by itself.
    tab.drop_link();
    EXPECT_TRUE(tab.wait_until([&] { return !fs::exists(a.parent_path()) && !fs::exists(b.parent_path()); }, 10s));
    EXPECT_EQ(leftovers_after(sshd.pid(), sshd.port(), 10s), "");
    // The removal of the local copy must not be taken for a save and change the remote file.
    EXPECT_EQ(read_file(remote / "a.txt"), "a");
}

TEST_F(SftpEditTest, ALocalPathOutsideAnEditFolderOfItsOwnIsRefusedUntouched) {
    SshdFixture sshd;
    trust(sshd);
    RemoteDir remote(sshd.user());
    remote.write("f.txt", "remote");
    TempDir elsewhere("qv-sftp-elsewhere");
    write_file(elsewhere / "keep.txt", "mine");
    // A real edit folder is made so that the paths below can lead out of it or too deep into it.
    const fs::path edit_folder = new_copy("f.txt").parent_path();
    SftpTab tab(runtime_, session_for(sshd), sshd.password());
    ASSERT_NE(tab.ready_folder(), "(no Ready)") << tab.describe();

    // Only a file directly inside a folder directly under the edit root is accepted. The third
    // path starts in a valid folder but resolves to the root, and the last lies one level too
    // deep.
    const std::vector<std::string> paths{
        (elsewhere / "f.txt").string(),           // a folder of the user's
        (edit_root() / "f.txt").string(),         // the edit root itself
        (edit_folder / ".." / "f.txt").string(),  // out of the edit folder
        (edit_folder / "sub" / "f.txt").string(),
    };
    std::uint64_t id = 0;
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        // Ids run from 1 to 4. wait_for searches from the first event on, so without an id per
        // path it would find the failure of an earlier one.
        tab.send(SftpCommand::Edit{++id, (remote / "f.txt").string(), path});
        auto failed = tab.wait_for<SftpEvent::EditFailed>([id](const auto& e) { return e.id == id; });
        ASSERT_TRUE(failed) << tab.describe();
        EXPECT_EQ(failed->text, path + " is not in an edit folder of its own");
        // The refusal comes before anything is written, so no file may appear at the path.
        EXPECT_FALSE(fs::exists(path));
    }
    EXPECT_EQ(read_file(elsewhere / "keep.txt"), "mine");
    // A failed download removes the edit's folder, but a refusal must not: for the second path
    // that folder would be the root that holds every edit.
    EXPECT_TRUE(fs::is_directory(edit_folder));
    EXPECT_TRUE(fs::is_directory(edit_root()));
    fs::remove_all(edit_folder);
}

}  // namespace
}  // namespace qv::test
