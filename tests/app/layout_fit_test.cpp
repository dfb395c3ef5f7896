// Text that must fit its place, in headless frames with the real fonts: the
// text_fit layouts themselves, the tab bar, the password prompt and the
// host-key question over names of 1, 40 and 300 characters (ASCII and wide
// characters), the status line's message beside the library path, the
// empty library's hint in a narrow side panel, and drag values that take
// typed digits after a single click.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/central.h"
#include "app/dialogs.h"
#include "app/editor/editor_windows.h"
#include "app/editor/session_editor.h"
#include "app/sidebar/side_panel.h"
#include "app/status.h"
#include "app/tab_bar.h"
#include "app/text_fit.h"
#include "app/theme.h"
#include "app_test_util.h"
#include "core/language.h"
#include "core/utf8.h"
#include "long_names.h"
#include "session/store.h"
#include "tab_harness.h"

namespace qv {
namespace {
using test::centre_of;

// substr clamps its count, so a text shorter than the head compares unequal instead of throwing;
// an empty head matches any text.
bool starts_with(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }
// The size test has to come first: with a tail longer than the text the unsigned subtraction would
// wrap round and substr would throw.
bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}
// Takes off one trailing ellipsis, counted in bytes, so that the rest can be compared with the
// start of the full name. A text without one comes back unchanged.
std::string without_ellipsis_at_end(std::string_view text) {
    return std::string(ends_with(text, kEllipsis) ? text.substr(0, text.size() - kEllipsis.size()) : text);
}
// No separator goes between the lines, so the result equals the source text only if wrapping
// dropped nothing, not even a space, where it broke a line.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l;
    return out;
}

// One parameter of the suites below: `unit` repeated until it makes `length` characters. `what`
// becomes the suffix of the test name, so gtest needs it unique within a suite and made of
// letters, digits and underscores only.
struct NameCase {
    const char* what;
    std::size_t length;
    std::string_view unit;
};
// Names the case in test names instead of its raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.what; }
const NameCase kNames[] = {
    {"ascii_1", 1, test::kAsciiNameUnit},  {"ascii_40", 40, test::kAsciiNameUnit},
    {"ascii_300", 300, test::kAsciiNameUnit}, {"wide_1", 1, test::kWideNameUnit},
    {"wide_40", 40, test::kWideNameUnit},  {"wide_300", 300, test::kWideNameUnit},
};

// Shared by the tests that need a name of a given size. gui_ is a member, so it is built before
// SetUp runs and the theme has a context to be applied to.
class LayoutFit : public ::testing::TestWithParam<NameCase> {
protected:
    void SetUp() override {
        // The language is set for the whole process, so the old one is kept here and put back in
        // TearDown; otherwise the choice would leak into later tests.
        saved_language_ = ui_language();
        set_ui_language(UiLanguage::English);
        apply_light_theme();
        name_ = test::repeated(GetParam().unit, GetParam().length);
        // Counts characters, not bytes, so a wide unit is held to the same length as an ASCII one.
        // HugeNames passes a length of 0 and builds its own long text instead.
        ASSERT_EQ(test::characters(name_), GetParam().length);
    }
    void TearDown() override { set_ui_language(saved_language_); }

    // The width of a text in the interface font at `size` points.
    TextWidth width_at(float size) {
        // The lambda holds `this` and looks the font up at each call, so it must not outlive the
        // fixture. If there is no font of that size, the current font is measured, scaled to
        // `size`.
        return [this, size](std::string_view t) {
            ImFont* f = font_of_size(gui_.ctx(), size);
            if (f == nullptr) f = ImGui::GetFont();
            // Rounded up to whole points, as the toolkit measures items.
            return std::floor(f->CalcTextSizeA(size, FLT_MAX, 0.0f, t.data(), t.data() + t.size()).x + 0.99999f);
        };
    }
    // Several frames are needed because ImGui sizes an automatic window from the content of the
    // frame before, and hover is judged against windows already laid out. The layout a test reads
    // is the one from the last call of `draw`.
    void frames(int n, const std::function<void()>& draw) {
        for (int i = 0; i < n; ++i) gui_.frame(draw);
    }

    test::HeadlessGui gui_;
    UiLanguage saved_language_{};
    std::string name_;
};

// ---- the layouts themselves --------------------------------------------------

