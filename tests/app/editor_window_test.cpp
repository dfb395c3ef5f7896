// The session editor and the folder dialog in the real window on Xvfb:
// photographs in both languages (SSH with a password, SSH with a key and two
// tunnels, RDP, the folder dialog with its message), and a session made in
// the editor with the mouse and keyboard, with a Local and a SOCKS tunnel,
// saved, connected to the sshd fixture and used with curl through both.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/editor/editor_windows.h"
#include "app/editor/session_editor.h"
#include "app_test_util.h"
#include "core/language.h"
#include "driven_app.h"
#include "secret_service.h"
#include "session/keychain.h"
#include "sshd.h"
#include "xvfb.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::centre_of;
using test::DrivenApp;

// Drives the program's window in three fixtures that share one base holding a display, a temporary
// home and the environment. Each test fills that environment in SetUp, then hands run_driven a
// body that alternates between two routes: closures run on the app's main thread to set or read
// state, and xdotool events that go in from outside like a user's. Clicks are aimed at rectangles
// the dialogs recorded when they were drawn, so a layout has to be read again after anything that
// moves the widgets. The environment must be ready before run_driven is called, because the
// options take their sessions path from it.
const fs::path kScreenshots = QV_BINARY_DIR "/screenshots";

// The window on Xvfb, with xdotool for the mouse and keyboard.
class EditorWindowBase : protected test::DrivenWindow {
protected:
    // Has to run first in SetUp: it sets sessions_, which options() copies. Just the directory is
    // created, not sessions.json, so a test starts with an empty store unless it writes the file
    // or fills the store itself. WAYLAND_DISPLAY is removed so that the window opens on the X
    // display given here and not on a Wayland desktop the test was started from.
    void prepare_environment() {
        fs::create_directories(kScreenshots);
        env_.set("DISPLAY", x_.display());
        env_.unset("WAYLAND_DISPLAY");
        env_.set("HOME", home_.path().string());
        sessions_ = home_ / "lib" / "sessions.json";
        fs::create_directories(sessions_.parent_path());
    }
    AppOptions options() const {
        return AppOptions{.workers = 2, .start_update_thread = false, .sessions_path = sessions_};
    }

