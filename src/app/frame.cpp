// The per-frame update: tab events first, then the panels (each takes its
// edge of the window), the central area, the windows, and last the frame's
// requests (app/frame_requests.h).

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <filesystem>

#include "app/about.h"
#include "app/app.h"
#include "app/central.h"
#include "app/dialogs.h"
#include "app/drain.h"
#include "app/editor/editor_windows.h"
#include "app/frame.h"
#include "app/help_menu.h"
#include "app/library_status.h"
#include "app/requests.h"
#include "app/sidebar/side_panel.h"
#include "app/startup.h"
#include "app/status.h"
#include "app/theme.h"
#include "app/toolbar.h"
#include "app/tools/tool_host.h"
#include "app/ui.h"
#include "app/update_state.h"
#include "app/update_views.h"
#include "import/view/windows_view.h"
#include "terminal/view/glfw_keys.h"
#include "terminal/view/terminal_view.h"

namespace qv {
namespace {

constexpr float kStripeHeight = 3.0f;
constexpr float kTopBarHeight = 76.0f;
constexpr float kSplitterGrip = 4.0f;

void paint_accent_stripe(const PanelRect& rect) {
    begin_panel("##accent_stripe", rect, PanelFrame{});
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float third = rect.width() / 3.0f;
    const ImU32 colours[3] = {rgb(colours::kAccent), rgb(colours::kGreen), rgb(colours::kOrange)};
    for (int i = 0; i < 3; ++i) {
        float x0 = rect.min.x + third * static_cast<float>(i);
        float x1 = i == 2 ? rect.max.x : rect.min.x + third * static_cast<float>(i + 1);
        list->AddRectFilled(ImVec2(x0, rect.min.y), ImVec2(x1, rect.max.y), colours[i]);
    }
    end_panel();
}

void show_top_bar(App& app, const GuiContext& ctx, const PanelRect& rect) {
    PanelFrame frame;
    frame.margin_left = frame.margin_right = 8.0f;
    frame.margin_top = frame.margin_bottom = 6.0f;
    frame.fill = rgb(colours::kPanel);
    frame.border = rgb(colours::kBorder);
    begin_panel("##top_bar", rect, frame);
    show_toolbar(app, ctx);
    end_panel();
}

// The left panel, resizable by dragging its right edge.
void show_side_panel_frame(App& app, const GuiContext& ctx, const PanelRect& rect) {
    PanelFrame frame;
    frame.margin_left = frame.margin_right = 8.0f;
    frame.margin_top = frame.margin_bottom = 2.0f;
    frame.fill = rgb(colours::kPanel);
    PanelRect inner = begin_panel("##side_panel", rect, frame);
    show_side_panel(app, ctx, inner);
    ImGui::PopClipRect();
    // The edge: a thin grip over the border line.
    ImGui::SetCursorScreenPos(ImVec2(rect.max.x - kSplitterGrip, rect.min.y));
    ImGui::InvisibleButton("##side_panel_edge", ImVec2(kSplitterGrip, std::max(rect.height(), 1.0f)));
    const bool hot = ImGui::IsItemHovered() || ImGui::IsItemActive();
    if (hot) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    // The edge follows the pointer, so a drag past a limit and back lines up again.
    if (ImGui::IsItemActivated()) app.sidebar.side_panel_grab = ImGui::GetIO().MousePos.x - rect.max.x;
    if (ImGui::IsItemActive()) {
        const float dragged = ImGui::GetIO().MousePos.x - app.sidebar.side_panel_grab - rect.min.x;
        app.sidebar.side_panel_width = std::clamp(dragged, kSidePanelMinWidth, kSidePanelMaxWidth);
    }
    ImGui::GetWindowDrawList()->AddLine(ImVec2(rect.max.x - 0.5f, rect.min.y), ImVec2(rect.max.x - 0.5f, rect.max.y),
                                        hot ? rgb(colours::kAccent) : rgb(colours::kBorder), 1.0f);
    ImGui::End();
}

void show_import_export_windows(App& app) {
    if (app.dialogs.import_dialog) {
        ImportWindowOutcome outcome = import_window_frame(app.dialogs.import_dialog, app.store);
        if (auto status = window_status(outcome)) {
            set_library_status(app, status->text, status->error ? StatusKind::Error : StatusKind::Success);
        }
    }
    if (app.dialogs.export_dialog) {
        std::optional<ExportOutcome> outcome = export_window_frame(app.dialogs.export_dialog, app.store);
        if (auto status = window_status(outcome)) {
            set_status(app, status->text, status->error ? StatusKind::Error : StatusKind::Success);
        }
    }
}

}  // namespace

void take_dropped_files(App& app, const GuiContext& ctx) {
    app.sidebar.dropped_files.clear();
    for (std::string& path : ctx.take_dropped_files()) app.sidebar.dropped_files.emplace_back(std::move(path));
    // GLFW 3.3 tells of drops only, not of files dragged over the window.
    app.sidebar.files_hovering = false;
    if (app.panes.active_tab < app.panes.tabs.size() &&
        app.panes.tabs[app.panes.active_tab].sftp.availability.ready() &&
        (app.sidebar.files_hovering || !app.sidebar.dropped_files.empty())) {
        app.sidebar.side_panel = SidePanelView::Files;
    }
}

bool dialog_open(const App& app) {
    if (app.dialogs.editor || app.dialogs.pending_connect || app.dialogs.show_about || app.updater.show_updates ||
        app.dialogs.import_dialog || app.dialogs.export_dialog || app.dialogs.folder_dialog)
        return true;
    return std::any_of(app.panes.tabs.begin(), app.panes.tabs.end(),
                       [](const Tab& t) { return t.host_key_prompt.has_value(); });
}

InPlaceUpdate update_terminals_in_place(App& app, GuiContext& ctx) {
    drain_tab_events(app, ctx);
    InPlaceUpdate update;
    InPlaceUpdate::Area& area = update.area.emplace(InPlaceUpdate::Area{FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX});
    for (Tab& tab : app.panes.tabs) {
        const auto painted = term::repaint_in_place(tab.terminal);
        if (!painted) continue;
        update.changed = true;
        if (painted->empty()) continue;
        area = {std::min(area.x0, painted->min.x), std::min(area.y0, painted->min.y),
                std::max(area.x1, painted->max.x), std::max(area.y1, painted->max.y)};
    }
    if (area.x1 <= area.x0 || area.y1 <= area.y0) area = {};
    return update;
}

void update_frame(App& app, GuiContext& ctx) {
    for (const KeyboardEvent& k : ctx.frame_keyboard()) {
        if (k.kind == KeyboardEvent::Kind::Key) {
            term::push_glfw_key(app.panes.terminal_input, k.key, k.action, k.mods);
        } else {
            term::push_glfw_char(app.panes.terminal_input, k.code_point, k.mods);
        }
    }
    app.panes.frame_input = app.panes.terminal_input.take();
    // A field that holds the keyboard takes this frame's keys, also the
    // Enter or Escape with which it lets go.
    if (term::keyboard_held_elsewhere()) app.panes.frame_input.clear();
    // A menu open when the frame starts takes this frame's keys, also the
    // Escape that closes it, which must not reach the shell.
    const bool menu_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId) || help_menu_was_open();
    drain_tab_events(app, ctx);
    drain_update_messages(app);
    take_dropped_files(app, ctx);

