// The password prompt and the host-key question in headless frames, against
// a private Secret Service: clicks, Enter, the close button, what is stored
// in the Keychain, the tabs that open and the decisions that are sent.
//
// Built twice: against an unlocked keyring, and with QV_DIALOG_LOCKED_KEYRING
// against a locked one, where storing fails.

#include "app/dialogs.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <chrono>
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/connect.h"
#include "app/drain.h"
#include "app/theme.h"
#include "app_test_util.h"
#include "core/language.h"
#include "secret_service.h"
#include "sshd.h"
#include "session/keychain.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using test::centre_of;
using test::SecretServiceFixture;
using test::TempDir;

#ifdef QV_DIALOG_LOCKED_KEYRING
// Picked at build time and handed to the shared service in SetUpTestSuite. The same macro chooses
// which half of the tests is compiled, so keyring state and expectations stay matched.
constexpr auto kKeyring = SecretServiceFixture::Keyring::Locked;
#else
constexpr auto kKeyring = SecretServiceFixture::Keyring::Unlocked;
#endif

// Dear ImGui takes a window's id from the part starting at ###, so this name finds the window
// whatever language the visible title is in.
constexpr const char* kPromptWindow = "###password_prompt";
constexpr const char* kHostKeyWindow = "###host_key";
// A fixed sample that is drawn and measured in the layout test. The test against a real server
// compares with the fingerprint the server fixture reports instead.
constexpr const char* kFingerprint = "SHA256:Zm9vYmFyYmF6cXV4cXV1eHF1dXpxdXV6cXV1enF1dXo";
// The remember box names the system's secret store.
#ifdef __APPLE__
constexpr const char* kRememberEn = "Remember in Keychain";
constexpr const char* kRememberId = "Ingat di Keychain";
#else
constexpr const char* kRememberEn = "Remember in the keyring";
constexpr const char* kRememberId = "Ingat di keyring";
#endif

// Put into the tab by ask_host_key so that a test can tell the answers apart: rejecting leaves
// this text standing, while an accepting answer replaces it with the authenticating text.
const std::string kWaiting = "Waiting for you to check the host key…";

#ifndef QV_DIALOG_LOCKED_KEYRING
// These measuring and drawing helpers serve the unlocked tests only. Compiled into the locked
// build they would be unused functions in an anonymous namespace, which compilers can warn about.
float text_width(std::string_view text) { return text_size(text).x; }

// Vertices of a window's draw list in that colour inside the rectangle.
size_t vertices_coloured(const char* window, ImU32 colour, const PanelRect& inside) {
    ImGuiWindow* w = ImGui::FindWindowByName(window);
    // ImGui has no such window until it has been drawn once, and that counts as no vertices.
    if (w == nullptr) return 0;
    size_t n = 0;
    for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
        // Half a pixel of slack absorbs rounding at the edges. The right side gets one pixel more,
        // which lets in the second copy of text that is drawn twice with a shift.
        if (v.col == colour && v.pos.x >= inside.min.x - 0.5f && v.pos.x <= inside.max.x + 1.5f &&
            v.pos.y >= inside.min.y - 0.5f && v.pos.y <= inside.max.y + 0.5f) {
            ++n;
        }
    }
    return n;
}

// The middle of a window's title-bar close button.
ImVec2 close_button_of(const char* window) {
    ImGuiWindow* w = ImGui::FindWindowByName(window);
    // A point outside the display, so a click meant for a window that was not drawn hits nothing
    // and the test's later checks fail.
    if (w == nullptr) return ImVec2(-100, -100);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const ImRect bar = w->TitleBarRect();
    const float size = ImGui::GetCurrentContext()->FontSize;
    // The button is taken as a square of the font size, set in by the frame padding from the bar's
    // top right corner. With a bar ending at x 500, padding 4 and font size 13, the centre is at
    // 500 - 4 - 6.5 = 489.5.
    return ImVec2(bar.Max.x - pad.x - size * 0.5f, bar.Min.y + pad.y + size * 0.5f);
}


// The label alone. Callers add the frame padding twice, once for each side of the button.
float button_width(std::string_view label) { return text_width(label); }

// Text vertices inside the rectangle, and how many of them have a twin one
// pixel to the side: text drawn twice, shifted, has a twin for every vertex.
struct TwinCount {
    size_t vertices = 0, twins = 0;
};
// Collects the matching points first and then compares each with all the others. A glyph edge pair
// at x 10 and 17, drawn again one pixel to the right, gives 10, 17, 11 and 18, and each of them
// has a neighbour exactly one pixel away.
TwinCount twin_vertices(const char* window, ImU32 colour, const PanelRect& inside) {
    TwinCount count;
    ImGuiWindow* w = ImGui::FindWindowByName(window);
    if (w == nullptr) return count;
    std::vector<ImVec2> points;
    for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
        if (v.col == colour && v.pos.x >= inside.min.x - 0.5f && v.pos.x <= inside.max.x + 1.5f &&
            v.pos.y >= inside.min.y - 0.5f && v.pos.y <= inside.max.y + 0.5f) {
            points.push_back(v.pos);
        }
    }
    count.vertices = points.size();
    for (const ImVec2& p : points) {
        for (const ImVec2& q : points) {
            // Both copies share a baseline, so y must match exactly, while x gets a small
            // tolerance for float rounding. Text drawn once can still give a few chance twins,
            // which is why the plain case is only expected to have fewer twins than vertices.
            if (q.y == p.y && std::abs(std::abs(q.x - p.x) - 1.0f) < 0.01f) {
                ++count.twins;
                // One twin is enough. Stopping here counts each vertex at most once, so twins
                // can't exceed vertices and equality means that every vertex has one.
                break;
            }
        }
    }
    return count;
}
#endif

