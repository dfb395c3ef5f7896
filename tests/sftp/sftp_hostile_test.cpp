// A scripted SFTP server (scripted_sftp_server.py, behind the real sshd)
// that answers as a hostile or broken one would: names that no local file
// may take, reads that fail halfway or give less than asked, more data than
// asked, replies to requests never made and packets no reply has. Each gets a clear error,
// nothing is written outside the edit folder and no user file is lost.

#include "core/language.h"
#include "sftp/edit_folder.h"
#include "sftp_harness.h"

namespace qv::test {
namespace {

class SftpHostileTest : public SftpEngineTest {};

TEST_F(SftpHostileTest, NamesThatAreNoLocalFileNameWriteNothingOutsideTheEditFolder) {
    TempDir outside("qv-sftp-outside");
    const std::string absolute = (outside / "x").string();
    SshdFixture sshd(subsystem(scripted("names " + absolute)));
    trust(sshd);
    SftpTab tab(runtime_, session_for(sshd), sshd.password());
    EXPECT_EQ(tab.ready_folder(), "/hostile") << tab.describe();

    const auto entries = tab.list("/hostile");
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    // Shown as the server gave them (sorted), never trusted as local names.
    EXPECT_EQ(names, (std::vector<std::string>{"", "../x", absolute, "a/b", "plain.txt"}));

    const std::vector<std::string> hostile{"../x", absolute, "a/b", "", ".", ".."};
    for (const auto& name : hostile) {
        SCOPED_TRACE("name \"" + name + "\"");
        auto copy = make_edit_copy_path(name);
        ASSERT_FALSE(copy);
        EXPECT_EQ(copy.error().display(),
                  "preparing the local copy: the server's name cannot be used as a local file name: " + name);
        auto download_name = local_name_for(name);
        ASSERT_FALSE(download_name);
    }
    set_ui_language(UiLanguage::Indonesian);
    EXPECT_EQ(local_name_for("a/b").error().display(), "nama dari server tidak bisa dipakai sebagai nama berkas lokal: a/b");
    set_ui_language(UiLanguage::English);

    // A panel that joined the names blindly still gets nowhere: each edit is
    // refused, and writes nothing anywhere.
    std::vector<fs::path> folders;
    std::uint64_t id = 0;
    for (const auto& e : entries) {
        SCOPED_TRACE("entry \"" + e.name + "\"");
        auto made = make_edit_copy_path("plain.txt");
        ASSERT_TRUE(made) << made.error().display();
        const fs::path folder = made->parent_path();
        folders.push_back(folder);
        tab.send(SftpCommand::Edit{++id, e.path, (folder / e.name).string()});
        if (e.name == "plain.txt") {
            ASSERT_TRUE(tab.wait_for<SftpEvent::EditOpened>([id](const auto& o) { return o.id == id; })) << tab.describe();
            EXPECT_EQ(read_file(folder / "plain.txt"), "HOSTILE");
            tab.send(SftpCommand::StopEdit{id});
            EXPECT_TRUE(tab.wait_until([&] { return !fs::exists(folder); }, 10s));
        } else {
            ASSERT_TRUE(tab.wait_for<SftpEvent::EditFailed>([id](const auto& f) { return f.id == id; })) << tab.describe();
            // An empty name still names the edit folder itself, which the edit then removes.
            if (!e.name.empty()) {
                EXPECT_TRUE(fs::is_empty(folder));
            }
        }
    }
    EXPECT_TRUE(fs::is_empty(outside.path()));
    EXPECT_FALSE(fs::exists(edit_root() / "x"));
    for (const auto& folder : folders) fs::remove_all(folder);
}

TEST_F(SftpHostileTest, AReadThatFailsHalfwayLeavesTheExistingFileAndNoTemporaryFile) {
    SshdFixture sshd(subsystem(scripted("read-error")));
    trust(sshd);
    TempDir local("qv-sftp-local");
    const fs::path existing = local / "keep.bin";
    write_file(existing, "the user's own content");
    SftpTab tab(runtime_, session_for(sshd), sshd.password());
    ASSERT_NE(tab.ready_folder(), "(no Ready)") << tab.describe();
    tab.send(SftpCommand::Download{1, "/hostile/file", existing.string()});
    auto end = tab.finished(1);
    ASSERT_TRUE(end) << tab.describe();
    EXPECT_EQ(end->error, "reading from the server: scripted read failure");
    EXPECT_EQ(read_file(existing), "the user's own content");
    EXPECT_TRUE(leftover_parts(local.path()).empty());
    tab.check_transfer_order(1, std::nullopt);
}

TEST_F(SftpHostileTest, AServerThatReadsLessThanAskedStillGivesTheWholeFile) {
    SshdFixture sshd(subsystem(scripted("short-reads")));
    trust(sshd);
    TempDir local("qv-sftp-local");
    SftpTab tab(runtime_, session_for(sshd), sshd.password());
    ASSERT_NE(tab.ready_folder(), "(no Ready)") << tab.describe();
    tab.send(SftpCommand::Download{1, "/hostile/file", (local / "f").string()});
    auto end = tab.finished(1);
    ASSERT_TRUE(end) << tab.describe();
    EXPECT_EQ(end->error, std::nullopt);
    std::string expected(1024 * 1024, '\0');
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<char>(i % 251);
    EXPECT_TRUE(read_file(local / "f") == expected);
    tab.check_transfer_order(1, expected.size());
}

TEST_F(SftpHostileTest, BrokenRepliesEndTheSessionWithAClearReason) {
    struct Case {
        std::string behaviour;
        std::string error;
        bool later_commands_fail;  // the session cannot go on
    };
    const std::vector<Case> cases{
        {"oversized", "reading from the server: the SFTP server sent more data than was asked for", false},
        {"unknown-id", "reading from the server: the SFTP server answered a request that was not made (id ", true},
        {"garbage", "reading from the server: the SFTP server sent an unexpected packet (type 99)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        SshdFixture sshd(subsystem(scripted(c.behaviour)));
        trust(sshd);
        TempDir local("qv-sftp-local");
        SftpTab tab(runtime_, session_for(sshd), sshd.password());
        ASSERT_NE(tab.ready_folder(), "(no Ready)") << tab.describe();
        tab.send(SftpCommand::Download{1, "/hostile/file", (local / "f").string()});
        auto end = tab.finished(1);
        ASSERT_TRUE(end && end->error) << tab.describe();
        EXPECT_TRUE(end->error->starts_with(c.error)) << *end->error;
        EXPECT_FALSE(fs::exists(local / "f"));
        EXPECT_TRUE(leftover_parts(local.path()).empty());
        const std::size_t before = tab.events().size();
        tab.send(SftpCommand::List{"/hostile"});
        auto listed = tab.wait_listing("/hostile", before);
        ASSERT_TRUE(listed) << tab.describe();
        EXPECT_EQ(listed->get_if<SftpEvent::ListingFailed>() != nullptr, c.later_commands_fail) << tab.describe();
        // The terminal session is not the SFTP session's to end.
        tab.type("echo st''ill\n");
        EXPECT_TRUE(tab.wait_until([&] { return tab.output().find("still") != std::string::npos; }, 20s));
    }
}

}  // namespace
}  // namespace qv::test