    void xdotool(const std::vector<std::string>& args) { test::xdotool(x_, args); }
    void move_to(const std::string& window, ImVec2 p) {
        // Coordinates are relative to the window, and the cast drops the fraction, so 120.5
        // becomes 120.
        xdotool({"mousemove", "--window", window, std::to_string(static_cast<int>(p.x)),
                 std::to_string(static_cast<int>(p.y))});
        settle();
    }
    void click(const std::string& window, const PanelRect& r) {
        // A widget that was not drawn has an empty rectangle; without this check the click would
        // land on whatever lies at its centre. A failed ASSERT leaves this helper alone, so the
        // calling test records the failure and carries on.
        ASSERT_GT(r.width(), 0.0f) << "not shown";
        move_to(window, centre_of(r));
        xdotool({"click", "1"});
        settle();
    }
    void click_at(const std::string& window, ImVec2 p) {
        move_to(window, p);
        xdotool({"click", "1"});
        settle();
    }
    void type(const std::string& text) {
        // No window is named, so the keys go to whichever one has the focus; the field must have
        // been clicked before.
        xdotool({"type", "--delay", "15", text});
        settle();
    }
    // A text field holds the keyboard: the click has been seen by a frame.
    static bool field_active(DrivenApp& app, GuiContext ctx) {
        // Both ids are 0 while nothing is active, so comparing them alone would report a field
        // that is not there; hence the test against 0 first.
        return test::wait_on_main(app, ctx, [](App&) {
            ImGuiContext& g = *ImGui::GetCurrentContext();
            return g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId;
        }, 10s);
    }
    // Clicks into a text field and waits until it takes the keys.
    void focus_field(DrivenApp& app, GuiContext ctx, const std::string& window, const PanelRect& r) {
        click(window, r);
        EXPECT_TRUE(field_active(app, ctx)) << "the field did not take the keyboard";
    }
    // A drag value turned into a text field by Ctrl+click, then typed into.
    void type_number(DrivenApp& app, GuiContext ctx, const std::string& window, const PanelRect& r, int value) {
        ASSERT_GT(r.width(), 0.0f) << "not shown";
        move_to(window, centre_of(r));
        // Ctrl has to be down during the click, since that is what makes ImGui open a drag value
        // for typing, and up again before the digits, which would otherwise arrive as shortcuts.
        xdotool({"keydown", "ctrl"});
        xdotool({"click", "1"});
        xdotool({"keyup", "ctrl"});
        EXPECT_TRUE(field_active(app, ctx)) << "the number did not become a text field";
        // Selecting the old number makes the typed one replace it: 22 followed by 2200 gives 2200,
        // not 222200. Return then commits the value.
        test::hold_key(x_, app, ctx, "ctrl+a");
        type(std::to_string(value));
        test::hold_key(x_, app, ctx, "Return");
    }
    static SessionEditorLayout editor_layout(DrivenApp& app, GuiContext ctx) {
        // The layout is written by the drawing code, so it is read on the main thread and handed
        // back as a copy that later frames do not change.
        return app.on_main(ctx, [](App&) { return last_session_editor_layout(); });
    }
    static FolderDialogLayout folder_layout(DrivenApp& app, GuiContext ctx) {
        return app.on_main(ctx, [](App&) { return last_folder_dialog_layout(); });
    }
    // A few frames, then a picture of the main window.
    test::ImageStats shot(DrivenApp& app, GuiContext ctx, const std::string& window, const std::string& name) {
        // The last of them is on the screen once another frame has begun.
        for (int i = 0; i < 6; ++i) app.on_main(ctx, [](App&) {});
        const fs::path png = kScreenshots / (name + ".png");
        x_.screenshot(png, window);
        return test::image_stats(png);
    }

    // Members are destroyed in reverse order, so env_ goes before the home directory and the
    // display that its variables point to.
    test::XvfbFixture x_;
    test::TempDir home_{"qv-editor-window"};
    test::ScopedEnv env_;
    fs::path sessions_;
};

using test::ShotCase;

class EditorShots : public EditorWindowBase, public ::testing::TestWithParam<ShotCase> {
protected:
    void SetUp() override {
        prepare_environment();
        // With no bus address set, these pictures do not depend on the keyring of the desktop the
        // tests run on.
        env_.unset("DBUS_SESSION_BUS_ADDRESS");
        set_ui_language(GetParam().language);
    }
    // The language is set for the whole process and outlives the fixture, so it is put back for
    // the tests that follow.
    void TearDown() override { set_ui_language(UiLanguage::English); }
    // The tag keeps the two runs from overwriting each other's pictures: "editor-rdp" becomes
    // "editor-rdp-en" and "editor-rdp-id".
    std::string name(const std::string& scene) const { return scene + "-" + GetParam().tag; }
};

