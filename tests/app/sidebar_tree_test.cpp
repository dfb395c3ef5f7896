// The session sidebar without a window: the tree built from the library and
// the search, the menus' entries, and the side panel drawn in headless
// frames: clicks, double clicks, context menus and drag and drop.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>

#include "app/app.h"
#include "app/requests.h"
#include "app/sidebar/session_tree.h"
#include "app/sidebar/side_panel.h"
#include "app/sidebar/tree_menus.h"
#include "app/theme.h"
#include "app_test_util.h"
#include "core/language.h"
#include "session/store.h"

namespace qv {
namespace {

using test::vertices_in;
namespace fs = std::filesystem;
using test::centre_of;

// Builds a session with a fixed host and user. Both are part of the searchable text, so a search
// for "ana" finds a session made here whatever its name. An empty group means the top level, and
// the port keeps the default of Session.
Session session(std::string id, std::string name, std::string group = {}, Protocol protocol = Protocol::Ssh) {
    Session s;
    s.id = std::move(id);
    s.name = std::move(name);
    s.group = std::move(group);
    s.protocol = protocol;
    s.host = "10.0.0.1";
    s.username = "ana";
    return s;
}

// Keeps the order in which the map yields its keys, so comparing the result with a vector checks
// the order of the folders as well as their names.
std::vector<std::string> child_names(const FolderNode& node) {
    std::vector<std::string> names;
    for (const auto& [name, child] : node.children) names.push_back(name);
    return names;
}

// The interface language is one setting for the whole process. It is put back after each test too,
// so a test that switched to Indonesian, or stopped early at an ASSERT, does not change the texts
// the next one sees. Two suites below use this class under an alias, which gives them their own
// names in the test output.
class LanguageGuard : public ::testing::Test {
protected:
    void SetUp() override { set_ui_language(UiLanguage::English); }
    void TearDown() override { set_ui_language(UiLanguage::English); }
};

// ---- the tree -------------------------------------------------------------------

using SessionTreeModel = LanguageGuard;

// Byte order puts capitals first: "B" is 0x42 and "a" is 0x61, so B comes before a. Inside a
// folder nothing is sorted: "z" stays ahead of "y" because it comes first in the input.
TEST_F(SessionTreeModel, FoldersInByteOrderSessionsInStoreOrder) {
    const std::vector<Session> sessions{session("1", "z", "a"), session("2", "y", "a"), session("3", "x", "b"),
                                        session("4", "top")};
    // "B" has no session and comes from the folder list alone, while "a" and "b" are named by both
    // the list and the sessions and must still appear once.
    const SessionTree tree = build_session_tree(sessions, {"B", "a", "b"}, "");
    EXPECT_FALSE(tree.searching);
    EXPECT_EQ(child_names(tree.root), (std::vector<std::string>{"B", "a", "b"}));
    // The tree holds positions in the sessions vector, not ids or copies, so it fits only the
    // vector it was built from. Reordering that vector makes the indices point at other sessions.
    EXPECT_EQ(tree.root.children.at("a").session_indices, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(tree.root.children.at("b").session_indices, (std::vector<std::size_t>{2}));
    EXPECT_TRUE(tree.root.children.at("B").session_indices.empty());
    EXPECT_EQ(tree.root.session_indices, (std::vector<std::size_t>{3}));
}

TEST_F(SessionTreeModel, GroupsAreNormalisedIntoNestedFolders) {
    // " Prod / / Web/" is split at the slashes, each part is trimmed and blank parts are dropped,
    // which leaves Prod/Web. "/" and "   " leave no part at all, so sessions 1 and 2 land in the
    // root.
    const std::vector<Session> sessions{session("1", "web", " Prod / / Web/"), session("2", "slash", "/"),
                                        session("3", "blank", "   ")};
    // The folder list is empty here, so Prod and Web can come from the group of session 0 alone.
    const SessionTree tree = build_session_tree(sessions, {}, "");
    ASSERT_EQ(child_names(tree.root), (std::vector<std::string>{"Prod"}));
    const FolderNode& prod = tree.root.children.at("Prod");
    // Prod exists as a step on the way to Web; the session is counted in the innermost folder and
    // not again in its ancestor.
    EXPECT_TRUE(prod.session_indices.empty());
    ASSERT_EQ(child_names(prod), (std::vector<std::string>{"Web"}));
    EXPECT_EQ(prod.children.at("Web").session_indices, (std::vector<std::size_t>{0}));
    EXPECT_EQ(tree.root.session_indices, (std::vector<std::size_t>{1, 2}));
}

TEST_F(SessionTreeModel, InsertFolderPathCreatesAncestorsAndReturnsTheNode) {
    FolderNode root;
    FolderNode& c = insert_folder_path(root, "A/B/C");
    // Writing through the returned reference and reading back from the root shows that it is the
    // node in the tree and not a copy. The 7 is just a marker; no session vector is involved.
    c.session_indices.push_back(7);
    EXPECT_EQ(root.children.at("A").children.at("B").children.at("C").session_indices, std::vector<std::size_t>{7});
    // Addresses are compared, not contents. A path without a usable part returns the node it was
    // given, and a path that already exists, blanks or not, finds the old node instead of making a
    // second one beside it.
    EXPECT_EQ(&insert_folder_path(root, " / "), &root);
    EXPECT_EQ(&insert_folder_path(root, "A / B"), &root.children.at("A").children.at("B"));
}

// One search and what it must leave visible at the root. The expected folders are top-level names,
// so a hit in Staging/Mail counts as "Staging", and top_sessions counts sessions without a folder,
// not the hits in total.
struct SearchCase {
    const char* name;
    const char* search;
    std::vector<std::string> top_folders;  // what the root shows
    std::size_t top_sessions;
    bool searching;
};
// Names the case in test names instead of its raw bytes.
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

// The cases share one library, built anew in the test body, so a new row in the table needs no new
// sessions unless it searches for something the three do not contain.
class SessionTreeSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SessionTreeSearch, FindsAndFolds) {
    const SearchCase& c = GetParam();
    Session nameless = session("3", "", "");
    nameless.username = "root";
    nameless.host = "db.internal";
    const std::vector<Session> sessions{session("1", "web-1", "Production"), session("2", "Mail", "Staging/Mail"),
                                        nameless};
    // Archive is listed but holds no session. It therefore shows without a search and drops out as
    // soon as there is one, since a folder is kept for the hits beneath it.
    const SessionTree tree = build_session_tree(sessions, {"Archive", "Production", "Staging", "Staging/Mail"}, c.search);
    EXPECT_EQ(tree.searching, c.searching);
    EXPECT_EQ(child_names(tree.root), c.top_folders);
    EXPECT_EQ(tree.root.session_indices.size(), c.top_sessions);
}

// The case name becomes the last part of the test name, so it has to be unique in this list and
// made of letters, digits or underscores. For "root@db" the nameless session is the one hit: no
// folder is left and one session stays at the top.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionTreeSearch,
    ::testing::Values(
        // Without a search every listed folder shows, the empty Archive too.
        SearchCase{"Empty", "", {"Archive", "Production", "Staging"}, 1, false},
        // Blanks only are no search.
        SearchCase{"Blanks", " \t\u00a0 ", {"Archive", "Production", "Staging"}, 1, false},
        // The group is searched; the case does not matter.
        SearchCase{"GroupName", "prod", {"Production"}, 0, true},
        SearchCase{"UpperCase", "  PROD ", {"Production"}, 0, true},
        // Label, host and user name.
        SearchCase{"Label", "mail", {"Staging"}, 0, true},
        SearchCase{"NamelessLabel", "root@db", {}, 1, true},
        SearchCase{"Host", "internal", {}, 1, true},
        SearchCase{"User", "ana", {"Production", "Staging"}, 0, true},
        SearchCase{"Nothing", "zzz", {}, 0, true}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(SessionTreeModel, FilterTextAndTooltip) {
    Session s = session("1", " Web ", "Prod");
    s.host = "Web-1.Example";
    s.username = "";
    // The label is trimmed and the text is lowered, in the order label, host, user, group, joined
    // by single blanks. The two blanks in a row are the empty user name between host and group. A
    // search has to be lowered as well before it is compared with this text.
    EXPECT_EQ(session_filter_text(s), "web web-1.example  prod");
    s.port = 2222;
    // An empty user name still leaves the "@" in front of the host. The address keeps the capitals
    // of the host, unlike the filter text.
    EXPECT_EQ(session_tooltip_address(s), "@Web-1.Example:2222");
    s.username = "ana";
    EXPECT_EQ(session_tooltip_address(s), "ana@Web-1.Example:2222");
}

// The same call gives another text after the switch, so the language is looked up on each call and
// not once at the start.
TEST_F(SessionTreeModel, EmptyTreeTextsInBothLanguages) {
    EXPECT_EQ(empty_tree_text(true), "No matching sessions.");
    EXPECT_EQ(empty_tree_text(false), "No sessions yet. Start with the SSH session button above.");
    set_ui_language(UiLanguage::Indonesian);
    EXPECT_EQ(empty_tree_text(true), "Tidak ada sesi yang cocok.");
    EXPECT_EQ(empty_tree_text(false), "Belum ada sesi. Mulai dari tombol Sesi SSH di atas.");
}

// ---- the menus' entries ----------------------------------------------------------

using TreeMenuEntries = LanguageGuard;

TEST_F(TreeMenuEntries, MoveToListsTheTopLevelAndEveryFolderWithTheOwnOneDisabled) {
    const std::vector<std::string> folders{"Production", "Production/Jakarta"};
    // The top level comes first with an empty path, followed by the folders in the order given, so
    // two folders give three entries. The folder the session is already in stays in the list but
    // is disabled.
    auto entries = move_to_entries(session("1", "web", "Production/Jakarta"), folders);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].label, "(top level)");
    EXPECT_EQ(entries[0].path, "");
    EXPECT_TRUE(entries[0].enabled);
    EXPECT_EQ(entries[1].label, "Production");
    // The parent of the session's own folder is a real destination and must stay enabled.
    // Comparing by prefix instead of by the whole path would wrongly disable it.
    EXPECT_TRUE(entries[1].enabled);
    EXPECT_EQ(entries[2].label, "Production/Jakarta");
    EXPECT_FALSE(entries[2].enabled);

