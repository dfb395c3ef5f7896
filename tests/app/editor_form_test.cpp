// The session editor and the folder dialog in headless frames: the form's
// rows by protocol and authentication, typing into fields, number fields
// that stay in range when dragged or typed, the folder menu, the tunnel
// grid, Save, Cancel and the close button, the windows' fixed identities,
// and Enter in the folder dialog.

#include "app/editor/editor_windows.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/editor/session_editor.h"
#include "app/theme.h"
#include "app_test_util.h"
#include "core/language.h"
#include "secret_service.h"
#include "session/keychain.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using test::centre_of;

// Both constants are indexes into io.KeysDown. SetUp() enters them in io.KeyMap, so
// KeysDown[kEnter] = true reads as ImGui's Enter key; press() works only with keys mapped there.
constexpr int kEnter = 257;
constexpr int kBackspace = 259;

// Shared state of the tests: app_ holds the dialogs and drafts, and each draw() replaces editor_
// and folder_ with the rectangles of the frame just drawn. The helpers aim the mouse at those
// rectangles, so a test has to draw before its first click, and again after it changes a draft
// directly and before it reads the layout.
class EditorForm : public ::testing::Test {
protected:
    // One secret service serves a whole suite, so a password saved by one test is still there for
    // the next. EditorFormKept inherits these two functions and runs them again for its own suite.
    static void SetUpTestSuite() { service_ = std::make_unique<test::SecretServiceFixture>(); }
    static void TearDownTestSuite() { service_.reset(); }

    // The language is global, so it is saved here and put back in TearDown(); otherwise a test
    // that ends in Indonesian would change the labels later tests compare. The store is bound to a
    // path in the temporary folder, where Save then writes its file.
    void SetUp() override {
        saved_language_ = ui_language();
        set_ui_language(UiLanguage::English);
        apply_light_theme();
        ImGuiIO& io = ImGui::GetIO();
        io.KeyMap[ImGuiKey_Enter] = kEnter;
        io.KeyMap[ImGuiKey_Backspace] = kBackspace;
        app_.store = load_session_store(dir_ / "sessions.json");
    }
    void TearDown() override { set_ui_language(saved_language_); }

    // Draws both windows whether or not a dialog is open. A control that was not drawn comes back
    // with a rectangle of width 0, which is how the tests tell hidden from shown.
    void draw() {
        editor_ = session_editor_window(app_, folders_);
        folder_ = folder_dialog_window(app_);
    }
    void frame() { gui_.frame([&] { draw(); }); }
    // ImGui sizes and places a window from what earlier frames measured, so the rectangles of a
    // window just opened or changed need some frames before a click can rely on them.
    void settle() {
        for (int i = 0; i < 3; ++i) frame();
    }
    // A failed ASSERT leaves only this helper and the test runs on, so later failures may follow
    // from the first. After the click the mouse is parked in the corner, where it hovers no
    // control, and one more frame brings the layouts up to date with what the click changed.
    void click(const PanelRect& r) {
        ASSERT_GT(r.width(), 0.0f) << "not shown";
        gui_.click(centre_of(r), [&] { draw(); });
        gui_.mouse_at(ImVec2(1, 1));
        frame();
    }
    // For spots the layouts do not report, such as popup lines and the title bar's close button.
    // There is no check that something is shown there.
    void click_at(ImVec2 p) {
        gui_.click(p, [&] { draw(); });
        gui_.mouse_at(ImVec2(1, 1));
        frame();
    }
    // Ctrl+click turns a drag value into a text field.
    void ctrl_click(const PanelRect& r) {
        // Ctrl has to be down during the frames of the click and up before any text follows,
        // because ImGui's text fields ignore characters while Ctrl is held.
        ImGui::GetIO().KeyCtrl = true;
        gui_.click(centre_of(r), [&] { draw(); });
        ImGui::GetIO().KeyCtrl = false;
        gui_.mouse_at(ImVec2(1, 1));
        frame();
    }
    // Each byte is queued as one character, so this is for ASCII only: a two-byte letter would
    // arrive as two characters. The whole text goes in with one frame, to whichever field has the
    // keyboard.
    void type(const std::string& text) {
        for (char c : text) ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(c));
        frame();
    }
    // The second frame, with the key up, is what makes two calls in a row count as two presses;
    // without it ImGui would see one key held down.
    void press(int key) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeysDown[key] = true;
        frame();
        io.KeysDown[key] = false;
        frame();
    }
    // Types into a drag value after a Ctrl+click, replacing what it showed.
    void type_number(const PanelRect& field, const std::string& digits) {
        // The Ctrl+click opens the field with its number selected, so the digits replace it: 640
        // typed over 100 gives 640, not 100640. Enter then commits the value.
        ctrl_click(field);
        type(digits);
        press(kEnter);
        frame();
    }
    // Holds the mouse on the rectangle and moves it by dx.
    void drag(const PanelRect& r, float dx) {
        ImGuiIO& io = ImGui::GetIO();
        const ImVec2 c = centre_of(r);
        gui_.mouse_at(c);
        // Long enough after any earlier press not to count as a double click.
        for (int i = 0; i < 30; ++i) frame();
        // The button goes down before the mouse moves, so the control under the start point takes
        // the drag.
        io.MouseDown[0] = true;
        frame();
        // Moves in eighths of dx measured from the start point, so 40 points come as 5 a frame and
        // the last step lands exactly on dx.
        for (int i = 1; i <= 8; ++i) {
            gui_.mouse_at(ImVec2(c.x + dx * static_cast<float>(i) / 8.0f, c.y));
            frame();
        }
        io.MouseDown[0] = false;
        frame();
        gui_.mouse_at(ImVec2(1, 1));
        frame();
    }
    // The n-th line (from 0) of the popup that is open on top.
    ImVec2 popup_line(int n) {
        // A popup that is not open, or is open but not yet drawn, gives a point off the screen, so
        // a click there hits nothing.
        ImGuiContext& g = *ImGui::GetCurrentContext();
        if (g.OpenPopupStack.empty() || g.OpenPopupStack.back().Window == nullptr) return ImVec2(-100, -100);
        ImGuiWindow* w = g.OpenPopupStack.back().Window;
        const ImGuiStyle& s = ImGui::GetStyle();
        const float line = g.FontSize + s.ItemSpacing.y;
        return ImVec2(w->Pos.x + s.WindowPadding.x + 6, w->Pos.y + s.WindowPadding.y + line * static_cast<float>(n) + g.FontSize * 0.5f);
    }
    bool popup_open() const { return !ImGui::GetCurrentContext()->OpenPopupStack.empty(); }
    // ImGui builds a window's identity from the part of the name that starts at ###, so
    // "###editor" finds the window whatever title stands before it.
    static ImGuiWindow* window(const char* id) { return ImGui::FindWindowByName(id); }
    // ImGui keeps the tooltip's window after it is gone, so finding it by name is not enough;
    // Active says whether the latest frame drew it.
    static bool tooltip_shown() {
        ImGuiWindow* w = ImGui::FindWindowByName("##Tooltip_00");
        return w != nullptr && w->Active;
    }

    static inline std::unique_ptr<test::SecretServiceFixture> service_;
    UiLanguage saved_language_ = UiLanguage::English;
    test::HeadlessGui gui_;
    test::TempDir dir_{"qv-editor-form"};
    App app_;
    // Handed to the editor window in each frame as the entries of its folder menu; empty unless a
    // test fills it.
    std::vector<std::string> folders_;
    SessionEditorLayout editor_;
    FolderDialogLayout folder_;
};