// Plays the scenes one after another in a single window by replacing the dialogs' state directly,
// without typing. A scene starts from what the one before it left, so they cannot be reordered
// freely.
TEST_P(EditorShots, SshRdpAndTheFolderDialog) {
    // Gives the store two sessions before the body runs; the key scene and the password prompt
    // both copy the first one. The name also makes the host, so "web-1" gets "web-1.example.com".
    auto prepare = [&](App& app) {
        for (const char* n : {"web-1", "db-primary"}) {
            Session s = new_session_editor(Protocol::Ssh, "Production").draft;
            s.name = n;
            s.host = std::string(n) + ".example.com";
            s.username = "ana";
            ASSERT_TRUE(upsert_session(app.store, s));
        }
    };
    auto ran = test::run_driven(x_, options(), prepare, [&](DrivenApp& app, GuiContext ctx, const std::string& window) {
        drive(app, ctx);
        // SSH with a key and two tunnels (first, so the section opens).
        app.on_main(ctx, [](App& a) {
            // A copy is edited, so the stored session keeps its own settings for the password
            // prompt scene at the end.
            Session s = clone_session(a.store.sessions[0]);
            s.auth = AuthMethod::Key;
            s.key_path = "/home/ana/.ssh/id_ed25519";
            // The Dynamic tunnel has no target, because a SOCKS client names its destination with
            // each connection. An empty host and port 0 must therefore not disable Save, which is
            // checked below.
            s.forwards = {Forward{ForwardKind::Local, 15432, "db.internal", 5432},
                          Forward{ForwardKind::Dynamic, 1080, "", 0}};
            a.dialogs.editor = edit_session_editor(s);
            a.dialogs.editor->password = "passphrase";
        });
        auto key = shot(app, ctx, window, name("editor-ssh-key-tunnels"));
        // A coarse check that something was drawn: a blank window would have far fewer colours.
        // What the picture looks like is left to the eye.
        EXPECT_GT(key.distinct_colours, 20u);
        auto layout = editor_layout(app, ctx);
        EXPECT_TRUE(layout.tunnels_open);
        EXPECT_EQ(layout.tunnels.size(), 2u);
        EXPECT_TRUE(layout.save_enabled);

        // A new SSH session with a password typed.
        app.on_main(ctx, [](App& a) {
            a.dialogs.editor = new_session_editor(Protocol::Ssh, "Production");
            a.dialogs.editor->draft.name = "build agent";
            a.dialogs.editor->draft.host = "10.20.30.40";
            a.dialogs.editor->draft.username = "ci";
            a.dialogs.editor->password = "secret";
        });
        shot(app, ctx, window, name("editor-ssh-password"));
        layout = editor_layout(app, ctx);
        EXPECT_GT(layout.password.width(), 0.0f);

        // The empty fields' hints: where the password is kept, an example key path.
        app.on_main(ctx, [](App& a) { a.dialogs.editor->password.clear(); });
        shot(app, ctx, window, name("editor-ssh-password-hint"));
        app.on_main(ctx, [](App& a) { a.dialogs.editor->draft.auth = AuthMethod::Key; });
        shot(app, ctx, window, name("editor-ssh-key-hint"));
        EXPECT_GT(editor_layout(app, ctx).key_file.width(), 0.0f);
        // Undoes the two hint scenes, so that the missing host is the one thing that can disable
        // Save in the next step.
        app.on_main(ctx, [](App& a) {
            a.dialogs.editor->draft.auth = AuthMethod::Password;
            a.dialogs.editor->password = "secret";
        });

        // The disabled Save explains itself when hovered.
        app.on_main(ctx, [](App& a) { a.dialogs.editor->draft.host.clear(); });
        layout = editor_layout(app, ctx);
        EXPECT_FALSE(layout.save_enabled);
        move_to(window, centre_of(layout.save));
        shot(app, ctx, window, name("editor-ssh-save-disabled"));
        // Moves the pointer off the button, or its explanation would show up in the pictures that
        // follow.
        move_to(window, ImVec2(5, 5));

        // RDP with its own size.
        app.on_main(ctx, [](App& a) {
            a.dialogs.editor = new_session_editor_to_host("192.168.1.20", 3389, Protocol::Rdp);
            // The width field is looked for below, so full screen is turned off to make the dialog
            // offer a size.
            a.dialogs.editor->draft.rdp_fullscreen = false;
        });
        shot(app, ctx, window, name("editor-rdp"));
        layout = editor_layout(app, ctx);
        EXPECT_GT(layout.rdp_width.width(), 0.0f);
        // A width of 0 means the header was not drawn: an RDP session is offered no tunnels.
        EXPECT_EQ(layout.tunnels_header.width(), 0.0f);

        // The folder dialog with its message.
        app.on_main(ctx, [](App& a) {
            a.dialogs.editor.reset();
            a.dialogs.folder_dialog = new_folder_dialog("Production");
            // The slash is what gets the name refused. Applying it directly, in place of a click,
            // must leave the dialog open with its message.
            a.dialogs.folder_dialog->name = "Web/App";
            apply_folder_dialog(a);
        });
        auto folder = shot(app, ctx, window, name("folder-dialog-error"));
        EXPECT_GT(folder.distinct_colours, 10u);
        EXPECT_GT(folder_layout(app, ctx).error.width(), 0.0f);

        // The password prompt and where it offers to remember the password.
        app.on_main(ctx, [](App& a) {
            a.dialogs.folder_dialog.reset();
            a.dialogs.pending_connect = PendingConnect{ConnectMode::NewTab, 0, clone_session(a.store.sessions.at(0)),
                                               std::string(), true};
        });
        shot(app, ctx, window, name("password-prompt"));
        app.on_main(ctx, [](App& a) { a.dialogs.pending_connect.reset(); });
    });
    ASSERT_TRUE(ran) << ran.error().display();
}