TEST_P(LayoutFit, CutShortenAndWrapKeepWholeCharactersAndTheirWidth) {
    // An empty frame comes first because the measuring below happens outside any frame, and ImGui
    // picks its current font, the fallback of width_at, when a frame starts.
    gui_.frame([] {});
    const TextWidth width = width_at(13.0f);
    const float full = width(name_);
    // The limits run from no room at all, where not even the ellipsis fits, to 5000 points. The
    // cut flag must flip exactly where the full width passes the limit; a name as wide as the
    // limit stays whole.
    for (float limit : {0.0f, 30.0f, 120.0f, 260.0f, 439.0f, 5000.0f}) {
        SCOPED_TRACE(limit);
        const FittedText end = fit_end(name_, limit, width);
        const FittedText start = fit_start(name_, limit, width);
        for (const FittedText* f : {&end, &start}) {
            EXPECT_TRUE(is_valid_utf8(f->text)) << f->text;
            EXPECT_EQ(f->cut, full > limit);
            // Within the width, unless nothing but "…" is left.
            if (f->text != kEllipsis) {
                EXPECT_LE(width(f->text), limit);
            }
        }
        // end.cut speaks for both results, since the loop above has held each flag to the same
        // condition. A cut at the end must leave a prefix of the name, a cut at the start a
        // suffix.
        if (end.cut) {
            EXPECT_TRUE(ends_with(end.text, kEllipsis));
            EXPECT_TRUE(starts_with(name_, without_ellipsis_at_end(end.text)));
            EXPECT_TRUE(starts_with(start.text, kEllipsis));
            EXPECT_TRUE(ends_with(name_, start.text.substr(kEllipsis.size())));
        } else {
            EXPECT_EQ(end.text, name_);
            EXPECT_EQ(start.text, name_);
        }
        // Skips the limit of 0 alone: no visible character fits a line without width, so the width
        // check on the lines could not hold.
        if (limit < 30.0f) continue;
        // The cap of 100 lines must stay out of reach here, or `cut` would be true and the joined
        // lines would no longer give back the whole name.
        const WrappedText lines = wrap_text(name_, limit, 100, width);
        EXPECT_FALSE(lines.cut);
        EXPECT_EQ(joined(lines.lines), name_);
        for (const std::string& l : lines.lines) {
            EXPECT_TRUE(is_valid_utf8(l)) << l;
            EXPECT_LE(width(l), limit) << l;
        }
        // Fewer lines than it needs: the last one says so.
        if (lines.lines.size() > 1) {
            // The same text with a cap of one line must lose something, and must show it with an
            // ellipsis in the line that is left.
            const WrappedText two = wrap_text(name_, limit, 1, width);
            ASSERT_EQ(two.lines.size(), 1u);
            EXPECT_TRUE(two.cut);
            EXPECT_TRUE(ends_with(two.lines[0], kEllipsis));
        }
    }
}

// ---- tab bar -------------------------------------------------------------------

TEST_P(LayoutFit, ATabKeepsItsCloseMarkOnTheRow) {
    App app;
    app.panes.tabs.push_back(test::make_tab(1, name_));
    app.panes.tabs.push_back(test::make_tab(2, "db"));
    TabBarLayout layout;
    const PanelRect central{ImVec2(0, 100), ImVec2(1180, 760)};
    auto draw = [&] {
        PanelFrame frame;
        frame.margin_left = frame.margin_right = frame.margin_top = frame.margin_bottom = 8.0f;
        begin_panel("##central", central, frame);
        layout = draw_tab_bar(app, gui_.ctx(), 0);
        end_panel();
    };
    frames(2, draw);
    // The panel is 1180 wide with margins of 8, so the row runs from 8 to 1172 and has 1164 points
    // for its tabs.
    const float row_left = 8.0f, row_right = 1180.0f - 8.0f;
    const float full = width_at(13.0f)(name_);
    ASSERT_EQ(layout.buttons.size(), 2u);
    for (const TabButtonLayout& b : layout.buttons) {
        EXPECT_GE(b.button.min.x, row_left - 0.01f);
        EXPECT_LE(b.button.max.x, row_right + 0.01f);
        EXPECT_LE(b.close.max.x, b.button.max.x);
        EXPECT_GE(b.close.min.x, b.button.min.x);
    }
    const TabButtonLayout& tab = layout.buttons[0];
    // With 1164 points in the row and 53 taken by what surrounds the caption, a name up to 1111
    // points wide is shown whole; a wider one must be cut.
    const bool fits = full + 53.0f <= row_right - row_left;
    if (fits) {
        // The size the tab bar always had: the caption's width and 53.
        EXPECT_EQ(tab.caption, name_);
        EXPECT_FLOAT_EQ(tab.button.width(), full + 53.0f);
    } else {
        EXPECT_TRUE(ends_with(tab.caption, kEllipsis));
        EXPECT_TRUE(starts_with(name_, without_ellipsis_at_end(tab.caption)));
        // A cut caption still has to use the room it has: more than 90% of the row, about 1048
        // points. Without this a fit that cut far too much would pass.
        EXPECT_GT(tab.button.width(), (row_right - row_left) * 0.9f);
    }
    EXPECT_FLOAT_EQ(tab.button.height(), 26.0f);

    // The whole title beside the pointer, only when it was cut.
    gui_.mouse_at(ImVec2(tab.button.min.x + 30.0f, centre_of(tab.button).y));
    // The pointer sits 30 points in from the tab's left edge, on the caption side and away from
    // the close mark. Two frames let the hover register before the tooltip flag is read.
    frames(2, draw);
    EXPECT_EQ(layout.buttons[0].tooltip, !fits);
    // The close mark still closes it.
    gui_.click(centre_of(layout.buttons[0].close), draw);
    // The click leaves a request in app.requests that names the tab by its index, 0, and not by
    // its id, 1. The pointer is asserted first because the next line reads through it.
    ASSERT_NE(app.requests.find<CloseRequest>(), nullptr);
    EXPECT_EQ(app.requests.find<CloseRequest>()->tab_index, 0u);
}