using Labels = std::vector<std::string>;

TEST_F(EditorForm, SshRowsFollowTheAuthentication) {
    app_.dialogs.editor = new_session_editor(Protocol::Ssh);
    settle();
    // The whole list is compared, so an extra row, a missing one or a changed order fails as well
    // as a wrong label.
    EXPECT_EQ(editor_.labels, (Labels{"Name", "Folder", "Host", "Port", "User", "Authentication", "Password"}));
    EXPECT_GT(editor_.password.width(), 0.0f);
    EXPECT_EQ(editor_.key_file.width(), 0.0f);

    // What is typed into the password row stays when the authentication changes.
    click(editor_.password);
    type("pa ss");
    EXPECT_EQ(app_.dialogs.editor->password, "pa ss");
    click(editor_.auth_key);
    EXPECT_EQ(app_.dialogs.editor->draft.auth, AuthMethod::Key);
    // Password and passphrase are one text, editor->password, in one box whose label follows the
    // authentication. That is why "pa ss" must still be there under the key method, while the key
    // path has a field of its own in the draft.
    EXPECT_EQ(editor_.labels, (Labels{"Name", "Folder", "Host", "Port", "User", "Authentication", "Key file",
                                      "Passphrase"}));
    click(editor_.key_file);
    type("/home/ann/.ssh/id_ed25519");
    EXPECT_EQ(app_.dialogs.editor->draft.key_path, "/home/ann/.ssh/id_ed25519");
    EXPECT_EQ(app_.dialogs.editor->password, "pa ss");
    click(editor_.auth_agent);
    EXPECT_EQ(editor_.labels, (Labels{"Name", "Folder", "Host", "Port", "User", "Authentication"}));
    EXPECT_EQ(editor_.password.width(), 0.0f);
    EXPECT_EQ(app_.dialogs.editor->draft.key_path, "/home/ann/.ssh/id_ed25519") << "kept in the draft";
    EXPECT_EQ(app_.dialogs.editor->password, "pa ss");
    click(editor_.auth_password);
    EXPECT_EQ(app_.dialogs.editor->draft.auth, AuthMethod::Password);

    // The grid: labels left, controls 10 points right of the widest label, rows 8 apart.
    EXPECT_FLOAT_EQ(editor_.host.min.x, editor_.name.min.x);
    EXPECT_NEAR(editor_.port.min.y - editor_.host.max.y, 8.0f, 0.01f);
    EXPECT_NEAR(editor_.name.width(), 260.0f, 0.01f);
    EXPECT_NEAR(editor_.folder.min.x + 196.0f + ImGui::GetStyle().ItemSpacing.x, editor_.choose.min.x, 0.01f);

    // The language changes while the editor is open, and the same draft must show new labels
    // without being opened again.
    set_ui_language(UiLanguage::Indonesian);
    settle();
    EXPECT_EQ(editor_.labels, (Labels{"Nama", "Folder", "Host", "Port", "Pengguna", "Autentikasi", "Kata sandi"}));
}