// The secret service lives for the whole suite, while the app, the GUI and the temporary directory
// are new for each test. A password stored by one test is therefore still there in the next, so
// tests that store or look up passwords need session ids of their own.
class Dialogs : public ::testing::Test {
protected:
    const test::RefusingPort refusing_;  // where the sessions' tasks fail at once
    static void SetUpTestSuite() { service_ = std::make_unique<SecretServiceFixture>(kKeyring); }
    static void TearDownTestSuite() { service_.reset(); }

    void SetUp() override {
        // The language is global to the process and many tests change it without putting it back,
        // so it is saved here and restored in TearDown.
        saved_language_ = ui_language();
        set_ui_language(UiLanguage::English);
        AppOptions options;
        options.workers = 2;
        options.start_update_thread = false;
        // The session list goes into the test's own temporary directory, so no list is shared
        // between tests or with the user running them.
        options.sessions_path = dir_ / "sessions.json";
        app_ = create_app(gui_.ctx(), options);
        apply_light_theme();
        // The baseline for tests that expect no message: they compare the status text with this
        // value rather than with a fixed string.
        status_before_ = app_->status.status_text;
    }
    void TearDown() override {
        // The app was created from the GUI's context, so it is destroyed here, while gui_ still
        // exists.
        app_.reset();
        set_ui_language(saved_language_);
    }

    // A password session on a loopback port where nothing listens, so its
    // task fails at once.
    Session session(const std::string& id, const std::string& name) {
        Session s;
        s.id = id;
        s.name = name;
        s.host = "127.0.0.1";
        s.port = static_cast<std::uint16_t>(refusing_.port());
        s.username = "ann";
        s.auth = AuthMethod::Password;
        return s;
    }
    // Writes the request straight into the dialogs' state with an empty password and the remember
    // box ticked. This bypasses connect_session, so the prompt opens even when the keyring already
    // holds a password for the session.
    void ask_password(const Session& s, ConnectMode mode = ConnectMode::NewTab, std::uint64_t tab_id = 0) {
        app_->dialogs.pending_connect = PendingConnect{mode, tab_id, s, std::string(), true};
    }

    // Each frame overwrites prompt_, so the rectangles a test reads are those of the last frame
    // drawn. Take click positions after settling, not from an earlier layout.
    void prompt_frame() {
        gui_.frame([&] { prompt_ = show_password_prompt_window(*app_, gui_.ctx()); });
    }
    void host_key_frame() {
        gui_.frame([&] { host_key_ = show_host_key_window(*app_, gui_.ctx()); });
    }
    // Auto-sized windows take their size in their first frames.
    void settle_prompt() {
        for (int i = 0; i < 3; ++i) prompt_frame();
    }
    void settle_host_key() {
        for (int i = 0; i < 3; ++i) host_key_frame();
    }
    // The field takes the keyboard back in the two frames after.
    void click_prompt(ImVec2 p) {
        // The layout is captured during the click as well, because the frame that handles the
        // press may change or close the window.
        gui_.click(p, [&] { prompt_ = show_password_prompt_window(*app_, gui_.ctx()); });
        gui_.mouse_at(ImVec2(1, 1));
        prompt_frame();
        prompt_frame();
    }
    void click_host_key(ImVec2 p) {
        gui_.click(p, [&] { host_key_ = show_host_key_window(*app_, gui_.ctx()); });
        // Away from the buttons, so the next question is not pressed by accident.
        gui_.mouse_at(ImVec2(1, 1));
    }
    // Queues the characters and draws one frame, in which the focused field takes them. Each byte
    // is sent as one character, so this suits ASCII text only. An empty text just draws a frame.
    void type(const std::string& text) {
        for (char c : text) ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(c));
        prompt_frame();
    }
    void press_enter() {
        ImGuiIO& io = ImGui::GetIO();
        // The key map and the key state must use the same index, otherwise ImGui does not see the
        // key as Enter.
        io.KeyMap[ImGuiKey_Enter] = 257;
        io.KeysDown[257] = true;
        prompt_frame();
        // The release needs a frame of its own. ImGui reports a press when a key goes from up to
        // down, so a key left down would make a later Enter go unnoticed.
        io.KeysDown[257] = false;
        prompt_frame();
    }

    // A question for the tab; the tab shows that it waits.
    OneShotReceiver<HostKeyDecision> ask_host_key(Tab& tab, bool changed, std::string host = "127.0.0.1:2222") {
        // The sender moves into the tab's prompt and the receiver goes to the test, which plays
        // the waiting handshake. The caller must keep the receiver alive for as long as the answer
        // should have somewhere to go.
        auto [reply, answer] = make_oneshot<HostKeyDecision>();
        tab.host_key_prompt = HostKeyPrompt{std::move(host), "ssh-ed25519", kFingerprint, std::move(reply), changed};
        tab.state = TabState{TabState::Connecting{kWaiting}};
        return std::move(answer);
    }
    Tab& open_tab(const std::string& name) {
        // Passing a password opens the tab directly, without the prompt.
        open_ssh_tab(*app_, session("id-" + name, name), std::string("pw"), ConnectMode::NewTab, 0, gui_.ctx());
        // This refers into the tab list. Tests that open further tabs fetch their references, or
        // copy the id, with that in mind, and none may use it after clearing the list.
        return app_->panes.tabs.back();
    }
    static std::string connecting_text(const Tab& tab) {
        const auto* c = tab.state.get_if<TabState::Connecting>();
        return c != nullptr ? c->text : "(not connecting)";
    }

    // Static because gtest builds a new fixture object for each test, while this service must
    // outlast them all. TearDownTestSuite ends it explicitly rather than leaving it to program
    // exit.
    static inline std::unique_ptr<SecretServiceFixture> service_;
    TempDir dir_{"qv-dialogs"};
    test::HeadlessGui gui_;
    // Declared after gui_ so that even without the reset in TearDown it would be destroyed first,
    // as members go in reverse order.
    std::unique_ptr<App> app_;
    UiLanguage saved_language_{};
    std::string status_before_;
    PasswordPromptLayout prompt_;
    HostKeyDialogLayout host_key_;
};

