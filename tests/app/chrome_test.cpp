// The window chrome: the quick connect parser and its sessions, and in
// headless ImGui frames the toolbar, the quick connect box, the tab bar with
// its menus, the side-panel rail and the painted icons.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/icons.h"
#include "app/new_session_menu.h"
#include "app/quick_connect.h"
#include "app/tab_bar.h"
#include "app/theme.h"
#include "app/toolbar.h"
#include "app/toolbar_button.h"
#include "app_test_util.h"
#include "core/language.h"
#include "import/ssh_config.h"
#include "session/paths.h"
#include "session/store.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using test::centre_of;
using test::ScopedEnv;
using test::TempDir;

// ---- quick connect parser --------------------------------------------------

struct ParseCase {
    const char* text;
    // nullopt means that the parser must refuse the text. A target without a port says that none
    // was typed, which is not the same as a typed port 0.
    std::optional<QuickTarget> expected;
};

// Keeps a table row to one line. User and port stay optional, so that a missing part can be told
// from an empty or zero one.
QuickTarget target(std::optional<std::string> user, std::string host, std::optional<std::uint16_t> port) {
    return QuickTarget{std::move(user), std::move(host), port};
}

// The rows fix where a text is cut. The user ends at the first "@", so "root@db1@x" has the host
// "db1@x"; the port starts after the last ":", so "a:b:22" has the host "a:b". A lower-case "ssh"
// followed by white space is dropped only when something is left after it: "ssh ssh" and "ssh"
// both name the host "ssh".
TEST(QuickConnectParse, Rules) {
    // A port is decimal, may carry a single "+" and leading zeros, and ends at 65535. "[::1]" is
    // refused because the text after its last colon is "1]", which is no number, while "[::1]:22"
    // passes.
    const std::vector<ParseCase> cases = {
        {"root@db1", target("root", "db1", std::nullopt)},
        {"db1", target(std::nullopt, "db1", std::nullopt)},
        {"  \tdb1 \n", target(std::nullopt, "db1", std::nullopt)},
        {"ssh admin@web:2200", target("admin", "web", 2200)},
        {"ssh  admin@web:2200", target("admin", "web", 2200)},
        {"  ssh   root@db1  ", target("root", "db1", std::nullopt)},
        {"web:+22", target(std::nullopt, "web", 22)},
        {"web:0", target(std::nullopt, "web", 0)},
        {"web:00022", target(std::nullopt, "web", 22)},
        {"web:65535", target(std::nullopt, "web", 65535)},
        {"web:+0000000000000000000001", target(std::nullopt, "web", 1)},
        {"a:b:22", target(std::nullopt, "a:b", 22)},
        {"root@@db1", target("root", "@db1", std::nullopt)},
        {"root@db1@x", target("root", "db1@x", std::nullopt)},
        {"ssh", target(std::nullopt, "ssh", std::nullopt)},
        {"ssh   ", target(std::nullopt, "ssh", std::nullopt)},
        {"sshd", target(std::nullopt, "sshd", std::nullopt)},
        {"ssh:22", target(std::nullopt, "ssh", 22)},
        {"ssh ssh", target(std::nullopt, "ssh", std::nullopt)},
        {"wsl", target(std::nullopt, "wsl", std::nullopt)},
        {"bob@wsl:2222", target("bob", "wsl", 2222)},
        {"sé@hôte", target("sé", "hôte", std::nullopt)},
        // IPv6 literals: the port split takes the last colon, so a bare
        // address loses its last group to the port, and brackets stay in the host.
        {"::1", target(std::nullopt, ":", 1)},
        {"fe80::1", target(std::nullopt, "fe80:", 1)},
        {"root@2001:db8::7:22", target("root", "2001:db8::7", 22)},
        {"[::1]:22", target(std::nullopt, "[::1]", 22)},
        {"[::1]", std::nullopt},
        // Format errors.
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"ssh ", target(std::nullopt, "ssh", std::nullopt)},
        {"ssh \t ", target(std::nullopt, "ssh", std::nullopt)},
        {"SSH root@db1", std::nullopt},
        {"ssh -p 22 db1", std::nullopt},
        {"db1 db2", std::nullopt},
        {"db1\u00A0x", std::nullopt},
        {"db1\u2003x", std::nullopt},
        {"@db1", std::nullopt},
        {"root@", std::nullopt},
        {"@", std::nullopt},
        {"root@:22", std::nullopt},
        {":22", std::nullopt},
        {"web:", std::nullopt},
        {"web:+", std::nullopt},
        {"web:-", std::nullopt},
        {"web:-1", std::nullopt},
        {"web:++22", std::nullopt},
        {"web:65536", std::nullopt},
        {"web:99999999999999999999", std::nullopt},
        {"web:22x", std::nullopt},
        {"web: 22", std::nullopt},
        {"web:٣", std::nullopt},
        {"::", std::nullopt},
        {"2001:db8::", std::nullopt},
        {"[::1]:", std::nullopt},
    };
    // EXPECT and not ASSERT, so that one wrong row does not hide the rows after it; the printed
    // text tells which row failed.
    for (const ParseCase& c : cases) {
        EXPECT_EQ(parse_quick_connect(c.text), c.expected) << "text: \"" << c.text << "\"";
    }
}

// ---- quick connect sessions --------------------------------------------------

class QuickConnectSession : public ::testing::Test {
protected:
    void SetUp() override {
        // The language lives outside the fixture and is reached through free functions, so it is
        // saved here and put back in TearDown. Without that, a test that switches to Indonesian
        // would change the texts the next one sees.
        saved_language_ = ui_language();
        set_ui_language(UiLanguage::English);
        // The alias lookup must find the config written below and not the one of the person
        // running the tests. USERNAME is unset because it would otherwise supply the default user
        // name.
        env_.set("HOME", home_.path().string());
        env_.unset("USERNAME");
        fs::create_directories(home_ / ".ssh");
        // The values differ from the defaults of a typed host (user "root", port 22), and there is
        // a key and one forward, so a field lost between the config and the session becomes
        // visible.
        test::write_file(home_ / ".ssh" / "config",
                         "Host wsl\n"
                         "  HostName wsl.example\n"
                         "  User alice\n"
                         "  Port 2022\n"
                         "  IdentityFile ~/.ssh/id_wsl\n"
                         "  LocalForward 8080 localhost:80\n");
    }
    void TearDown() override { set_ui_language(saved_language_); }

    // Members are destroyed in reverse order, so this directory object outlives env_, whose HOME
    // points into it.
    TempDir home_{"qv-quick"};
    ScopedEnv env_;
    UiLanguage saved_language_{};
};

// Pins what a typed host gets when no alias applies. Password is the method because no key is
// known, and the RDP fields carry their defaults although the session is an SSH one.
TEST_F(QuickConnectSession, NewSessionFields) {
    Session s = quick_connect_session(target("bob", "db1", 2200));
    EXPECT_EQ(s.id.size(), 36u);
    // The text of a UUID has groups of 8, 4, 4, 4 and 12 digits joined by hyphens, 36 characters
    // in total. Index 14 (8 + 1 + 4 + 1) is the version digit, and 4 stands for a random UUID.
    EXPECT_EQ(s.id[14], '4');
    EXPECT_EQ(s.name, "");
    EXPECT_EQ(s.protocol, Protocol::Ssh);
    EXPECT_EQ(s.host, "db1");
    EXPECT_EQ(s.port, 2200);
    EXPECT_EQ(s.username, "bob");
    EXPECT_EQ(s.auth, AuthMethod::Password);
    EXPECT_EQ(s.key_path, "");
    EXPECT_EQ(s.group, "");
    EXPECT_TRUE(s.rdp_embedded);
    EXPECT_TRUE(s.rdp_fullscreen);
    EXPECT_EQ(s.rdp_width, 1920u);
    EXPECT_EQ(s.rdp_height, 1080u);
    EXPECT_FALSE(s.rdp_store_credential);
    EXPECT_TRUE(s.forwards.empty());
    EXPECT_FALSE(s.font_size.has_value());
    // Connecting twice to the same target must give two sessions with ids of their own.
    EXPECT_NE(quick_connect_session(target("bob", "db1", 2200)).id, s.id);
}

TEST_F(QuickConnectSession, DefaultUserAndPort) {
    struct Case {
        std::optional<std::string> username_env;
        const char* expected;
    };
    // A variable that is set but empty differs from one that is not set: the first gives an empty
    // user name, the second falls back to "root". The first row relies on SetUp having unset
    // USERNAME, as nothing is set for it here.
    for (const Case& c : std::vector<Case>{{std::nullopt, "root"}, {"carol", "carol"}, {"", ""}}) {
        ScopedEnv env;
        if (c.username_env) env.set("USERNAME", *c.username_env);
        Session s = quick_connect_session(*parse_quick_connect("db1"));
        EXPECT_EQ(s.username, c.expected);
        EXPECT_EQ(s.port, 22);
    }
    // A typed 0 is a value like any other, so the default of 22 must not take its place.
    EXPECT_EQ(quick_connect_session(*parse_quick_connect("web:0")).port, 0);
}

TEST_F(QuickConnectSession, AliasKeepsItsFieldsExceptTypedUserAndPort) {
    // The expected session comes from the same config reader, so the comparisons below test how
    // the alias is merged with the typed text. The literal host, user and port after them make
    // sure that the reader found the entry at all.
    std::optional<Session> alias = lookup_ssh_config_alias("wsl");
    ASSERT_TRUE(alias.has_value());

    Session plain = quick_connect_session(*parse_quick_connect("wsl"));
    alias->id = plain.id;  // each reading gives the alias a new id
    EXPECT_EQ(plain, *alias);
    EXPECT_EQ(plain.host, "wsl.example");
    EXPECT_EQ(plain.username, "alice");
    EXPECT_EQ(plain.port, 2022);

    Session typed = quick_connect_session(*parse_quick_connect("ssh bob@wsl:2222"));
    // Starts from the whole alias and changes just the user, the port and the fresh id. Equality
    // then proves that host, key and forward were taken over untouched.
    Session expected = *alias;
    expected.id = typed.id;
    expected.username = "bob";
    expected.port = 2222;
    EXPECT_EQ(typed, expected);
    // Stated on its own because equality with the alias would also hold if both had lost their
    // forward.
    EXPECT_EQ(typed.forwards.size(), 1u);
}