TEST_F(EditorForm, RdpRowsAndTheSizeRow) {
    app_.dialogs.editor = new_session_editor(Protocol::Rdp);
    settle();
    // The empty string is a row that has nothing in its label column; it still counts as a row.
    EXPECT_EQ(editor_.labels, (Labels{"Name", "Folder", "Host", "Port", "User", "Display", ""}));
    EXPECT_GT(editor_.display_note.width(), 0.0f);
    EXPECT_EQ(editor_.rdp_width.width(), 0.0f);
    EXPECT_EQ(editor_.tunnels_header.width(), 0.0f) << "no tunnels for RDP";
    // A new RDP draft starts in full screen, so this click turns it off, and that is what brings
    // up the Size row.
    click(editor_.full_screen);
    EXPECT_FALSE(app_.dialogs.editor->draft.rdp_fullscreen);
    EXPECT_EQ(editor_.labels, (Labels{"Name", "Folder", "Host", "Port", "User", "Display", "", "Size"}));
    EXPECT_GT(editor_.rdp_width.width(), 0.0f);
    EXPECT_EQ(app_.dialogs.editor->draft.rdp_width, 1920u);
    EXPECT_EQ(app_.dialogs.editor->draft.rdp_height, 1080u);
    EXPECT_TRUE(app_.dialogs.editor->draft.rdp_embedded);
    EXPECT_FALSE(app_.dialogs.editor->draft.rdp_store_credential);

    // An RDP draft without a user can be saved.
    click(editor_.host);
    type("192.168.1.20");
    EXPECT_TRUE(editor_.save_enabled);
    click(editor_.full_screen);
    EXPECT_EQ(editor_.rdp_width.width(), 0.0f);
    set_ui_language(UiLanguage::Indonesian);
    settle();
    EXPECT_EQ(editor_.labels, (Labels{"Nama", "Folder", "Host", "Port", "Pengguna", "Tampilan", ""}));
}

TEST_F(EditorForm, NumberFieldsStayInRangeDraggedOrTyped) {
    app_.dialogs.editor = new_session_editor(Protocol::Rdp);
    app_.dialogs.editor->draft.rdp_fullscreen = false;
    settle();
    struct Typed {
        const char* what;
        // A pointer to member rather than a rectangle: the layout is replaced in each frame, so
        // the box has to be looked up in the current editor_ just before it is used.
        PanelRect SessionEditorLayout::*field;
        std::string digits;
        std::uint32_t expected;
    };
    // The ranges are 1 to 65535 for the port, 640 to 7680 for the width and 480 to 4320 for the
    // height. A value outside ends at the nearer limit: 70000 must become 65535, where merely
    // cutting it to 16 bits would leave 4464.
    const std::vector<Typed> typed = {
        {"port too high", &SessionEditorLayout::port, "70000", 65535},
        {"port zero", &SessionEditorLayout::port, "0", 1},
        {"port in range", &SessionEditorLayout::port, "2222", 2222},
        {"width too small", &SessionEditorLayout::rdp_width, "100", 640},
        {"width too large", &SessionEditorLayout::rdp_width, "99999", 7680},
        {"height too small", &SessionEditorLayout::rdp_height, "1", 480},
        {"height too large", &SessionEditorLayout::rdp_height, "10000", 4320},
        {"height in range", &SessionEditorLayout::rdp_height, "900", 900},
    };
    for (const Typed& t : typed) {
        SCOPED_TRACE(t.what);
        type_number(editor_.*t.field, t.digits);
        // Read again for each case, after the typing, so the value is the one the form stored.
        const Session& d = app_.dialogs.editor->draft;
        const std::uint32_t value = t.field == &SessionEditorLayout::port        ? d.port
                                    : t.field == &SessionEditorLayout::rdp_width ? d.rdp_width
                                                                                 : d.rdp_height;
        EXPECT_EQ(value, t.expected);
    }

    // Dragged far past either end.
    drag(editor_.port, -40000.0f);
    EXPECT_EQ(app_.dialogs.editor->draft.port, 1);
    // At a quarter per point, 40000 points move the port by about 10000. From 65530 that runs past
    // the upper limit; from the 1 left by the drag before, it would stop near 10001 and never test
    // it.
    app_.dialogs.editor->draft.port = 65530;
    drag(editor_.port, 40000.0f);
    EXPECT_EQ(app_.dialogs.editor->draft.port, 65535);
    drag(editor_.rdp_width, -40000.0f);
    EXPECT_EQ(app_.dialogs.editor->draft.rdp_width, 640u);
    app_.dialogs.editor->draft.rdp_height = 4300;
    drag(editor_.rdp_height, 40000.0f);
    EXPECT_EQ(app_.dialogs.editor->draft.rdp_height, 4320u);
    // A quarter per point of drag.
    app_.dialogs.editor->draft.port = 1000;
    drag(editor_.port, 40.0f);
    // 40 points at a quarter each add 10. The margin of 2 allows for rounding and for the small
    // movement ImGui ignores before it counts a drag.
    EXPECT_NEAR(app_.dialogs.editor->draft.port, 1010, 2);
}

