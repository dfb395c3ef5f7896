/*
 * Draws the update prompt strip and the Updates window with Dear ImGui from the state kept in
 * `app.updater`. Both are rebuilt on every call, and the rectangles of the drawn parts are
 * returned or filled in for the caller. The prompt's height is computed separately from its
 * drawing, so the two share the label text, the margins and the width calculation; a change to one
 * side has to reach the other. The prompt and the window meet in `show_updates`, which "What's
 * new" sets and the window's close button clears.
 */
#include "app/update_views.h"

#include <imgui.h>

#include <algorithm>

#include "app/app.h"
#include "app/tab_body.h"
#include "app/theme.h"
#include "core/language.h"
#include "core/product.h"
#include "core/text.h"
#include "platform/open.h"

namespace qv {
namespace {

// Used both to place the panel's content and to predict its height, so the two agree on where the
// label wraps.
constexpr float kPromptMarginX = 10.0f;
constexpr float kPromptMarginY = 6.0f;
constexpr std::uint32_t kPromptFill = colours::kSelection;
constexpr float kWindowWidth = 420.0f;
constexpr float kChangeLogMaxHeight = 260.0f;
constexpr std::uint32_t kVersionColour = colours::kAccent;

// Dear ImGui keeps only the most recent item's rectangle, so this has to be called straight after
// the item it measures, before another one is submitted.
PanelRect last_item() { return PanelRect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}; }

// A button whose identity stays when the language changes its text.
bool button(std::string_view label, const char* id) {
    // Dear ImGui hashes only from "###" onwards, so the visible text does not affect the id. The
    // id must still be unique within its window.
    std::string full(label);
    full += "###";
    full += id;
    return ImGui::Button(full.c_str());
}

// Shared by the measuring and the drawing of the change log, so that both wrap the same string.
std::string bullet(std::string_view line) { return trf("•  {}", "•  {}", line); }

// The scroll area's height: the change log's own, at most 260 points.
float change_log_height(const std::vector<Notes>& change_log, float width) {
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const bool english = ui_language() == UiLanguage::English;
    float height = 0;
    int items = 0;
    for (const Notes& notes : change_log) {
        // Mirrors what `show_change_log` submits per version: a spacer 4 points high and one
        // heading line, hence two items. Any change to the drawing there must be repeated here, or
        // the scroll area gets the wrong height.
        height += 4.0f + ImGui::GetTextLineHeight();
        items += 2;
        for (const std::string& line : english ? notes.lines_en : notes.lines_id) {
            const std::string text = bullet(line);
            height += ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, width).y;
            ++items;
        }
    }
    // Spacing falls only between items. One version with two unwrapped lines makes 4 items: 4
    // points, three text lines and 3 gaps. An empty log adds no gap and gives 0.
    if (items > 0) height += spacing * static_cast<float>(items - 1);
    return std::min(height, kChangeLogMaxHeight);
}

}  // namespace

namespace {

// Both the drawing and the height calculation take the label from here, so they measure the same
// text.
std::string prompt_label(const UpdateAvailable& available) {
    return trf("Quorvane {} is available (you have {}). The portable version does not update itself.",
               "Quorvane {} tersedia (Anda memakai {}). Versi portabel tidak memperbarui dirinya sendiri.",
               available.version, kVersion);
}

// The label's width in a row of that width: what the buttons leave, so that
// in a narrow window the label wraps and "Later" stays within reach.
float prompt_label_width(std::string_view label, bool with_notes, float row_width) {
    const ImGuiStyle& style = ImGui::GetStyle();
    float buttons = 0;
    int count = 0;
    // These texts must match the buttons drawn by `show_update_prompt`, because their widths
    // decide how much room the label gets. Each button is its text plus the frame padding on both
    // sides.
    for (std::string_view text : {tr("Open the download page", "Buka halaman unduhan"), tr("Later", "Nanti")}) {
        buttons += text_size(text).x + style.FramePadding.x * 2.0f;
        ++count;
    }
    if (with_notes) {
        buttons += text_size(tr("What's new", "Apa yang baru")).x + style.FramePadding.x * 2.0f;
        ++count;
    }
    // The label and `count` buttons on one row have `count` gaps between them. With a row of 600,
    // buttons totalling 300, three of them and a spacing of 8, the label may take 600 - 300 - 24 =
    // 276.
    const float left = row_width - buttons - style.ItemSpacing.x * static_cast<float>(count);
    // A label shorter than the free room keeps its own width, so the buttons follow it directly.
    // The floor of 80 keeps the label readable when the buttons leave little or nothing, and also
    // keeps the upper bound above the lower one, which `std::clamp` requires.
    return std::clamp(text_size(label).x, 1.0f, std::max(left, 80.0f));
}

}  // namespace

