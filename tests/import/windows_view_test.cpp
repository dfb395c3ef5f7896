// The two windows drawn in headless ImGui frames: which widgets exist, which
// are disabled, and what a click with the mouse changes.
#include "import/view/windows_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "import_test_util.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class Headless {
public:
    // Makes the new context the current one, which the other ImGui calls here rely on. The
    // destructor destroys the current context without naming it, so only one Headless should exist
    // at a time. Copying is deleted because two objects would otherwise destroy the same context.
    Headless() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Without an ini file ImGui neither loads nor saves window places, so a test can't inherit
        // the layout of an earlier run.
        io.IniFilename = nullptr;
        // The centre of this display is (590, 380), and the import layout test expects its window
        // there. Change both together.
        io.DisplaySize = ImVec2(1180, 760);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // The pixels are not used. The call is made because it builds the font atlas, which has to
        // exist before a frame is drawn when no renderer backend prepares it.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        // Outside the display, so nothing is hovered until a test moves the mouse.
        io.MousePos = ImVec2(-1, -1);
    }
    ~Headless() { ImGui::DestroyContext(); }
    Headless(const Headless&) = delete;
    Headless& operator=(const Headless&) = delete;

    // Runs draw between NewFrame and Render, which ImGui requires as a pair. Whatever draw stores
    // in a fixture describes this one frame and is replaced by the next.
    void frame(const std::function<void()>& draw) {
        ImGui::NewFrame();
        draw();
        ImGui::Render();
    }
    // A few frames, so that the fitted and centred window has settled.
    void settle(const std::function<void()>& draw) {
        for (int i = 0; i < 3; ++i) frame(draw);
    }
    // Leaves the mouse at p, so the layout read afterwards belongs to a frame drawn under the
    // pointer. click() moves the mouse away again, which makes it unsuitable for checking
    // tooltips.
    void hover(ImVec2 p, const std::function<void()>& draw) {
        ImGui::GetIO().MousePos = p;
        frame(draw);
        frame(draw);
    }
    // Moves there, presses and releases, one frame each.
    void click(ImVec2 p, const std::function<void()>& draw) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = p;
        frame(draw);
        // ImGui derives a click from the change of MouseDown between two frames, and an ordinary
        // button fires on release. Press and release within one frame would therefore go
        // unnoticed.
        io.MouseDown[0] = true;
        frame(draw);
        io.MouseDown[0] = false;
        frame(draw);
        // The extra frame shows the window after the click has taken effect, with nothing hovered.
        // It also means that a fixture's per-frame results are no longer those of the release
        // frame.
        io.MousePos = ImVec2(-1, -1);
        frame(draw);
    }
};

// Touching edges count as inside.
bool inside(const WidgetBox& inner, const WidgetBox& outer) {
    return inner.min.x >= outer.min.x && inner.min.y >= outer.min.y && inner.max.x <= outer.max.x &&
           inner.max.y <= outer.max.y;
}

// The title-bar close control, found by hovering along the title bar until
// ImGui reports the window's close button as the hovered item.
std::optional<ImVec2> find_close_button(Headless& gui, const char* window_name, const std::function<void()>& draw) {
    // Finds the window only after it has been drawn at least once, so call settle() first.
    ImGuiWindow* window = ImGui::FindWindowByName(window_name);
    if (window == nullptr) return std::nullopt;
    // The ID ImGui itself gives the close button in a window's title bar. It is internal to ImGui
    // and may need a change when the library is updated.
    const ImGuiID close_id = window->GetID("#CLOSE");
    const ImRect bar = window->TitleBarRect();
    // Probes at most 30 points, from 1 to 59 pixels left of the bar's right edge at half its
    // height, drawing one frame for each. The mouse stays at the last point probed, whether or not
    // the button was found.
    for (float x = bar.Max.x - 1; x > bar.Max.x - 60; x -= 2) {
        const ImVec2 p(x, (bar.Min.y + bar.Max.y) * 0.5f);
        ImGui::GetIO().MousePos = p;
        gui.frame(draw);
        if (ImGui::GetCurrentContext()->HoveredId == close_id) return p;
    }
    return std::nullopt;
}

// ImGui builds the window ID only from the part starting at ###, so these names find the windows
// whatever title is shown before it in the current language.
constexpr const char* import_window_name = "###qv_import_window";
constexpr const char* export_window_name = "###qv_export_window";