    PanelLayout layout = PanelLayout::main_viewport();
    paint_accent_stripe(layout.take_top(kStripeHeight));

    show_top_bar(app, ctx, layout.take_top(kTopBarHeight));
    if (update_prompt_visible(app)) {
        update_prompt_panel(app, layout.take_top(update_prompt_height(app, layout.rest().width())));
    }

    const float side_width = std::min(std::clamp(app.sidebar.side_panel_width, kSidePanelMinWidth, kSidePanelMaxWidth),
                                      layout.rest().width());
    show_side_panel_frame(app, ctx, layout.take_left(side_width));

    show_status_row(ctx, layout.take_bottom(status_bar_height(ctx)), app.status.status_text, app.status.status_kind,
                    app.store.sessions_path.string());

    const bool dialogs = dialog_open(app);
    const bool keys_elsewhere = dialogs || menu_open;
    {
        PanelFrame frame;
        frame.margin_left = frame.margin_right = frame.margin_top = frame.margin_bottom = 8.0f;
        frame.fill = rgb(colours::kPanel);
        frame.fill_around_covered = true;  // a terminal paints its own background
        PanelRect inner = begin_panel("##central", layout.rest(), frame);
        const std::vector<PanelRect> opaque = show_central_panel(app, ctx, inner, keys_elsewhere);
        end_panel(frame, opaque);
    }

    // The windows, each acting right after it is drawn.
    if (app.dialogs.editor) show_session_editor_window(app, ctx, all_folder_paths(app.store));
    show_password_prompt_window(app, ctx);
    show_host_key_window(app, ctx);
    show_import_export_windows(app);
    if (app.dialogs.folder_dialog) show_folder_dialog_window(app, ctx);
    if (app.dialogs.show_about) {
        if (!app.dialogs.about_icon) app.dialogs.about_icon = ctx.picture(kAboutIconPicture);
        show_about_window(ctx, app.dialogs.show_about, about_update_text(app.updater.update_state),
                          about_edition_label(), app.dialogs.about_icon);
    }
    show_updates_window_frame(app, ctx);

    show_tool_windows(app, ctx);

    apply_frame_requests(app, ctx);
    // Keys nobody took this frame are not kept for the next.
    app.panes.frame_input.clear();
}

}  // namespace qv
