// The SFTP worker against the real sshd and Debian's sftp-server: the start
// folder, listings (links, names that are not UTF-8, empty and missing
// folders), new folders, deletions and renames with their texts, and the end
// of the worker when its tab lets go.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "connection_probe.h"
#include "core/language.h"
#include "sftp_harness.h"

namespace qv::test {
namespace {

class SftpWorkerTest : public SftpEngineTest {};

std::vector<std::string> names_of(const std::vector<RemoteEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name);
    return out;
}

const RemoteEntry* entry(const std::vector<RemoteEntry>& entries, const std::string& name) {
    for (const auto& e : entries)
        if (e.name == name) return &e;
    return nullptr;
}

// The order in which the file system hands out the names.
std::vector<std::string> read_order(const fs::path& folder) {
    std::vector<std::string> out;
    DIR* d = ::opendir(folder.c_str());
    while (dirent* e = ::readdir(d)) out.emplace_back(e->d_name);
    ::closedir(d);
    return out;
}

TEST_F(SftpWorkerTest, TheStartFolderIsWhatTheServerCallsDotOrTheRoot) {
    RemoteDir dir(test_user().name);
    struct Case {
        std::string name;
        std::string arguments;
        std::string start;
    };
    const std::vector<Case> cases{
        {"the server's folder for \".\"", " -d " + dir.str(), dir.str()},
        {"REALPATH refused", " -P realpath", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SshdFixture sshd(subsystem(sftp_server() + c.arguments));
        trust(sshd);
        SftpTab tab(runtime_, session_for(sshd), sshd.password());
        EXPECT_EQ(tab.ready_folder(), c.start) << tab.describe();
    }
}

TEST_F(SftpWorkerTest, AListingShowsFoldersFirstWithLinksAsTheyAreAndNamesAsTheServerGivesThem) {
    SshdFixture sshd;
    trust(sshd);
    RemoteDir dir(sshd.user());
    dir.make_folder("Beta");
    dir.write("alpha.txt", "hello");
    dir.write("ab", "");
    dir.write("abc", "");
    dir.write("Zed", "");
    dir.write("zed", "");
    const std::string latin1 = "caf\xe9.txt";  // not UTF-8
    dir.write(latin1, "x");
    fs::create_symlink("Beta", dir / "to-folder");
    fs::create_symlink("nowhere", dir / "dangling");
    dir.own(dir / "to-folder");
    dir.own(dir / "dangling");

    SftpTab tab(runtime_, session_for(sshd), sshd.password());
    ASSERT_NE(tab.ready_folder(), "(no Ready)") << tab.describe();
    const auto entries = tab.list(dir.str());

    // Zed and zed keep the order in which the folder was read.
    const auto order = read_order(dir.path());
    const bool upper_first = std::find(order.begin(), order.end(), "Zed") < std::find(order.begin(), order.end(), "zed");
    std::vector<std::string> expected{"Beta", "to-folder", "ab", "abc", "alpha.txt", latin1, "dangling"};
    expected.push_back(upper_first ? "Zed" : "zed");
    expected.push_back(upper_first ? "zed" : "Zed");
    EXPECT_EQ(names_of(entries), expected);

    struct stat alpha {};
    ASSERT_EQ(::stat((dir / "alpha.txt").c_str(), &alpha), 0);
    const RemoteEntry* a = entry(entries, "alpha.txt");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->path, dir.str() + "/alpha.txt");
    EXPECT_EQ(a->size, 5u);
    EXPECT_EQ(a->modified, std::optional<std::uint64_t>(static_cast<std::uint64_t>(alpha.st_mtime)));
    EXPECT_FALSE(a->is_folder);
    EXPECT_FALSE(a->is_link);

    const RemoteEntry* beta = entry(entries, "Beta");
    ASSERT_NE(beta, nullptr);
    EXPECT_TRUE(beta->is_folder);
    EXPECT_FALSE(beta->is_link);

    // A link keeps its own size (the length of its target's name).
    const RemoteEntry* link = entry(entries, "to-folder");
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->is_folder);
    EXPECT_TRUE(link->is_link);
    EXPECT_EQ(link->size, 4u);

    const RemoteEntry* dangling = entry(entries, "dangling");
    ASSERT_NE(dangling, nullptr);
    EXPECT_FALSE(dangling->is_folder);
    EXPECT_TRUE(dangling->is_link);

    const RemoteEntry* cafe = entry(entries, latin1);
    ASSERT_NE(cafe, nullptr);
    EXPECT_EQ(cafe->path, dir.str() + "/" + latin1);
}

TEST_F(SftpWorkerTest, PathsJoinTheListedFolderAndTheNameWithOneSlash) {
    SshdFixture sshd;
    trust(sshd);
    RemoteDir dir(sshd.user());
    dir.write("f", "");
    SftpTab tab(runtime_, session_for(sshd), sshd.password());
    ASSERT_NE(tab.ready_folder(), "(no Ready)") << tab.describe();

    const auto slashed = tab.list(dir.str() + "/");
    ASSERT_EQ(slashed.size(), 1u);
    EXPECT_EQ(slashed[0].path, dir.str() + "/f");

    const auto root = tab.list("/");
    const RemoteEntry* etc = entry(root, "etc");
    ASSERT_NE(etc, nullptr);
    EXPECT_EQ(etc->path, "/etc");
    EXPECT_TRUE(etc->is_folder);
    EXPECT_EQ(entry(root, "."), nullptr);
    EXPECT_EQ(entry(root, ".."), nullptr);
}