// ---- import window ---------------------------------------------------------

ImportItem candidate(std::string name, ImportSource source, bool saved, std::optional<std::string> note = {}) {
    ImportItem i;
    // The ID and host follow from the name, so items with different names never collide. For
    // example, "moba" gives id-moba and moba.example.
    i.session.id = "id-" + name;
    i.session.name = name;
    i.session.host = name + ".example";
    i.session.username = "u";
    i.source = source;
    i.already_saved = saved;
    // A new candidate starts ticked and a saved one unticked, which is the starting state the
    // count checks build on.
    i.selected = !saved;
    i.note = std::move(note);
    return i;
}

// The items are deliberately out of display order. Tests address them by index: 0 is moba, 1 is
// the saved old, 2 is web with a note, and 3 is exp. Three of the four start ticked.
ImportResult three_sources() {
    ImportResult r;
    r.items = {candidate("moba", ImportSource::MobaXterm, false), candidate("old", ImportSource::OpenSsh, true),
               candidate("web", ImportSource::OpenSsh, false, "no User set; using local"),
               candidate("exp", ImportSource::Export, false)};
    r.warnings = {"~/.ssh/config: Include x was not followed"};
    return r;
}

class ImportViewTest : public ::testing::Test {
protected:
    // Keeps the sessions file in the temporary folder, so an import in a test can't touch real
    // data.
    ImportViewTest() { store_.sessions_path = dir_ / "sessions.json"; }

    // Builds the callback for one frame: show the window, then act on its flags. It captures this,
    // so it sees changes to dialog_ and chooser_ made between frames, but must not outlive the
    // fixture.
    std::function<void()> draw() {
        return [this] {
            // Cleared first, so that an empty frame_ means no window was drawn in this frame
            // rather than leaving an old layout to be checked.
            frame_.reset();
            outcome_.reset();
            if (!dialog_) return;
            frame_ = show_import_window(*dialog_);
            // Takes the optional itself and not its content, because importing or closing empties
            // it. frame_ still holds the layout from before the action, so a changed list or count
            // shows only in the next frame.
            outcome_ = finish_import_window(dialog_, store_, frame_->flags, chooser_);
        };
    }

    // Declared first, so the ImGui context exists before the other members and is destroyed after
    // them.
    Headless gui_;
    test::TempDir dir_{"qv-import-view"};
    SessionStore store_;
    std::optional<ImportResult> dialog_;
    std::optional<ImportWindowFrame> frame_;
    std::optional<ImportWindowOutcome> outcome_;
    int chooser_calls_ = 0;
    // Stands in for the native file dialog: counts its calls and answers with a fixture file at
    // once.
    ImportFileChooser chooser_ = [this](const OpenDialogOptions&) -> Result<std::optional<fs::path>> {
        ++chooser_calls_;
        return std::optional<fs::path>(test::fixture_path("moba/other_types.ini"));
    };
    // The expected texts are English, so the language is fixed here and not left to the
    // environment.
    test::ScopedLanguage lang_{UiLanguage::English};
};