#ifndef QV_DIALOG_LOCKED_KEYRING

// ---- password prompt -------------------------------------------------------

TEST_F(Dialogs, PasswordPromptLayoutAndTexts) {
    for (UiLanguage lang : {UiLanguage::English, UiLanguage::Indonesian}) {
        set_ui_language(lang);
        const bool en = lang == UiLanguage::English;
        Session s = session("id-1", "Box");
        ask_password(s);
        settle_prompt();
        EXPECT_EQ(password_prompt_title(), en ? "Password###password_prompt" : "Kata sandi###password_prompt");
        EXPECT_EQ(password_prompt_label(s), "ann@127.0.0.1:" + std::to_string(s.port));
        // Texts are checked through their widths, since the layout reports rectangles and not
        // strings.
        EXPECT_FLOAT_EQ(prompt_.label.width(), text_width(password_prompt_label(s)));
        // Fixed widths and gaps, top to bottom.
        EXPECT_FLOAT_EQ(prompt_.field.width(), 260.0f);
        EXPECT_FLOAT_EQ(prompt_.field.min.y - prompt_.label.max.y, 8.0f);
        EXPECT_FLOAT_EQ(prompt_.remember.min.y - prompt_.field.max.y, 6.0f);
        EXPECT_FLOAT_EQ(prompt_.connect.min.y - prompt_.remember.max.y, 10.0f);
        EXPECT_FLOAT_EQ(prompt_.connect.min.y, prompt_.cancel.min.y);
        EXPECT_LT(prompt_.connect.max.x, prompt_.cancel.min.x);
        // The labels as drawn: the button widths follow their texts.
        const ImVec2 pad = ImGui::GetStyle().FramePadding;
        EXPECT_FLOAT_EQ(prompt_.connect.width(), button_width(en ? "Connect" : "Sambungkan") + 2 * pad.x);
        EXPECT_FLOAT_EQ(prompt_.cancel.width(), button_width(en ? "Cancel" : "Batal") + 2 * pad.x);
        // The checkbox is a square as high as its row, so the height doubles as the box's width. A
        // row 20 high with inner spacing 4 and a label 150 wide gives 20 + 4 + 150 = 174.
        const float box = prompt_.remember.height();
        EXPECT_FLOAT_EQ(prompt_.remember.width(),
                        box + ImGui::GetStyle().ItemInnerSpacing.x +
                            text_width(en ? kRememberEn : kRememberId));
        // Pinned to the middle of the main window.
        const ImVec2 mid = centre_of(prompt_.window);
        // The main window is 1180 by 760, so the middle is at 590, 380. Half a pixel is allowed
        // because window positions are rounded to whole pixels.
        EXPECT_NEAR(mid.x, 1180 / 2.0f, 0.5f);
        EXPECT_NEAR(mid.y, 760 / 2.0f, 0.5f);
        ImGuiWindow* w = ImGui::FindWindowByName(kPromptWindow);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoMove);
        EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoCollapse);
        EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoResize);
        // The field holds the keyboard.
        EXPECT_EQ(ImGui::GetActiveID(), w->GetID("##password"));
        app_->dialogs.pending_connect.reset();
    }
}