TEST_F(EditorForm, TypedFieldsAndTheFolderMenu) {
    folders_ = {"Production", "Production/Jakarta", "Staging"};
    app_.dialogs.editor = new_session_editor(Protocol::Ssh);
    settle();
    click(editor_.name);
    // The text holds a printf directive and ImGui's ## mark, so a name that was used as a format
    // or cut at the mark on its way through the field would show up here.
    type("web %s ##x");
    click(editor_.host);
    type(" web.example.com ");
    click(editor_.user);
    type("ann");
    click(editor_.folder);
    type("Production/Jakarta/Web");
    // Refers into the open editor, so it is good only until app_.dialogs.editor is replaced or
    // reset.
    const Session& d = app_.dialogs.editor->draft;
    EXPECT_EQ(d.name, "web %s ##x");
    // The blanks stay while the text is being edited; it is Save that trims the host, as
    // SaveCancelAndTheCloseButton checks.
    EXPECT_EQ(d.host, " web.example.com ");
    EXPECT_EQ(d.username, "ann");
    EXPECT_EQ(d.group, "Production/Jakarta/Web");

    // Hovering the folder field explains the slash.
    gui_.mouse_at(centre_of(editor_.folder));
    frame();
    frame();
    EXPECT_TRUE(tooltip_shown());
    gui_.mouse_at(ImVec2(1, 1));
    frame();

    // The menu: "(top level)" empties the field, a folder sets its full path.
    click(editor_.choose);
    ASSERT_TRUE(popup_open());
    click_at(popup_line(0));
    EXPECT_FALSE(popup_open());
    EXPECT_EQ(app_.dialogs.editor->draft.group, "");
    click(editor_.choose);
    click_at(popup_line(2));
    EXPECT_EQ(app_.dialogs.editor->draft.group, "Production/Jakarta");
    EXPECT_FALSE(popup_open());

    // A long list scrolls within 320 points.
    for (int i = 0; i < 60; ++i) folders_.push_back("F" + std::to_string(100 + i));
    // The 3 folders from above, the 60 new ones and the top-level line make 64 lines. At more than
    // 5 points a line they cannot fit in 320, so the menu has to scroll.
    click(editor_.choose);
    ASSERT_TRUE(popup_open());
    ImGuiWindow* menu = ImGui::GetCurrentContext()->OpenPopupStack.back().Window;
    ASSERT_NE(menu, nullptr);
    EXPECT_LE(menu->Size.y, 320.0f);
    EXPECT_GT(menu->ScrollMax.y, 0.0f);
}

// Backspace in each text field: the stored text is the shorter one, with no
// NUL left where the last character was.
TEST_F(EditorForm, ShortenedTextLeavesNoNulBehind) {
    // The draft is set up so that every field in the table below is on screen: key authentication
    // brings the key file and passphrase rows, and a tunnel brings the target host.
    SessionEditor editor = new_session_editor(Protocol::Ssh);
    // d refers into the local editor, so it must not be used once that editor has been moved into
    // app_.
    Session& d = editor.draft;
    d.auth = AuthMethod::Key;
    d.forwards = {Forward{ForwardKind::Local, 8080, "db", 5432}};
    app_.dialogs.editor = std::move(editor);
    settle();
    ASSERT_EQ(editor_.tunnels.size(), 1u) << "open the first time with a tunnel";
    // Both members are functions, not values: box reads the rectangle of the latest frame, and
    // text reaches into the draft that is open at that moment.
    struct Field {
        const char* what;
        std::function<PanelRect()> box;
        std::function<std::string&()> text;
    };
    const std::vector<Field> fields = {
        {"name", [&] { return editor_.name; }, [&]() -> std::string& { return app_.dialogs.editor->draft.name; }},
        {"folder", [&] { return editor_.folder; }, [&]() -> std::string& { return app_.dialogs.editor->draft.group; }},
        {"host", [&] { return editor_.host; }, [&]() -> std::string& { return app_.dialogs.editor->draft.host; }},
        {"user", [&] { return editor_.user; }, [&]() -> std::string& { return app_.dialogs.editor->draft.username; }},
        {"key file", [&] { return editor_.key_file; },
         [&]() -> std::string& { return app_.dialogs.editor->draft.key_path; }},
        {"passphrase", [&] { return editor_.password; },
         [&]() -> std::string& { return app_.dialogs.editor->password; }},
        {"target host", [&] { return editor_.tunnels.at(0).target_host; },
         [&]() -> std::string& { return app_.dialogs.editor->draft.forwards.at(0).target_host; }},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.what);
        // The last letter takes two bytes, so the first backspace has to shorten the text from 5
        // bytes to 3; removing one byte would leave half a letter.
        f.text() = "abc\xC3\xA9";
        frame();
        // The box is much wider than the short text, so a click in its middle puts the cursor at
        // the end and the backspace takes the last letter.
        click(f.box());
        press(kBackspace);
        EXPECT_EQ(f.text(), "abc");
        EXPECT_EQ(f.text().size(), 3u);
        press(kBackspace);
        press(kBackspace);
        // Two more backspaces have left "a". A NUL kept from the longer text would now sit between
        // the letters or after them, and both checks would see it.
        type("Z");
        EXPECT_EQ(f.text(), "aZ");
        EXPECT_EQ(f.text().size(), 2u);
    }
}

// Text a field cannot hold exactly (beyond U+FFFF, NUL, invalid UTF-8):
// clicked, typed into, backspaced and left, every field keeps it byte for
// byte and says so below itself; the draft still saves.
struct KeptCase {
    // Also becomes the end of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    // A std::string because one of the cases is a NUL, which a C string could not carry.
    std::string odd;
};