TEST_F(SftpWorkerTest, AnEmptyFolderIsAnEmptyListingAndAMissingOneFailsWithTheServersReason) {
    SshdFixture sshd;
    trust(sshd);
    RemoteDir dir(sshd.user());
    dir.make_folder("empty");
    SftpTab tab(runtime_, session_for(sshd), sshd.password());
    ASSERT_NE(tab.ready_folder(), "(no Ready)") << tab.describe();

    const std::string empty = (dir / "empty").string();
    tab.send(SftpCommand::List{empty});
    auto listed = tab.wait_listing(empty);
    ASSERT_TRUE(listed && listed->get_if<SftpEvent::Listing>()) << tab.describe();
    EXPECT_TRUE(listed->get_if<SftpEvent::Listing>()->entries.empty());

    for (UiLanguage language : {UiLanguage::English, UiLanguage::Indonesian}) {
        set_ui_language(language);
        const std::string missing = dir.str() + (language == UiLanguage::English ? "/missing" : "/hilang");
        tab.send(SftpCommand::List{missing});
        auto failed = tab.wait_listing(missing);
        ASSERT_TRUE(failed && failed->get_if<SftpEvent::ListingFailed>()) << tab.describe();
        EXPECT_EQ(failed->get_if<SftpEvent::ListingFailed>()->text,
                  (language == UiLanguage::English ? "reading " : "membaca ") + missing + ": No such file");
    }
    set_ui_language(UiLanguage::English);
}

TEST_F(SftpWorkerTest, FolderDeleteAndRenameReportTheirOutcomeInOrder) {
    SshdFixture sshd;
    trust(sshd);
    for (UiLanguage language : {UiLanguage::English, UiLanguage::Indonesian}) {
        const bool en = language == UiLanguage::English;
        SCOPED_TRACE(en ? "English" : "Indonesian");
        set_ui_language(language);
        RemoteDir dir(sshd.user());
        dir.make_folder("full");
        dir.write("full/inside", "x");
        dir.make_folder("empty");
        dir.make_folder("sub");
        dir.write("f.txt", "x");
        dir.write("a.txt", "moved");
        const std::string d = dir.str();

        struct Step {
            SftpCommand command;
            std::string event;  // "Done <folder> <text>" or "Error <text>"
        };
        std::vector<Step> steps;
        steps.push_back({SftpCommand::MakeFolder{d + "/new"}, "Done " + d + (en ? " Folder created: new" : " Folder dibuat: new")});
        steps.push_back({SftpCommand::MakeFolder{d + "/new"}, "Error new: Failure"});
        steps.push_back({SftpCommand::Delete{d + "/full", true},
                         en ? "Error full: Only empty folders can be deleted: Failure"
                            : "Error full: Hanya folder kosong yang bisa dihapus: Failure"});
        steps.push_back({SftpCommand::Delete{d + "/empty", true}, "Done " + d + (en ? " Deleted: empty" : " Dihapus: empty")});
        steps.push_back({SftpCommand::Delete{d + "/f.txt", false}, "Done " + d + (en ? " Deleted: f.txt" : " Dihapus: f.txt")});
        steps.push_back({SftpCommand::Delete{d + "/gone.txt", false}, "Error gone.txt: No such file"});
        // Moved elsewhere: the message names the old name, the old folder is refreshed.
        steps.push_back({SftpCommand::Rename{d + "/a.txt", d + "/sub/b.txt"},
                         "Done " + d + (en ? " Renamed: a.txt" : " Nama diganti: a.txt")});

        SftpTab tab(runtime_, session_for(sshd), sshd.password());
        ASSERT_NE(tab.ready_folder(), "(no Ready)") << tab.describe();
        // A StopEdit for an edit that does not exist changes nothing and says nothing.
        tab.send(SftpCommand::StopEdit{999});
        for (auto& s : steps) tab.send(s.command);
        std::vector<std::string> seen;
        ASSERT_TRUE(tab.wait_until([&] {
            seen.clear();
            for (const auto& e : tab.events()) {
                if (auto* done = e.get_if<SftpEvent::Done>()) seen.push_back("Done " + done->folder + " " + done->text);
                if (auto* error = e.get_if<SftpEvent::Error>()) seen.push_back("Error " + error->text);
            }
            return seen.size() >= steps.size();
        })) << tab.describe();
        for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(seen[i], steps[i].event) << "step " << i;
        EXPECT_EQ(tab.events().size(), steps.size() + 1) << tab.describe();  // Ready and one event per step

        EXPECT_TRUE(fs::is_directory(dir / "new"));
        EXPECT_TRUE(fs::exists(dir / "full/inside"));
        EXPECT_FALSE(fs::exists(dir / "empty"));
        EXPECT_FALSE(fs::exists(dir / "f.txt"));
        EXPECT_EQ(read_file(dir / "sub/b.txt"), "moved");
    }
    set_ui_language(UiLanguage::English);
}

TEST_F(SftpWorkerTest, TheWorkerEndsWithItsTabAndTheConnectionGoes) {
    SshdFixture sshd;
    trust(sshd);
    RemoteDir dir(sshd.user());
    dir.write("f", "x");
    SftpTab tab(runtime_, session_for(sshd), sshd.password());
    ASSERT_NE(tab.ready_folder(), "(no Ready)") << tab.describe();
    ASSERT_EQ(tab.list(dir.str()).size(), 1u);
    tab.drop_link();
    EXPECT_EQ(leftovers_after(sshd.pid(), sshd.port(), 10s), "");
}

}  // namespace
}  // namespace qv::test