TEST_F(Dialogs, TypedPasswordStaysUntilAnsweredAndIsMasked) {
    ask_password(session("id-1", "Box"));
    settle_prompt();
    type("s3cr");
    // Typed in two parts to show that the text is kept between frames and that the second part is
    // added at the end instead of replacing the first.
    type("et");
    for (int i = 0; i < 5; ++i) prompt_frame();
    ASSERT_TRUE(app_->dialogs.pending_connect);
    EXPECT_EQ(app_->dialogs.pending_connect->password, "s3cret");
    EXPECT_TRUE(app_->dialogs.pending_connect->remember);
    EXPECT_TRUE(app_->panes.tabs.empty());
    // The characters are never drawn: every glyph in the field is the same mask.
    ImGuiWindow* w = ImGui::FindWindowByName(kPromptWindow);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(ImGui::GetActiveID(), w->GetID("##password"));
    // Each glyph has its own place in the font texture, so the distinct texture coordinates tell
    // how many different glyphs were drawn without having to read them.
    std::vector<std::pair<float, float>> uvs;
    size_t vertices = 0;
    for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
        if (v.col != ImGui::GetColorU32(ImGuiCol_Text) || !prompt_.field.contains(v.pos)) continue;
        ++vertices;
        if (std::find(uvs.begin(), uvs.end(), std::make_pair(v.uv.x, v.uv.y)) == uvs.end()) uvs.emplace_back(v.uv.x, v.uv.y);
    }
    // Six characters with four corners each make 24 vertices. Without this lower bound the mask
    // check below would also pass on an empty field.
    EXPECT_GE(vertices, 6u * 4u);
    // One glyph's four corners and the text cursor's few; the six letters
    // themselves would need 24.
    EXPECT_LE(uvs.size(), 8u);
}

// Connect by click or by Enter, with and without the checkbox, with a
// typed or an empty password; an older stored password is there each time.
TEST_F(Dialogs, SubmitStoresWhenAskedAndOpensTheTabWithTheTypedPassword) {
    struct Case {
        const char* typed;
        bool untick_remember;
        bool by_enter;
        std::optional<std::string> stored_after;
    };
    const Case cases[] = {
        {"s3cret", false, false, "s3cret"},
        {"s3cret", false, true, "s3cret"},
        {"", false, false, std::nullopt},  // an empty password deletes the old one
        {"", false, true, std::nullopt},
        {"s3cret", true, false, "old"},  // unticked: the Keychain is left alone
        {"s3cret", true, true, "old"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("typed '") + c.typed + "' untick " + std::to_string(c.untick_remember) + " enter " +
                     std::to_string(c.by_enter));
        const std::string id = "id-submit-" + std::to_string(n++);
        // The old password lets the three outcomes be told apart afterwards: overwritten, deleted
        // or left alone.
        ASSERT_TRUE(store_session_password(id, "old"));
        // The counter has already moved on, so id-submit-0 goes with the title Box 1. The title
        // check below relies on the same value.
        Session s = session(id, "Box " + std::to_string(n));
        ask_password(s);
        settle_prompt();
        if (c.untick_remember) {
            // The box starts ticked, so one click clears it. The field then gets the keyboard
            // back, which the typing below depends on.
            click_prompt(centre_of(prompt_.remember));
            ASSERT_TRUE(app_->dialogs.pending_connect);
            EXPECT_FALSE(app_->dialogs.pending_connect->remember);
        }
        type(c.typed);
        const size_t tabs_before = app_->panes.tabs.size();
        if (c.by_enter) press_enter();
        else click_prompt(centre_of(prompt_.connect));
        EXPECT_FALSE(app_->dialogs.pending_connect);
        EXPECT_EQ(load_session_password(id), c.stored_after);
        // The tab of that session, at the end and active.
        ASSERT_EQ(app_->panes.tabs.size(), tabs_before + 1);
        EXPECT_EQ(app_->panes.active_tab, app_->panes.tabs.size() - 1);
        EXPECT_EQ(app_->panes.tabs.back().title, "Box " + std::to_string(n));
        EXPECT_EQ(app_->panes.tabs.back().session, s);
        EXPECT_EQ(app_->status.status_text, status_before_);
        EXPECT_EQ(app_->status.status_kind, StatusKind::Neutral);
        // Nothing is left behind for the next frame.
        prompt_frame();
        EXPECT_EQ(app_->panes.tabs.size(), tabs_before + 1);
        if (c.untick_remember) {
            // Served this connection only: the next connect asks again.
            (void)delete_session_password(id);
            connect_session(*app_, s, ConnectMode::NewTab, 0, gui_.ctx());
            ASSERT_TRUE(app_->dialogs.pending_connect);
            EXPECT_EQ(app_->dialogs.pending_connect->session, s);
            // Otherwise this request would still be open when the next row begins.
            app_->dialogs.pending_connect.reset();
        }
    }
}

TEST_F(Dialogs, SubmitPlacesTheTabByTheRecordedMode) {
    Tab& first = open_tab("First");
    // The id is copied because the list grows and the tab itself is replaced below, while the
    // modes refer to their target by id.
    const std::uint64_t first_id = first.id;

    // Split: the new tab becomes the first one's partner.
    ask_password(session("id-split", "Split"), ConnectMode::Split, first_id);
    settle_prompt();
    click_prompt(centre_of(prompt_.connect));
    ASSERT_EQ(app_->panes.tabs.size(), 2u);
    // The first tab holds the new tab's id as its partner.
    EXPECT_EQ(app_->panes.tabs[0].split_partner, app_->panes.tabs[1].id);
    EXPECT_EQ(app_->panes.tabs[1].title, "Split");
    EXPECT_EQ(app_->panes.active_tab, 1u);

    // Replace: the first tab's place and id, a new connection.
    ask_password(session("id-again", "Again"), ConnectMode::Replace, first_id);
    settle_prompt();
    click_prompt(centre_of(prompt_.connect));
    ASSERT_EQ(app_->panes.tabs.size(), 2u);
    EXPECT_EQ(app_->panes.tabs[0].id, first_id);
    EXPECT_EQ(app_->panes.tabs[0].title, "Again");
    EXPECT_EQ(app_->panes.tabs[0].split_partner, app_->panes.tabs[1].id);
    EXPECT_EQ(app_->panes.active_tab, 0u);
}