void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test base beside the one from EditorForm.
class EditorFormKept : public EditorForm, public ::testing::WithParamInterface<KeptCase> {};

TEST_P(EditorFormKept, FieldsKeepWhatTheyCannotHold) {
    const std::string& odd = GetParam().odd;
    SessionEditor editor = new_session_editor(Protocol::Ssh);
    Session& d = editor.draft;
    d.name = "a" + odd + "b";
    d.group = "G" + odd;
    d.host = "h" + odd;
    d.username = "u" + odd;
    d.auth = AuthMethod::Key;
    d.key_path = "/k" + odd;
    d.forwards = {Forward{ForwardKind::Local, 8080, "t" + odd, 5432}};
    // Copied before the draft is moved into app_. Later checks compare the whole draft with it, so
    // an edit to one field that disturbs another fails too.
    const Session before = d;
    app_.dialogs.editor = std::move(editor);
    settle();
    ASSERT_EQ(editor_.tunnels.size(), 1u);
    // The six are name, folder, host, user, key file and target host. The passphrase has no odd
    // text here and so no note.
    EXPECT_EQ(editor_.kept_notes.size(), 6u) << "one note under each field that keeps its text";

    // The order matters: boxes[i] is paired with kept_notes[i], so the boxes must be listed from
    // top to bottom as the form draws its notes.
    const std::vector<std::function<PanelRect()>> boxes = {
        [&] { return editor_.name; },     [&] { return editor_.folder; },   [&] { return editor_.host; },
        [&] { return editor_.user; },     [&] { return editor_.key_file; },
        [&] { return editor_.tunnels.at(0).target_host; },
    };
    ASSERT_EQ(editor_.kept_notes.size(), boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const PanelRect box = boxes[i](), note = editor_.kept_notes[i];
        EXPECT_FLOAT_EQ(note.min.x, box.min.x) << i;
        EXPECT_GT(note.min.y, box.max.y) << i;
        EXPECT_LT(note.min.y - box.max.y, 10.0f) << i;
    }
    // The rows make room for the notes; Choose stays beside the folder box.
    EXPECT_GT(editor_.host.min.y, editor_.kept_notes[1].max.y);
    EXPECT_GT(editor_.port.min.y, editor_.kept_notes[2].max.y);
    EXPECT_FLOAT_EQ(editor_.choose.min.y, editor_.folder.min.y);
    EXPECT_NEAR(editor_.folder.min.x + 196.0f + ImGui::GetStyle().ItemSpacing.x, editor_.choose.min.x, 0.01f);
    EXPECT_GT(editor_.save.min.y, editor_.kept_notes.back().max.y);

    for (const auto& box : boxes) {
        click(box());
        EXPECT_NE(ImGui::GetActiveID(), 0u) << "a kept text can still be selected";
        // In a field that accepts them, the x and the backspace cancel out. A difference
        // afterwards therefore means that the text was changed by passing through the field, for
        // example by a replacement character.
        type("x");
        press(kBackspace);
        settle();
        EXPECT_EQ(app_.dialogs.editor->draft, before);
    }
    // The passphrase field holds what it is given, and still edits.
    click(editor_.password);
    type("pw");
    EXPECT_EQ(app_.dialogs.editor->password, "pw");
    // The typed passphrase is held beside the draft in the editor, so the draft still equals its
    // first state.
    EXPECT_EQ(app_.dialogs.editor->draft, before);

    click(editor_.save);
    EXPECT_FALSE(app_.dialogs.editor);
    ASSERT_EQ(app_.store.sessions.size(), 1u);
    Session saved = clone_session(app_.store.sessions[0]);
    // Takes the id out of the comparison; the other fields must come through Save with their odd
    // bytes.
    saved.id = before.id;
    EXPECT_EQ(saved, before);
}

TEST_P(EditorFormKept, TheFolderDialogKeepsAName) {
    const std::string path = "Production/a" + GetParam().odd;
    app_.store.folders = {path};
    app_.dialogs.folder_dialog = rename_folder_dialog(path);
    // The expected name is read before the first frame, so that drawing the field cannot already
    // have altered it.
    const std::string name = app_.dialogs.folder_dialog->name;
    settle();
    ASSERT_GT(folder_.field_note.width(), 0.0f);
    EXPECT_GT(folder_.field_note.min.y, folder_.field.max.y);
    EXPECT_GT(folder_.ok.min.y, folder_.field_note.max.y) << "the buttons sit below the note";
    // No click comes first, because the dialog gives its field the keyboard by itself.
    type("x");
    press(kBackspace);
    settle();
    ASSERT_TRUE(app_.dialogs.folder_dialog);
    EXPECT_EQ(app_.dialogs.folder_dialog->name, name);
    click(folder_.cancel);
    EXPECT_EQ(app_.store.folders, (std::vector<std::string>{path}));
}