TEST_F(ImportViewTest, ListGroupedBySourceWithMarksNotesAndWarnings) {
    dialog_ = three_sources();
    gui_.settle(draw());
    ASSERT_TRUE(frame_.has_value());
    // A reference into frame_, valid only until the next frame resets it. This test draws no more
    // frames after taking it.
    const ImportDialogLayout& l = frame_->layout;
    EXPECT_EQ(frame_->window.text, "Import sessions");
    ASSERT_TRUE(l.select.has_value());
    EXPECT_EQ(l.select->all.text, "Select all");
    EXPECT_EQ(l.select->none.text, "Select none");
    EXPECT_THAT(l.list.headings, ElementsAre("OpenSSH (~/.ssh/config)", "MobaXterm", "Quorvane"));
    ASSERT_EQ(l.list.rows.size(), 4u);
    std::vector<std::size_t> order;
    for (const ImportRowLayout& row : l.list.rows) order.push_back(row.item);
    // Rows carry indexes into items. OpenSSH comes first with 1 and 2, then MobaXterm with 0, then
    // the export with 3, so within a group the original order is kept.
    EXPECT_THAT(order, ElementsAre(1u, 2u, 0u, 3u));
    // The saved candidate: disabled and marked.
    EXPECT_FALSE(l.list.rows[0].check.enabled);
    EXPECT_TRUE(l.list.rows[0].already_saved_shown);
    EXPECT_TRUE(l.list.rows[1].check.enabled);
    EXPECT_FALSE(l.list.rows[1].already_saved_shown);
    EXPECT_TRUE(l.list.rows[1].note_shown);
    EXPECT_FALSE(l.list.rows[2].note_shown);
    EXPECT_FALSE(l.nothing_found);
    EXPECT_EQ(l.warnings_shown, 1u);
    // Four candidates less the saved one, which is unticked.
    EXPECT_EQ(l.buttons.import_button.text, "Import 3");
    EXPECT_TRUE(l.buttons.import_button.enabled);
    EXPECT_EQ(l.buttons.open_file.text, "Open file…");
    EXPECT_EQ(l.buttons.close.text, "Close");
    // Everything lies inside the window, which is centred and 560 wide.
    for (const WidgetBox* b : {&l.buttons.import_button, &l.buttons.open_file, &l.buttons.close, &l.select->all}) {
        EXPECT_TRUE(inside(*b, frame_->window)) << b->text;
    }
    EXPECT_FLOAT_EQ(frame_->window.max.x - frame_->window.min.x, 560.0f);
    // Half of the 1180 by 760 display, with one pixel of tolerance for rounding.
    EXPECT_NEAR((frame_->window.min.x + frame_->window.max.x) * 0.5f, 590.0f, 1.0f);
    EXPECT_NEAR((frame_->window.min.y + frame_->window.max.y) * 0.5f, 380.0f, 1.0f);
}

TEST_F(ImportViewTest, ClickingATickBoxTogglesIt) {
    dialog_ = three_sources();
    gui_.settle(draw());
    // A copy and not a reference, because every frame drawn by click() replaces frame_. Row 1
    // shows items[2], as the grouping puts both OpenSSH items first.
    const WidgetBox web = frame_->layout.list.rows[1].check;
    ASSERT_EQ(web.text, "web");
    gui_.click(web.centre(), draw());
    EXPECT_FALSE(dialog_->items[2].selected);
    // Already up to date because click() draws one more frame after the release: 3 ticked less web
    // leaves 2.
    EXPECT_EQ(frame_->layout.buttons.import_button.text, "Import 2");
    gui_.click(web.centre(), draw());
    EXPECT_TRUE(dialog_->items[2].selected);
}

TEST_F(ImportViewTest, SavedCandidateCannotBeTicked) {
    dialog_ = three_sources();
    gui_.settle(draw());
    // Row 0 is the saved items[1], whose box is disabled, so the click must change nothing.
    gui_.click(frame_->layout.list.rows[0].check.centre(), draw());
    EXPECT_FALSE(dialog_->items[1].selected);
    // Select all skips it; select none unticks all.
    gui_.click(frame_->layout.select->none.centre(), draw());
    EXPECT_EQ(ticked_import_count(*dialog_), 0u);
    EXPECT_EQ(frame_->layout.buttons.import_button.text, "Import 0");
    EXPECT_FALSE(frame_->layout.buttons.import_button.enabled);
    gui_.click(frame_->layout.select->all.centre(), draw());
    // Three and not four: selecting all leaves the saved candidate alone.
    EXPECT_EQ(ticked_import_count(*dialog_), 3u);
    EXPECT_FALSE(dialog_->items[1].selected);
}

TEST_F(ImportViewTest, DisabledImportButtonDoesNothing) {
    dialog_ = three_sources();
    // Unticked before the first frame, so the button is disabled from the start.
    select_no_imports(*dialog_);
    gui_.settle(draw());
    gui_.click(frame_->layout.buttons.import_button.centre(), draw());
    ASSERT_TRUE(dialog_.has_value());
    EXPECT_THAT(store_.sessions, IsEmpty());
}