TEST_F(QuickConnectSession, UnreadableConfigMeansHostName) {
    fs::remove(home_ / ".ssh" / "config");
    // A directory in the place of the file exists but cannot be read as one. Unlike missing read
    // permission, this also works when the tests run as root. The lookup failure must not surface:
    // "wsl" becomes a plain host with the default user.
    fs::create_directories(home_ / ".ssh" / "config");
    Session s = quick_connect_session(*parse_quick_connect("wsl"));
    EXPECT_EQ(s.host, "wsl");
    EXPECT_EQ(s.username, "root");
}

TEST_F(QuickConnectSession, SubmitRecordsRequestOrReportsFormat) {
    App app;
    // An older request with an empty host waits in the queue. It serves as a marker: a refused
    // text must leave it there, an accepted one must replace it.
    app.requests.push(ConnectRequest{Session{}});
    app.toolbar.quick_connect_text = "root@";
    EXPECT_FALSE(submit_quick_connect(app));
    EXPECT_EQ(app.toolbar.quick_connect_text, "root@");
    EXPECT_EQ(app.status.status_text, "Quick connect format: user@host, user@host:port, or a ~/.ssh/config alias");
    EXPECT_EQ(app.status.status_kind, StatusKind::Error);
    // The host is still empty, so this is the marker request and the refused text recorded
    // nothing.
    EXPECT_EQ(app.requests.find<ConnectRequest>()->session.host, "");

    // Corrected, it connects and empties the box, replacing the older request.
    app.toolbar.quick_connect_text = "root@db1";
    EXPECT_TRUE(submit_quick_connect(app));
    EXPECT_EQ(app.toolbar.quick_connect_text, "");
    ASSERT_NE(app.requests.find<ConnectRequest>(), nullptr);
    EXPECT_EQ(app.requests.find<ConnectRequest>()->session.host, "db1");
    EXPECT_EQ(app.requests.find<ConnectRequest>()->session.username, "root");
    EXPECT_EQ(app.requests.find<ConnectRequest>()->session.port, 22);

    // The message is made when the box is submitted, so the second refusal is in the new language.
    // "a b" is refused for its inner space.
    set_ui_language(UiLanguage::Indonesian);
    app.toolbar.quick_connect_text = "a b";
    EXPECT_FALSE(submit_quick_connect(app));
    EXPECT_EQ(app.status.status_text,
              "Format quick connect: pengguna@host, pengguna@host:port, atau alias ~/.ssh/config");
}

// ---- new session drafts ------------------------------------------------------

TEST(NewSessionDraft, FieldsAndReplacement) {
    // Whatever is not listed here has to equal a default-constructed Session. The id is copied
    // from the draft because it is new on every call.
    for (Protocol p : {Protocol::Ssh, Protocol::Rdp}) {
        Session s = new_session_draft(p);
        Session expected;
        expected.id = s.id;
        expected.protocol = p;
        expected.port = p == Protocol::Ssh ? 22 : 3389;
        expected.rdp_width = 1920;
        expected.rdp_height = 1080;
        EXPECT_EQ(s, expected);
        EXPECT_EQ(s.id.size(), 36u);
    }
    // The old editor has another protocol, an unsaved host, a password, a source and the edit
    // flag. Each of them differs from a fresh draft, so a value that is carried over fails one of
    // the checks below.
    std::optional<SessionEditor> editor = SessionEditor{new_session_draft(Protocol::Rdp), "secret", Session{}, true};
    editor->draft.host = "unsaved";
    open_new_session_draft(editor, Protocol::Ssh);
    ASSERT_TRUE(editor.has_value());
    EXPECT_EQ(editor->draft.host, "");
    EXPECT_EQ(editor->draft.port, 22);
    EXPECT_EQ(editor->password, "");
    EXPECT_FALSE(editor->source.has_value());
    EXPECT_FALSE(editor->is_edit);
}

// ---- headless frames -----------------------------------------------------------

std::vector<ImDrawVert> window_vertices(const char* name) {
    // A window that has not been begun yet gives an empty list instead of a crash. The vertices
    // are copied out because ImGui refills the draw list of the window in its next frame.
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    if (w == nullptr) return {};
    return std::vector<ImDrawVert>(w->DrawList->VtxBuffer.begin(), w->DrawList->VtxBuffer.end());
}

bool inside(const ImVec2& p, const PanelRect& r, float slack = 0.5f) {
    // The edges belong to the area, which is widened by slack on each side: with min.x = 10 and
    // the default, x = 9.5 still counts. This takes in outlines centred on an edge; pass 0 where a
    // neighbour could be caught.
    return p.x >= r.min.x - slack && p.x <= r.max.x + slack && p.y >= r.min.y - slack && p.y <= r.max.y + slack;
}

// The colour is compared with its alpha, so rgb(0x1B6EC2, 18) and the opaque rgb(0x1B6EC2) are two
// colours. That is how the tests tell a pale hover background from an icon or a label in the same
// blue.
size_t count_coloured(const std::vector<ImDrawVert>& verts, ImU32 colour, const PanelRect& area) {
    size_t n = 0;
    for (const ImDrawVert& v : verts) {
        if (v.col == colour && inside(v.pos, area)) ++n;
    }
    return n;
}

// The bounding box of the vertices in that colour.
std::optional<PanelRect> bounds_of(const std::vector<ImDrawVert>& verts, ImU32 colour) {
    std::optional<PanelRect> r;
    for (const ImDrawVert& v : verts) {
        if (v.col != colour) continue;
        // The first match sets both corners to its own position, so the comparisons need no
        // extreme start values, and a colour that does not occur leaves the result empty.
        if (!r) r = PanelRect{v.pos, v.pos};
        r->min.x = std::min(r->min.x, v.pos.x);
        r->min.y = std::min(r->min.y, v.pos.y);
        r->max.x = std::max(r->max.x, v.pos.x);
        r->max.y = std::max(r->max.y, v.pos.y);
    }
    return r;
}

// Looks for a corner at its computed place, with 0.01 points left for rounding. This works on
// shapes painted without smoothing: ImGui's smoothed fills move the corners by part of a fringe.
bool has_vertex_at(const std::vector<ImDrawVert>& verts, ImU32 colour, ImVec2 p) {
    for (const ImDrawVert& v : verts) {
        if (v.col == colour && std::fabs(v.pos.x - p.x) < 0.01f && std::fabs(v.pos.y - p.y) < 0.01f) return true;
    }
    return false;
}

bool tooltip_shown() {
    // This is the name ImGui gives to its first tooltip window. The window object stays known
    // after the tooltip has gone, so its existence is not enough; Active tells whether it was
    // submitted in the latest frame.
    ImGuiWindow* w = ImGui::FindWindowByName("##Tooltip_00");
    return w != nullptr && w->Active;
}

// Base of the frame tests. Input is written into ImGuiIO and takes effect at the next NewFrame, so
// an action is a series of frames. The derived fixtures offer a draw() whose run stores the
// resulting layout in layout_; tests take the places to point at from there, and a layout is as
// old as the last frame drawn.
class Chrome : public ::testing::Test {
protected:
    void SetUp() override {
        saved_language_ = ui_language();
        set_ui_language(UiLanguage::English);
        env_.set("HOME", home_.path().string());
        env_.unset("USERNAME");
        // Needs the ImGui context, which the constructor of gui_ has made before SetUp runs. The
        // smoothing flags are set after the theme, so their values hold whatever style the theme
        // brings.
        apply_light_theme();
        // Exact geometry: no anti-aliasing fringes.
        ImGui::GetStyle().AntiAliasedFill = false;
        ImGui::GetStyle().AntiAliasedLines = false;
        ImGui::GetStyle().AntiAliasedLinesUseTex = false;
        ImGuiIO& io = ImGui::GetIO();
        // ImGui finds its named keys through this map, and there is no platform layer to fill it.
        // The numbers are indices into KeysDown: press_key(257) is Enter, and
        // HeadlessGui::press_escape uses the Escape entry set here.
        io.KeyMap[ImGuiKey_Enter] = 257;
        io.KeyMap[ImGuiKey_Escape] = 256;
    }
    void TearDown() override { set_ui_language(saved_language_); }

    void frame(const std::function<void()>& draw) { gui_.frame(draw); }
    void click(ImVec2 p, const std::function<void()>& draw, int button = ImGuiMouseButton_Left) {
        ImGuiIO& io = ImGui::GetIO();
        // ImGui sees a click as a change between two frames, so press and release need a frame
        // each; both within one frame would go unnoticed. The frame before them lets the pointer
        // arrive and the hover state follow.
        gui_.mouse_at(p);
        frame(draw);
        io.MouseDown[button] = true;
        frame(draw);
        io.MouseDown[button] = false;
        frame(draw);
    }
    void press_key(int key_index, const std::function<void()>& draw) {
        ImGuiIO& io = ImGui::GetIO();
        // The key goes down for one frame and up for the next, so the same key can be pressed
        // again later in the test.
        io.KeysDown[key_index] = true;
        frame(draw);
        io.KeysDown[key_index] = false;
        frame(draw);
    }
    // Moves the pointer out of the way.
    void idle(const std::function<void()>& draw) {
        gui_.mouse_at(ImVec2(1170, 750));
        frame(draw);
    }

    // Everything is derived from id and title so that no two tabs look alike: make_tab(3, "gamma",
    // ...) has the session id "session-3", the host "gamma.example" and the user "user3". A
    // request carrying the session of the wrong tab is thus noticed.
    static Tab make_tab(std::uint64_t id, const std::string& title, TabState::Variant state,
                        Protocol protocol = Protocol::Ssh) {
        Tab t;
        t.id = id;
        t.title = title;
        t.session.id = "session-" + std::to_string(id);
        t.session.host = title + ".example";
        t.session.username = "user" + std::to_string(id);
        t.session.protocol = protocol;
        t.state.value = std::move(state);
        return t;
    }