// The NUL is built by count, since the literal "\0" would be read as an empty C string. "\xFF" "c"
// is split because a hex escape takes in every hex digit after it, and c is one. The surrogate's
// three bytes follow the UTF-8 pattern but encode a value that UTF-8 does not allow.
INSTANTIATE_TEST_SUITE_P(Texts, EditorFormKept,
                         ::testing::Values(KeptCase{"Emoji", "\xF0\x9F\x93\x81"}, KeptCase{"Nul", std::string(1, '\0')},
                                           KeptCase{"InvalidByte", "\xFF" "c"},
                                           KeptCase{"Surrogate", "\xED\xA0\xBD"}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(EditorForm, AnEmptyNameShowsTheProtocolAsHintOnly) {
    app_.dialogs.editor = new_session_editor(Protocol::Ssh);
    settle();
    // Host and user go straight into the draft; the frame after them lets the window draw Save as
    // enabled before it is clicked.
    app_.dialogs.editor->draft.host = "h";
    app_.dialogs.editor->draft.username = "u";
    frame();
    click(editor_.save);
    EXPECT_FALSE(app_.dialogs.editor);
    ASSERT_EQ(app_.store.sessions.size(), 1u);
    EXPECT_EQ(app_.store.sessions[0].name, "") << "the hint is not saved";
}

TEST_F(EditorForm, TunnelRowsAddRemoveAndSwitchKind) {
    app_.dialogs.editor = new_session_editor(Protocol::Ssh);
    app_.dialogs.editor->draft.host = "h";
    app_.dialogs.editor->draft.username = "u";
    settle();
    EXPECT_FALSE(editor_.tunnels_open) << "closed the first time without tunnels";
    click(editor_.tunnels_header);
    ASSERT_TRUE(editor_.tunnels_open);
    EXPECT_GT(editor_.tunnel_note.width(), 0.0f);
    EXPECT_TRUE(editor_.tunnels.empty()) << "no header row without tunnels";

    click(editor_.add_tunnel);
    click(editor_.add_tunnel);
    // Refers to the vector, not to an element, so it stays good while tunnels are added and
    // removed. It would dangle if the editor were replaced.
    auto& forwards = app_.dialogs.editor->draft.forwards;
    ASSERT_EQ(forwards.size(), 2u);
    const Forward expected{ForwardKind::Local, 8080, "localhost", 80};
    EXPECT_EQ(forwards[0], expected);
    EXPECT_EQ(forwards[1], expected);
    EXPECT_TRUE(editor_.tunnels_open) << "the section keeps its state while its title changes";
    ASSERT_EQ(editor_.tunnels.size(), 2u);
    EXPECT_GE(editor_.tunnels[0].kind.width(), 96.0f);
    EXPECT_NEAR(editor_.tunnels[0].target_host.width(), 130.0f, 0.01f);
    EXPECT_NEAR(editor_.tunnels[1].kind.min.y - editor_.tunnels[0].kind.max.y, 4.0f, 0.01f);
    EXPECT_TRUE(editor_.save_enabled);

    // Three tunnels; the first removed: the other two keep their order.
    click(editor_.add_tunnel);
    // New tunnels are equal, so two of them get ports of their own; without that the test could
    // not tell which row was removed.
    forwards[1].local_port = 9001;
    forwards[2].local_port = 9002;
    frame();
    click(editor_.tunnels[0].remove);
    ASSERT_EQ(forwards.size(), 2u);
    EXPECT_EQ(forwards[0].local_port, 9001);
    EXPECT_EQ(forwards[1].local_port, 9002);

    // Typed ports stay in range too.
    type_number(editor_.tunnels[0].local_port, "0");
    EXPECT_EQ(forwards[0].local_port, 1);
    // 65536 is one past the limit and must stop at 65535; cut to 16 bits it would become 0.
    type_number(editor_.tunnels[0].target_port, "65536");
    EXPECT_EQ(forwards[0].target_port, 65535);
    click(editor_.tunnels[0].target_host);
    // Twelve presses for the nine letters of "localhost"; those left over do nothing in the empty
    // field.
    for (int i = 0; i < 12; ++i) press(kBackspace);
    type("db.internal");
    EXPECT_EQ(forwards[0].target_host, "db.internal");

    // To SOCKS and back: the target comes back as it was.
    click(editor_.tunnels[0].kind);
    ASSERT_TRUE(popup_open());
    click_at(popup_line(1));
    EXPECT_EQ(forwards[0].kind, ForwardKind::Dynamic);
    EXPECT_EQ(editor_.tunnels[0].target_host.width(), 0.0f);
    EXPECT_EQ(editor_.tunnels[0].target_port.width(), 0.0f);
    EXPECT_EQ(forwards[0].target_host, "db.internal") << "hidden, not cleared";
    click(editor_.tunnels[0].kind);
    click_at(popup_line(0));
    EXPECT_EQ(forwards[0].kind, ForwardKind::Local);
    EXPECT_EQ(forwards[0].target_host, "db.internal");
    EXPECT_EQ(forwards[0].target_port, 65535);
    EXPECT_GT(editor_.tunnels[0].target_host.width(), 0.0f);

    // A Local tunnel without its target host keeps Save disabled; hovering says why.
    forwards[1].target_host = "  ";
    // A target of blanks alone counts as missing. The frame is needed because save_enabled
    // reflects the draft as it was last drawn.
    frame();
    EXPECT_FALSE(editor_.save_enabled);
    gui_.mouse_at(centre_of(editor_.save));
    frame();
    frame();
    EXPECT_TRUE(tooltip_shown());
    // Goes through the same mouse path as a real click, so it shows that the button itself refuses
    // and not merely that it looks disabled.
    click(editor_.save);
    EXPECT_TRUE(app_.dialogs.editor) << "a disabled Save does nothing";
    forwards[1].kind = ForwardKind::Dynamic;
    frame();
    EXPECT_TRUE(editor_.save_enabled) << "a SOCKS tunnel needs no target";
}

TEST_F(EditorForm, TheTunnelSectionRemembersItsOpenState) {
    Session with = new_session_editor(Protocol::Ssh).draft;
    // A Dynamic tunnel has no target, so the empty host and port 0 are complete as they stand.
    with.forwards = {Forward{ForwardKind::Dynamic, 1080, "", 0}};
    app_.dialogs.editor = edit_session_editor(with);
    settle();
    EXPECT_TRUE(editor_.tunnels_open) << "open the first time when there are tunnels";
    click(editor_.tunnels_header);
    EXPECT_FALSE(editor_.tunnels_open);
    // Another editor later in the run: the user's choice holds.
    app_.dialogs.editor = duplicate_session_editor(with);
    settle();
    // This draft has a tunnel too, so opening the section by the rule for the first time would
    // show it open. Staying closed proves that the rule is not applied again.
    EXPECT_FALSE(editor_.tunnels_open);
}

TEST_F(EditorForm, TheWindowKeepsItsIdentityPlaceAndSizeAcrossTitles) {
    app_.dialogs.editor = new_session_editor(Protocol::Ssh);
    settle();
    ImGuiWindow* w = window("###editor");
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->Name, "New session###editor");
    EXPECT_EQ(window("Edit session###editor"), w) << "the title is not the identity";
    EXPECT_FLOAT_EQ(w->Size.x, 420.0f) << "the default width";
    const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
    EXPECT_NEAR(w->Pos.x + w->Size.x * 0.5f, centre.x, 1.0f);
    // Stands in for the user moving the window. Centring it again in a later frame, or on a change
    // of title, would undo the move and fail the checks below.
    ImGui::SetWindowPos(w, ImVec2(40, 50), ImGuiCond_Always);
    frame();
    app_.dialogs.editor->is_edit = true;
    settle();
    EXPECT_EQ(window("###editor"), w);
    EXPECT_EQ(w->Pos.x, 40.0f);
    EXPECT_EQ(w->Pos.y, 50.0f);
    set_ui_language(UiLanguage::Indonesian);
    // The duplicate is made from the old draft before the assignment replaces the editor that
    // holds it.
    app_.dialogs.editor = duplicate_session_editor(app_.dialogs.editor->draft);
    settle();
    EXPECT_EQ(window("###editor"), w);
    EXPECT_EQ(w->Pos.x, 40.0f);
    EXPECT_FLOAT_EQ(w->Size.x, 420.0f);
    // ImGui keeps a window in its list once it has been created, so a second identity used under
    // any of the earlier titles would still be counted here.
    int editors = 0;
    for (ImGuiWindow* any : ImGui::GetCurrentContext()->Windows) {
        if (std::string_view(any->Name).ends_with("###editor")) ++editors;
    }
    EXPECT_EQ(editors, 1) << "one window whatever its title";

    // The folder dialog likewise.
    app_.dialogs.editor.reset();
    app_.dialogs.folder_dialog = new_folder_dialog("");
    settle();
    ImGuiWindow* f = window("###folder_dialog");
    ASSERT_NE(f, nullptr);
    // The language is still Indonesian from the step above, hence this title.
    EXPECT_STREQ(f->Name, "Folder baru###folder_dialog");
    ImGui::SetWindowPos(f, ImVec2(70, 80), ImGuiCond_Always);
    frame();
    app_.dialogs.folder_dialog = rename_folder_dialog("A/B");
    settle();
    EXPECT_EQ(window("###folder_dialog"), f);
    EXPECT_EQ(f->Pos.x, 70.0f);
}

TEST_F(EditorForm, SaveCancelAndTheCloseButton) {
    app_.dialogs.editor = new_session_editor(Protocol::Ssh);
    settle();
    EXPECT_FALSE(editor_.save_enabled);
    click(editor_.host);
    type("example.org  ");
    click(editor_.user);
    type("ann");
    click(editor_.password);
    type("pw");
    // Copied now because Save closes the editor and its draft goes with it; the password is looked
    // up under this id afterwards.
    const std::string id = app_.dialogs.editor->draft.id;
    ASSERT_TRUE(editor_.save_enabled);
    click(editor_.save);
    EXPECT_FALSE(app_.dialogs.editor);
    EXPECT_EQ(app_.status.status_text, "Session saved.");
    ASSERT_EQ(app_.store.sessions.size(), 1u);
    // Typed with two blanks at the end, which Save removed.
    EXPECT_EQ(app_.store.sessions[0].host, "example.org");
    EXPECT_EQ(load_session_password(id), "pw");
    EXPECT_TRUE(fs::exists(dir_ / "sessions.json"));

    app_.dialogs.editor = edit_session_editor(app_.store.sessions[0]);
    settle();
    click(editor_.host);
    type("changed");
    click(editor_.cancel);
    EXPECT_FALSE(app_.dialogs.editor);
    EXPECT_EQ(app_.store.sessions[0].host, "example.org") << "Cancel writes nothing";

    app_.dialogs.editor = edit_session_editor(app_.store.sessions[0]);
    settle();
    ImGuiWindow* w = window("###editor");
    ASSERT_NE(w, nullptr);
    const ImRect bar = w->TitleBarRect();
    const float size = ImGui::GetCurrentContext()->FontSize;
    // The close button sits at the right end of the title bar, one font size wide and one frame
    // padding in. With padding 4 and font 13 its middle is 10.5 points from the right edge and
    // from the top.
    click_at(ImVec2(bar.Max.x - ImGui::GetStyle().FramePadding.x - size * 0.5f,
                    bar.Min.y + ImGui::GetStyle().FramePadding.y + size * 0.5f));
    EXPECT_FALSE(app_.dialogs.editor) << "the close button drops the draft";
    EXPECT_EQ(app_.store.sessions.size(), 1u);
}

TEST_F(EditorForm, OpeningAnotherDraftReplacesTheOpenOneAndItsTypedText) {
    app_.dialogs.editor = new_session_editor(Protocol::Ssh);
    settle();
    click(editor_.host);
    type("first");
    // Replaced while the host field still has the keyboard.
    app_.dialogs.editor = new_session_editor_to_host("192.168.1.20", 3389, Protocol::Rdp);
    frame();
    // An active ImGui text field works on its own copy of the text. If the new editor's host field
    // had the same identity as the old one, that copy, "first" and this x, would be written into
    // the new draft.
    type("x");
    settle();
    EXPECT_EQ(app_.dialogs.editor->draft.host, "192.168.1.20") << "the old field's text does not leak in";
    EXPECT_EQ(app_.dialogs.editor->draft.protocol, Protocol::Rdp);
}

TEST_F(EditorForm, FolderDialogBodyAndEnter) {
    app_.dialogs.folder_dialog = new_folder_dialog("Production");
    settle();
    ASSERT_GT(folder_.parent_line.width(), 0.0f);
    EXPECT_NEAR(folder_.field.width(), 260.0f, 0.01f);
    EXPECT_EQ(folder_.error.width(), 0.0f);
    // The field has the keyboard without a click.
    type("  Web  ");
    EXPECT_EQ(app_.dialogs.folder_dialog->name, "  Web  ");
    // Enter acts as OK: the name is trimmed to "Web" and joined to the parent, which gives
    // "Production/Web".
    press(kEnter);
    EXPECT_FALSE(app_.dialogs.folder_dialog);
    EXPECT_EQ(app_.status.status_text, "Folder Production/Web saved.");
    EXPECT_EQ(app_.store.folders, (std::vector<std::string>{"Production/Web"}));
}

TEST_F(EditorForm, EnterSubmitsOnceAndAFailedCheckKeepsTheDialog) {
    // The body alone: count the frames in which OK was asked for.
    FolderDialog dialog = new_folder_dialog("");
    int oks = 0;
    // Calls the body without folder_dialog_window(), so nothing closes the dialog after OK and a
    // second request in a later frame would be counted. pressed starts fresh in each frame.
    auto body = [&] {
        ImGui::Begin("body###folder_body");
        FolderDialogButtons pressed;
        folder_ = show_folder_dialog(dialog, pressed);
        if (pressed.ok) ++oks;
        ImGui::End();
    };
    for (int i = 0; i < 3; ++i) gui_.frame(body);
    ImGuiIO& io = ImGui::GetIO();
    io.AddInputCharacter('A');
    gui_.frame(body);
    io.KeysDown[kEnter] = true;
    gui_.frame(body);
    io.KeysDown[kEnter] = false;
    // These frames cover the release of Enter and the field taking the keyboard back, neither of
    // which may ask for OK again.
    for (int i = 0; i < 4; ++i) gui_.frame(body);
    EXPECT_EQ(oks, 1);
    EXPECT_EQ(dialog.name, "A");

    // In the window: a failed check shows its message and the field keeps the keyboard.
    app_.dialogs.folder_dialog = new_folder_dialog("");
    settle();
    press(kEnter);
    ASSERT_TRUE(app_.dialogs.folder_dialog);
    EXPECT_EQ(app_.dialogs.folder_dialog->error, "The folder needs a name.");
    frame();
    EXPECT_GT(folder_.error.width(), 0.0f);
    EXPECT_GT(folder_.error.min.y, folder_.field.max.y);
    // Typed without a click, so the text arrives only if the field still has the keyboard after
    // the failed check.
    type("Web/App");
    press(kEnter);
    EXPECT_EQ(app_.dialogs.folder_dialog->error, "A folder name cannot contain /. Make a subfolder instead.");
    // A click on OK is not stolen by the field taking the keyboard back.
    app_.dialogs.folder_dialog->name = " ";
    // With the old message cleared, the one expected below can only come from the click on OK. The
    // name is a single blank, which counts as empty.
    app_.dialogs.folder_dialog->error.reset();
    frame();
    click(folder_.ok);
    ASSERT_TRUE(app_.dialogs.folder_dialog);
    EXPECT_EQ(app_.dialogs.folder_dialog->error, "The folder needs a name.");
    click(folder_.cancel);
    EXPECT_FALSE(app_.dialogs.folder_dialog);
    // Neither the failed checks nor Cancel may have added a folder to the store.
    EXPECT_TRUE(app_.store.folders.empty());
}

}  // namespace
}  // namespace qv