// The long name belongs to the second tab, so it appears as an entry in the "split with" list of
// the first tab's menu. The test walks there as a user would: right click on the tab, then hover
// over the submenu.
TEST_P(LayoutFit, TheSplitWithListStaysOnTheWindow) {
    App app;
    app.panes.tabs.push_back(test::make_tab(1, "web"));
    app.panes.tabs.push_back(test::make_tab(2, name_));
    TabBarLayout layout;
    auto draw = [&] {
        begin_panel("##central", PanelRect{ImVec2(0, 100), ImVec2(1180, 760)}, PanelFrame{8, 8, 8, 8, {}, {}});
        layout = draw_tab_bar(app, gui_.ctx(), 0);
        end_panel();
    };
    frames(2, draw);
    gui_.mouse_at(ImVec2(layout.buttons[0].button.min.x + 30.0f, centre_of(layout.buttons[0].button).y));
    frames(1, draw);
    // Press and release each get a frame of their own. ImGui finds clicks by comparing the button
    // with its state one frame earlier, so a press undone before the next frame would go unseen.
    ImGui::GetIO().MouseDown[ImGuiMouseButton_Right] = true;
    frames(1, draw);
    ImGui::GetIO().MouseDown[ImGuiMouseButton_Right] = false;
    frames(2, draw);
    ASSERT_TRUE(layout.menu && layout.menu->split_with);
    gui_.mouse_at(centre_of(layout.menu->split_with->button));
    frames(3, draw);
    // Two tabs are open and one entry is expected: the tab whose menu this is does not offer
    // itself.
    ASSERT_EQ(layout.menu->split_with->entries.size(), 1u);
    const PanelRect entry = layout.menu->split_with->entries[0];
    // A selectable reaches half the item spacing past its text on each side.
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // The text may take 420 points at most; the spacing is the selectable's own overhang and the
    // half point absorbs rounding.
    EXPECT_LE(entry.width(), 420.0f + spacing + 0.5f);
    EXPECT_LE(entry.max.x, 1180.0f);
    // A name that fits in 420 points must not be widened to that limit: its entry is exactly as
    // wide as the text plus the spacing.
    if (width_at(ImGui::GetFontSize())(name_) <= 420.0f) {
        EXPECT_FLOAT_EQ(entry.width(), text_size(name_).x + spacing);
    }
}

// Checks the pure calculation behind the tab bar without drawing a tab. In a row of 120 points, 67
// are left for the caption after the fixed 53; 1164 is the row width of the drawn test above.
TEST_P(LayoutFit, TheFitOfATabButton) {
    gui_.frame([] {});
    const TextWidth width = width_at(13.0f);
    for (float row : {120.0f, 400.0f, 1164.0f}) {
        SCOPED_TRACE(row);
        const TabButtonFit fit = fit_tab_button(name_, row, width);
        EXPECT_FLOAT_EQ(fit.width, width(fit.caption.text) + 53.0f);
        if (fit.caption.cut) {
            EXPECT_LE(fit.width, row);
        } else {
            EXPECT_EQ(fit.caption.text, name_);
        }
    }
}

// ---- the password prompt and the host-key question ------------------------------