    TempDir home_{"qv-chrome"};
    ScopedEnv env_;
    // Declared before app_, so the ImGui context exists when App is built and still exists when it
    // is destroyed.
    test::HeadlessGui gui_;
    App app_;
    UiLanguage saved_language_{};
};

// ---- toolbar -------------------------------------------------------------------

class Toolbar : public Chrome {
protected:
    std::function<void()> draw() {
        // Returns a function to be run inside a frame; hence draw()() where a test adds its own
        // steps to the frame. Capturing this is what lets the run leave its result in layout_.
        return [this] {
            PanelFrame frame;
            frame.margin_left = frame.margin_right = 8.0f;
            frame.margin_top = frame.margin_bottom = 6.0f;
            frame.fill = rgb(colours::kPanel);
            // The panel starts at y = 3 and has a top margin of 6, so its content begins at y = 9.
            // The check of the quick connect label counts from there.
            begin_panel("##top_bar", PanelRect{ImVec2(0, 3), ImVec2(1180, 79)}, frame);
            layout_ = draw_toolbar(app_, gui_.ctx());
            end_panel();
        };
    }
    void click_on(const PanelRect& r) {
        // r is often a part of layout_, which the frames overwrite; its centre is computed before
        // the first of them runs. The idle frame afterwards ends the hover and leaves a layout
        // that shows the effect of the click.
        click(centre_of(r), draw());
        idle(draw());
    }

    ToolbarLayout layout_;
};

TEST_F(Toolbar, TabCommandsHiddenWithoutTabAndSeparatorsSideBySide) {
    // With no tab and no stored session, the commands that need one have no rectangle at all. The
    // two separators that otherwise enclose the tab commands then stand next to each other.
    frame(draw());
    EXPECT_FALSE(layout_.close.has_value());
    EXPECT_FALSE(layout_.reconnect.has_value());
    EXPECT_FALSE(layout_.export_.has_value());
    // Distance between neighbours in the toolbar. The item spacing is read from the style, so a
    // theme with another spacing does not break the test.
    const float gap = ImGui::GetStyle().ItemSpacing.x + 4.0f;
    EXPECT_FLOAT_EQ(layout_.separators[0].min.x, layout_.new_rdp.max.x + gap);
    EXPECT_FLOAT_EQ(layout_.separators[1].min.x, layout_.separators[0].max.x + gap);
    EXPECT_FLOAT_EQ(layout_.separators[0].width(), 6.0f);
    EXPECT_FLOAT_EQ(layout_.reload.min.x, layout_.separators[1].max.x + gap);
    EXPECT_GT(layout_.help.button.width(), 0.0f);
    EXPECT_GT(layout_.quick_connect.field.min.x, layout_.help.button.max.x + 12.0f);

    // The tab brings Close and Reconnect, the stored session brings Export; the next frame draws
    // all three.
    app_.panes.tabs.push_back(make_tab(1, "alpha", TabState::Connected{}));
    app_.store.sessions.push_back(new_session_draft(Protocol::Ssh));
    frame(draw());
    ASSERT_TRUE(layout_.close.has_value());
    ASSERT_TRUE(layout_.reconnect.has_value());
    ASSERT_TRUE(layout_.export_.has_value());
    EXPECT_FLOAT_EQ(layout_.close->min.x, layout_.separators[0].max.x + gap);
    EXPECT_FLOAT_EQ(layout_.separators[1].min.x, layout_.reconnect->max.x + gap);
    EXPECT_GT(layout_.export_->min.x, layout_.import.max.x);
}

TEST_F(Toolbar, ButtonSizesAndPaintedGlyphs) {
    app_.panes.tabs.push_back(make_tab(1, "alpha", TabState::Connected{}));
    frame(draw());
    // "Close" is narrower than 48 points: the button keeps its 64.
    EXPECT_FLOAT_EQ(layout_.close->width(), 64.0f);
    EXPECT_FLOAT_EQ(layout_.close->height(), 58.0f);
    float label_width = 0;
    // Text can be measured only with the right font current, so this happens inside a frame with
    // the 10.5-point font. A button is its label plus 16 points wide, but not less than 64: that
    // minimum holds for labels up to 48 points.
    frame([&] {
        draw()();
        ScopedFont font(gui_.ctx(), 10.5f);
        label_width = text_size("Reconnect").x;
    });
    EXPECT_FLOAT_EQ(layout_.reconnect->width(), std::max(label_width + 16.0f, 64.0f));

    // The painted glyphs sit 20 points below the top, in the button colour.
    const auto verts = window_vertices("##top_bar");
    struct Glyph {
        PanelRect button;
        std::uint32_t colour;
    };
    for (const Glyph& g : {Glyph{layout_.new_ssh, 0xD97206}, Glyph{layout_.new_rdp, 0x1B6EC2},
                           Glyph{*layout_.reconnect, 0x1A8F53}, Glyph{layout_.reload, 0x1B6EC2},
                           Glyph{layout_.import, 0xD97206}}) {
        const float cx = (g.button.min.x + g.button.max.x) * 0.5f;
        // The glyph centre lies 20 points below the top edge, and 9.5 points to each side give the
        // range from 10.5 to 29.5.
        const PanelRect square{ImVec2(cx - 9.5f, g.button.min.y + 10.5f), ImVec2(cx + 9.5f, g.button.min.y + 29.5f)};
        EXPECT_GT(count_coloured(verts, rgb(g.colour), square), 3u);
        // The same count in the whole button as in the square means that nothing in the glyph
        // colour lies outside the square, so a glyph that is shifted or too large fails.
        EXPECT_EQ(count_coloured(verts, rgb(g.colour), g.button), count_coloured(verts, rgb(g.colour), square));
    }
}

TEST_F(Toolbar, HoverFramesTheButtonInItsColour) {
    frame(draw());
    gui_.mouse_at(centre_of(layout_.import));
    // Drawn twice: ImGui picks the window under the pointer at the start of a frame from what it
    // knows of the frame before, and the tooltip is a window of its own. The second frame shows
    // the settled state.
    frame(draw());
    frame(draw());
    const auto verts = window_vertices("##top_bar");
    // Hovering paints the button's own colour at two faint strengths, 26 and 120. The reload
    // button has another colour and is not under the pointer, so its faint blue must be missing.
    EXPECT_GT(count_coloured(verts, rgb(0xD97206, 26), layout_.import), 0u);
    EXPECT_GT(count_coloured(verts, rgb(0xD97206, 120), layout_.import), 0u);
    EXPECT_EQ(count_coloured(verts, rgb(0x1B6EC2, 26), layout_.reload), 0u);
    EXPECT_TRUE(tooltip_shown());
}

TEST_F(Toolbar, NewSessionButtonsReplaceTheEditor) {
    // The editor is open on an edit with a password and an unsaved host. A click on a new-session
    // button must throw that away and start from an empty draft of the right protocol.
    app_.dialogs.editor = SessionEditor{new_session_draft(Protocol::Rdp), "typed", std::nullopt, true};
    app_.dialogs.editor->draft.host = "unsaved change";
    frame(draw());
    click_on(layout_.new_ssh);
    ASSERT_TRUE(app_.dialogs.editor.has_value());
    EXPECT_EQ(app_.dialogs.editor->draft.port, 22);
    EXPECT_EQ(app_.dialogs.editor->draft.protocol, Protocol::Ssh);
    EXPECT_EQ(app_.dialogs.editor->draft.host, "");
    EXPECT_EQ(app_.dialogs.editor->password, "");
    EXPECT_FALSE(app_.dialogs.editor->is_edit);

    click_on(layout_.new_rdp);
    EXPECT_EQ(app_.dialogs.editor->draft.port, 3389);
    EXPECT_EQ(app_.dialogs.editor->draft.protocol, Protocol::Rdp);
    EXPECT_EQ(app_.dialogs.editor->draft.rdp_width, 1920u);
}

TEST_F(Toolbar, CloseAndReconnectRecordRequests) {
    app_.panes.tabs.push_back(make_tab(4, "alpha", TabState::Connected{}));
    app_.panes.tabs.push_back(make_tab(7, "beta", TabState::Closed{"gone"}));
    // The active tab, index 1, is the partner in a split owned by index 0. Close in the toolbar
    // concerns the active tab alone, so with_partner is false; the close mark in the tab bar sends
    // true, see ClicksSelectAndClose.
    app_.panes.tabs[0].split_partner = 7;
    app_.panes.active_tab = 1;
    frame(draw());

    click_on(*layout_.close);
    ASSERT_NE(app_.requests.find<CloseRequest>(), nullptr);
    // A close request names the tab by index, a reconnect request by id. Index 1 and id 7 belong
    // to the same tab here and differ, so mixing them up would show.
    EXPECT_EQ(app_.requests.find<CloseRequest>()->tab_index, 1u);
    EXPECT_FALSE(app_.requests.find<CloseRequest>()->with_partner);

    click_on(*layout_.reconnect);
    ASSERT_NE(app_.requests.find<ReconnectRequest>(), nullptr);
    EXPECT_EQ(app_.requests.find<ReconnectRequest>()->tab_id, 7u);
    EXPECT_EQ(app_.requests.find<ReconnectRequest>()->session, app_.panes.tabs[1].session);

    // Past the end of the tab list: nothing.
    app_.requests.clear();
    app_.panes.active_tab = 5;
    click_on(*layout_.reconnect);
    EXPECT_EQ(app_.requests.find<ReconnectRequest>(), nullptr);
}