TEST_F(Dialogs, CancelAndTheCloseButtonForgetTheRequest) {
    for (bool by_close : {false, true}) {
        SCOPED_TRACE(by_close ? "close button" : "Cancel");
        const std::string id = by_close ? "id-closed" : "id-cancelled";
        ASSERT_TRUE(store_session_password(id, "old"));
        ask_password(session(id, "Box"));
        settle_prompt();
        type("typed");
        // Something has been typed and the box is still ticked, so a submit by mistake would
        // overwrite the old password and open a tab. Both are checked below.
        click_prompt(by_close ? close_button_of(kPromptWindow) : centre_of(prompt_.cancel));
        EXPECT_FALSE(app_->dialogs.pending_connect);
        EXPECT_TRUE(app_->panes.tabs.empty());
        EXPECT_EQ(load_session_password(id), "old");
        EXPECT_EQ(app_->status.status_text, status_before_);
        // The window is gone in the next frame.
        prompt_frame();
        ImGuiWindow* w = ImGui::FindWindowByName(kPromptWindow);
        ASSERT_NE(w, nullptr);
        // ImGui keeps a window's record after it is no longer drawn, so a closed window is
        // recognised by its Active flag and not by a null lookup.
        EXPECT_FALSE(w->Active);
    }
}

TEST_F(Dialogs, ANewerConnectTakesThePromptOverEmpty) {
    ask_password(session("id-1", "One"));
    settle_prompt();
    // The first request is changed in both ways, unticked here and typed into below, so that
    // anything carried over to the second one would show.
    click_prompt(centre_of(prompt_.remember));
    type("first");
    Session second = session("id-2", "Two");
    // This goes through the real connect path. Nothing is stored for id-2, so it asks for a
    // password and replaces the open request.
    connect_session(*app_, second, ConnectMode::NewTab, 0, gui_.ctx());
    settle_prompt();
    ASSERT_TRUE(app_->dialogs.pending_connect);
    EXPECT_EQ(app_->dialogs.pending_connect->session, second);
    EXPECT_EQ(app_->dialogs.pending_connect->password, "");
    EXPECT_TRUE(app_->dialogs.pending_connect->remember);
    EXPECT_FLOAT_EQ(prompt_.label.width(), text_width(password_prompt_label(second)));
    // The field takes typing again, for the new request only.
    type("two");
    EXPECT_EQ(app_->dialogs.pending_connect->password, "two");
    click_prompt(centre_of(prompt_.connect));
    ASSERT_EQ(app_->panes.tabs.size(), 1u);
    EXPECT_EQ(app_->panes.tabs[0].title, "Two");
    EXPECT_EQ(load_session_password("id-2"), "two");
    // The first request was replaced and not submitted, so nothing may be stored under its id.
    EXPECT_EQ(load_session_password("id-1"), std::nullopt);
}

TEST_F(Dialogs, NoPromptNoWindow) {
    prompt_frame();
    // A null lookup proves that the window was not drawn even once, which holds only because each
    // test starts with a new GUI.
    EXPECT_EQ(ImGui::FindWindowByName(kPromptWindow), nullptr);
    host_key_frame();
    EXPECT_EQ(ImGui::FindWindowByName(kHostKeyWindow), nullptr);
    EXPECT_TRUE(app_->panes.tabs.empty());
}

// ---- host-key question -----------------------------------------------------