TEST_F(ImportViewTest, ImportButtonSavesTheTickedAndClosesTheWindow) {
    dialog_ = three_sources();
    gui_.settle(draw());
    // The steps of click() are written out here because its last frame would reset outcome_ before
    // it could be checked.
    const ImVec2 at = frame_->layout.buttons.import_button.centre();
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    gui_.frame(draw());
    io.MouseDown[0] = true;
    gui_.frame(draw());
    io.MouseDown[0] = false;
    gui_.frame(draw());
    // The click is reported in the frame of the release and acted on right after the window.
    ASSERT_TRUE(outcome_.has_value());
    EXPECT_EQ(outcome_->action, ImportWindowAction::Import);
    ASSERT_TRUE(outcome_->applied.has_value());
    EXPECT_EQ(outcome_->applied->status_text, "3 sessions imported.");
    // Emptied in the same frame that reported the click, although frame_ still holds the layout of
    // the window just drawn.
    EXPECT_FALSE(dialog_.has_value());
    EXPECT_EQ(store_.sessions.size(), 3u);
    // With dialog_ empty the callback returns early, so frame_ stays empty.
    gui_.frame(draw());
    EXPECT_FALSE(frame_.has_value());
}

TEST_F(ImportViewTest, OpenFileAsksAndReplacesTheList) {
    dialog_ = three_sources();
    gui_.settle(draw());
    gui_.hover(frame_->layout.buttons.open_file.centre(), draw());
    EXPECT_TRUE(frame_->layout.buttons.open_file_tooltip);
    gui_.click(frame_->layout.buttons.open_file.centre(), draw());
    // Exactly one call although click() draws four frames, so holding or releasing the button
    // doesn't ask again.
    EXPECT_EQ(chooser_calls_, 1);
    ASSERT_TRUE(dialog_.has_value());
    // The fixture's single session takes the place of the four earlier items and is not added to
    // them.
    ASSERT_EQ(dialog_->items.size(), 1u);
    EXPECT_EQ(dialog_->items[0].session.name, "ssh");
    EXPECT_THAT(frame_->layout.list.headings, ElementsAre("MobaXterm"));
}

TEST_F(ImportViewTest, CloseButtonAndTitleBarControlCloseTheWindow) {
    dialog_ = three_sources();
    gui_.settle(draw());
    gui_.click(frame_->layout.buttons.close.centre(), draw());
    EXPECT_FALSE(dialog_.has_value());

    dialog_ = three_sources();
    gui_.settle(draw());
    // This only hovers along the title bar, so the window is still open when the control is
    // clicked below.
    auto close = find_close_button(gui_, import_window_name, draw());
    ASSERT_TRUE(close.has_value());
    gui_.click(*close, draw());
    EXPECT_FALSE(dialog_.has_value());
    // Neither way of closing may save the candidates that were still ticked.
    EXPECT_THAT(store_.sessions, IsEmpty());
}

TEST_F(ImportViewTest, EmptyProposalShowsTheHintWarningsAndButtons) {
    dialog_ = ImportResult{};
    dialog_->warnings = {"No sessions found in /x", "second"};
    gui_.settle(draw());
    const ImportDialogLayout& l = frame_->layout;
    EXPECT_TRUE(l.nothing_found);
    // The select buttons are left out altogether when there are no items, which is why they are
    // optional in the layout.
    EXPECT_FALSE(l.select.has_value());
    EXPECT_THAT(l.list.rows, IsEmpty());
    EXPECT_EQ(l.warnings_shown, 2u);
    EXPECT_EQ(l.buttons.import_button.text, "Import 0");
    EXPECT_FALSE(l.buttons.import_button.enabled);
    EXPECT_TRUE(l.buttons.open_file.enabled);
    EXPECT_TRUE(l.buttons.close.enabled);
}

TEST_F(ImportViewTest, LanguageSwitchChangesTextsButNotHeadingsOrTheWindow) {
    dialog_ = three_sources();
    gui_.settle(draw());
    // Kept only to compare the pointer after the language switch.
    const ImGuiWindow* before = ImGui::FindWindowByName(import_window_name);
    {
        // Replaces the fixture's English for this block only. The texts must change in the very
        // next frame, without the window being opened again.
        test::ScopedLanguage id(UiLanguage::Indonesian);
        gui_.frame(draw());
        EXPECT_EQ(frame_->window.text, "Impor sesi");
        EXPECT_EQ(frame_->layout.buttons.import_button.text, "Impor 3");
        EXPECT_EQ(frame_->layout.buttons.open_file.text, "Buka berkas…");
        EXPECT_EQ(frame_->layout.buttons.close.text, "Tutup");
        EXPECT_EQ(frame_->layout.select->all.text, "Pilih semua");
        EXPECT_EQ(frame_->layout.select->none.text, "Kosongkan");
        EXPECT_THAT(frame_->layout.list.headings, ElementsAre("OpenSSH (~/.ssh/config)", "MobaXterm", "Quorvane"));
        // The window keeps its identity, so its place and state carry over.
        EXPECT_EQ(ImGui::FindWindowByName(import_window_name), before);
    }
}