TEST_F(Toolbar, ReloadReadsTheLibraryAgain) {
    // Read while the library is still empty. The sessions are then written through a second store,
    // so this one does not know them until the reload reads the files again.
    app_.store = load_session_store();
    {
        SessionStore other = load_session_store();
        for (const char* host : {"a", "b", "c"}) {
            Session s = new_session_draft(Protocol::Ssh);
            s.host = host;
            ASSERT_TRUE(upsert_session(other, s).has_value());
        }
    }
    frame(draw());
    EXPECT_FALSE(layout_.export_.has_value());
    click_on(layout_.reload);
    EXPECT_EQ(app_.store.sessions.size(), 3u);
    EXPECT_EQ(app_.status.status_text, "3 sessions reloaded.");
    EXPECT_EQ(app_.status.status_kind, StatusKind::Success);
    // click_on ends with a further frame, so layout_ already shows the Export button that the
    // three sessions bring.
    EXPECT_TRUE(layout_.export_.has_value());

    set_ui_language(UiLanguage::Indonesian);
    // A frame in the new language comes before the click, because other label widths can move the
    // button away from its old place.
    frame(draw());
    click_on(layout_.reload);
    EXPECT_EQ(app_.status.status_text, "3 sesi dimuat ulang.");

    // An unreadable file reloads as an empty library.
    set_ui_language(UiLanguage::English);
    test::write_file(app_.store.sessions_path, "{ not json");
    click_on(layout_.reload);
    EXPECT_EQ(app_.store.sessions.size(), 0u);
    EXPECT_EQ(app_.status.status_text, "0 sessions reloaded.");
}

TEST_F(Toolbar, ImportAndExportOpenTheirWindows) {
    fs::create_directories(home_ / ".ssh");
    test::write_file(home_ / ".ssh" / "config", "Host one\n  HostName one.example\n");
    Session b = new_session_draft(Protocol::Ssh);
    Session a = new_session_draft(Protocol::Rdp);
    // Stored in the order b, a. The export window must list them in the same order, which the ids
    // below check.
    app_.store.sessions = {b, a};
    // An import window with no entries is already open. The click has to read the config and
    // replace this result; otherwise items would stay empty.
    app_.dialogs.import_dialog = ImportResult{};
    frame(draw());

    click_on(layout_.import);
    ASSERT_TRUE(app_.dialogs.import_dialog.has_value());
    ASSERT_EQ(app_.dialogs.import_dialog->items.size(), 1u);
    EXPECT_EQ(app_.dialogs.import_dialog->items[0].session.host, "one.example");

    ASSERT_TRUE(layout_.export_.has_value());
    click_on(*layout_.export_);
    ASSERT_TRUE(app_.dialogs.export_dialog.has_value());
    ASSERT_EQ(app_.dialogs.export_dialog->size(), 2u);
    EXPECT_EQ((*app_.dialogs.export_dialog)[0].id, b.id);
    EXPECT_EQ((*app_.dialogs.export_dialog)[1].id, a.id);
    EXPECT_TRUE((*app_.dialogs.export_dialog)[0].selected && (*app_.dialogs.export_dialog)[1].selected);
}

TEST_F(Toolbar, HelpMenuStillChecksForUpdates) {
    frame(draw());
    click_on(layout_.help.button);
    // One more frame with the menu open, since its entries have rectangles only while the menu is
    // drawn.
    frame(draw());
    ASSERT_TRUE(layout_.help.items.has_value());
    const PanelRect entry = layout_.help.items->check_updates;
    gui_.mouse_at(centre_of(entry));
    frame(draw());
    ImGui::GetIO().MouseDown[0] = true;
    frame(draw());
    ImGui::GetIO().MouseDown[0] = false;
    bool requested = false;
    // The release is seen in this frame, and the request is looked for right after the drawing.
    // The menu must therefore record it in the very frame in which the click is completed.
    frame([&] {
        draw()();
        requested = app_.requests.find<CheckUpdatesRequest>() != nullptr;
    });
    EXPECT_TRUE(requested);
}

TEST_F(Toolbar, QuickConnectActsOnEnterOnly) {
    frame(draw());
    const PanelRect field = layout_.quick_connect.field;
    EXPECT_FLOAT_EQ(field.width(), 210.0f);
    // Content starts at 3 + 6 = 9, and the label lies at least 14 points lower, at y = 23 or
    // below. The 0.01 absorbs rounding.
    EXPECT_GE(layout_.quick_connect.label.min.y, 3.0f + 6.0f + 14.0f - 0.01f);

    // Leaving the field by a click elsewhere does nothing.
    app_.toolbar.quick_connect_text = "bob@db1:2200";
    click(centre_of(field), draw());
    // A point in the panel away from the field: the field loses the keyboard without Enter. The
    // text must neither be submitted nor cleared.
    click(ImVec2(1100, 70), draw());
    EXPECT_EQ(app_.requests.find<ConnectRequest>(), nullptr);
    EXPECT_EQ(app_.toolbar.quick_connect_text, "bob@db1:2200");

    // Enter counts only while the field has the keyboard, so the field is clicked again first.
    click(centre_of(field), draw());
    press_key(257, draw());
    ASSERT_NE(app_.requests.find<ConnectRequest>(), nullptr);
    EXPECT_EQ(app_.requests.find<ConnectRequest>()->session.host, "db1");
    EXPECT_EQ(app_.requests.find<ConnectRequest>()->session.username, "bob");
    EXPECT_EQ(app_.requests.find<ConnectRequest>()->session.port, 2200);
    EXPECT_EQ(app_.toolbar.quick_connect_text, "");

    // A text that breaks the format stays in the box.
    app_.requests.clear();
    // One above the largest port, 65535: the user gets an error and can correct the text in place.
    app_.toolbar.quick_connect_text = "web:65536";
    click(centre_of(field), draw());
    press_key(257, draw());
    EXPECT_EQ(app_.requests.find<ConnectRequest>(), nullptr);
    EXPECT_EQ(app_.toolbar.quick_connect_text, "web:65536");
    EXPECT_EQ(app_.status.status_kind, StatusKind::Error);
}

// ---- tab bar -------------------------------------------------------------------

class TabBar : public Chrome {
protected:
    void SetUp() override {
        // The base comes first, as it sets the language, the theme and the keys. The three tabs
        // have the indices 0, 1, 2 and the ids 1, 2, 3, so that an index used as an id, or the
        // reverse, fails a test. Their states differ because StateDotsAndBackgrounds needs one of
        // each.
        Chrome::SetUp();
        app_.panes.tabs.push_back(make_tab(1, "alpha", TabState::Connected{}));
        app_.panes.tabs.push_back(make_tab(2, "beta", TabState::Connecting{"…"}));
        app_.panes.tabs.push_back(make_tab(3, "gamma", TabState::Closed{"gone"}));
    }
    std::function<void()> draw() {
        return [this] {
            PanelFrame frame;
            frame.margin_left = frame.margin_right = frame.margin_top = frame.margin_bottom = 8.0f;
            frame.fill = rgb(colours::kPanel);
            begin_panel("##central", PanelRect{ImVec2(0, 100), ImVec2(1180, 760)}, frame);
            // owner_ is the index of the tab whose button is painted as the selected one. A test
            // sets it before drawing; clicks change app_.panes.active_tab and not this member.
            layout_ = draw_tab_bar(app_, gui_.ctx(), owner_);
            end_panel();
        };
    }
    const TabButtonLayout& button_of(std::size_t tab) {
        // Searches by tab index because the position in buttons is a different number: when tab 1
        // is the partner of tab 0, buttons[1] belongs to tab 2. The reference points into layout_
        // and must not be kept across a frame. A missing button throws, which fails the test.
        for (const TabButtonLayout& b : layout_.buttons) {
            if (b.tab_index == tab) return b;
        }
        throw std::runtime_error("no button for that tab");
    }
    ImVec2 on_title(std::size_t tab) {
        const PanelRect r = button_of(tab).button;
        // 30 points from the left lies past the state dot, whose centre is at 13, and before the
        // close mark. A button is its text plus 53 points wide and the mark begins 22 before the
        // right end, so at text width + 31.
        return ImVec2(r.min.x + 30.0f, (r.min.y + r.max.y) * 0.5f);
    }
    // Opens tab's menu and lets it settle.
    void open_menu(std::size_t tab) {
        // The first frame fills layout_, without which on_title has no button to find.
        frame(draw());
        click(on_title(tab), draw(), ImGuiMouseButton_Right);
        frame(draw());
    }

    TabBarLayout layout_;
    std::size_t owner_ = 0;
};

TEST_F(TabBar, ButtonsTextsAndSizes) {
    // The partner is named by id: 2 is the tab "beta" at index 1.
    app_.panes.tabs[0].split_partner = 2;
    float alpha_width = 0;
    float joined_width = 0;
    frame([&] {
        draw()();
        ScopedFont font(gui_.ctx(), 13.0f);
        alpha_width = text_size("alpha").x;
        joined_width = text_size("alpha | beta").x;
    });
    EXPECT_EQ(tab_button_text(app_.panes.tabs, 0), "alpha | beta");
    EXPECT_EQ(tab_button_text(app_.panes.tabs, 2), "gamma");
    // The partner has no button of its own.
    ASSERT_EQ(layout_.buttons.size(), 2u);
    EXPECT_EQ(layout_.buttons[0].tab_index, 0u);
    EXPECT_EQ(layout_.buttons[1].tab_index, 2u);
    // A button takes 53 points beyond its text, which for a split is the joined text of both tabs.
    EXPECT_FLOAT_EQ(layout_.buttons[0].button.width(), joined_width + 53.0f);
    EXPECT_FLOAT_EQ(layout_.buttons[0].button.height(), 26.0f);
    const PanelRect close = layout_.buttons[0].close;
    EXPECT_FLOAT_EQ(close.width(), 18.0f);
    EXPECT_FLOAT_EQ(close.max.x, layout_.buttons[0].button.max.x - 4.0f);
    EXPECT_GT(layout_.new_session_button.min.x, layout_.buttons[1].button.max.x + 2.0f);

    // A partner that no longer exists leaves the owner's own title.
    app_.panes.tabs[0].split_partner = 99;
    frame(draw());
    EXPECT_EQ(tab_button_text(app_.panes.tabs, 0), "alpha");
    // No tab has the id 99, so nothing is hidden as a partner any more and "beta" gets its button
    // back: three instead of two.
    EXPECT_EQ(layout_.buttons.size(), 3u);
    EXPECT_FLOAT_EQ(layout_.buttons[0].button.width(), alpha_width + 53.0f);
}