    // Blanks around the stored names: still the normalised folder.
    entries = move_to_entries(session("1", "web", "  Production /Jakarta / "), folders);
    // "  Production /Jakarta / " normalises to Production/Jakarta. Comparing the stored group as
    // it stands would leave the session's own folder enabled.
    EXPECT_FALSE(entries[2].enabled);
    EXPECT_TRUE(entries[1].enabled);

    set_ui_language(UiLanguage::Indonesian);
    entries = move_to_entries(session("1", "web", ""), folders);
    EXPECT_EQ(entries[0].label, "(tingkat atas)");
    // An empty group is the top level, so now the first entry is the disabled one and both folders
    // are open to the session.
    EXPECT_FALSE(entries[0].enabled);
    EXPECT_TRUE(entries[1].enabled && entries[2].enabled);
}

TEST_F(TreeMenuEntries, FolderMenuOfTheTopLevelAndOfAFolder) {
    using E = FolderMenuEntry;
    // An empty path stands for the top level, which can be neither renamed nor deleted. It offers
    // NewFolder where a real folder offers NewSubfolder.
    EXPECT_EQ(folder_menu_entries(""), (std::vector<E>{E::NewSshSession, E::NewRdpSession, E::NewFolder}));
    EXPECT_EQ(folder_menu_entries("A/B"),
              (std::vector<E>{E::NewSshSession, E::NewRdpSession, E::NewSubfolder, E::Rename, E::DeleteFolder}));

    // Each entry is paired with its English text first and its Indonesian text second; the loop
    // below relies on that order.
    const std::vector<std::pair<E, std::pair<const char*, const char*>>> labels{
        {E::NewSshSession, {"New SSH session here", "Sesi SSH baru di sini"}},
        {E::NewRdpSession, {"New RDP session here", "Sesi RDP baru di sini"}},
        {E::NewFolder, {"New folder…", "Folder baru…"}},
        {E::NewSubfolder, {"New subfolder…", "Subfolder baru…"}},
        {E::Rename, {"Rename…", "Ganti nama…"}},
        {E::DeleteFolder, {"Delete folder", "Hapus folder"}}};
    for (const auto& [entry, texts] : labels) {
        // English has to be set again on each round, because the round before ended in Indonesian.
        set_ui_language(UiLanguage::English);
        EXPECT_EQ(folder_menu_label(entry), texts.first);
        set_ui_language(UiLanguage::Indonesian);
        EXPECT_EQ(folder_menu_label(entry), texts.second);
    }

    auto ssh = folder_menu_action(E::NewSshSession, "A/B");
    // An ASSERT, because get_if below is dereferenced and is null when the action holds another
    // kind.
    ASSERT_TRUE(ssh.is<TreeAction::NewSession>());
    EXPECT_EQ(ssh.get_if<TreeAction::NewSession>()->protocol, Protocol::Ssh);
    EXPECT_EQ(ssh.get_if<TreeAction::NewSession>()->folder, "A/B");
    EXPECT_EQ(folder_menu_action(E::NewRdpSession, "").get_if<TreeAction::NewSession>()->protocol, Protocol::Rdp);
    // NewFolder and NewSubfolder lead to the same kind of action and differ in the parent alone:
    // empty for the top level, otherwise the path of the folder whose menu was opened.
    EXPECT_EQ(folder_menu_action(E::NewFolder, "").get_if<TreeAction::NewFolder>()->parent, "");
    EXPECT_EQ(folder_menu_action(E::NewSubfolder, "A").get_if<TreeAction::NewFolder>()->parent, "A");
    EXPECT_EQ(folder_menu_action(E::Rename, "A/B").get_if<TreeAction::RenameFolder>()->path, "A/B");
    EXPECT_EQ(folder_menu_action(E::DeleteFolder, "A/B").get_if<TreeAction::DeleteFolder>()->path, "A/B");
}

// The requests hold one tree action at a time, so raising a second replaces the first instead of
// queueing behind it. The delete of "a" is gone and the move of "b" is what is left to apply.
TEST_F(TreeMenuEntries, TheLastRequestOfAFrameWins) {
    FrameRequests requests;
    raise_tree_action(requests, TreeAction::Delete{"a"});
    raise_tree_action(requests, TreeAction::MoveToFolder{"b", "X"});
    ASSERT_EQ(requests.size(), 1u);
    const TreeAction* action = requests.find<TreeAction>();
    ASSERT_TRUE(action && action->is<TreeAction::MoveToFolder>());
    EXPECT_EQ(action->get_if<TreeAction::MoveToFolder>()->session_id, "b");
}

// ---- the side panel in headless frames -------------------------------------------

class SidePanelFrames : public ::testing::Test {
protected:
    // The environment is set before create_app, so the app starts with the temporary home and
    // without a display or a usable bus. Setting it afterwards would come too late for whatever
    // the app reads while starting.
    void SetUp() override {
        set_ui_language(UiLanguage::English);
        // No Secret Service here: a password lookup fails at once.
        env_.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus").string());
        env_.unset("DISPLAY");
        env_.set("HOME", dir_.path().string());
        // Neither the file nor its folder is created here. Changes to the store end up in this
        // file, which the drag test reads back.
        sessions_path_ = dir_ / "lib" / "sessions.json";
        app_ = create_app(gui_.ctx(), AppOptions{.workers = 1, .start_update_thread = false,
                                                 .sessions_path = sessions_path_});
    }
    void TearDown() override {
        // The app is destroyed while the ImGui context, the environment and the temporary
        // directory still exist.
        app_.reset();
        set_ui_language(UiLanguage::English);
    }