TEST_F(ImportViewTest, LongListScrollsInsideAtMost340Points) {
    dialog_ = ImportResult{};
    for (int i = 0; i < 60; ++i) dialog_->items.push_back(candidate("h" + std::to_string(i), ImportSource::OpenSsh, false));
    gui_.settle(draw());
    const auto& rows = frame_->layout.list.rows;
    // All rows appear in the layout, including those scrolled out of view, so a row's box may lie
    // outside the visible list. The height check below allows 340 for the list and 200 for
    // everything around it.
    ASSERT_EQ(rows.size(), 60u);
    // The list is clipped: the window stays far smaller than 60 rows.
    EXPECT_LT(frame_->window.max.y - frame_->window.min.y, 340.0f + 200.0f);
    // The buttons sit below the scrolling list and must stay reachable however long it gets.
    EXPECT_TRUE(inside(frame_->layout.buttons.close, frame_->window));
}

// ---- export window ---------------------------------------------------------

Session stored(std::string id, std::string group) {
    // As in candidate(), the other fields follow from the ID: "b1" gives the name n-b1 and the
    // host b1.example.
    Session s;
    s.id = id;
    s.name = "n-" + id;
    s.host = id + ".example";
    s.username = "u";
    s.group = std::move(group);
    return s;
}

class ExportViewTest : public ::testing::Test {
protected:
    // Group A appears twice with B between, so the tests can tell headings made in store order
    // from sessions merged by group.
    ExportViewTest() {
        store_.sessions = {stored("a1", "A"), stored("b1", "B"), stored("a2", "A")};
        store_.sessions_path = dir_ / "sessions.json";
        dialog_ = export_entries_for(store_);
    }

    // Unlike the import fixture, this keeps outcome_ across frames and overwrites it only with a
    // new outcome. The result of an export therefore survives the last frame of click(), and an
    // empty outcome_ means that nothing was exported or failed during the whole test.
    std::function<void()> draw() {
        return [this] {
            frame_.reset();
            if (!dialog_) return;
            frame_ = show_export_window(*dialog_, store_);
            auto outcome = finish_export_window(dialog_, store_, frame_->flags, chooser_);
            if (outcome) outcome_ = outcome;
        };
    }

    Headless gui_;
    test::TempDir dir_{"qv-export-view"};
    SessionStore store_;
    std::optional<std::vector<ExportEntry>> dialog_;
    std::optional<ExportWindowFrame> frame_;
    std::optional<ExportOutcome> outcome_;
    // Answers with a file in the temporary folder, without showing a dialog.
    ExportPathChooser chooser_ = [this](const SaveDialogOptions&) -> Result<std::optional<fs::path>> {
        return std::optional<fs::path>(dir_ / "out.json");
    };
    test::ScopedLanguage lang_{UiLanguage::English};
};

TEST_F(ExportViewTest, RowsHeadingsAndButtons) {
    gui_.settle(draw());
    ASSERT_TRUE(frame_.has_value());
    const ExportDialogLayout& l = frame_->layout;
    EXPECT_EQ(frame_->window.text, "Export sessions");
    EXPECT_FLOAT_EQ(frame_->window.max.x - frame_->window.min.x, 520.0f);
    // Folders A, B, A: three headings.
    EXPECT_THAT(l.list.headings, ElementsAre("A", "B", "A"));
    ASSERT_EQ(l.list.rows.size(), 3u);
    EXPECT_EQ(l.list.rows[1].check.text, "n-b1");
    EXPECT_EQ(l.buttons.export_button.text, "Export 3…");
    EXPECT_TRUE(l.buttons.export_button.enabled);
    EXPECT_EQ(l.buttons.close.text, "Close");
    EXPECT_EQ(l.select.all.text, "Select all");
    EXPECT_EQ(l.select.none.text, "Select none");
}