TEST_F(TabBar, RowWrapsWhenFull) {
    // Adds 26 tabs to the three of SetUp, more than one row of the panel can hold.
    for (std::uint64_t id = 4; id < 30; ++id)
        app_.panes.tabs.push_back(make_tab(id, "server-" + std::to_string(id), {}));
    frame(draw());
    float top = layout_.buttons.front().button.min.y;
    float lowest = top;
    for (const TabButtonLayout& b : layout_.buttons) {
        // The panel is 1180 points wide with a right margin of 8, so no button may reach past
        // 1172.
        EXPECT_LE(b.button.max.x, 1180.0f - 8.0f + 0.01f);
        lowest = std::max(lowest, b.button.min.y);
    }
    // At least one button must start more than a button's height, 26 points, below the first,
    // which proves a second row and not a small shift.
    EXPECT_GT(lowest, top + 26.0f);
}

TEST_F(TabBar, StateDotsAndBackgrounds) {
    // The second tab becomes the highlighted one, and the idle frame takes the pointer off the bar
    // so that no hover colour mixes with the backgrounds.
    owner_ = 1;
    frame(draw());
    idle(draw());
    const auto verts = window_vertices("##central");
    struct DotCase {
        std::size_t tab;
        std::uint32_t colour;
        bool filled;
    };
    for (const DotCase& c : {DotCase{0, 0x1A8F53, true}, DotCase{1, 0xD97206, false}, DotCase{2, 0x9AA2AB, false}}) {
        EXPECT_EQ(tab_state_colour(app_.panes.tabs[c.tab].state), rgb(c.colour));
        const PanelRect b = button_of(c.tab).button;
        // The dot is centred 13 points from the left edge at half height. The square around it, 5
        // points each way, keeps out text and marks in the same colour.
        const ImVec2 dot(b.min.x + 13.0f, (b.min.y + b.max.y) * 0.5f);
        const PanelRect around{ImVec2(dot.x - 5, dot.y - 5), ImVec2(dot.x + 5, dot.y + 5)};
        // Both start beyond what the square can yield: its corners are about 7.07 points from the
        // centre, so 100 is replaced by the first match. The count n guards against finding no
        // vertex at all.
        float nearest = 100;
        float farthest = 0;
        size_t n = 0;
        for (const ImDrawVert& v : verts) {
            if (v.col != rgb(c.colour) || !inside(v.pos, around, 0)) continue;
            const float d = std::hypot(v.pos.x - dot.x, v.pos.y - dot.y);
            nearest = std::min(nearest, d);
            farthest = std::max(farthest, d);
            ++n;
        }
        ASSERT_GT(n, 0u) << "tab " << c.tab;
        // Without smoothing, the vertices of a filled circle all lie on its rim, so nearest and
        // farthest are both the radius, 3.5. A ring has vertices on both edges of its stroke,
        // which gives two distances.
        if (c.filled) {
            EXPECT_NEAR(nearest, 3.5f, 0.05f);
            EXPECT_NEAR(farthest, 3.5f, 0.05f);
        } else {
            // A ring of radius 3 with a 1.5-point stroke.
            EXPECT_LT(nearest, 2.5f);
            EXPECT_GT(farthest, 3.0f);
            EXPECT_LT(farthest, 3.6f);
        }
    }
    // The owner keeps its highlight; the others are plain.
    EXPECT_GT(count_coloured(verts, rgb(colours::kSelection), button_of(1).button), 0u);
    EXPECT_GT(count_coloured(verts, rgb(0x1B6EC2, 130), button_of(1).button), 0u);
    EXPECT_GT(count_coloured(verts, rgb(colours::kPanel), button_of(0).button), 0u);
    EXPECT_GT(count_coloured(verts, rgb(colours::kBorder), button_of(0).button), 0u);
    EXPECT_EQ(count_coloured(verts, rgb(colours::kSelection), button_of(0).button), 0u);
    // Close marks: grey while not hovered.
    EXPECT_GT(count_coloured(verts, rgb(colours::kMuted), button_of(2).close), 0u);
}

TEST_F(TabBar, HoveringTheCloseMark) {
    frame(draw());
    gui_.mouse_at(centre_of(button_of(2).close));
    frame(draw());
    frame(draw());
    const auto verts = window_vertices("##central");
    // Safe to hold as a reference here, because no frame is drawn after it and layout_ stays as it
    // is.
    const TabButtonLayout& b = button_of(2);
    // The pointer is on the close mark, and the tab around it still counts as hovered and gets its
    // blue at alpha 14. The mark changes from grey to red and gains a faint red at alpha 40.
    EXPECT_GT(count_coloured(verts, rgb(0x1B6EC2, 14), b.button), 0u);
    EXPECT_GT(count_coloured(verts, rgb(0xC03B2B, 40), b.close), 0u);
    EXPECT_GT(count_coloured(verts, rgb(0xC03B2B), b.close), 0u);
    EXPECT_EQ(count_coloured(verts, rgb(colours::kMuted), b.close), 0u);
    EXPECT_TRUE(tooltip_shown());
    // The other tabs are not hovered.
    EXPECT_EQ(count_coloured(verts, rgb(0x1B6EC2, 14), button_of(1).button), 0u);
}

TEST_F(TabBar, ClicksSelectAndClose) {
    app_.panes.tabs[0].split_partner = 2;
    frame(draw());
    click(on_title(2), draw());
    EXPECT_EQ(app_.panes.active_tab, 2u);
    EXPECT_EQ(app_.requests.find<CloseRequest>(), nullptr);

    click(centre_of(button_of(0).close), draw());
    ASSERT_NE(app_.requests.find<CloseRequest>(), nullptr);
    EXPECT_EQ(app_.requests.find<CloseRequest>()->tab_index, 0u);
    EXPECT_TRUE(app_.requests.find<CloseRequest>()->with_partner);
    // Using the close mark does not select the tab first: the selection stays on index 2.
    EXPECT_EQ(app_.panes.active_tab, 2u);

    app_.requests.clear();
    click(on_title(2), draw(), ImGuiMouseButton_Middle);
    ASSERT_NE(app_.requests.find<CloseRequest>(), nullptr);
    EXPECT_EQ(app_.requests.find<CloseRequest>()->tab_index, 2u);
    // True although this tab has no partner. The flag depends on the command coming from the tab
    // bar, not on whether a split exists.
    EXPECT_TRUE(app_.requests.find<CloseRequest>()->with_partner);
}

TEST_F(TabBar, TabMenuSplitsANewSession) {
    open_menu(2);
    ASSERT_EQ(layout_.menu_tab, 2u);
    ASSERT_TRUE(layout_.menu.has_value());
    // A tab without a partner is offered the two ways to split and no way to undo one.
    EXPECT_FALSE(layout_.menu->unsplit.has_value());
    ASSERT_TRUE(layout_.menu->split_new.has_value());
    ASSERT_TRUE(layout_.menu->split_with.has_value());

    click(centre_of(*layout_.menu->split_new), draw());
    ASSERT_NE(app_.requests.find<SplitRequest>(), nullptr);
    // The request holds one of several kinds; get_if gives null when another kind was recorded.
    // The tab at index 2 is named by its id, 3, and its session goes along.
    const auto* split = std::get_if<SplitRequest::SplitNew>(&app_.requests.find<SplitRequest>()->value);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->tab_id, 3u);
    EXPECT_EQ(split->session, app_.panes.tabs[2].session);
    // The closing of the menu shows in the layout of a later frame, so one is drawn before the
    // check.
    idle(draw());
    EXPECT_FALSE(layout_.menu.has_value());
}

TEST_F(TabBar, SplitWithListsTheCandidates) {
    app_.panes.tabs.push_back(make_tab(4, "delta", TabState::Connected{}));
    app_.panes.tabs.push_back(make_tab(5, "epsilon", TabState::Connected{}));
    // Index 3 now owns a split with the tab of id 5, at index 4.
    app_.panes.tabs[3].split_partner = 5;
    // Tab 3 has a partner and tab 4 is one: neither qualifies.
    EXPECT_EQ(split_with_candidates(app_.panes.tabs, 0), (std::vector<std::size_t>{1, 2}));

    open_menu(0);
    ASSERT_TRUE(layout_.menu && layout_.menu->split_with);
    // Hovering the entry is enough to open the submenu. It takes one frame to open it and another
    // to have its entries in the layout.
    gui_.mouse_at(centre_of(layout_.menu->split_with->button));
    frame(draw());
    frame(draw());
    ASSERT_EQ(layout_.menu->split_with->entries.size(), 2u);
    // A copy, because the next frames write layout_ anew while the pointer travels there.
    const PanelRect gamma = layout_.menu->split_with->entries[1];
    // Aims at the left end of the entry and stays there for two frames before the click, so that
    // the submenu has the pointer and is still open when the button goes down.
    gui_.mouse_at(ImVec2(gamma.min.x + 4.0f, (gamma.min.y + gamma.max.y) * 0.5f));
    frame(draw());
    frame(draw());
    click(ImVec2(gamma.min.x + 4.0f, (gamma.min.y + gamma.max.y) * 0.5f), draw());
    ASSERT_NE(app_.requests.find<SplitRequest>(), nullptr);
    const auto* with = std::get_if<SplitRequest::SplitWith>(&app_.requests.find<SplitRequest>()->value);
    ASSERT_NE(with, nullptr);
    EXPECT_EQ(with->tab_id, 1u);
    // Entry 1 of the submenu is the second candidate, index 2, whose id is 3.
    EXPECT_EQ(with->partner_id, 3u);
    idle(draw());
    EXPECT_FALSE(layout_.menu.has_value());
}

TEST_F(TabBar, SingleTabHasSplitWithDisabled) {
    // With the other tabs gone there is nothing to split with, yet the entry stays visible in the
    // menu; it is only disabled.
    app_.panes.tabs.resize(1);
    EXPECT_TRUE(split_with_candidates(app_.panes.tabs, 0).empty());
    open_menu(0);
    ASSERT_TRUE(layout_.menu && layout_.menu->split_new && layout_.menu->split_with);
    gui_.mouse_at(centre_of(layout_.menu->split_with->button));
    frame(draw());
    frame(draw());
    EXPECT_TRUE(layout_.menu->split_with->entries.empty());
    // Only the tab menu is open: the submenu did not open.
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.size(), 1);
    // A click on the disabled entry has no effect: the menu remains open and no request appears.
    click(centre_of(layout_.menu->split_with->button), draw());
    EXPECT_TRUE(layout_.menu.has_value());
    EXPECT_TRUE(layout_.menu->split_with->entries.empty());
    EXPECT_EQ(app_.requests.find<SplitRequest>(), nullptr);
}