TEST_P(LayoutFit, ThePasswordPromptWrapsAUserAndHostWithinItsField) {
    // The name serves as both user and host, so the longest cases put two names of 300 characters
    // into one label.
    App app;
    Session s = test::test_session("id", "");
    s.host = name_;
    s.username = name_;
    app.dialogs.pending_connect = PendingConnect{ConnectMode::NewTab, 0, s, std::string(), true};
    PasswordPromptLayout layout;
    frames(3, [&] { layout = show_password_prompt_window(app, gui_.ctx()); });
    ASSERT_TRUE(app.dialogs.pending_connect.has_value());
    const float pad = ImGui::GetStyle().WindowPadding.x;
    // The content is held to 260 points, with the window's padding on both sides added and half a
    // point for rounding. A long name must therefore make the dialog taller, not wider.
    EXPECT_LE(layout.window.width(), 260.0f + 2.0f * pad + 0.5f);
    EXPECT_FLOAT_EQ(layout.field.width(), 260.0f);
    EXPECT_FALSE(layout.label_lines.cut);
    EXPECT_EQ(joined(layout.label_lines.lines), password_prompt_label(s));
    const TextWidth width = width_at(ImGui::GetFontSize());
    for (const std::string& line : layout.label_lines.lines) EXPECT_LE(width(line), 260.0f) << line;
    EXPECT_LE(layout.label.max.x, layout.window.max.x);
    EXPECT_LE(layout.window.max.y, 760.0f);
    EXPECT_GE(layout.window.min.y, 0.0f);

    // The pure layout agrees with what was drawn.
    const WrappedText pure = password_prompt_label_lines(s, width, 100);
    // Only the lines are compared. The caps on their number may differ, which does not matter as
    // long as neither layout had to cut, and the check above says the drawn one did not.
    EXPECT_EQ(pure.lines, layout.label_lines.lines);
}

TEST_P(LayoutFit, TheHostKeyHeadingWrapsWithin440Points) {
    App app;
    app.panes.tabs.push_back(test::make_tab(1, name_));
    // `reply` moves into the prompt, and `answer`, the other end, lives until the test returns. No
    // button is pressed here, so no decision is sent.
    auto [reply, answer] = make_oneshot<HostKeyDecision>();
    app.panes.tabs[0].host_key_prompt =
        HostKeyPrompt{name_ + ":22", "ssh-ed25519", "SHA256:Zm9vYmFyYmF6cXV4cXV1eHF1dXpxdXV6cXV1enF1dXo",
                      std::move(reply), false};
    HostKeyDialogLayout layout;
    frames(3, [&] { layout = show_host_key_window(app, gui_.ctx()); });
    const float pad = ImGui::GetStyle().WindowPadding.x;
    EXPECT_LE(layout.window.width(), 440.0f + 2.0f * pad + 1.5f);
    EXPECT_EQ(joined(layout.heading_lines.lines), host_key_heading(name_, name_ + ":22"));
    const TextWidth width = width_at(ImGui::GetFontSize());
    // One point is kept spare, so a line may be at most 439 points wide inside the 440 of the
    // dialog.
    for (const std::string& line : layout.heading_lines.lines) EXPECT_LE(width(line) + 1.0f, 440.0f) << line;
    // This prompt ends in `false` and shows three buttons; the one in HugeNames ends in `true` and
    // shows two. The count is checked before the last button's place is used.
    EXPECT_EQ(layout.button_count, 3);
    EXPECT_LE(layout.buttons[2].max.x, layout.window.max.x);
    EXPECT_LE(layout.window.max.y, 760.0f);
    EXPECT_EQ(host_key_heading_lines(name_, name_ + ":22", width, 100).lines, layout.heading_lines.lines);
}

INSTANTIATE_TEST_SUITE_P(Names, LayoutFit, ::testing::ValuesIn(kNames),
                         [](const auto& test) { return std::string(test.param.what); });

// ---- names far longer than any window -------------------------------------------

class HugeNames : public LayoutFit {};