INSTANTIATE_TEST_SUITE_P(Languages, EditorShots,
                         ::testing::Values(ShotCase{UiLanguage::English, "en"}, ShotCase{UiLanguage::Indonesian, "id"}),
                         [](const auto& test) { return std::string(test.param.tag); });

// ---- text the fields cannot hold -----------------------------------------

// A session whose every text carries bytes a 16-bit field cannot hold: from
// sessions.json where the reader carries them, else put into the store in
// memory. Each field is clicked, typed into and left; Save writes the same
// bytes the unchanged session did.
struct KeptCase {
    const char* tag;
    // A std::string and not a C string, since one of the cases is a single zero byte.
    std::string odd;   // the bytes in every text of the session
    std::string json;  // the same as sessions.json writes it; empty: the reader refuses them
};

// GoogleTest finds this by the argument's namespace and prints the tag in place of the raw bytes,
// which could garble the test output.
void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.tag; }

// Must agree field by field with odd_sessions_json, as the test compares the two. Protocol and
// port are not set here, so the "Ssh" and 22 in the JSON have to match the defaults of Session.
Session odd_session(const std::string& odd) {
    Session s;
    s.id = "2f1d6c1e-7a4b-4c2e-9d3f-0a1b2c3d4e5f";
    s.name = "a" + odd + "b";
    s.host = "h" + odd;
    s.username = "u" + odd;
    s.auth = AuthMethod::Key;
    s.key_path = "/k" + odd;
    s.group = "G" + odd;
    s.forwards = {Forward{ForwardKind::Local, 8080, "t" + odd, 5432}};
    return s;
}

std::string odd_sessions_json(const std::string& odd) {
    return R"([{"id":"2f1d6c1e-7a4b-4c2e-9d3f-0a1b2c3d4e5f","name":"a)" + odd + R"(b","protocol":"Ssh","host":"h)" +
           odd + R"(","port":22,"username":"u)" + odd + R"(","auth":"Key","key_path":"/k)" + odd +
           R"(","group":"G)" + odd + R"(","forwards":[{"kind":"Local","local_port":8080,"target_host":"t)" + odd +
           R"(","target_port":5432}]}])";
}

class EditorKeptTexts : public EditorWindowBase, public ::testing::TestWithParam<KeptCase> {
protected:
    void SetUp() override {
        prepare_environment();
        env_.unset("DBUS_SESSION_BUS_ADDRESS");
        set_ui_language(UiLanguage::English);
    }
    void TearDown() override { set_ui_language(UiLanguage::English); }
};