TEST_F(Dialogs, HostKeyLayoutAndTexts) {
    Tab& tab = open_tab("Box");
    for (UiLanguage lang : {UiLanguage::English, UiLanguage::Indonesian}) {
        set_ui_language(lang);
        const bool en = lang == UiLanguage::English;
        for (bool changed : {false, true}) {
            SCOPED_TRACE(std::string(en ? "en" : "id") + (changed ? " changed" : " new"));
            // The receiver is kept in a variable for the whole pass. If it were dropped, the reply
            // would count as closed and the check near the end would fail.
            auto answer = ask_host_key(tab, changed);
            settle_host_key();
            EXPECT_EQ(host_key_window_title(changed),
                      std::string(changed ? (en ? "WARNING: host key changed" : "PERINGATAN: host key berubah")
                                          : (en ? "New server" : "Server baru")) +
                          "###host_key");
            // The heading: the tab's title and the host.
            EXPECT_FLOAT_EQ(host_key_.heading.width(), text_width("Box — 127.0.0.1:2222"));
            // At least 440 points of body, pinned to the middle.
            const float padding = ImGui::GetStyle().WindowPadding.x;
            // The window's padding comes on both sides of the body, hence twice.
            EXPECT_GE(host_key_.window.width(), 440.0f + 2 * padding);
            EXPECT_LE(host_key_.message.width(), 440.0f);
            const ImVec2 mid = centre_of(host_key_.window);
            EXPECT_NEAR(mid.x, 1180 / 2.0f, 0.5f);
            EXPECT_NEAR(mid.y, 760 / 2.0f, 0.5f);
            // Gaps top to bottom, the key in the 13-point monospace font, the hint small.
            EXPECT_FLOAT_EQ(host_key_.message.min.y - host_key_.heading.max.y, 8.0f);
            EXPECT_FLOAT_EQ(host_key_.key_type.min.y - host_key_.message.max.y, 8.0f);
            EXPECT_FLOAT_EQ(host_key_.key_type.height(), 13.0f);
            EXPECT_FLOAT_EQ(host_key_.fingerprint.height(), 13.0f);
            EXPECT_FLOAT_EQ(host_key_.hint.min.y - host_key_.fingerprint.max.y, 4.0f);
            EXPECT_FLOAT_EQ(host_key_.hint.height(), 11.5f);
            EXPECT_FLOAT_EQ(host_key_.buttons[0].min.y - host_key_.hint.max.y, 10.0f);
            ImFont* mono = gui_.ctx().fonts()->mono_for(13.0f);
            // ImGui rounds text widths up to whole pixels, and the raw font measure has to be
            // rounded in the same way before comparing: 96.2 becomes 97.
            EXPECT_FLOAT_EQ(host_key_.fingerprint.width(),
                            std::floor(mono->CalcTextSizeA(13.0f, FLT_MAX, 0.0f, kFingerprint).x + 0.99999f));
            // Colours: red warning only for a changed key, grey hint.
            const char* window = kHostKeyWindow;
            // Compares a yes or no with the flag, so this fails both when the warning colour is
            // missing for a changed key and when it appears for a new one.
            EXPECT_EQ(vertices_coloured(window, rgb(0xC03B2B), host_key_.message) > 0, changed);
            EXPECT_GT(vertices_coloured(window, rgb(0x6A737D), host_key_.hint), 0u);
            // Faux bold: the heading and the fingerprint are drawn twice, the key type once.
            const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
            for (const PanelRect* bold : {&host_key_.heading, &host_key_.fingerprint}) {
                const TwinCount c = twin_vertices(window, text, *bold);
                EXPECT_GT(c.vertices, 0u);
                EXPECT_EQ(c.twins, c.vertices);
            }
            const TwinCount plain = twin_vertices(window, text, host_key_.key_type);
            EXPECT_GT(plain.vertices, 0u);
            EXPECT_LT(plain.twins, plain.vertices);
            // The buttons as drawn, left to right.
            std::vector<std::string> labels;
            if (!changed) {
                labels = {en ? "Trust and connect" : "Percayai dan sambungkan",
                          en ? "Connect once" : "Sambungkan sekali", en ? "Cancel" : "Batal"};
            } else {
                // With a changed key the first button is the refusal, and there is no choice to
                // connect once. Tests that click by index depend on this order.
                labels = {en ? "Disconnect" : "Putuskan",
                          en ? "Replace the saved key and connect" : "Ganti host key tersimpan dan sambungkan"};
            }
            ASSERT_EQ(host_key_.button_count, static_cast<int>(labels.size()));
            const ImVec2 pad = ImGui::GetStyle().FramePadding;
            for (size_t i = 0; i < labels.size(); ++i) {
                EXPECT_FLOAT_EQ(host_key_.buttons[i].width(), button_width(labels[i]) + 2 * pad.x) << labels[i];
                if (i > 0) {
                    EXPECT_LT(host_key_.buttons[i - 1].max.x, host_key_.buttons[i].min.x);
                }
            }
            // Unanswered: asked again, nothing sent.
            EXPECT_TRUE(tab.host_key_prompt);
            EXPECT_FALSE(answer.try_recv());
            // The reply must still be open: drawing the question may not use up or drop the
            // sender.
            EXPECT_FALSE(tab.host_key_prompt->reply.is_closed());
            // Takes the question away so that the next pass asks with a new reply and the other
            // kind of key.
            tab.host_key_prompt.reset();
        }
    }
}

TEST_F(Dialogs, EachButtonSendsItsDecision) {
    struct Case {
        bool changed;
        int button;
        HostKeyDecision decision;
    };
    // The same index means different things in the two forms: button 0 trusts a new key but
    // refuses a changed one.
    const Case cases[] = {
        {false, 0, HostKeyDecision::TrustAndSave}, {false, 1, HostKeyDecision::ConnectOnce},
        {false, 2, HostKeyDecision::Reject},       {true, 0, HostKeyDecision::Reject},
        {true, 1, HostKeyDecision::TrustAndSave},
    };
    for (UiLanguage lang : {UiLanguage::English, UiLanguage::Indonesian}) {
        set_ui_language(lang);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.changed) + " button " + std::to_string(c.button));
            Tab& tab = open_tab("Box");
            auto answer = ask_host_key(tab, c.changed);
            settle_host_key();
            click_host_key(centre_of(host_key_.buttons[c.button]));
            EXPECT_FALSE(tab.host_key_prompt);
            EXPECT_EQ(answer.try_recv(), c.decision);
            if (c.decision == HostKeyDecision::Reject) {
                // Rejecting sends the decision and leaves the tab's text alone, while both
                // accepting answers move it on to authenticating.
                EXPECT_EQ(connecting_text(tab), kWaiting);
            } else {
                EXPECT_EQ(connecting_text(tab), lang == UiLanguage::English ? "Authenticating…" : "Autentikasi…");
            }
            host_key_frame();
            // The lookup can't be null here, because settling has already drawn the window.
            EXPECT_FALSE(ImGui::FindWindowByName(kHostKeyWindow)->Active);
            // Also ends the tab reference taken above. The next case opens a tab of its own.
            app_->panes.tabs.clear();
        }
    }
}