// With 6000 characters the text cannot be shown in full, so here the cap on lines must take
// effect: the name is cut and the buttons stay between the top edge and 760 points. The same app
// is used for both dialogs, one after the other.
TEST_P(HugeNames, TheDialogsKeepTheirButtonsOnTheWindow) {
    const std::string huge = test::repeated(GetParam().unit, 6000);
    App app;
    Session s = test::test_session("id", "");
    s.host = huge;
    s.username = "ana";
    app.dialogs.pending_connect = PendingConnect{ConnectMode::NewTab, 0, s, std::string(), true};
    PasswordPromptLayout prompt;
    auto draw_prompt = [&] { prompt = show_password_prompt_window(app, gui_.ctx()); };
    frames(3, draw_prompt);
    EXPECT_TRUE(prompt.label_lines.cut);
    EXPECT_TRUE(ends_with(prompt.label_lines.lines.back(), kEllipsis));
    EXPECT_GE(prompt.window.min.y, 0.0f);
    EXPECT_LE(prompt.connect.max.y, 760.0f);
    EXPECT_LE(prompt.cancel.max.y, 760.0f);
    // Hovering the cut name shows it whole.
    gui_.mouse_at(centre_of(prompt.label));
    frames(2, draw_prompt);
    EXPECT_TRUE(prompt.tooltip);
    // Puts the first dialog away, so that the host-key question is the only one pending in the
    // second half.
    app.dialogs.pending_connect.reset();

    app.panes.tabs.push_back(test::make_tab(1, huge));
    auto [reply, answer] = make_oneshot<HostKeyDecision>();
    app.panes.tabs[0].host_key_prompt =
        HostKeyPrompt{huge + ":22", "ssh-ed25519", "SHA256:abc", std::move(reply), true};
    HostKeyDialogLayout host_key;
    frames(3, [&] { host_key = show_host_key_window(app, gui_.ctx()); });
    EXPECT_TRUE(host_key.heading_lines.cut);
    EXPECT_GE(host_key.window.min.y, 0.0f);
    ASSERT_EQ(host_key.button_count, 2);
    EXPECT_LE(host_key.buttons[1].max.y, 760.0f);

    // At a height of 760 and lines of 14 points the cap is 27 lines, which is 378 points, just
    // under half the height. The next two calls are the edges: a height below one line still gives
    // 1, and so does a line height of zero, by which nothing can be divided.
    EXPECT_EQ(dialog_name_max_lines(760.0f, 14.0f), 27u);
    EXPECT_EQ(dialog_name_max_lines(10.0f, 14.0f), 1u);
    EXPECT_EQ(dialog_name_max_lines(760.0f, 0.0f), 1u);
}

INSTANTIATE_TEST_SUITE_P(Names, HugeNames,
                         ::testing::Values(NameCase{"ascii", 0, test::kAsciiNameUnit},
                                           NameCase{"wide", 0, test::kWideNameUnit}),
                         [](const auto& test) { return std::string(test.param.what); });

// ---- status line ------------------------------------------------------------------

class StatusFit : public ::testing::Test {
protected:
    void SetUp() override { apply_light_theme(); }
    // A made-up measure of 7 points for each character, wide or not. It makes the widths below
    // simple to work out and needs no font.
    static float width_of(std::string_view t) { return 7.0f * static_cast<float>(test::characters(t)); }
    test::HeadlessGui gui_;
};

TEST_F(StatusFit, MessageAndPathShareTheRoom) {
    // fit_status_row takes a measure for each of the two texts; both are the same here, so their
    // widths can be added and held against the room.
    const TextWidth w = width_of;
    const std::string path = "/home/ana/Library/Application Support/Quorvane/sessions.json";  // 61 characters
    struct Case {
        const char* what;
        std::string text;
        float room;
        bool text_cut, path_cut;
    };
    // At 7 points a character the path takes 420 and "Session saved." 98, so both fit in 1000. The
    // 200 characters take 1400: in 1000 the path stays whole, being under half the room, and only
    // the message is cut. In 300, "ok" needs 14 and the path is cut. In 600 both want more than
    // 300, so both are cut.
    const Case cases[] = {
        {"both fit", "Session saved.", 1000, false, false},
        {"a long message beside a short path", std::string(200, 'm'), 1000, true, false},
        {"a short message beside a long path", "ok", 300, false, true},
        {"both long", test::repeated("ж", 200), 600, true, true},
        {"no room at all", "Session saved.", 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StatusRowFit fit = fit_status_row(c.text, path, c.room, w, w);
        EXPECT_EQ(fit.text.cut, c.text_cut);
        EXPECT_EQ(fit.path.cut, c.path_cut);
        // Left out for a room of 0, where an ellipsis alone is already wider than the room.
        if (c.room > 0) {
            EXPECT_LE(w(fit.text.text) + w(fit.path.text), c.room);
        }
        EXPECT_TRUE(is_valid_utf8(fit.text.text));
        if (fit.path.cut) {
            EXPECT_TRUE(starts_with(fit.path.text, kEllipsis));
            EXPECT_TRUE(ends_with(path, fit.path.text.substr(kEllipsis.size())));
        } else {
            EXPECT_EQ(fit.path.text, path);
        }
        if (fit.text.cut) {
            EXPECT_TRUE(ends_with(fit.text.text, kEllipsis));
        } else {
            EXPECT_EQ(fit.text.text, c.text);
        }
    }
    // Each keeps what it needs up to half the room.
    const StatusRowFit both = fit_status_row(std::string(200, 'm'), path, 600, w, w);
    // Half of 600 is 300, and 42 characters of 7 points make 294, so a tolerance of one character
    // is enough for text that can only end between characters.
    EXPECT_NEAR(w(both.text.text), 300.0f, 7.0f);
    EXPECT_NEAR(w(both.path.text), 300.0f, 7.0f);
}

TEST_F(StatusFit, TheBarDrawsThemApartAndShowsTheMessageWhole) {
    const PanelRect row{ImVec2(0, 740), ImVec2(820, 760)};
    const std::string message = "Could not save: " + test::repeated("сервер ", 120);
    const std::string path = "/home/" + std::string(150, 'p') + "/Quorvane/sessions.json";
    StatusBarLayout layout;
    auto draw = [&] { layout = show_status_row(gui_.ctx(), row, message, StatusKind::Error, path); };
    gui_.frame(draw);
    // These comparisons fix the order from left to right: message, path, separator, with no
    // overlap between them.
    EXPECT_LT(layout.text.max.x, layout.path.min.x);
    EXPECT_GE(layout.path.min.x, 8.0f);
    EXPECT_LT(layout.path.max.x, layout.separator.min.x);
    EXPECT_TRUE(ends_with(layout.shown_text, kEllipsis));
    EXPECT_TRUE(starts_with(layout.shown_path, kEllipsis));
    EXPECT_TRUE(ends_with(layout.shown_path, "/Quorvane/sessions.json"));
    // Read before the pointer is moved onto the message, so the later true value is known to come
    // from the hover.
    EXPECT_FALSE(layout.tooltip);
    gui_.mouse_at(centre_of(layout.text));
    gui_.frame(draw);
    gui_.frame(draw);
    EXPECT_TRUE(layout.tooltip);
    // ImGui gives its tooltip window this name. A window stays in the context after it was last
    // shown, so finding it is not enough and Active is checked as well.
    ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->Active);
    // The message is far wider than the 820 points of the row, so the tooltip can keep to this
    // width only by wrapping.
    EXPECT_LE(tip->Size.x, 820.0f);
}