// Compares at three points: the draft after the fields were used, the stored session after Save,
// and the files on disk. A failure thus tells whether the fields, the store or the writer changed
// the text.
TEST_P(EditorKeptTexts, EveryFieldKeepsItAndSaveWritesTheSameBytes) {
    const KeptCase& c = GetParam();
    const Session odd = odd_session(c.odd);
    // Reading the file and saving it again puts it into the program's own spelling before the
    // window opens. The comparison at the end then does not depend on whether an escaped character
    // is written back as an escape or as bytes.
    if (!c.json.empty()) {
        test::write_file(sessions_, odd_sessions_json(c.json));
        SessionStore read = load_session_store(sessions_);
        ASSERT_EQ(read.sessions.size(), 1u) << "sessions.json was not read";
        ASSERT_EQ(read.sessions[0], odd) << "the reader carries the text as it is";
        ASSERT_TRUE(save_session_store(read));  // as the program writes it
    }
    auto prepare = [&](App& app) {
        // The reader refuses this text, so it enters through the store, and sessions.json is then
        // the file the program itself wrote.
        if (c.json.empty()) {
            ASSERT_TRUE(upsert_session(app.store, odd));
        }
    };
    const fs::path folders = sessions_.parent_path() / "folders.json";
    auto ran = test::run_driven(x_, options(), prepare, [&](DrivenApp& app, GuiContext ctx, const std::string& window) {
        drive(app, ctx);
        const std::string sessions_before = test::read_file(sessions_);
        const std::string folders_before = test::read_file(folders);
        // Makes sure that the file really holds the session; otherwise the final comparison could
        // pass on two empty texts.
        ASSERT_NE(sessions_before.find("2f1d6c1e"), std::string::npos);

        app.on_main(ctx, [](App& a) { a.dialogs.editor = edit_session_editor(a.store.sessions.at(0)); });
        // Six is name, folder, host, user, key file and the target host of the one tunnel. The
        // passphrase starts empty and so has no note.
        ASSERT_TRUE(test::wait_on_main(app, ctx, [](App&) {
            const SessionEditorLayout& l = last_session_editor_layout();
            return l.kept_notes.size() == 6 && l.tunnels.size() == 1;
        })) << "a note under each of the six fields";
        const std::string shot_name = std::string("editor-kept-") + c.tag;
        shot(app, ctx, window, shot_name + "-en");
        app.on_main(ctx, [](App&) { set_ui_language(UiLanguage::Indonesian); });
        shot(app, ctx, window, shot_name + "-id");
        app.on_main(ctx, [](App&) { set_ui_language(UiLanguage::English); });
        // The layout describes a frame already drawn. A label back in English shows that the
        // rectangles used from here on no longer come from the Indonesian frame.
        ASSERT_TRUE(test::wait_on_main(app, ctx, [](App&) {
            return last_session_editor_layout().labels.at(4) == "User";
        }));

        using Box = std::function<PanelRect(const SessionEditorLayout&)>;
        // Functions and not rectangles, so that each position is taken from the current layout
        // just before its click. The passphrase is the one ordinary field in the list.
        const std::vector<std::pair<const char*, Box>> fields = {
            {"name", [](const SessionEditorLayout& l) { return l.name; }},
            {"folder", [](const SessionEditorLayout& l) { return l.folder; }},
            {"host", [](const SessionEditorLayout& l) { return l.host; }},
            {"user", [](const SessionEditorLayout& l) { return l.user; }},
            {"key file", [](const SessionEditorLayout& l) { return l.key_file; }},
            {"passphrase", [](const SessionEditorLayout& l) { return l.password; }},
            {"target host", [](const SessionEditorLayout& l) { return l.tunnels.at(0).target_host; }},
        };
        for (const auto& [what, box] : fields) {
            SCOPED_TRACE(what);
            focus_field(app, ctx, window, box(editor_layout(app, ctx)));
            // One character typed and removed again must leave no trace: the passphrase returns to
            // empty, and the other texts must still equal the original bytes.
            type("x");
            test::hold_key(x_, app, ctx, "BackSpace");
        }
        // A kept text can still be selected, for copying.
        focus_field(app, ctx, window, editor_layout(app, ctx).name);
        test::hold_key(x_, app, ctx, "ctrl+a");
        EXPECT_TRUE(test::wait_on_main(app, ctx, [](App&) {
            return ImGui::GetCurrentContext()->InputTextState.HasSelection();
        }, 10s));
        x_.screenshot(kScreenshots / (shot_name + "-selected.png"), window);
        // Checked before Save, so that harm done by a field is not mistaken for harm done by
        // saving.
        EXPECT_EQ(app.on_main(ctx, [](App& a) { return a.dialogs.editor->draft; }), odd);
        EXPECT_EQ(app.on_main(ctx, [](App& a) { return a.dialogs.editor->password; }), "");

        click(window, editor_layout(app, ctx).save);
        ASSERT_TRUE(test::wait_on_main(app, ctx, [](App& a) { return !a.dialogs.editor; }));
        EXPECT_EQ(app.on_main(ctx, [](App& a) { return a.status.status_text; }), "Session saved.");
        EXPECT_EQ(app.on_main(ctx, [](App& a) { return a.store.sessions.at(0); }), odd);
        EXPECT_EQ(test::read_file(sessions_), sessions_before) << "sessions.json byte for byte";
        EXPECT_EQ(test::read_file(folders), folders_before);
    });
    ASSERT_TRUE(ran) << ran.error().display();
}