TEST_F(TabBar, TabWithPartnerOffersOnlyUnsplit) {
    app_.panes.tabs[0].split_partner = 3;
    open_menu(0);
    ASSERT_TRUE(layout_.menu.has_value());
    // Both other entries are missing and not merely disabled, unlike the submenu of a single tab.
    ASSERT_TRUE(layout_.menu->unsplit.has_value());
    EXPECT_FALSE(layout_.menu->split_new.has_value());
    EXPECT_FALSE(layout_.menu->split_with.has_value());
    gui_.mouse_at(centre_of(*layout_.menu->unsplit));
    frame(draw());
    frame(draw());
    EXPECT_TRUE(tooltip_shown());
    click(centre_of(*layout_.menu->unsplit), draw());
    ASSERT_NE(app_.requests.find<SplitRequest>(), nullptr);
    // Unsplit carries nothing but the id of the tab whose menu was used.
    const auto* unsplit = std::get_if<SplitRequest::Unsplit>(&app_.requests.find<SplitRequest>()->value);
    ASSERT_NE(unsplit, nullptr);
    EXPECT_EQ(unsplit->tab_id, 1u);
}

TEST_F(TabBar, TabMenuTogglesOnItsButtonAndEscape) {
    open_menu(1);
    ASSERT_EQ(layout_.menu_tab, 1u);
    // A secondary click on the same button closes it.
    click(on_title(1), draw(), ImGuiMouseButton_Right);
    // Looked at after press and release have both been handled. A menu that closed on the press
    // and opened again on the release would still be there.
    idle(draw());
    EXPECT_FALSE(layout_.menu_tab.has_value());

    open_menu(1);
    ASSERT_EQ(layout_.menu_tab, 1u);
    gui_.press_escape(draw());
    idle(draw());
    EXPECT_FALSE(layout_.menu_tab.has_value());
    // Neither way of dismissing the menu may leave a split request behind.
    EXPECT_EQ(app_.requests.find<SplitRequest>(), nullptr);
}

TEST_F(TabBar, RdpTabHasNoMenu) {
    // Only the protocol changes. The same tab does open a menu as an SSH tab in
    // TabMenuTogglesOnItsButtonAndEscape, so the protocol is what decides.
    app_.panes.tabs[1].session.protocol = Protocol::Rdp;
    open_menu(1);
    EXPECT_FALSE(layout_.menu_tab.has_value());
}

TEST_F(TabBar, NewSessionMenu) {
    frame(draw());
    // Kept as a copy for the whole test: the tabs do not change, so the button stays where it is
    // while layout_ is rewritten.
    const PanelRect button = layout_.new_session_button;
    gui_.mouse_at(centre_of(button));
    frame(draw());
    frame(draw());
    EXPECT_TRUE(tooltip_shown());

    // Opens and closes on its button.
    click(centre_of(button), draw());
    frame(draw());
    ASSERT_TRUE(layout_.new_session_menu.has_value());
    click(centre_of(button), draw());
    idle(draw());
    EXPECT_FALSE(layout_.new_session_menu.has_value());

    // Escape closes it.
    click(centre_of(button), draw());
    frame(draw());
    ASSERT_TRUE(layout_.new_session_menu.has_value());
    gui_.press_escape(draw());
    idle(draw());
    EXPECT_FALSE(layout_.new_session_menu.has_value());

    // An entry opens the editor on a draft and closes the menu.
    app_.dialogs.editor = SessionEditor{new_session_draft(Protocol::Ssh), "pw", std::nullopt, true};
    click(centre_of(button), draw());
    frame(draw());
    ASSERT_TRUE(layout_.new_session_menu.has_value());
    const PanelRect rdp = layout_.new_session_menu->rdp;
    // The menu opens below its button and does not cover it, which is why the button can be
    // clicked again to close it. Half a point is left for rounding.
    EXPECT_GE(rdp.min.y, button.max.y - 0.5f);
    click(centre_of(rdp), draw());
    idle(draw());
    EXPECT_FALSE(layout_.new_session_menu.has_value());
    ASSERT_TRUE(app_.dialogs.editor.has_value());
    EXPECT_EQ(app_.dialogs.editor->draft.protocol, Protocol::Rdp);
    EXPECT_EQ(app_.dialogs.editor->draft.port, 3389);
    EXPECT_FALSE(app_.dialogs.editor->is_edit);
    EXPECT_EQ(app_.dialogs.editor->password, "");

    // Opens the menu once more with the RDP draft still in the editor; the SSH entry must replace
    // that draft as well.
    click(centre_of(button), draw());
    frame(draw());
    click(centre_of(layout_.new_session_menu->ssh), draw());
    EXPECT_EQ(app_.dialogs.editor->draft.protocol, Protocol::Ssh);
    EXPECT_EQ(app_.dialogs.editor->draft.port, 22);
}

// ---- side-panel rail -------------------------------------------------------------

class Rail : public Chrome {
protected:
    std::function<void()> draw() {
        return [this] {
            begin_panel("##side", PanelRect{ImVec2(0, 100), ImVec2(260, 760)}, PanelFrame{8, 8, 2, 2, {}, {}});
            // side_ goes in as the current view and is changed by a click; files_available_
            // decides whether the files button reacts. Both keep their values between frames, as
            // the application's state would.
            layout_ = show_side_panel_tabs(gui_.ctx(), side_, files_available_);
            end_panel();
        };
    }
    RailLayout layout_;
    SidePanelView side_ = SidePanelView::Sessions;
    bool files_available_ = false;
};

TEST_F(Rail, FilesDisabledWithoutSshTab) {
    float files_width = 0;
    frame([&] {
        draw()();
        ScopedFont font(gui_.ctx(), 12.5f);
        files_width = text_size("Files").x;
    });
    // A button is its label plus 38 points wide, and neighbours are 4 points apart. The label is
    // measured in the same frame with the 12.5-point font.
    EXPECT_FLOAT_EQ(layout_.files.width(), files_width + 38.0f);
    EXPECT_FLOAT_EQ(layout_.files.height(), 24.0f);
    EXPECT_FLOAT_EQ(layout_.files.min.x, layout_.sessions.max.x + 4.0f);
    EXPECT_FLOAT_EQ(layout_.tools.min.x, layout_.files.max.x + 4.0f);

    // With files_available_ false the click must leave side_ alone, but the tooltip still shows.
    click(centre_of(layout_.files), draw());
    EXPECT_EQ(side_, SidePanelView::Sessions);
    EXPECT_TRUE(tooltip_shown());
    const auto verts = window_vertices("##side");
    EXPECT_GT(count_coloured(verts, rgb(0x9AA2AB), layout_.files), 0u);
    // The disabled icon at 0.35 strength, and no hover background.
    EXPECT_GT(count_coloured(verts, rgb(0xD97206, 89), layout_.files), 0u);
    EXPECT_EQ(count_coloured(verts, rgb(0x1B6EC2, 18), layout_.files), 0u);
    // Sessions is the selected one.
    EXPECT_GT(count_coloured(verts, rgb(colours::kSelection), layout_.sessions), 0u);
    EXPECT_GT(count_coloured(verts, rgb(0x1B6EC2), layout_.sessions), 0u);
}

TEST_F(Rail, ClicksSwitchTheView) {
    files_available_ = true;
    frame(draw());
    click(centre_of(layout_.files), draw());
    EXPECT_EQ(side_, SidePanelView::Files);
    click(centre_of(layout_.tools), draw());
    EXPECT_EQ(side_, SidePanelView::Tools);
    // Draws the rail again so that the painting shows the view the click has chosen. The pointer
    // is still on the tools button, hence the tooltip below.
    frame(draw());
    const auto verts = window_vertices("##side");
    EXPECT_GT(count_coloured(verts, rgb(colours::kSelection), layout_.tools), 0u);
    EXPECT_EQ(count_coloured(verts, rgb(colours::kSelection), layout_.sessions), 0u);
    EXPECT_GT(count_coloured(verts, rgb(colours::kText), layout_.sessions), 0u);
    EXPECT_TRUE(tooltip_shown());
    click(centre_of(layout_.sessions), draw());
    EXPECT_EQ(side_, SidePanelView::Sessions);

    // Hovered but not selected: the pale blue background.
    gui_.mouse_at(centre_of(layout_.files));
    frame(draw());
    frame(draw());
    EXPECT_GT(count_coloured(window_vertices("##side"), rgb(0x1B6EC2, 18), layout_.files), 0u);
}

// ---- icon button and painted icons ------------------------------------------------

class Icons : public Chrome {
protected:
    // The vertices of one icon painted into that rectangle.
    std::vector<ImDrawVert> paint(IconKind kind, const PanelRect& rect, bool enabled) {
        std::vector<ImDrawVert> out;
        frame([&] {
            begin_panel("##icons", PanelRect{ImVec2(0, 0), ImVec2(400, 400)}, PanelFrame{});
            ImDrawList* list = ImGui::GetWindowDrawList();
            // The flags of the list itself decide about smoothing. Cleared, each corner is a
            // vertex at its exact place and no transparent fringe is added.
            list->Flags = ImDrawListFlags_None;
            // Remembers where the icon begins, so that whatever the panel has painted before is
            // left out. It is an index and not a pointer because the buffer may move when it
            // grows.
            const int start = list->VtxBuffer.Size;
            paint_icon(list, rect, kind, enabled);
            out.assign(list->VtxBuffer.begin() + start, list->VtxBuffer.end());
            end_panel();
        });
        return out;
    }
    static ImVec2 at(const PanelRect& r, float fx, float fy) {
        // Icon shapes are given as fractions of their rectangle: at(r18_, 0.50f, 0.06f) is the
        // point (109, 101.08).
        return ImVec2(r.min.x + fx * r.width(), r.min.y + fy * r.height());
    }
    static void expect_bounds(const std::vector<ImDrawVert>& verts, std::uint32_t colour, ImVec2 min, ImVec2 max,
                              float tolerance = 0.02f) {
        std::optional<PanelRect> b = bounds_of(verts, rgb(colour));
        // Inside a helper, ASSERT leaves only the helper: the calling test goes on with its next
        // check. It is needed here because b is dereferenced below.
        ASSERT_TRUE(b.has_value()) << std::hex << colour;
        EXPECT_NEAR(b->min.x, min.x, tolerance) << std::hex << colour;
        EXPECT_NEAR(b->min.y, min.y, tolerance) << std::hex << colour;
        EXPECT_NEAR(b->max.x, max.x, tolerance) << std::hex << colour;
        EXPECT_NEAR(b->max.y, max.y, tolerance) << std::hex << colour;
    }