    // Overwrites the address of the session so that a double click starts a connection to port 1
    // of this machine and never to a real server. A failed ASSERT leaves this helper but not the
    // calling test, which goes on with the session missing.
    void add(Session s) {
        s.auth = AuthMethod::Agent;
        s.host = "127.0.0.1";
        s.port = 1;
        ASSERT_TRUE(upsert_session(app_->store, std::move(s)));
    }

    std::function<void()> draw() {
        // One frame draws the panel, keeps its layout and then applies the requests raised while
        // drawing. The layout thus shows the state before those requests: the store and the
        // dialogs are up to date right after a click, but the rows and menus need one more frame.
        return [this] {
            // The panel reaches from (0, 80) to (300, 740). Its padding of 8 on the left and right
            // and 2 at the bottom gives the 284 points of width and the lower edge at 738 that the
            // scroll test expects.
            PanelRect inner = begin_panel("##side_panel", PanelRect{ImVec2(0, 80), ImVec2(300, 740)},
                                          PanelFrame{8, 8, 2, 2, rgb(colours::kPanel), {}});
            layout_ = draw_side_panel(*app_, gui_.ctx(), inner);
            end_panel();
            apply_frame_requests(*app_, gui_.ctx());
        };
    }
    void frame() { gui_.frame(draw()); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Moving, pressing and releasing each get a frame of their own. ImGui finds a press or a
    // release by comparing the button with the frame before, so setting and clearing it without a
    // frame between them would go unnoticed. Button 0 is the left one, 1 the right one.
    void click(ImVec2 p, int button = 0) {
        gui_.mouse_at(p);
        frame();
        ImGui::GetIO().MouseDown[button] = true;
        frame();
        ImGui::GetIO().MouseDown[button] = false;
        frame();
    }
    // The cursor stays put and a single released frame lies between the presses, because ImGui
    // counts a second press as a double click only when it is close to the first in both time and
    // place.
    void double_click(ImVec2 p) {
        gui_.mouse_at(p);
        frame();
        for (int i = 0; i < 2; ++i) {
            ImGui::GetIO().MouseDown[0] = true;
            frame();
            ImGui::GetIO().MouseDown[0] = false;
            frame();
        }
    }
    // Presses at `from`, moves to `to` in steps, hovers there (calling
    // `while_over` after that frame) and releases.
    void drag(ImVec2 from, ImVec2 to, const std::function<void()>& while_over = {}) {
        gui_.mouse_at(from);
        frame();
        ImGui::GetIO().MouseDown[0] = true;
        frame();
        // The cursor travels with the button held, so ImGui sees a drag and not a jump. With i = 3
        // the part is 0.5, halfway; with i = 6 it is exactly 1, so the last step lands on `to`
        // itself.
        for (int i = 1; i <= 6; ++i) {
            const float part = static_cast<float>(i) / 6.0f;
            gui_.mouse_at(ImVec2(from.x + (to.x - from.x) * part, from.y + (to.y - from.y) * part));
            frame();
        }
        // One more frame at rest over the target, so that `while_over` looks at a frame drawn with
        // the cursor already there.
        frame();
        if (while_over) while_over();
        ImGui::GetIO().MouseDown[0] = false;
        // The first frame delivers the drop and applies its request; the second draws the tree as
        // it is after the move.
        frame();
        frame();
    }
    // Gives the row as last drawn. A missing row is reported as a failure and replaced by an empty
    // one, so the test goes on without a null pointer. The reference leads into layout_, which the
    // next frame overwrites: take the points you need first and ask again after drawing.
    const TreeRow& row_of_session(const std::string& id) {
        const TreeRow* r = layout_.list.session(id);
        EXPECT_NE(r, nullptr) << id;
        static TreeRow none;
        return r ? *r : none;
    }
    // Looks up by the full path, such as "B/Inner", not by the name shown on the row. A folder
    // inside a closed one has no row and fails here, so tests that expect it to be missing ask the
    // layout directly.
    const TreeRow& row_of_folder(const std::string& path) {
        const TreeRow* r = layout_.list.folder(path);
        EXPECT_NE(r, nullptr) << path;
        static TreeRow none;
        return r ? *r : none;
    }
    // Null when the last frame drew no entry with this label, which is how the tests see that a
    // menu has closed. A disabled entry is still found, with `enabled` false. The label is the
    // translated text, so it depends on the language.
    const MenuItemRect* menu(const std::string& label) { return layout_.list.menu_item(label); }


    // Members are destroyed from the last to the first, so the directory and the environment,
    // being declared first, outlast the GUI and the app.
    test::TempDir dir_{"qv-sidebar"};
    test::ScopedEnv env_;
    test::HeadlessGui gui_;
    fs::path sessions_path_;
    std::unique_ptr<App> app_;
    SidePanelLayout layout_;
};

TEST_F(SidePanelFrames, AnEmptyLibrarySaysHowToStart) {
    frames(2);
    EXPECT_TRUE(layout_.list.empty_text_shown);
    EXPECT_TRUE(layout_.list.rows.empty());
    // A search typed into an empty library still says how to start.
    app_->sidebar.search_text = "web";
    frames(1);
    EXPECT_TRUE(layout_.list.empty_text_shown);
    add(session("1", "db"));
    frames(1);
    EXPECT_TRUE(layout_.list.empty_text_shown);  // "No matching sessions."
    app_->sidebar.search_text = "";
    frames(1);
    EXPECT_FALSE(layout_.list.empty_text_shown);
    EXPECT_NE(layout_.list.session("1"), nullptr);
}

TEST_F(SidePanelFrames, ALongTreeScrollsAboveAnEmptyAreaOfAtLeast24Points) {
    add(session("one", "one"));
    // Several frames, because the sizes of the areas follow from content measured while drawing
    // and need a moment to settle.
    frames(3);
    EXPECT_FLOAT_EQ(layout_.search.width(), 284.0f) << "the search field is as wide as the panel";
    EXPECT_LT(layout_.tree_area.height(), 40.0f) << "the scroll area shrinks to its content";
    EXPECT_GT(layout_.empty_area.height(), 400.0f) << "the empty area takes the rest";
    EXPECT_FLOAT_EQ(layout_.empty_area.max.y, 738.0f);

    // 61 rows of at least 20 points need 1220 or more, while the whole panel is 660 points high,
    // so the tree has to scroll. Counting from 100 keeps the numbers at three digits.
    for (int i = 0; i < 60; ++i) add(session("s" + std::to_string(100 + i), "server " + std::to_string(100 + i)));
    frames(3);
    EXPECT_FLOAT_EQ(layout_.empty_area.height(), 24.0f);
    EXPECT_LE(layout_.tree_area.max.y, layout_.empty_area.min.y);
    // Rows scrolled out of sight are recorded too, with the place they would have. Finding a row
    // in the layout therefore does not mean that it can be clicked.
    EXPECT_GT(layout_.list.rows.back().rect.max.y, layout_.tree_area.max.y) << "the rest is scrolled out of sight";
}

TEST_F(SidePanelFrames, AFilesViewWithoutATabFallsBackToSessions) {
    app_->sidebar.side_panel = SidePanelView::Files;
    frames(1);
    // Drawing the panel writes the fallback back into the app's state; it does not merely show the
    // sessions for that frame.
    EXPECT_EQ(app_->sidebar.side_panel, SidePanelView::Sessions);
    app_->sidebar.side_panel = SidePanelView::Tools;
    frames(1);
    EXPECT_EQ(app_->sidebar.side_panel, SidePanelView::Tools);
    EXPECT_TRUE(layout_.list.rows.empty()) << "the Tools view draws no tree";
}

TEST_F(SidePanelFrames, FoldersFirstThenTopLevelSessionsAndFoldersOpenOnClick) {
    add(session("t", "top"));
    add(session("a1", "alpha", "B"));
    add(session("n1", "nested", "B/Inner"));
    // Put into the store directly, since no session names this folder and it must show all the
    // same.
    app_->store.folders.push_back("a");
    frames(2);
    // Three rows for three sessions and three folders: B is closed, so alpha, Inner and nested
    // have no row yet. The key of a row is the path for a folder and the id for a session.
    ASSERT_EQ(layout_.list.rows.size(), 3u);
    EXPECT_EQ(layout_.list.rows[0].key, "B");
    EXPECT_EQ(layout_.list.rows[1].key, "a");
    EXPECT_EQ(layout_.list.rows[2].key, "t");
    EXPECT_FALSE(layout_.list.rows[0].open) << "a folder starts closed";
    EXPECT_GE(layout_.list.rows[2].rect.height(), 20.0f);
    EXPECT_LE(layout_.list.rows[2].rect.max.y, layout_.empty_area.min.y) << "the empty area lies below the tree";

    click(centre_of(row_of_folder("B").rect));
    // The click opens the folder in its last frame; this one draws the rows inside it.
    frames(1);
    EXPECT_TRUE(row_of_folder("B").open);
    ASSERT_NE(layout_.list.folder("B/Inner"), nullptr);
    EXPECT_GT(row_of_folder("B/Inner").rect.min.x, row_of_folder("B").rect.min.x) << "the body is indented";
    EXPECT_NE(layout_.list.session("a1"), nullptr);
    EXPECT_EQ(layout_.list.session("n1"), nullptr) << "B/Inner is still closed";

    // A search opens every folder it shows; clearing it leaves them open.
    app_->sidebar.search_text = "nest";
    frames(2);
    EXPECT_NE(layout_.list.session("n1"), nullptr);
    EXPECT_EQ(layout_.list.session("a1"), nullptr);
    EXPECT_EQ(layout_.list.folder("a"), nullptr) << "an empty folder does not show while searching";
    click(centre_of(row_of_folder("B/Inner").rect));
    // The row is fetched again after the click, because the one used for the click belongs to an
    // older layout.
    EXPECT_TRUE(row_of_folder("B/Inner").open) << "it cannot be closed while the search lasts";
    app_->sidebar.search_text = "";
    frames(2);
    EXPECT_TRUE(row_of_folder("B/Inner").open);
    EXPECT_NE(layout_.list.session("n1"), nullptr);
    EXPECT_NE(layout_.list.folder("a"), nullptr);
}

TEST_F(SidePanelFrames, ADoubleClickConnectsInANewTabAndASingleClickDoesNothing) {
    add(session("s", "web"));
    frames(2);
    // Kept for comparison, so the test does not depend on the text the app starts with.
    const std::string status = app_->status.status_text;
    click(centre_of(row_of_session("s").rect));
    frames(3);
    EXPECT_TRUE(app_->panes.tabs.empty());
    EXPECT_FALSE(app_->dialogs.editor);
    EXPECT_EQ(app_->status.status_text, status);

    double_click(centre_of(row_of_session("s").rect));
    // The tab is there as soon as the request is applied, whether or not the connection ever
    // succeeds; nothing listens for it here.
    ASSERT_EQ(app_->panes.tabs.size(), 1u);
    EXPECT_EQ(app_->panes.tabs[0].session.id, "s");
    EXPECT_EQ(app_->panes.active_tab, 0u);
}

TEST_F(SidePanelFrames, UserTextIsNeverALabel) {
    // Names that would be ImGui label syntax or format directives.
    add(session("h1", "web##db"));
    add(session("h2", "web###db"));
    add(session("p1", "100%s %n%d"));
    add(session("g1", "grouped", "ops##x/%s"));
    frames(2);
    for (const char* id : {"h1", "h2", "p1"}) ASSERT_NE(layout_.list.session(id), nullptr) << id;
    // As ImGui labels both names would show as plain "web", and "###" would also replace the part
    // of the id before it. Two different heights prove that each session has a row of its own. The
    // ASSERT above makes the pointers usable here.
    EXPECT_NE(layout_.list.session("h1")->rect.min.y, layout_.list.session("h2")->rect.min.y);
    // The group "ops##x/%s" is cut at the slash alone, into "ops##x" and below it "%s".
    EXPECT_NE(layout_.list.folder("ops##x"), nullptr);
    click(centre_of(row_of_folder("ops##x").rect));
    frames(1);
    EXPECT_NE(layout_.list.folder("ops##x/%s"), nullptr);

    double_click(centre_of(row_of_session("p1").rect));
    ASSERT_EQ(app_->panes.tabs.size(), 1u);
    EXPECT_EQ(app_->panes.tabs[0].session.name, "100%s %n%d");
}

TEST_F(SidePanelFrames, SessionMenuEntriesOpenTheEditor) {
    Session web = session("w", "web", "Prod");
    add(web);
    app_->sidebar.search_text = "web";  // keeps Prod open
    frames(2);
    click(centre_of(row_of_session("w").rect), 1);
    frames(1);
    for (const char* label : {"Connect", "Edit", "Duplicate", "Move to", "Delete"}) {
        EXPECT_NE(menu(label), nullptr) << label;
    }
    ASSERT_NE(menu("Edit"), nullptr);
    click(centre_of(menu("Edit")->rect));
    // No extra frame is needed: the last frame of the click applies the request, and that creates
    // the editor.
    ASSERT_TRUE(app_->dialogs.editor);
    EXPECT_TRUE(app_->dialogs.editor->is_edit);
    EXPECT_EQ(app_->dialogs.editor->draft.id, "w");
    EXPECT_FALSE(app_->dialogs.editor->source);
    frames(1);
    EXPECT_EQ(menu("Edit"), nullptr) << "the entry closed the menu";

    // The editor is still set but does not cover the row, because these frames draw the side panel
    // and no dialogs.
    click(centre_of(row_of_session("w").rect), 1);
    frames(1);
    ASSERT_NE(menu("Duplicate"), nullptr);
    click(centre_of(menu("Duplicate")->rect));
    ASSERT_TRUE(app_->dialogs.editor);
    EXPECT_FALSE(app_->dialogs.editor->is_edit);
    // The copy gets an id of its own; with "w" saving it would replace the session it was made
    // from. `source` remembers that session and is empty for a plain edit.
    EXPECT_NE(app_->dialogs.editor->draft.id, "w");
    EXPECT_EQ(app_->dialogs.editor->draft.name, "web (copy)");
    EXPECT_EQ(app_->dialogs.editor->draft.group, "Prod");
    ASSERT_TRUE(app_->dialogs.editor->source);
    EXPECT_EQ(app_->dialogs.editor->source->id, "w");
}

TEST_F(SidePanelFrames, IndonesianMenusAndTheMoveToList) {
    set_ui_language(UiLanguage::Indonesian);
    add(session("w", "web", "Production/Jakarta"));
    add(session("x", "other", "Staging"));
    // Opens the way to the session and hides "other". Staging must still be offered in the list
    // below, which is made from the stored folders and not from what the search leaves visible.
    app_->sidebar.search_text = "web";
    frames(2);
    click(centre_of(row_of_session("w").rect), 1);
    frames(1);
    for (const char* label : {"Sambungkan", "Ubah", "Salin", "Pindahkan ke", "Hapus"}) {
        EXPECT_NE(menu(label), nullptr) << label;
    }
    ASSERT_NE(menu("Pindahkan ke"), nullptr);
    // Hovering opens the nested list, with no click; the four frames give it time to appear.
    gui_.mouse_at(centre_of(menu("Pindahkan ke")->rect));
    frames(4);
    ASSERT_NE(menu("(tingkat atas)"), nullptr);
    ASSERT_NE(menu("Production"), nullptr);
    ASSERT_NE(menu("Production/Jakarta"), nullptr);
    ASSERT_NE(menu("Staging"), nullptr);
    EXPECT_FALSE(menu("Production/Jakarta")->enabled);
    EXPECT_TRUE(menu("Production")->enabled);

    // Clicking the disabled entry changes nothing; the enabled one moves.
    const ImVec2 own = centre_of(menu("Production/Jakarta")->rect);
    const ImVec2 staging = centre_of(menu("Staging")->rect);
    // Reach the list sideways, through the nested menu's own row.
    gui_.mouse_at(ImVec2(own.x, centre_of(menu("Pindahkan ke")->rect).y));
    frames(1);
    click(own);
    EXPECT_EQ(app_->store.sessions[0].group, "Production/Jakarta");
    ASSERT_NE(menu("Staging"), nullptr) << "a disabled entry leaves the menu open";
    click(staging);
    // Searched by id, because the store arranges its sessions by more than the order of adding, so
    // a new group can give the session another index.
    const auto it = std::find_if(app_->store.sessions.begin(), app_->store.sessions.end(),
                                 [](const Session& s) { return s.id == "w"; });
    ASSERT_NE(it, app_->store.sessions.end());
    EXPECT_EQ(it->group, "Staging");
    EXPECT_EQ(app_->status.status_text, "Dipindahkan ke Staging.");
    EXPECT_EQ(app_->status.status_kind, StatusKind::Success);
    frames(1);
    EXPECT_EQ(menu("Staging"), nullptr) << "the click closed the menus";
}

TEST_F(SidePanelFrames, TheMoveToListScrollsBeyond320Points) {
    // 40 folders and the top level make 41 entries, far more than fit into 320 points.
    for (int i = 0; i < 40; ++i) app_->store.folders.push_back("Folder " + std::to_string(100 + i));
    add(session("w", "web"));
    app_->sidebar.search_text = "web";  // the folders would push the row out of sight
    frames(2);
    click(centre_of(row_of_session("w").rect), 1);
    frames(1);
    ASSERT_NE(menu("Move to"), nullptr);
    gui_.mouse_at(centre_of(menu("Move to")->rect));
    frames(4);
    ASSERT_NE(menu("(top level)"), nullptr);
    EXPECT_FALSE(menu("(top level)")->enabled);
    ImGuiWindow* list = nullptr;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        // The layout holds no window sizes, so the list is looked up among ImGui's own windows by
        // part of its name. That array also keeps windows which are no longer drawn; WasActive
        // leaves those out.
        if (w->WasActive && std::string_view(w->Name).find("move_to_list") != std::string_view::npos) list = w;
    }
    ASSERT_NE(list, nullptr);
    EXPECT_LE(list->Size.y, 320.0f);
    // Together with the line above this pins the height to the limit: the list must use the room
    // it may take, not just stay below it.
    EXPECT_GE(list->Size.y, 319.0f);
    EXPECT_GT(list->ScrollMax.y, 0.0f) << "the list scrolls";
}

TEST_F(SidePanelFrames, FolderMenusOfAFolderAndOfTheEmptyArea) {
    add(session("w", "web", "Ops/DB"));
    frames(2);
    click(centre_of(row_of_folder("Ops").rect));
    frames(1);
    click(centre_of(row_of_folder("Ops/DB").rect), 1);
    frames(1);
    for (const char* label : {"New SSH session here", "New RDP session here", "New subfolder…", "Rename…",
                              "Delete folder"}) {
        EXPECT_NE(menu(label), nullptr) << label;
    }
    EXPECT_EQ(menu("New folder…"), nullptr);
    click(centre_of(menu("Rename…")->rect));
    ASSERT_TRUE(app_->dialogs.folder_dialog);
    // Renaming splits the path into the parent "Ops" and the name "DB" to edit, while `renaming`
    // keeps the old path whole so the folder can still be found.
    EXPECT_EQ(app_->dialogs.folder_dialog->parent, "Ops");
    EXPECT_EQ(app_->dialogs.folder_dialog->name, "DB");
    EXPECT_EQ(app_->dialogs.folder_dialog->renaming, std::optional<std::string>("Ops/DB"));

    click(centre_of(row_of_folder("Ops/DB").rect), 1);
    frames(1);
    click(centre_of(menu("New RDP session here")->rect));
    ASSERT_TRUE(app_->dialogs.editor);
    EXPECT_EQ(app_->dialogs.editor->draft.protocol, Protocol::Rdp);
    // The port follows the protocol: 3389 is the standard one for RDP.
    EXPECT_EQ(app_->dialogs.editor->draft.port, 3389);
    EXPECT_EQ(app_->dialogs.editor->draft.group, "Ops/DB");
    EXPECT_FALSE(app_->dialogs.editor->is_edit);

    // The empty area: the top level's menu.
    click(centre_of(layout_.empty_area), 1);
    frames(1);
    EXPECT_NE(menu("New SSH session here"), nullptr);
    EXPECT_NE(menu("New folder…"), nullptr);
    EXPECT_EQ(menu("Rename…"), nullptr);
    EXPECT_EQ(menu("Delete folder"), nullptr);
    click(centre_of(menu("New folder…")->rect));
    ASSERT_TRUE(app_->dialogs.folder_dialog);
    EXPECT_EQ(app_->dialogs.folder_dialog->parent, "");
    // An empty `renaming` is what tells a new folder from a renamed one; the dialog is the same.
    EXPECT_FALSE(app_->dialogs.folder_dialog->renaming);
}

TEST_F(SidePanelFrames, DragOntoAFolderWithItsOutline) {
    add(session("w", "web"));
    app_->store.folders = {"Archive"};
    frames(2);
    const ImVec2 from = centre_of(row_of_session("w").rect);
    const ImVec2 to = centre_of(row_of_folder("Archive").rect);
    // Vertices of the outline's colour that the tree draws anyway. Measuring them first means the
    // test needs just an increase during the drag and no exact count.
    const int idle = vertices_in("session_tree", rgb(0x1B6EC2));
    int over = 0;
    drag(from, to, [&] { over = vertices_in("session_tree", rgb(0x1B6EC2)); });
    EXPECT_GT(over, idle) << "no outline while over the folder";
    EXPECT_EQ(app_->store.sessions[0].group, "Archive");
    EXPECT_EQ(app_->status.status_text, "Moved to Archive.");
    EXPECT_EQ(app_->status.status_kind, StatusKind::Success);
    // The move is already on disk when the drag ends, without a separate save.
    EXPECT_NE(test::read_file(sessions_path_).find("Archive"), std::string::npos);
}

TEST_F(SidePanelFrames, DragOntoAnotherSessionAndOntoItself) {
    add(session("a", "alpha", " Prod / Web "));
    add(session("b", "beta"));
    // "alpha" and "beta" both contain an "a", so neither session is filtered out.
    app_->sidebar.search_text = "a";  // both show, Prod/Web open
    frames(2);
    const std::string status = app_->status.status_text;
    // 30 points to the side is far enough to start a drag, and 2 down stays inside a row at least
    // 20 points high, so the drop hits the row it came from.
    drag(centre_of(row_of_session("b").rect), ImVec2(centre_of(row_of_session("b").rect).x + 30,
                                                     centre_of(row_of_session("b").rect).y + 2));
    EXPECT_EQ(app_->status.status_text, status) << "a session dropped onto its own row is left alone";
    EXPECT_EQ(app_->store.sessions[0].id, "b");
    EXPECT_EQ(app_->store.sessions[0].group, "");

    drag(centre_of(row_of_session("b").rect), centre_of(row_of_session("a").rect));
    // Into the other row's folder, normalised; the status names the group as stored.
    EXPECT_EQ(app_->store.sessions[1].id, "b");
    EXPECT_EQ(app_->store.sessions[1].group, "Prod/Web");
    EXPECT_EQ(app_->store.sessions[0].group, " Prod / Web ");
    // "Moved to " is followed by the stored " Prod / Web " and a full stop, hence the two blanks
    // in front and the one before the stop.
    EXPECT_EQ(app_->status.status_text, "Moved to  Prod / Web .");
}

TEST_F(SidePanelFrames, DragOntoTheEmptyAreaMovesToTheTopLevel) {
    add(session("w", "web", "Ops"));
    app_->sidebar.search_text = "web";
    frames(2);
    // The area is at least 24 points high, so 12 below its upper edge lies inside it however long
    // the tree is.
    const ImVec2 to(centre_of(layout_.empty_area).x, layout_.empty_area.min.y + 12);
    // Counted in the panel's window this time: the empty area lies below the scrolling tree, so
    // its outline is not among the vertices of "session_tree".
    const int idle = vertices_in("##side_panel", rgb(0x1B6EC2));
    int over = 0;
    drag(centre_of(row_of_session("w").rect), to, [&] { over = vertices_in("##side_panel", rgb(0x1B6EC2)); });
    EXPECT_GT(over, idle) << "no outline while over the empty area";
    EXPECT_EQ(app_->store.sessions[0].group, "");
    EXPECT_EQ(app_->status.status_text, "Moved to the top level.");
    // The folder it left stays.
    EXPECT_EQ(all_folder_paths(app_->store), std::vector<std::string>{"Ops"});
}

}  // namespace
}  // namespace qv