// The first two cases spell the same character, once as four UTF-8 bytes and once as a surrogate
// pair, because it lies above U+FFFF and does not fit one 16-bit unit. The zero byte is built with
// a count, as a plain literal would end at it and give an empty string. The last literal is split
// in two because a hex escape takes every hex digit that follows, so the c would become part of
// the number.
INSTANTIATE_TEST_SUITE_P(Texts, EditorKeptTexts,
                         ::testing::Values(KeptCase{"emoji", "\xF0\x9F\x93\x81", "\xF0\x9F\x93\x81"},
                                           KeptCase{"emoji-escaped", "\xF0\x9F\x93\x81", "\\ud83d\\udcc1"},
                                           KeptCase{"nul", std::string(1, '\0'), "\\u0000"},
                                           KeptCase{"invalid-utf8", "\xFF" "c", ""}),
                         [](const auto& test) {
                             // GoogleTest allows no hyphen in a parameter name, so "invalid-utf8"
                             // becomes "invalid_utf8"; the pictures keep the hyphen.
                             std::string n = test.param.tag;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

// ---- end to end ---------------------------------------------------------

class EditorEndToEnd : public EditorWindowBase, public ::testing::Test {
protected:
    // One Secret Service for the executable: libsecret keeps the first bus it meets.
    static void SetUpTestSuite() { keyring_ = std::make_unique<test::SecretServiceFixture>(); }
    // Ends the service with the suite, not later among the destructors of static objects.
    static void TearDownTestSuite() { keyring_.reset(); }
    void SetUp() override {
        prepare_environment();
        // Has to be set before anything in the test reaches for the keyring, in the app or in the
        // password check after Save.
        env_.set("DBUS_SESSION_BUS_ADDRESS", keyring_->bus_address());
        set_ui_language(UiLanguage::English);
    }
    // Used in failure messages. It looks at the first tab alone, and a state that is neither
    // Connecting nor Closed counts as connected.
    static std::string state_text(App& app) {
        if (app.panes.tabs.empty()) return "(no tab)";
        const Tab& t = app.panes.tabs[0];
        if (auto* c = t.state.get_if<TabState::Connecting>()) return "connecting: " + c->text;
        if (auto* c = t.state.get_if<TabState::Closed>()) return "closed: " + c->text;
        return "connected";
    }

    static inline std::unique_ptr<test::SecretServiceFixture> keyring_;
    test::SshdFixture sshd_;
};

TEST_F(EditorEndToEnd, ASessionMadeInTheEditorConnectsWithBothTunnels) {
    const std::string curl = test::find_program("curl"), python = test::find_program("python3");
    ASSERT_FALSE(curl.empty());
    ASSERT_FALSE(python.empty());
    // Declared before the server, so the server object is destroyed first and the directory it
    // serves from goes after it.
    test::TempDir site("qv-editor-site");
    test::write_file(site / "hello.txt", "hello through the tunnel\n");
    const int http = test::free_tcp_port();
    test::ChildOptions quiet;
    quiet.stdout_file = site / "log";
    quiet.stderr_file = site / "log";
    auto server = test::ChildProcess::start({python, "-m", "http.server", std::to_string(http), "--bind", "127.0.0.1",
                                             "--directory", site.path().string()},
                                            quiet);
    // Python needs a moment to start listening; without the wait a refused connection could look
    // like a broken tunnel.
    ASSERT_TRUE(test::wait_for_tcp(http, 20s));
    const int local_port = test::free_tcp_port();
    // Two requests for a free port can return the same number, as nothing holds the first one yet,
    // and both tunnels listen at once. The web server is already listening by now, so its port is
    // taken and not free to be picked.
    int socks_port = test::free_tcp_port();
    while (socks_port == local_port) socks_port = test::free_tcp_port();

    // Nothing is prepared, so the store starts empty and the session found at index 0 later is the
    // one made here.
    auto ran = test::run_driven(x_, options(), nullptr, [&](DrivenApp& app, GuiContext ctx, const std::string& window) {
        drive(app, ctx);
        app.on_main(ctx, [](App& a) { a.dialogs.editor = new_session_editor(Protocol::Ssh); });
        ASSERT_TRUE(test::wait_on_main(app, ctx, [](App&) { return last_session_editor_layout().host.width() > 0; }));
        auto layout = editor_layout(app, ctx);

        focus_field(app, ctx, window, layout.name);
        type("made in the editor");
        focus_field(app, ctx, window, layout.host);
        // The spaces around the host are deliberate: they must be gone from the saved session.
        type(" " + sshd_.host() + " ");
        type_number(app, ctx, window, layout.port, sshd_.port());
        focus_field(app, ctx, window, layout.user);
        type(sshd_.user());
        focus_field(app, ctx, window, layout.password);
        type(sshd_.password());

        // Two tunnels: a Local one to the web server and a SOCKS one.
        click(window, layout.tunnels_header);
        // Opening the section and adding a row both change the dialog, so the layout is read again
        // after each click before the next position is used.
        layout = editor_layout(app, ctx);
        ASSERT_TRUE(layout.tunnels_open);
        click(window, layout.add_tunnel);
        layout = editor_layout(app, ctx);
        click(window, layout.add_tunnel);
        layout = editor_layout(app, ctx);
        ASSERT_EQ(layout.tunnels.size(), 2u);
        type_number(app, ctx, window, layout.tunnels[0].local_port, local_port);
        focus_field(app, ctx, window, layout.tunnels[0].target_host);
        // Replaces whatever the new row already has as its target, where typing alone would insert
        // into it.
        test::hold_key(x_, app, ctx, "ctrl+a");
        type("127.0.0.1");
        type_number(app, ctx, window, layout.tunnels[0].target_port, http);
        click(window, layout.tunnels[1].kind);
        const ImVec2 socks_entry = app.on_main(ctx, [](App&) {
            ImGuiContext& g = *ImGui::GetCurrentContext();
            // The point (-1, -1) stands for a list that is not open, which the check on x below
            // turns into a failure.
            if (g.OpenPopupStack.empty() || g.OpenPopupStack.back().Window == nullptr) return ImVec2(-1, -1);
            ImGuiWindow* w = g.OpenPopupStack.back().Window;
            const ImGuiStyle& s = ImGui::GetStyle();
            // The middle of the second entry: the top padding, one whole row with its spacing,
            // then half a row. With padding 8, font size 16 and spacing 4 the second row spans 28
            // to 44, and the result is 8 + 24 + 4 = 36. A change in the order of the kinds or in
            // the height of the entries moves the target.
            return ImVec2(w->Pos.x + s.WindowPadding.x + 10,
                          w->Pos.y + s.WindowPadding.y + g.FontSize * 1.5f + s.ItemSpacing.y);
        });
        ASSERT_GT(socks_entry.x, 0.0f) << "the kind list did not open";
        click_at(window, socks_entry);
        layout = editor_layout(app, ctx);
        type_number(app, ctx, window, layout.tunnels[1].local_port, socks_port);
        layout = editor_layout(app, ctx);
        x_.screenshot(kScreenshots / "editor-e2e-filled.png", window);
        // If Save is disabled, the message shows what the fields took in, which tells a missed
        // click from a wrong value.
        ASSERT_TRUE(layout.save_enabled) << app.on_main(ctx, [](App& a) {
            const Session& d = a.dialogs.editor->draft;
            return d.host + "|" + d.username + "|" + std::to_string(d.port);
        });
        click(window, layout.save);

        ASSERT_TRUE(test::wait_on_main(app, ctx, [](App& a) { return !a.dialogs.editor; }));
        EXPECT_EQ(app.on_main(ctx, [](App& a) { return a.status.status_text; }), "Session saved.");
        const Session saved = app.on_main(ctx, [](App& a) { return clone_session(a.store.sessions.at(0)); });
        EXPECT_EQ(saved.name, "made in the editor");
        EXPECT_EQ(saved.host, sshd_.host()) << "stored trimmed";
        EXPECT_EQ(saved.port, sshd_.port());
        EXPECT_EQ(saved.username, sshd_.user());
        ASSERT_EQ(saved.forwards.size(), 2u);
        // The casts are needed because brace initialisation does not accept an int variable for a
        // 16-bit port.
        EXPECT_EQ(saved.forwards[0], (Forward{ForwardKind::Local, static_cast<std::uint16_t>(local_port), "127.0.0.1",
                                              static_cast<std::uint16_t>(http)}));
        EXPECT_EQ(saved.forwards[1].kind, ForwardKind::Dynamic);
        EXPECT_EQ(saved.forwards[1].local_port, socks_port);
        // Asks the keyring by the session's id, which shows that the typed password arrived there.
        EXPECT_EQ(load_session_password(saved.id), sshd_.password());
        // Reads the file anew, so this covers what is on disk and not just the store in memory.
        EXPECT_EQ(load_session_store(sessions_).sessions.size(), 1u);

        // Connect it as the library does; the new host key is accepted once.
        app.on_main(ctx, [](App& a) { a.requests.push(ConnectRequest{clone_session(a.store.sessions[0])}); });
        // The home directory is new for this test, so the server's key is not known yet and the
        // program has to ask.
        ASSERT_TRUE(test::accept_host_key_once(app, ctx)) << app.on_main(ctx, state_text);
        ASSERT_TRUE(test::wait_on_main(app, ctx, [](App& a) {
            return !a.panes.tabs.empty() && a.panes.tabs[0].state.is<TabState::Connected>();
        })) << app.on_main(ctx, state_text) << sshd_.log();

        const std::string port = std::to_string(http);
        // The first run reaches the web server through the Local tunnel's port. The second gives
        // the web server's own port and goes through the SOCKS port, with --socks5-hostname
        // leaving the name "localhost" to be resolved at the far end of the tunnel.
        const std::vector<std::vector<std::string>> runs = {
            {curl, "-sS", "--max-time", "20", "http://127.0.0.1:" + std::to_string(local_port) + "/hello.txt"},
            {curl, "-sS", "--max-time", "20", "--socks5-hostname", "127.0.0.1:" + std::to_string(socks_port),
             "http://localhost:" + port + "/hello.txt"},
        };
        for (const auto& argv : runs) {
            SCOPED_TRACE(argv.back());
            // Lives outside the loop so that the last attempt is still there for the messages. The
            // 20 seconds limit when an attempt may start; one begun just before the end can run
            // for another 20 under curl's own limit.
            test::RunResult r;
            // The tunnels open right after the session connects.
            for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
                r = test::run(argv);
                if (r.status == 0) break;
                std::this_thread::sleep_for(200ms);
            }
            EXPECT_EQ(r.status, 0) << r.err << "status line: "
                                   << app.on_main(ctx, [](App& a) { return a.status.status_text; }) << "\n"
                                   << sshd_.log();
            // Needed besides the status, because curl also exits with 0 when the server answers
            // with an error page.
            EXPECT_EQ(r.out, "hello through the tunnel\n");
        }
        x_.screenshot(kScreenshots / "editor-e2e-connected.png", window);
    });
    ASSERT_TRUE(ran) << ran.error().display();
}

}  // namespace
}  // namespace qv