TEST_F(Dialogs, TheCloseButtonRejects) {
    for (bool changed : {false, true}) {
        Tab& tab = open_tab("Box");
        auto answer = ask_host_key(tab, changed);
        settle_host_key();
        click_host_key(close_button_of(kHostKeyWindow));
        EXPECT_FALSE(tab.host_key_prompt);
        EXPECT_EQ(answer.try_recv(), HostKeyDecision::Reject);
        EXPECT_EQ(connecting_text(tab), kWaiting);
        app_->panes.tabs.clear();
    }
}

TEST_F(Dialogs, OneQuestionAtATimeInTabOrder) {
    open_tab("Quiet");
    open_tab("Alpha");
    open_tab("Beta");
    Tab& quiet = app_->panes.tabs[0];
    Tab& alpha = app_->panes.tabs[1];
    Tab& beta = app_->panes.tabs[2];
    // Beta is asked first on purpose, so that the order of asking and the order of the tabs
    // disagree.
    auto beta_answer = ask_host_key(beta, true, "beta.example:22");
    auto alpha_answer = ask_host_key(alpha, false, "alpha.example:2200");
    settle_host_key();
    // Only Alpha's question is shown, though Beta's came first.
    EXPECT_EQ(host_key_.button_count, 3);
    EXPECT_FLOAT_EQ(host_key_.heading.width(), text_width("Alpha — alpha.example:2200"));
    click_host_key(centre_of(host_key_.buttons[1]));
    EXPECT_EQ(alpha_answer.try_recv(), HostKeyDecision::ConnectOnce);
    EXPECT_FALSE(alpha.host_key_prompt);
    EXPECT_TRUE(beta.host_key_prompt);
    EXPECT_FALSE(beta_answer.try_recv());
    EXPECT_EQ(connecting_text(beta), kWaiting);
    // Beta's from the frame after, in the same window.
    host_key_frame();
    EXPECT_EQ(host_key_.button_count, 2);
    EXPECT_FLOAT_EQ(host_key_.heading.width(), text_width("Beta — beta.example:22"));
    // The window changed from three buttons to two and has to take its new size. Rectangles from
    // its first frame could send the click to the wrong place.
    settle_host_key();
    click_host_key(centre_of(host_key_.buttons[1]));
    EXPECT_EQ(beta_answer.try_recv(), HostKeyDecision::TrustAndSave);
    EXPECT_FALSE(beta.host_key_prompt);
    EXPECT_EQ(connecting_text(beta), "Authenticating…");
    // Nothing in this test drains the tab events, so the refused connection does not change this
    // tab's state.
    EXPECT_EQ(connecting_text(quiet), "Connecting…");
    // Both titles used one window.
    int windows = 0;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (std::string(w->Name).find("###host_key") != std::string::npos) ++windows;
    }
    EXPECT_EQ(windows, 1);
    // The titles differ only before the ###, so both lead to the same id and the same window.
    EXPECT_EQ(ImGui::FindWindowByName(host_key_window_title(false).c_str()),
              ImGui::FindWindowByName(host_key_window_title(true).c_str()));
}

TEST_F(Dialogs, TheHeadingUsesTheTabTitleNotTheCurrentSession) {
    Tab& tab = open_tab("Old name");
    // Much longer than the old name, so the heading's width would give it away if the session's
    // name were used.
    tab.session.name = "A much longer new name";
    auto answer = ask_host_key(tab, false);
    settle_host_key();
    EXPECT_FLOAT_EQ(host_key_.heading.width(), text_width("Old name — 127.0.0.1:2222"));
}

TEST_F(Dialogs, AnAnswerNobodyWaitsForIsDroppedSilently) {
    for (HostKeyDecision decision : {HostKeyDecision::TrustAndSave, HostKeyDecision::Reject}) {
        Tab& tab = open_tab("Box");
        {
            // Only the receiver dies at the end of this block. The tab keeps its prompt and the
            // sender, so the question is still shown and can be clicked.
            auto answer = ask_host_key(tab, false);
        }  // the handshake has gone
        settle_host_key();
        click_host_key(centre_of(host_key_.buttons[decision == HostKeyDecision::Reject ? 2 : 0]));
        EXPECT_FALSE(tab.host_key_prompt);
        // The tab's text changes exactly as it does when somebody is waiting, even though the
        // decision has no receiver.
        EXPECT_EQ(connecting_text(tab), decision == HostKeyDecision::Reject ? kWaiting : "Authenticating…");
        EXPECT_EQ(app_->status.status_text, status_before_);
        app_->panes.tabs.clear();
    }
}

TEST_F(Dialogs, AnswerWithoutAQuestionDoesNothing) {
    Tab& tab = open_tab("Box");
    // Called directly, since without a question there is no button to click. The text shows that
    // the call did not move the tab on to authenticating.
    answer_host_key(tab, HostKeyDecision::TrustAndSave);
    EXPECT_EQ(connecting_text(tab), "Connecting…");
}