UpdatePromptResult show_update_prompt(const UpdateState& state, const std::vector<Notes>& change_log,
                                      bool& dismissed) {
    UpdatePromptResult result;
    const auto* available = std::get_if<UpdateAvailable>(&state);
    if (available == nullptr) return result;
    const std::string label = prompt_label(*available);
    const float width = prompt_label_width(label, !change_log.empty(), ImGui::GetContentRegionAvail().x);
    ImGui::AlignTextToFramePadding();
    // The wrap position is measured from the window's left edge, not from the cursor, so the
    // cursor's x is added to the width.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    coloured_text(label, rgb(colours::kText));
    ImGui::PopTextWrapPos();
    result.label = last_item();
    ImGui::SameLine();
    if (button(tr("Open the download page", "Buka halaman unduhan"), "update_download")) open_with_system(kProductPage);
    result.download = last_item();
    // The same condition is passed to `prompt_label_width` above, so room is reserved for this
    // button exactly when it is drawn.
    if (!change_log.empty()) {
        ImGui::SameLine();
        result.whats_new_clicked = button(tr("What's new", "Apa yang baru"), "update_whats_new");
        result.whats_new = last_item();
    }
    ImGui::SameLine();
    // Only ever sets the flag; a frame without a click leaves the caller's value as it was.
    if (button(tr("Later", "Nanti"), "update_later")) dismissed = true;
    result.later = last_item();
    return result;
}

bool update_prompt_visible(const App& app) {
    return !std::holds_alternative<UpdateNone>(app.updater.update_state) && !app.updater.update_prompt_dismissed;
}

float update_prompt_height(const App& app, float panel_width) {
    // A row is never lower than a framed widget, so a label that fits on one line leaves the
    // buttons' height in charge.
    float row = ImGui::GetFrameHeight();
    if (const auto* available = std::get_if<UpdateAvailable>(&app.updater.update_state)) {
        const std::string label = prompt_label(*available);
        // Takes the side margins off first, to arrive at the content width that
        // `show_update_prompt` sees inside the panel.
        const float width =
            prompt_label_width(label, !app.updater.change_log.empty(), panel_width - kPromptMarginX * 2.0f);
        const float text = ImGui::CalcTextSize(label.data(), label.data() + label.size(), false, width).y;
        // With a wrapped label of 32 points and a vertical padding of 3, the row is 38 and the
        // strip 38 + 12 = 50.
        row = std::max(row, text + ImGui::GetStyle().FramePadding.y * 2.0f);
    }
    return kPromptMarginY * 2.0f + row;
}

UpdatePromptResult update_prompt_panel(App& app, const PanelRect& rect) {
    PanelFrame frame;
    frame.margin_left = frame.margin_right = kPromptMarginX;
    frame.margin_top = frame.margin_bottom = kPromptMarginY;
    frame.fill = rgb(kPromptFill);
    begin_panel("##update_prompt", rect, frame);
    UpdatePromptResult result =
        show_update_prompt(app.updater.update_state, app.updater.change_log, app.updater.update_prompt_dismissed);
    end_panel();
    if (result.whats_new_clicked) app.updater.show_updates = true;
    return result;
}

std::string updates_window_title() {
    std::string title(tr("Updates", "Pembaruan"));
    title += "###updates";
    return title;
}

void show_checking_spinner(const GuiContext& ctx) {
    tab_body_label(ctx, tr("Checking for updates…", "Memeriksa pembaruan…"));
}

void show_change_log(const std::vector<Notes>& change_log) {
    const bool english = ui_language() == UiLanguage::English;
    for (const Notes& notes : change_log) {
        ImGui::Dummy(ImVec2(0, 4));
        strong_text(trf("Version {}", "Versi {}", notes.version), rgb(kVersionColour));
        for (const std::string& line : english ? notes.lines_en : notes.lines_id) {
            coloured_text(bullet(line), rgb(colours::kText));
        }
    }
}