    // Starts at (100, 100) and not at the origin, so a shape painted without adding the position
    // of its rectangle lands in the wrong place.
    const PanelRect r18_{ImVec2(100, 100), ImVec2(118, 118)};
};

TEST_F(Icons, FilledShapesAt18Points) {
    const PanelRect& r = r18_;
    // Each part of an icon has a colour of its own, so bounds taken per colour check one part at a
    // time within the same painting.
    auto sessions = paint(IconKind::Sessions, r, true);
    expect_bounds(sessions, 0x2B3138, at(r, 0.04f, 0.10f), at(r, 0.96f, 0.76f));

    auto files = paint(IconKind::Files, r, true);
    expect_bounds(files, 0xB05C04, at(r, 0.04f, 0.16f), at(r, 0.96f, 0.86f));
    // The front of the folder is slanted: its upper edge runs from 0.16 to 1.00, its lower one
    // from 0.04 to 0.88. Bounds alone would not tell this from a rectangle, so the four corners
    // are looked up.
    for (auto [fx, fy] : {std::pair{0.16f, 0.40f}, {1.00f, 0.40f}, {0.88f, 0.86f}, {0.04f, 0.86f}}) {
        EXPECT_TRUE(has_vertex_at(files, rgb(0xD97206), at(r, fx, fy))) << fx << "," << fy;
    }

    auto up = paint(IconKind::Up, r, true);
    expect_bounds(up, 0x1A8F53, at(r, 0.10f, 0.06f), at(r, 0.90f, 0.92f));
    // The seven corners of the arrow, from the tip along the right side of head and shaft and back
    // up on the left.
    for (auto [fx, fy] : {std::pair{0.50f, 0.06f}, {0.90f, 0.48f}, {0.64f, 0.48f}, {0.64f, 0.92f}, {0.36f, 0.92f},
                          {0.36f, 0.48f}, {0.10f, 0.48f}}) {
        EXPECT_TRUE(has_vertex_at(up, rgb(0x1A8F53), at(r, fx, fy))) << fx << "," << fy;
    }

    auto tools = paint(IconKind::Tools, r, true);
    expect_bounds(tools, 0xC03B2B, at(r, 0.06f, 0.30f), at(r, 0.94f, 0.88f));
    expect_bounds(tools, 0x8E2A1F, at(r, 0.06f, 0.48f), at(r, 0.94f, 0.56f));
    expect_bounds(tools, 0xF2C14E, at(r, 0.42f, 0.44f), at(r, 0.58f, 0.62f));

    auto new_folder = paint(IconKind::NewFolder, r, true);
    // Centre of the round badge: 0.76 and 0.74 of 18 give (113.68, 113.32). With the radius 4.5 it
    // ends at x = 118.18, slightly past the right edge of the rectangle, which the expected bounds
    // allow for.
    const ImVec2 c = at(r, 0.76f, 0.74f);
    const float radius = 0.25f * 18.0f;
    expect_bounds(new_folder, 0x1A8F53, ImVec2(c.x - radius, c.y - radius), ImVec2(c.x + radius, c.y + radius));
    // Half the length of the white plus sign: 0.13 of 18 is 2.34 points from the centre to each
    // end.
    const float arm = 0.13f * 18.0f;
    expect_bounds(new_folder, 0xFFFFFF, ImVec2(c.x - arm, c.y - arm), ImVec2(c.x + arm, c.y + arm));
    EXPECT_TRUE(bounds_of(new_folder, rgb(0xB05C04)).has_value());
    EXPECT_TRUE(has_vertex_at(new_folder, rgb(0xD97206), at(r, 0.16f, 0.40f)));

    auto upload = paint(IconKind::Upload, r, true);
    // The head points up, with its tip at 0.04 above a base at 0.36. The one for download points
    // down, from a base at 0.46 to a tip at 0.78.
    for (auto [fx, fy] : {std::pair{0.50f, 0.04f}, {0.80f, 0.36f}, {0.20f, 0.36f}}) {
        EXPECT_TRUE(has_vertex_at(upload, rgb(0x1B6EC2), at(r, fx, fy)));
    }
    auto download = paint(IconKind::Download, r, true);
    for (auto [fx, fy] : {std::pair{0.50f, 0.78f}, {0.80f, 0.46f}, {0.20f, 0.46f}}) {
        EXPECT_TRUE(has_vertex_at(download, rgb(0x1A8F53), at(r, fx, fy)));
    }
}

TEST_F(Icons, StrokesAt18Points) {
    const PanelRect& r = r18_;
    // The tray: open line, stroke 1.8, its ends at 0.62.
    for (IconKind kind : {IconKind::Upload, IconKind::Download}) {
        auto verts = paint(kind, r, true);
        // Half the stroke, 0.9, is added at the sides and at the bottom: x begins at 101.44 - 0.9
        // = 100.54 and y ends at 116.56 + 0.9 = 117.46. The upper ends are cut off square, so
        // nothing is added at the top.
        expect_bounds(verts, 0x6A737D, ImVec2(at(r, 0.08f, 0).x - 0.9f, at(r, 0, 0.62f).y),
                      ImVec2(at(r, 0.92f, 0).x + 0.9f, at(r, 0, 0.92f).y + 0.9f));
    }
    // The upload shaft, stroke 2.2 from 0.74 up to 0.36 (under the head).
    auto upload = paint(IconKind::Upload, r, true);
    std::optional<PanelRect> shaft;
    {
        std::vector<ImDrawVert> lower;
        for (const ImDrawVert& v : upload) {
            // Head and shaft share one colour. The head ends at 0.36, so taking only what lies
            // below 0.37 leaves the lower end of the shaft, enough for its width and its end.
            if (v.pos.y > at(r, 0, 0.37f).y) lower.push_back(v);
        }
        shaft = bounds_of(lower, rgb(0x1B6EC2));
    }
    ASSERT_TRUE(shaft.has_value());
    EXPECT_NEAR(shaft->width(), 2.2f, 0.02f);
    EXPECT_NEAR(shaft->max.y, at(r, 0, 0.74f).y, 0.02f);

    // Sessions: the prompt chevron (1.5), the cursor line in white (1.5),
    // the stand in grey (1.6).
    auto sessions = paint(IconKind::Sessions, r, true);
    // A level line: the stroke of 1.5 adds 0.75 above and below, while its ends add nothing to the
    // sides.
    expect_bounds(sessions, 0xFFFFFF, ImVec2(at(r, 0.44f, 0).x, at(r, 0, 0.60f).y - 0.75f),
                  ImVec2(at(r, 0.70f, 0).x, at(r, 0, 0.60f).y + 0.75f));
    std::optional<PanelRect> prompt = bounds_of(sessions, rgb(0x5FD38A));
    ASSERT_TRUE(prompt.has_value());
    // The strokes of the chevron are slanted, so their outer corners are not at a round distance.
    // The tolerances cover half a stroke at the upper end and the longer corner where the two
    // lines meet.
    EXPECT_NEAR(prompt->min.y, at(r, 0, 0.28f).y, 0.75f);
    EXPECT_NEAR(prompt->max.x, at(r, 0.36f, 0).x, 1.1f);
    expect_bounds(sessions, 0x6A737D, ImVec2(at(r, 0.28f, 0).x, at(r, 0, 0.76f).y),
                  ImVec2(at(r, 0.72f, 0).x, at(r, 0, 0.92f).y + 0.8f));
}

TEST_F(Icons, ReloadArcScalesWithTheRectangle) {
    // Two sizes show that radius and arrow head grow with the rectangle while the stroke of the
    // arc stays 2 points wide.
    for (float side : {18.0f, 36.0f}) {
        const PanelRect r{ImVec2(100, 100), ImVec2(100 + side, 100 + side)};
        auto verts = paint(IconKind::Reload, r, true);
        const ImVec2 c = centre_of(r);
        const float radius = 0.36f * side;
        if (side == 18.0f) {
            EXPECT_NEAR(radius, 6.48f, 1e-4f);
        }
        // Start of the arc at -60 degrees, as cos 60 is 0.5 and sin 60 is 0.866; y grows
        // downwards, so the point lies above the centre. The corners of the head are placed
        // relative to it.
        const ImVec2 s(c.x + 0.5f * radius, c.y - 0.866f * radius);
        const ImVec2 head[] = {ImVec2(s.x + 0.04f * side, s.y - 0.20f * side),
                               ImVec2(s.x + 0.17f * side, s.y + 0.10f * side),
                               ImVec2(s.x - 0.15f * side, s.y + 0.02f * side)};
        for (const ImVec2& p : head) EXPECT_TRUE(has_vertex_at(verts, rgb(0x1B6EC2), p));
        // Every other vertex belongs to the arc's 2-point stroke.
        size_t arc = 0;
        for (const ImDrawVert& v : verts) {
            bool is_head = false;
            // Head and arc have the same colour, so the three head corners are recognised by
            // position and left out of the arc checks.
            for (const ImVec2& p : head) is_head = is_head || (std::fabs(v.pos.x - p.x) < 0.01f && std::fabs(v.pos.y - p.y) < 0.01f);
            if (is_head) continue;
            EXPECT_EQ(v.col, rgb(0x1B6EC2));
            const float d = std::hypot(v.pos.x - c.x, v.pos.y - c.y);
            // The stroke is 2 points wide, so its vertices lie 1 point inside or outside the
            // radius.
            EXPECT_NEAR(std::fabs(d - radius), 1.0f, 0.05f);
            // The gap at the top: nothing between -60 and -120 degrees.
            const float angle = std::atan2(v.pos.y - c.y, v.pos.x - c.x) * 180.0f / 3.14159265f;
            // Straight up is -90 degrees here. The tested range is 6 degrees narrower at each end
            // than the gap, so that the corners of the stroke at the two ends of the arc do not
            // fail.
            EXPECT_FALSE(angle < -66.0f && angle > -114.0f) << angle;
            ++arc;
        }
        // Unsmoothed, ImGui draws a line as one quad of four vertices per segment; the arc has 24
        // segments at both sizes.
        EXPECT_EQ(arc, 24u * 4u);
    }
}