// ---- both windows against a real server ----------------------------------

// The typed password is the one the session logs in with; the host-key
// question in between is answered "Connect once".
TEST_F(Dialogs, TheTypedPasswordReachesTheServer) {
    test::SshdFixture sshd;
    struct Case {
        std::string typed;
        bool logs_in;
    };
    // The right password, a wrong one and an empty one. The last two must end in a closed tab.
    const Case cases[] = {{sshd.password(), true}, {"not-" + sshd.password(), false}, {"", false}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("case " + std::to_string(n));
        Session s = session("id-sshd-" + std::to_string(n++), "Real");
        // Replaces the refusing port that session() sets. It has to happen before ask_password,
        // which copies the session into the request.
        s.port = static_cast<std::uint16_t>(sshd.port());
        s.username = sshd.user();
        ask_password(s);
        settle_prompt();
        click_prompt(centre_of(prompt_.remember));  // nothing stored
        type(c.typed);
        click_prompt(centre_of(prompt_.connect));
        ASSERT_EQ(app_->panes.tabs.size(), 1u);

        bool asked = false;
        // An upper limit so that a connection which hangs ends in failed checks and not in a test
        // that runs forever.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            // The session's task runs on a worker, and its question and state changes reach the
            // tab through this call. Without it the loop would see the tab connecting until the
            // deadline.
            drain_tab_events(*app_);
            Tab& tab = app_->panes.tabs[0];
            if (tab.host_key_prompt) {
                EXPECT_EQ(tab.host_key_prompt->host_label, "127.0.0.1:" + std::to_string(sshd.port()));
                EXPECT_EQ(tab.host_key_prompt->fingerprint, sshd.host_key_fingerprint(test::KeyType::Ed25519));
                settle_host_key();
                // Button 1 connects once. As that saves nothing, the key is unknown again in the
                // next case and the question must come up each time.
                click_host_key(centre_of(host_key_.buttons[1]));
                EXPECT_FALSE(tab.host_key_prompt);
                asked = true;
            }
            // Any state but connecting is final for this test: connected with the right password,
            // closed otherwise.
            if (!tab.state.is<TabState::Connecting>()) break;
            host_key_frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(asked);
        const Tab& tab = app_->panes.tabs[0];
        EXPECT_EQ(tab.state.is<TabState::Connected>(), c.logs_in) << sshd.log();
        if (!c.logs_in) {
            EXPECT_TRUE(tab.state.is<TabState::Closed>());
        }
        // "Connect once" saved nothing; the Keychain was not touched.
        EXPECT_FALSE(fs::exists(service_->home() / ".ssh" / "known_hosts") &&
                     test::read_file(service_->home() / ".ssh" / "known_hosts").find(std::to_string(sshd.port())) !=
                         std::string::npos);
        EXPECT_EQ(load_session_password(s.id), std::nullopt);
        // Leaves the list empty for the next case, which expects exactly one tab and reads it at
        // index 0.
        app_->panes.tabs.clear();
    }
}

#else  // QV_DIALOG_LOCKED_KEYRING

// ---- a Keychain that cannot store ------------------------------------------

TEST_F(Dialogs, AFailedStoreIsReportedAndTheTabStillOpens) {
    for (UiLanguage lang : {UiLanguage::English, UiLanguage::Indonesian}) {
        set_ui_language(lang);
        const bool en = lang == UiLanguage::English;
        // The empty password is included because it takes the deleting path, which has to fail and
        // be reported as well.
        for (const char* typed : {"s3cret", ""}) {
            SCOPED_TRACE(std::string(en ? "en" : "id") + " '" + typed + "'");
            // Makes the same call as the prompt does beforehand, to get the error whose text the
            // status line must show after the translated prefix.
            auto expected = store_session_password("id-locked", typed);
            ASSERT_FALSE(expected);
            Session s = session("id-locked", "Locked");
            ask_password(s);
            settle_prompt();
            type(typed);
            click_prompt(centre_of(prompt_.connect));
            EXPECT_EQ(app_->status.status_text,
                      std::string(en ? "Password not saved: " : "Kata sandi tidak tersimpan: ") +
                          expected.error().display());
            EXPECT_EQ(app_->status.status_kind, StatusKind::Error);
            EXPECT_FALSE(app_->dialogs.pending_connect);
            // Must stop the test when it fails, as back() on an empty list is undefined.
            ASSERT_FALSE(app_->panes.tabs.empty());
            EXPECT_EQ(app_->panes.tabs.back().session, s);
            app_->panes.tabs.clear();
        }
    }
}

TEST_F(Dialogs, UntickedNothingIsTriedAndNothingSaid) {
    ask_password(session("id-locked", "Locked"));
    settle_prompt();
    click_prompt(centre_of(prompt_.remember));
    type("s3cret");
    click_prompt(centre_of(prompt_.connect));
    // With a locked keyring any attempt to store would fail and put an error here, so an unchanged
    // text shows that none was made.
    EXPECT_EQ(app_->status.status_text, status_before_);
    EXPECT_EQ(app_->panes.tabs.size(), 1u);
}

#endif

}  // namespace
}  // namespace qv