void show_updates_window(const GuiContext& ctx, const App& app, UpdatesWindowLayout& layout) {
    const float left = ImGui::GetCursorScreenPos().x;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kWindowWidth);
    const auto* available = std::get_if<UpdateAvailable>(&app.updater.update_state);
    // An available version takes precedence: the checking row and the note appear only when there
    // is none. With no check running and no note, the body stays empty.
    if (available == nullptr) {
        if (app.updater.update_checking) {
            show_checking_spinner(ctx);
            layout.spinner = true;
        } else if (app.updater.update_note) {
            coloured_text(*app.updater.update_note, rgb(colours::kText));
            layout.note = last_item();
        }
        // This early return needs its own pop to balance the push at the top.
        ImGui::PopTextWrapPos();
        return;
    }
    {
        // The braces end the font's scope, so the lines after the heading are not drawn with it.
        ScopedFont font(ctx, 16.0f);
        strong_text(trf("Quorvane {} is available", "Quorvane {} tersedia", available->version), rgb(colours::kText));
        layout.heading = last_item();
    }
    coloured_text(trf("You have version {}.", "Anda memakai versi {}.", kVersion), rgb(colours::kMuted));
    ImGui::Dummy(ImVec2(0, 8));
    if (!app.updater.change_log.empty()) {
        strong_text(tr("What's new", "Yang baru"), rgb(colours::kText));
        const float height = change_log_height(app.updater.change_log, kWindowWidth);
        // Puts the scroll area at the x where the body began, keeping the y reached so far.
        ImGui::SetCursorScreenPos(ImVec2(left, ImGui::GetCursorScreenPos().y));
        ImGui::BeginChild("##change_log", ImVec2(kWindowWidth, height), false);
        // A child window does not use the parent's wrap position. Zero wraps at the right edge of
        // its own content area.
        ImGui::PushTextWrapPos(0.0f);
        show_change_log(app.updater.change_log);
        ImGui::PopTextWrapPos();
        ImGui::EndChild();
        // After `EndChild` the last item is the child itself, so this is the visible scroll area
        // and not the full length of the notes.
        layout.change_log = last_item();
    }
    ImGui::Dummy(ImVec2(0, 10));
    if (button(tr("Open the download page", "Buka halaman unduhan"), "updates_download")) {
        open_with_system(kProductPage);
    }
    layout.download = last_item();
    {
        ScopedFont font(ctx, 11.5f);
        coloured_text(tr("This copy is portable: download the new version from the website.",
                         "Ini versi portabel: unduh versi barunya dari situs."),
                      rgb(colours::kMuted));
    }
    ImGui::PopTextWrapPos();
}

UpdatesWindowLayout show_updates_window_frame(App& app, const GuiContext& ctx) {
    UpdatesWindowLayout layout;
    if (!app.updater.show_updates) return layout;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The pivot of 0.5, 0.5 places the window's middle, not its corner, on the centre of the work
    // area. It is set every frame, so the window stays centred when its automatic size changes.
    ImGui::SetNextWindowPos(ImVec2(vp->WorkPos.x + vp->WorkSize.x * 0.5f, vp->WorkPos.y + vp->WorkSize.y * 0.5f),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // Fixes the content width; the zero leaves the height to the content.
    ImGui::SetNextWindowContentSize(ImVec2(kWindowWidth, 0.0f));
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                       ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings;
    const std::string title = updates_window_title();
    bool open = true;
    const bool shown = ImGui::Begin(title.c_str(), &open, flags);
    if (shown) {
        // Measured in this frame, shown in the next.
        if (ImGui::IsWindowAppearing()) ctx.request_repaint();
        show_updates_window(ctx, app, layout);
        layout.window = PanelRect{ImGui::GetWindowPos(), ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowSize().x,
                                                                ImGui::GetWindowPos().y + ImGui::GetWindowSize().y)};
    }
    // Dear ImGui requires `End` for every `Begin`, even when `Begin` returned false, so it stands
    // outside the condition.
    ImGui::End();
    if (!open) app.updater.show_updates = false;
    return layout;
}

}  // namespace qv