TEST_F(ExportViewTest, DeletedSessionDisappearsInTheNextFrame) {
    gui_.settle(draw());
    // Only the store changes. The window's own entries still hold three sessions until the next
    // frame drops the one that no longer exists.
    store_.sessions.erase(store_.sessions.begin());
    gui_.frame(draw());
    EXPECT_EQ(dialog_->size(), 2u);
    EXPECT_EQ(frame_->layout.list.rows.size(), 2u);
    EXPECT_EQ(frame_->layout.buttons.export_button.text, "Export 2…");
}

TEST_F(ExportViewTest, TickBoxLabelAndSelectButtons) {
    gui_.settle(draw());
    gui_.click(frame_->layout.list.rows[0].check.centre(), draw());
    EXPECT_FALSE((*dialog_)[0].selected);
    gui_.click(frame_->layout.select.none.centre(), draw());
    EXPECT_EQ(selected_export_count(*dialog_), 0u);
    EXPECT_EQ(frame_->layout.buttons.export_button.text, "Export 0…");
    EXPECT_FALSE(frame_->layout.buttons.export_button.enabled);
    // A disabled export button records nothing.
    gui_.click(frame_->layout.buttons.export_button.centre(), draw());
    // Meaningful only because draw() never clears outcome_: no frame of the click produced one.
    EXPECT_FALSE(outcome_.has_value());
    EXPECT_TRUE(dialog_.has_value());
    gui_.click(frame_->layout.select.all.centre(), draw());
    EXPECT_EQ(selected_export_count(*dialog_), 3u);
}

TEST_F(ExportViewTest, ExportWritesTheFileAndCloses) {
    gui_.settle(draw());
    // Unticks n-b1, which leaves two sessions to export.
    gui_.click(frame_->layout.list.rows[1].check.centre(), draw());
    gui_.click(frame_->layout.buttons.export_button.centre(), draw());
    ASSERT_TRUE(outcome_.has_value());
    EXPECT_EQ(outcome_->result, ExportResult::Exported);
    EXPECT_EQ(outcome_->exported, 2u);
    EXPECT_FALSE(dialog_.has_value());
    EXPECT_TRUE(fs::exists(dir_ / "out.json"));
}

TEST_F(ExportViewTest, FailedExportKeepsTheWindow) {
    // The folder "missing" is never created, so the file can't be written. The callback reads
    // chooser_ through the fixture, so replacing it before the first frame is enough.
    chooser_ = [this](const SaveDialogOptions&) -> Result<std::optional<fs::path>> {
        return std::optional<fs::path>(dir_ / "missing" / "out.json");
    };
    gui_.settle(draw());
    gui_.click(frame_->layout.buttons.export_button.centre(), draw());
    ASSERT_TRUE(outcome_.has_value());
    EXPECT_EQ(outcome_->result, ExportResult::Failed);
    // The window stays open with its ticks, so the user can try again with another path.
    EXPECT_TRUE(dialog_.has_value());
    EXPECT_EQ(selected_export_count(*dialog_), 3u);
}

TEST_F(ExportViewTest, CloseAndTitleBarControl) {
    gui_.settle(draw());
    gui_.click(frame_->layout.buttons.close.centre(), draw());
    EXPECT_FALSE(dialog_.has_value());

    // The first close emptied dialog_, so the entries are built again for the second way of
    // closing.
    dialog_ = export_entries_for(store_);
    gui_.settle(draw());
    auto close = find_close_button(gui_, export_window_name, draw());
    ASSERT_TRUE(close.has_value());
    gui_.click(*close, draw());
    EXPECT_FALSE(dialog_.has_value());
    EXPECT_FALSE(outcome_.has_value());
}

TEST_F(ExportViewTest, IndonesianTexts) {
    // Overrides the English set by the fixture until the end of the test.
    test::ScopedLanguage id(UiLanguage::Indonesian);
    store_.sessions.push_back(stored("t", ""));
    // The entries made in the constructor don't include the session just added, so they are built
    // again. It has no group and comes last, so its heading is the last one.
    dialog_ = export_entries_for(store_);
    gui_.settle(draw());
    EXPECT_EQ(frame_->window.text, "Ekspor sesi");
    EXPECT_EQ(frame_->layout.buttons.export_button.text, "Ekspor 4…");
    EXPECT_EQ(frame_->layout.buttons.close.text, "Tutup");
    EXPECT_EQ(frame_->layout.list.headings.back(), "(tingkat atas)");
}

}  // namespace
}  // namespace qv
