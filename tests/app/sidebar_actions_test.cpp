// The session tree's requests carried out on a real App: the library in a
// temporary data folder, passwords in a private Secret Service, the status
// line in both languages.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "app/app.h"
#include "app/sidebar/tree_actions.h"
#include "app_test_util.h"
#include "core/language.h"
#include "secret_service.h"
#include "session/keychain.h"
#include "session/store.h"

namespace qv {
namespace {
namespace fs = std::filesystem;

Session session(std::string id, std::string name, std::string group = {}) {
    Session s;
    s.id = std::move(id);
    s.name = std::move(name);
    s.group = std::move(group);
    s.host = "10.0.0.1";
    s.username = "ana";
    return s;
}

class TreeActions : public ::testing::Test {
protected:
    // One Secret Service for the executable: libsecret keeps the first bus it meets.
    static void SetUpTestSuite() { keyring_ = std::make_unique<test::SecretServiceFixture>(); }
    static void TearDownTestSuite() { keyring_.reset(); }

    void SetUp() override {
        set_ui_language(UiLanguage::English);
        sessions_path_ = dir_ / "lib" / "sessions.json";
        app_ = create_app(gui_.ctx(), AppOptions{.workers = 1, .start_update_thread = false,
                                                 .sessions_path = sessions_path_});
    }
    void TearDown() override { set_ui_language(UiLanguage::English); }

    void add(Session s) { ASSERT_TRUE(upsert_session(app_->store, std::move(s))); }
    void apply(TreeAction::Variant v) { apply_tree_action(*app_, TreeAction{std::move(v)}, gui_.ctx()); }
    // What a fresh load of the data folder holds.
    SessionStore on_disk() const { return load_session_store(sessions_path_); }
    static std::vector<std::string> ids(const SessionStore& store) {
        std::vector<std::string> out;
        for (const Session& s : store.sessions) out.push_back(s.id);
        return out;
    }
    const Session* find(std::string_view id) const {
        for (const Session& s : app_->store.sessions) {
            if (s.id == id) return &s;
        }
        return nullptr;
    }
    // Makes every later save fail: the library's folder becomes a file.
    void break_the_data_folder() {
        fs::remove_all(sessions_path_.parent_path());
        test::write_file(sessions_path_.parent_path(), "not a folder");
    }