// ---- the empty library's hint --------------------------------------------------------

TEST(SidePanelHint, WrapsToTheNarrowestPanel) {
    // The hint differs in length with the language, so both are tried at the smallest panel width.
    // Each round builds a new gui, and no window size carries over from the one before.
    for (UiLanguage language : {UiLanguage::English, UiLanguage::Indonesian}) {
        set_ui_language(language);
        test::HeadlessGui gui;
        apply_light_theme();
        App app;
        app.store.sessions_path = "sessions.json";
        SidePanelLayout layout;
        PanelRect inner;
        auto draw = [&] {
            inner = begin_panel("##side_panel", PanelRect{ImVec2(0, 80), ImVec2(kSidePanelMinWidth, 740)},
                                PanelFrame{8, 8, 2, 2, rgb(colours::kPanel), {}});
            layout = draw_side_panel(app, gui.ctx(), inner);
            end_panel();
        };
        for (int i = 0; i < 3; ++i) gui.frame(draw);
        // The store has no sessions, so the hint must be there; its rectangle is of use only when
        // it was drawn, hence the assert before the checks.
        ASSERT_TRUE(layout.list.empty_text_shown);
        EXPECT_LE(layout.list.empty_text.max.x, inner.max.x + 0.5f);
        // More than one line of 12 points.
        EXPECT_GT(layout.list.empty_text.height(), 20.0f);
    }
    // There is no fixture here to restore the language, which would otherwise stay Indonesian for
    // later tests.
    set_ui_language(UiLanguage::English);
}

// ---- split panes ---------------------------------------------------------------------

// The rectangle a window of the last frame covers, and the corners of the
// glyphs it drew in that colour.
struct Drawn {
    PanelRect rect;
    // Screen positions of the vertices whose colour matches exactly, alpha included. Lines or
    // shapes in the same colour are taken too, so callers pick a colour, or a strip of the pane,
    // that singles out their text.
    std::vector<ImVec2> points;
};
// The name is matched in part, because ImGui builds a child window's full name from its parent's
// name and an id. If several windows match, the points are gathered from all of them but the
// rectangle is that of the last.
Drawn drawn_in(std::string_view window, ImU32 colour) {
    Drawn d;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        // ImGui copies Active into WasActive when a frame starts, so a window must have been drawn
        // in the frame before too. Callers draw the same scene at least twice before they look.
        if (!w->WasActive || std::string_view(w->Name).find(window) == std::string_view::npos) continue;
        d.rect = PanelRect{w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y)};
        for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
            if (v.col == colour) d.points.push_back(v.pos);
        }
    }
    return d;
}