TEST_F(Icons, DisabledKeepsColoursAtAlpha89) {
    // Relies on the kinds being numbered from 0 to 7 without a gap; a new kind has to be added to
    // this bound to be tested.
    for (int k = 0; k <= 7; ++k) {
        const IconKind kind = static_cast<IconKind>(k);
        auto enabled = paint(kind, r18_, true);
        auto disabled = paint(kind, r18_, false);
        // Must hold before the loop, which reads both lists with the same index.
        ASSERT_EQ(enabled.size(), disabled.size()) << k;
        ASSERT_FALSE(enabled.empty());
        for (size_t i = 0; i < enabled.size(); ++i) {
            // Holds because paint() switches smoothing off; the fringe of a smoothed shape has
            // vertices with alpha 0.
            EXPECT_EQ(enabled[i].col >> IM_COL32_A_SHIFT, 255u);
            // 0.35 of 255 is 89.25, stored as 89. The next check masks the alpha out, so red,
            // green and blue must be unchanged.
            EXPECT_EQ(disabled[i].col >> IM_COL32_A_SHIFT, 89u);
            EXPECT_EQ(disabled[i].col & ~IM_COL32_A_MASK, enabled[i].col & ~IM_COL32_A_MASK);
            EXPECT_EQ(disabled[i].pos.x, enabled[i].pos.x);
        }
    }
}

// Icons are painted once per look and copied after: the copies must be the
// painting, wherever in a list they land, and a new look is painted anew.
TEST_F(Icons, PaintedAgainTheyAreTheSameTrianglesAndEachLookItsOwn) {
    struct Painted {
        std::vector<ImDrawVert> vertices;
        std::vector<unsigned> indices;  // from the icon's first vertex
    };
    // `before` shapes go into the list first, so the icon's indices start
    // elsewhere.
    auto paint_one = [&](const std::function<void(ImDrawList*)>& icon, int before, ImDrawListFlags flags) {
        Painted out;
        frame([&] {
            begin_panel("##icons", PanelRect{ImVec2(0, 0), ImVec2(400, 400)}, PanelFrame{});
            ImDrawList* list = ImGui::GetWindowDrawList();
            list->Flags = flags;
            // Each rectangle adds four vertices, so with before = 3 the indices of the icon start
            // 12 higher than without.
            for (int i = 0; i < before; ++i) list->AddRectFilled(ImVec2(1, 1), ImVec2(5, 5), IM_COL32_WHITE);
            const int vertices = list->VtxBuffer.Size, indices = list->IdxBuffer.Size;
            // The index the next vertex will get. Subtracting it makes the indices count from the
            // icon's first vertex, so paintings from different places in a list can be compared.
            const unsigned first = list->_VtxCurrentIdx;
            icon(list);
            out.vertices.assign(list->VtxBuffer.begin() + vertices, list->VtxBuffer.end());
            for (int i = indices; i < list->IdxBuffer.Size; ++i) out.indices.push_back(list->IdxBuffer[i] - first);
            end_panel();
        });
        return out;
    };
    auto same = [](const Painted& a, const Painted& b) {
        // Compared without tolerance: a copy has to repeat the painting value for value, and its
        // triangles must join the same vertices in the same order.
        if (a.vertices.size() != b.vertices.size() || a.indices != b.indices) return false;
        for (std::size_t i = 0; i < a.vertices.size(); ++i) {
            const ImDrawVert &u = a.vertices[i], &v = b.vertices[i];
            if (u.pos.x != v.pos.x || u.pos.y != v.pos.y || u.uv.x != v.uv.x || u.uv.y != v.uv.y || u.col != v.col)
                return false;
        }
        return true;
    };
    const ImDrawListFlags smooth = ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedFill;
    // Covers both painters: 0 to 7 are the kinds of paint_icon, 8 to 13 become the glyphs 0 to 5
    // of paint_glyph_icon.
    for (int k = 0; k < 14; ++k) {
        // A rectangle no other test paints at: the first painting is drawn.
        const PanelRect rect{ImVec2(211.25f + static_cast<float>(k), 97.5f), ImVec2(229.25f + static_cast<float>(k), 115.5f)};
        const PanelRect moved{ImVec2(rect.min.x + 1, rect.min.y), ImVec2(rect.max.x + 1, rect.max.y)};
        auto icon_at = [k](const PanelRect& r, ImU32 colour) {
            // The rectangle is captured by value because the function returned here outlives the
            // call. For the first eight icons a colour of 0 asks for the disabled look; for the
            // glyphs it is the colour to paint in.
            return [k, r, colour](ImDrawList* list) {
                if (k < 8) {
                    paint_icon(list, r, static_cast<IconKind>(k), colour != 0);
                } else {
                    paint_glyph_icon(list, r, static_cast<GlyphIcon>(k - 8), colour);
                }
            };
        };
        const ImU32 colour = rgb(0x1B6EC2);
        const Painted first = paint_one(icon_at(rect, colour), 0, smooth);
        ASSERT_FALSE(first.indices.empty()) << k;
        EXPECT_TRUE(same(paint_one(icon_at(rect, colour), 0, smooth), first)) << k << ": again";
        EXPECT_TRUE(same(paint_one(icon_at(rect, colour), 3, smooth), first)) << k << ": after other shapes";

        const Painted shifted = paint_one(icon_at(moved, colour), 0, smooth);
        ASSERT_EQ(shifted.vertices.size(), first.vertices.size()) << k;
        for (std::size_t i = 0; i < first.vertices.size(); ++i) {
            // Moved one point to the right, x may differ in its last digits through rounding,
            // while y must come out identical.
            EXPECT_NEAR(shifted.vertices[i].pos.x, first.vertices[i].pos.x + 1, 1e-3) << k << ": moved";
            EXPECT_EQ(shifted.vertices[i].pos.y, first.vertices[i].pos.y) << k << ": moved";
        }
        // The same rectangle and colour with smoothing off. Fewer vertices prove that the smoothed
        // painting was not handed out again for a list with other flags.
        const Painted sharp = paint_one(icon_at(rect, colour), 0, ImDrawListFlags_None);
        EXPECT_LT(sharp.vertices.size(), first.vertices.size()) << k << ": without anti-aliasing";

        // Another colour (a glyph's) or the faded look (an icon's).
        const Painted other = paint_one(icon_at(rect, k < 8 ? 0u : rgb(0xD97206)), 0, smooth);
        // Shape and flags are as before, so the number of vertices must match; the loop after it
        // relies on that.
        ASSERT_EQ(other.vertices.size(), first.vertices.size()) << k;
        bool recoloured = false;
        // One vertex of another colour is enough, since an icon may have parts that look alike in
        // both.
        for (std::size_t i = 0; i < first.vertices.size(); ++i) recoloured |= other.vertices[i].col != first.vertices[i].col;
        EXPECT_TRUE(recoloured) << k << ": colour";
    }
}

TEST_F(Icons, IconButton) {
    // Both responses live outside the drawing function, so they can be read after the frame that
    // filled them.
    IconButtonResponse enabled_r;
    IconButtonResponse disabled_r;
    auto draw = [&] {
        begin_panel("##files_toolbar", PanelRect{ImVec2(0, 0), ImVec2(400, 100)}, PanelFrame{});
        enabled_r = icon_button(IconKind::Reload, "Reload", true);
        ImGui::SameLine();
        disabled_r = icon_button(IconKind::Upload, "Upload", false);
        end_panel();
    };
    frame(draw);
    EXPECT_FLOAT_EQ(enabled_r.rect.width(), 28.0f);
    EXPECT_FLOAT_EQ(enabled_r.rect.height(), 26.0f);

    gui_.mouse_at(centre_of(enabled_r.rect));
    frame(draw);
    frame(draw);
    auto verts = window_vertices("##files_toolbar");
    EXPECT_GT(count_coloured(verts, rgb(0x1B6EC2, 22), enabled_r.rect), 0u);
    EXPECT_GT(count_coloured(verts, rgb(0x1B6EC2, 90), enabled_r.rect), 0u);
    EXPECT_TRUE(tooltip_shown());

    bool clicked = false;
    auto draw_and_note = [&] {
        draw();
        // A click is reported in a single frame, while click() draws three. The results are
        // joined, because the response of the last frame alone could miss it.
        clicked = clicked || enabled_r.clicked;
    };
    click(centre_of(enabled_r.rect), draw_and_note);
    EXPECT_TRUE(clicked);

    // Disabled: the tooltip shows, without a background, the icon faded.
    gui_.mouse_at(centre_of(disabled_r.rect));
    frame(draw);
    frame(draw);
    verts = window_vertices("##files_toolbar");
    // A disabled button still reports the pointer over it, which the tooltip needs; only the
    // background is left out.
    EXPECT_TRUE(disabled_r.hovered);
    EXPECT_TRUE(tooltip_shown());
    EXPECT_EQ(count_coloured(verts, rgb(0x1B6EC2, 22), disabled_r.rect), 0u);
    // The blue of the upload arrow at the faded alpha, 89, the same value that
    // DisabledKeepsColoursAtAlpha89 checks for the icons alone.
    EXPECT_GT(count_coloured(verts, rgb(0x1B6EC2, 89), disabled_r.rect), 0u);
    bool disabled_clicked = false;
    click(centre_of(disabled_r.rect), [&] {
        draw();
        // Collected over the three frames as above, so a click reported in whichever of them would
        // be noticed.
        disabled_clicked = disabled_clicked || disabled_r.clicked;
    });
    EXPECT_FALSE(disabled_clicked);
}

}  // namespace
}  // namespace qv