    static inline std::unique_ptr<test::SecretServiceFixture> keyring_;
    test::TempDir dir_{"qv-tree-actions"};
    test::HeadlessGui gui_;
    fs::path sessions_path_;
    std::unique_ptr<App> app_;
};

TEST_F(TreeActions, DeleteRemovesTheSessionAndItsPasswordAndKeepsTheFolder) {
    add(session("only", "web", "Lonely"));
    add(session("other", "db"));
    ASSERT_TRUE(store_session_password("only", "pw-1"));
    ASSERT_TRUE(store_session_password("other", "pw-2"));

    apply(TreeAction::Delete{"only"});
    EXPECT_EQ(app_->status.status_text, "Session deleted.");
    EXPECT_EQ(app_->status.status_kind, StatusKind::Success);
    EXPECT_EQ(ids(app_->store), std::vector<std::string>{"other"});
    const SessionStore disk = on_disk();
    EXPECT_EQ(ids(disk), std::vector<std::string>{"other"});
    EXPECT_EQ(disk.folders, std::vector<std::string>{"Lonely"}) << "the emptied folder stays";
    EXPECT_EQ(all_folder_paths(app_->store), std::vector<std::string>{"Lonely"});
    EXPECT_EQ(load_session_password("only"), std::nullopt);
    EXPECT_EQ(load_session_password("other"), std::optional<std::string>("pw-2"));
}

TEST_F(TreeActions, DeleteOfEveryCopyOfAnIdInIndonesian) {
    add(session("dup", "one"));
    app_->store.sessions.push_back(session("dup", "two"));
    add(session("keep", "three"));
    set_ui_language(UiLanguage::Indonesian);
    apply(TreeAction::Delete{"dup"});
    EXPECT_EQ(app_->status.status_text, "Sesi dihapus.");
    EXPECT_EQ(ids(app_->store), std::vector<std::string>{"keep"});
}

TEST_F(TreeActions, AFailedDeleteKeepsThePassword) {
    add(session("s", "web"));
    ASSERT_TRUE(store_session_password("s", "secret"));
    break_the_data_folder();
    apply(TreeAction::Delete{"s"});
    EXPECT_EQ(app_->status.status_kind, StatusKind::Error);
    EXPECT_TRUE(app_->status.status_text.starts_with("Could not delete: creating the settings folder: "))
        << app_->status.status_text;
    EXPECT_EQ(find("s"), nullptr) << "the change stays in memory";
    EXPECT_EQ(load_session_password("s"), std::optional<std::string>("secret"));

    set_ui_language(UiLanguage::Indonesian);
    apply(TreeAction::Delete{"s"});
    EXPECT_TRUE(app_->status.status_text.starts_with("Gagal menghapus: membuat folder konfigurasi: "))
        << app_->status.status_text;
}

TEST_F(TreeActions, DeleteFolderMovesItsContentUpALevel) {
    add(session("s", "in-a", "A"));
    add(session("t", "in-b", "A/B"));
    add(session("u", "elsewhere", "Z"));
    ASSERT_TRUE(store_session_password("s", "kept"));
    apply(TreeAction::DeleteFolder{"A"});
    EXPECT_EQ(app_->status.status_text, "Folder A deleted; what was in it moved up a level.");
    EXPECT_EQ(app_->status.status_kind, StatusKind::Success);
    EXPECT_EQ(find("s")->group, "");
    EXPECT_EQ(find("t")->group, "B");
    EXPECT_EQ(all_folder_paths(app_->store), (std::vector<std::string>{"B", "Z"}));
    EXPECT_EQ(on_disk().sessions.size(), 3u);
    EXPECT_EQ(all_folder_paths(on_disk()), (std::vector<std::string>{"B", "Z"}));
    EXPECT_EQ(load_session_password("s"), std::optional<std::string>("kept")) << "nothing is deleted";
}

TEST_F(TreeActions, DeleteFolderMergesWithAFolderOneLevelUp) {
    add(session("deep", "deep", "A/B/C"));
    add(session("near", "near", "A/C"));
    set_ui_language(UiLanguage::Indonesian);
    apply(TreeAction::DeleteFolder{" A / B "});
    EXPECT_EQ(app_->status.status_text, "Folder  A / B  dihapus; isinya naik satu tingkat.");
    EXPECT_EQ(find("deep")->group, "A/C");
    EXPECT_EQ(find("near")->group, "A/C");
    EXPECT_EQ(all_folder_paths(app_->store), (std::vector<std::string>{"A", "A/C"}));
}

TEST_F(TreeActions, AFailedFolderDeleteIsReported) {
    add(session("s", "web", "A"));
    break_the_data_folder();
    apply(TreeAction::DeleteFolder{"A"});
    EXPECT_EQ(app_->status.status_kind, StatusKind::Error);
    EXPECT_TRUE(app_->status.status_text.starts_with("Could not delete the folder: creating the settings folder: "))
        << app_->status.status_text;
    set_ui_language(UiLanguage::Indonesian);
    apply(TreeAction::DeleteFolder{"B"});
    EXPECT_TRUE(app_->status.status_text.starts_with("Gagal menghapus folder: ")) << app_->status.status_text;
}

struct MoveCase {
    const char* name;
    const char* folder;
    UiLanguage language;
    const char* group;
    const char* status;
};
// Names the case in test names instead of its raw bytes.
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class TreeMoves : public TreeActions, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(TreeMoves, MovesNormalisesAndReports) {
    const MoveCase& c = GetParam();
    add(session("s", "web", "Old"));
    add(session("t", "aaa", "Zeta"));
    set_ui_language(c.language);
    apply(TreeAction::MoveToFolder{"s", c.folder});
    EXPECT_EQ(app_->status.status_text, c.status);
    EXPECT_EQ(app_->status.status_kind, StatusKind::Success);
    EXPECT_EQ(find("s")->group, c.group);
    // The folder it left stays listed, on disk too.
    const SessionStore disk = on_disk();
    EXPECT_NE(std::find(disk.folders.begin(), disk.folders.end(), "Old"), disk.folders.end());
    const auto it = std::find_if(disk.sessions.begin(), disk.sessions.end(), [](const Session& s) { return s.id == "s"; });
    ASSERT_NE(it, disk.sessions.end());
    EXPECT_EQ(it->group, c.group);
    // Still in the library's order.
    EXPECT_TRUE(std::is_sorted(app_->store.sessions.begin(), app_->store.sessions.end(), compare_sessions));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TreeMoves,
    ::testing::Values(MoveCase{"Folder", "Production", UiLanguage::English, "Production", "Moved to Production."},
                      MoveCase{"Nested", " Prod / / Web/", UiLanguage::English, "Prod/Web", "Moved to  Prod / / Web/."},
                      MoveCase{"TopLevel", "", UiLanguage::English, "", "Moved to the top level."},
                      MoveCase{"TopLevelIndonesian", "", UiLanguage::Indonesian, "", "Dipindahkan ke tingkat atas."},
                      MoveCase{"FolderIndonesian", "Arsip", UiLanguage::Indonesian, "Arsip", "Dipindahkan ke Arsip."}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(TreeActions, MovingIntoTheSameFolderWritesAgain) {
    add(session("s", "web", "Ops"));
    fs::remove(sessions_path_);
    apply(TreeAction::MoveToFolder{"s", "Ops"});
    EXPECT_EQ(app_->status.status_text, "Moved to Ops.");
    EXPECT_TRUE(fs::exists(sessions_path_));
}

TEST_F(TreeActions, AFailedMoveIsReportedAndKeptInMemory) {
    add(session("s", "web"));
    break_the_data_folder();
    apply(TreeAction::MoveToFolder{"s", "Ops"});
    EXPECT_EQ(app_->status.status_kind, StatusKind::Error);
    EXPECT_TRUE(app_->status.status_text.starts_with("Could not move: creating the settings folder: "))
        << app_->status.status_text;
    EXPECT_EQ(find("s")->group, "Ops");
    set_ui_language(UiLanguage::Indonesian);
    apply(TreeAction::MoveToFolder{"s", ""});
    EXPECT_TRUE(app_->status.status_text.starts_with("Gagal memindahkan: ")) << app_->status.status_text;
}

TEST_F(TreeActions, EditorAndDialogRequests) {
    Session nameless = session("n", "", "Ops");
    nameless.username = "root";
    nameless.host = "db.internal";
    nameless.forwards = {Forward{ForwardKind::Local, 8080, "localhost", 80}};
    add(nameless);
    const std::string status = app_->status.status_text;

    apply(TreeAction::Edit{clone_session(nameless)});
    ASSERT_TRUE(app_->dialogs.editor);
    EXPECT_EQ(app_->dialogs.editor->draft, nameless);
    EXPECT_TRUE(app_->dialogs.editor->is_edit);
    EXPECT_TRUE(app_->dialogs.editor->password.empty());

    apply(TreeAction::Duplicate{clone_session(nameless)});
    ASSERT_TRUE(app_->dialogs.editor);
    EXPECT_EQ(app_->dialogs.editor->draft.name, "root@db.internal (copy)");
    EXPECT_EQ(app_->dialogs.editor->draft.id.size(), 36u);
    EXPECT_EQ(app_->dialogs.editor->draft.forwards, nameless.forwards);
    EXPECT_EQ(app_->dialogs.editor->draft.group, "Ops");
    EXPECT_EQ(app_->dialogs.editor->source, std::optional<Session>(nameless));
    EXPECT_FALSE(app_->dialogs.editor->is_edit);
    set_ui_language(UiLanguage::Indonesian);
    apply(TreeAction::Duplicate{session("w", " web ")});
    EXPECT_EQ(app_->dialogs.editor->draft.name, "web (salinan)");
    set_ui_language(UiLanguage::English);

    apply(TreeAction::NewSession{Protocol::Ssh, "Ops/DB"});
    EXPECT_EQ(app_->dialogs.editor->draft.group, "Ops/DB");
    EXPECT_EQ(app_->dialogs.editor->draft.port, 22);
    EXPECT_FALSE(app_->dialogs.editor->source);

    apply(TreeAction::NewFolder{"Ops"});
    ASSERT_TRUE(app_->dialogs.folder_dialog);
    EXPECT_EQ(app_->dialogs.folder_dialog->parent, "Ops");
    EXPECT_EQ(app_->dialogs.folder_dialog->name, "");
    EXPECT_FALSE(app_->dialogs.folder_dialog->renaming);
    EXPECT_FALSE(app_->dialogs.folder_dialog->error);

    apply(TreeAction::RenameFolder{"A/B/C"});
    EXPECT_EQ(app_->dialogs.folder_dialog->parent, "A/B");
    EXPECT_EQ(app_->dialogs.folder_dialog->name, "C");
    EXPECT_EQ(app_->dialogs.folder_dialog->renaming, std::optional<std::string>("A/B/C"));
    apply(TreeAction::RenameFolder{"Top"});
    EXPECT_EQ(app_->dialogs.folder_dialog->parent, "");
    EXPECT_EQ(app_->dialogs.folder_dialog->name, "Top");

    EXPECT_EQ(app_->status.status_text, status) << "opening a window leaves the status line alone";
    EXPECT_EQ(on_disk().sessions.size(), 1u);
}

TEST_F(TreeActions, ConnectOpensATabOrWaitsForThePassword) {
    Session with_password = session("p", "needs-password");
    with_password.host = "127.0.0.1";
    with_password.port = 1;
    apply(TreeAction::Connect{clone_session(with_password)});
    EXPECT_TRUE(app_->panes.tabs.empty());
    ASSERT_TRUE(app_->dialogs.pending_connect);
    EXPECT_EQ(app_->dialogs.pending_connect->session.id, "p");

    ASSERT_TRUE(store_session_password("p", "pw"));
    app_->dialogs.pending_connect.reset();
    apply(TreeAction::Connect{clone_session(with_password)});
    EXPECT_FALSE(app_->dialogs.pending_connect);
    ASSERT_EQ(app_->panes.tabs.size(), 1u);
    EXPECT_EQ(app_->panes.tabs[0].session.id, "p");
}

}  // namespace
}  // namespace qv