TEST(SplitPanes, ALongTitleStopsBeforeCloseAndAReasonWrapsInItsPane) {
    test::HeadlessGui gui;
    apply_light_theme();
    set_ui_language(UiLanguage::English);
    App app;
    app.panes.tabs.push_back(test::make_tab(1, test::repeated(test::kAsciiNameUnit, 300)));
    app.panes.tabs.push_back(test::make_tab(2, "db-primary"));
    app.panes.tabs[0].state.value = TabState::Connected{};
    std::string reason = "Could not connect:";
    // The reason has no line break of its own, so height in the drawn text can come only from
    // wrapping.
    for (int i = 0; i < 4; ++i) reason += " the server at db-primary.example.com closed the connection";
    app.panes.tabs[1].state.value = TabState::Closed{reason};
    // The partner is given by its id, 2, while active_tab below is an index: 1 is that same second
    // tab.
    app.panes.tabs[0].split_partner = 2;
    // The right pane is the active one: the left pane's title is grey.
    app.panes.active_tab = 1;
    for (int i = 0; i < 3; ++i) {
        gui.frame([&] {
            PanelRect inner = begin_panel("##central", PanelRect{ImVec2(0, 100), ImVec2(1180, 760)}, PanelFrame{});
            show_central_panel(app, gui.ctx(), inner, false);
            end_panel();
        });
    }
    // The width of the Close button: its caption and the frame padding on both sides. The title
    // has to end before this strip at the pane's right edge.
    const float close_width = text_size("Close").x + 2.0f * ImGui::GetStyle().FramePadding.x;

    const Drawn title = drawn_in("pane##1", rgb(0x6A737D));
    ASSERT_FALSE(title.points.empty());
    float title_right = 0;
    for (const ImVec2& p : title.points) {
        // Only the top 20 points count as the title row; anything grey further down in the pane is
        // ignored.
        if (p.y < title.rect.min.y + 20.0f) title_right = std::max(title_right, p.x);
    }
    EXPECT_LT(title_right, title.rect.max.x - close_width);

    const Drawn closed = drawn_in("pane##2", rgb(0xC03B2B));
    ASSERT_FALSE(closed.points.empty());
    float top = 1e9f, bottom = 0, right = 0;
    for (const ImVec2& p : closed.points) {
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
        right = std::max(right, p.x);
    }
    EXPECT_GT(bottom - top, 2.0f * ImGui::GetFontSize());  // three lines or more
    EXPECT_LE(right, closed.rect.max.x);

    // A long status beside the spinner wraps the same way.
    app.panes.tabs[1].state.value =
        TabState::Connecting{"Connecting to " + test::repeated(test::kAsciiNameUnit, 200) + "…"};
    for (int i = 0; i < 2; ++i) {
        gui.frame([&] {
            PanelRect inner = begin_panel("##central", PanelRect{ImVec2(0, 100), ImVec2(1180, 760)}, PanelFrame{});
            show_central_panel(app, gui.ctx(), inner, false);
            end_panel();
        });
    }
    // Ordinary text colour is not the status's alone, so the loop below leaves out the top 30
    // points, where the header's own text would stretch the measured height.
    const Drawn connecting = drawn_in("pane##2", ImGui::GetColorU32(ImGuiCol_Text));
    top = 1e9f, bottom = 0, right = 0;
    for (const ImVec2& p : connecting.points) {
        if (p.y < connecting.rect.min.y + 30.0f) continue;  // the header
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
        right = std::max(right, p.x);
    }
    EXPECT_GT(bottom - top, 2.0f * ImGui::GetFontSize());
    EXPECT_LE(right, connecting.rect.max.x);
}

// ---- drag values -----------------------------------------------------------------------

class DragValues : public ::testing::Test {
protected:
    void SetUp() override {
        apply_light_theme();
        ImGuiIO& io = ImGui::GetIO();
        // ImGui looks up its Enter key through this map. Without the entry, setting
        // KeysDown[kEnter] would not end a text input.
        io.KeyMap[ImGuiKey_Enter] = kEnter;
    }
    // Keeps the layout of the latest frame, from which the clicks take their positions; draw at
    // least once before clicking a field.
    void draw() { layout_ = session_editor_window(app_, folders_); }
    void frame() { gui_.frame([&] { draw(); }); }
    // Pressed and released in place, well after any earlier click.
    void single_click(const PanelRect& r) {
        ASSERT_GT(r.width(), 0.0f) << "not shown";
        gui_.mouse_at(centre_of(r));
        // The idle frames let the double-click time run out. ImGui opens a drag value for typing
        // on a double click anyway, so two clicks close together would hide a single click that
        // does nothing.
        for (int i = 0; i < 30; ++i) frame();
        gui_.click(centre_of(r), [&] { draw(); });
    }
    void type(const std::string& text) {
        // Passes each byte as one character, which is right for ASCII only; the callers type
        // digits. The frame afterwards hands the queued characters to the field.
        for (char c : text) ImGui::GetIO().AddInputCharacter(static_cast<unsigned char>(c));
        frame();
    }
    // Down and up are shown to ImGui in separate frames, because it acts on the change from up to
    // down and must see the release before the next press.
    void press_enter() {
        ImGuiIO& io = ImGui::GetIO();
        io.KeysDown[kEnter] = true;
        frame();
        io.KeysDown[kEnter] = false;
        frame();
    }
    bool typing() const {
        ImGuiContext& g = *ImGui::GetCurrentContext();
        // A drag value that is merely held is active as well; it counts as typing only when the
        // text input state belongs to the active item. The test for 0 keeps two empty ids from
        // matching.
        return g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId;
    }

    static constexpr int kEnter = 257;
    test::HeadlessGui gui_;
    App app_;
    std::vector<std::string> folders_;
    SessionEditorLayout layout_;
};

TEST_F(DragValues, ASingleClickTakesTypedDigitsClampedIntoTheRange) {
    app_.dialogs.editor = new_session_editor(Protocol::Ssh);
    // The draft needs one tunnel, since the cases read tunnels.at(0) and forwards[0].
    app_.dialogs.editor->draft.forwards.push_back(Forward{ForwardKind::Local, 8080, "localhost", 80});
    for (int i = 0; i < 3; ++i) frame();
    struct Case {
        const char* what;
        // A function and not a fixed rectangle, so each case reads the field's place from the
        // layout of the moment.
        PanelRect (*field)(const SessionEditorLayout&);
        std::string digits;
        bool enter;  // else leave by a click elsewhere
        int expected;
        int (*value)(const Session&);
    };
    // The cases run in order on one draft, so the port goes to 2222, 65535 and then 1. The limit
    // must be applied before the number is narrowed to a port: 70000 cut to sixteen bits would be
    // 4464, not 65535.
    const Case cases[] = {
        {"port, Enter", [](const SessionEditorLayout& l) { return l.port; }, "2222", true, 2222,
         [](const Session& d) { return int(d.port); }},
        {"port too high, left", [](const SessionEditorLayout& l) { return l.port; }, "70000", false, 65535,
         [](const Session& d) { return int(d.port); }},
        {"port zero, Enter", [](const SessionEditorLayout& l) { return l.port; }, "0", true, 1,
         [](const Session& d) { return int(d.port); }},
        {"tunnel local port, left", [](const SessionEditorLayout& l) { return l.tunnels.at(0).local_port; }, "9000",
         false, 9000, [](const Session& d) { return int(d.forwards[0].local_port); }},
        {"tunnel target port, Enter", [](const SessionEditorLayout& l) { return l.tunnels.at(0).target_port; },
         "99999", true, 65535, [](const Session& d) { return int(d.forwards[0].target_port); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(layout_.tunnels.empty()) << "the tunnel section is closed";
        single_click(c.field(layout_));
        EXPECT_TRUE(typing()) << "no text input after one click";
        type(c.digits);
        if (c.enter) {
            press_enter();
        } else {
            // A click away from the field ends the input without Enter, and the typed value must
            // be kept all the same.
            gui_.click(ImVec2(5, 5), [&] { draw(); });
        }
        frame();
        EXPECT_FALSE(typing());
        EXPECT_EQ(c.value(app_.dialogs.editor->draft), c.expected);
        // The switch is the drag values' own, not the whole program's.
        EXPECT_FALSE(ImGui::GetIO().ConfigDragClickToInputText);
    }

    // RDP sizes likewise.
    app_.dialogs.editor = new_session_editor(Protocol::Rdp);
    // With fullscreen off the width and height fields are shown; single_click fails on a field
    // that was not drawn.
    app_.dialogs.editor->draft.rdp_fullscreen = false;
    for (int i = 0; i < 3; ++i) frame();
    single_click(layout_.rdp_width);
    type("100");
    press_enter();
    // The typed 100 is raised to the lower limit of 640, while the 900 typed for the height below
    // is in range and stays.
    EXPECT_EQ(app_.dialogs.editor->draft.rdp_width, 640u);
    single_click(layout_.rdp_height);
    type("900");
    press_enter();
    EXPECT_EQ(app_.dialogs.editor->draft.rdp_height, 900u);
}

}  // namespace
}  // namespace qv
