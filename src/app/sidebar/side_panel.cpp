/*
 * Draws one frame of the panel and returns the rectangles it drew into. draw_side_panel first
 * settles which view may be shown, draws the rail, then lets one view fill its share of a fresh
 * layout; show_side_panel does the same and keeps the result for last_side_panel_layout. The
 * scroll areas take their height from what the frame before left in ImGui's storage. Drops and
 * menu choices only put requests onto app.requests, while a clicked tool is opened at once.
 */
#include "app/sidebar/side_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>

#include "app/app.h"
#include "app/sidebar/tree_menus.h"
#include "app/text_field.h"
#include "app/tools/tool_host.h"
#include "app/theme.h"
#include "core/text.h"
#include "session/store.h"

namespace qv {
namespace {

constexpr float kHeadingSize = 12.0f;
// Keeps a strip for top-level drops and the top-level menu even when the tree is long enough to
// scroll.
constexpr float kEmptyAreaMinHeight = 24.0f;

// One layout for the whole process, default-constructed on first use, so a reader that comes
// before the first frame gets empty rectangles.
SidePanelLayout& stored_layout() {
    static SidePanelLayout layout;
    return layout;
}

// A line across the panel with `spacing` points shared above and below it,
// besides the usual gap between items.
void spaced_separator(const PanelRect& inner, float spacing) {
    // The line goes straight to the draw list and moves no cursor; the Dummy reserves the room.
    // With a spacing of 6 the line lies 3 points below the cursor and the Dummy is 6 high.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float y = at.y + spacing * 0.5f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(inner.min.x, y), ImVec2(inner.max.x, y),
                                        ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
    ImGui::SetCursorScreenPos(ImVec2(inner.min.x, at.y));
    ImGui::Dummy(ImVec2(0, spacing));
}

void show_heading(const GuiContext& ctx) {
    ImFont* font = font_of_size(ctx, kHeadingSize);
    if (font == nullptr) font = ImGui::GetFont();
    const std::string_view text = "User sessions";
    // Measured with the same font and size as it is painted, so the Dummy below reserves exactly
    // the painted area, also with the fallback font.
    const ImVec2 size = font->CalcTextSizeA(kHeadingSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    ImGui::GetWindowDrawList()->AddText(font, kHeadingSize, ImGui::GetCursorScreenPos(), rgb(colours::kAccent),
                                        text.data(), text.data() + text.size());
    ImGui::Dummy(size);
}

void show_sessions_view(App& app, const GuiContext& ctx, const PanelRect& inner, SidePanelLayout& layout) {
    ImGui::SetCursorScreenPos(ImVec2(inner.min.x, ImGui::GetCursorScreenPos().y));
    show_heading(ctx);
    ImGui::Dummy(ImVec2(0, 4.0f));

    // After each item ImGui puts the cursor back at the window's own left edge, so x is set to the
    // panel's inner edge again before the next one.
    ImGui::SetCursorScreenPos(ImVec2(inner.min.x, ImGui::GetCursorScreenPos().y));
    layout.search = text_field("##session_search", app.sidebar.search_text,
                               {.hint = tr("Search sessions…", "Cari sesi…"), .width = std::max(1.0f, inner.width())})
                        .box;
    ImGui::Dummy(ImVec2(0, 4.0f));
    spaced_separator(inner, 6.0f);

    const std::vector<std::string> folders = all_folder_paths(app.store);

    // The scroll area shrinks to its content (as measured last frame) and
    // leaves the empty area at least its least height.
    const ImGuiID content_key = ImGui::GetID("##tree_content_height");
    // Fetched before BeginChild, because inside the child GetStateStorage would return the child's
    // storage and the height would not be found here next frame.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const float top = ImGui::GetCursorScreenPos().y;
    // With 400 points left and a spacing of 4, room is 400 - 24 - 4 = 372. Content of 900 is cut
    // to 372 and leaves the empty area its 24; content of 100 leaves it 296. The first frame has
    // no measurement and uses all of room.
    const float room = std::max(1.0f, inner.max.y - top - kEmptyAreaMinHeight - ImGui::GetStyle().ItemSpacing.y);
    const float content = storage->GetFloat(content_key, room);
    const float height = std::clamp(content, 1.0f, room);
    ImGui::SetCursorScreenPos(ImVec2(inner.min.x, top));
    ImGui::BeginChild("##session_tree", ImVec2(std::max(1.0f, inner.width()), height), false);
    layout.list = show_session_list(ctx, app.store.sessions, app.sidebar.search_text, folders, app.requests);
    // Read before EndChild, while the child is still the current window. The position counts from
    // the top of the content, scrolled or not, and lies one item gap past the last row, which is
    // taken off.
    const float measured = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y;
    ImGui::EndChild();
    layout.tree_area = PanelRect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    storage->SetFloat(content_key, std::max(1.0f, measured));

    // The empty area below the tree.
    const ImVec2 at(inner.min.x, ImGui::GetCursorScreenPos().y);
    ImGui::SetCursorScreenPos(at);
    // ImGui asserts on an invisible button with a zero side, hence the lower limits.
    const ImVec2 size(std::max(1.0f, inner.width()), std::max(kEmptyAreaMinHeight, inner.max.y - at.y));
    ImGui::InvisibleButton("##empty_area", size, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    layout.empty_area = PanelRect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    if (ImGui::BeginDragDropTarget()) {
        // Accepting before delivery returns the payload while it still hovers, so the outline can
        // be painted; only IsDelivery marks the release that raises the request.
        if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(
                kSessionDragPayload,
                ImGuiDragDropFlags_AcceptBeforeDelivery | ImGuiDragDropFlags_AcceptNoDrawDefaultRect)) {
            paint_drop_outline(ImGui::GetWindowDrawList(), layout.empty_area, 2.0f);
            if (payload->IsDelivery()) {
                std::string id;
                if (payload->Data != nullptr && payload->DataSize > 0) {
                    // The payload is bytes with a length, without a promised terminator, so the id
                    // is built from both.
                    id.assign(static_cast<const char*>(payload->Data), static_cast<std::size_t>(payload->DataSize));
                }
                raise_tree_action(app.requests, TreeAction::MoveToFolder{std::move(id), std::string()});
            }
        }
        ImGui::EndDragDropTarget();
    }
    // Belongs to the last item, the invisible button, so no other item may come in between. Its
    // entries are appended to layout.list, which must already hold the tree's result, as that
    // assignment replaces the whole list.
    if (ImGui::BeginPopupContextItem("##top_level_menu")) {
        show_folder_menu("", app.requests, &layout.list.menu_items);
        ImGui::EndPopup();
    }
}

// The Tools page in a scroll area that shrinks to its content (as measured
// last frame); a clicked tool opens in the same frame.
void show_tools_view(App& app, const GuiContext& ctx, const PanelRect& inner, SidePanelLayout& layout) {
    const ImGuiID content_key = ImGui::GetID("##tools_content_height");
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const float top = ImGui::GetCursorScreenPos().y;
    const float room = std::max(1.0f, inner.max.y - top);
    const float height = std::clamp(storage->GetFloat(content_key, room), 1.0f, room);
    ImGui::SetCursorScreenPos(ImVec2(inner.min.x, top));
    ImGui::BeginChild("##tools_page", ImVec2(std::max(1.0f, inner.width()), height), false);
    std::optional<ToolKind> clicked = show_tools_page(ctx, &layout.tools);
    // The pointer is still the outer window's storage, although the child is current here.
    storage->SetFloat(content_key, std::max(1.0f, ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y));
    ImGui::EndChild();
    // Waits until the child is closed, so that open_tool does not run inside the scroll area.
    if (clicked) open_tool(app, *clicked, ctx);
}

}  // namespace

SidePanelLayout draw_side_panel(App& app, const GuiContext& ctx, const PanelRect& inner) {
    SidePanelLayout layout;
    // The index check comes first and also covers having no tabs at all.
    const bool files_available = app.panes.active_tab < app.panes.tabs.size() &&
                                 app.panes.tabs[app.panes.active_tab].session.protocol == Protocol::Ssh;
    // Written into the sidebar state before the rail is drawn, so the rail and the switch below
    // agree on the view.
    if (!files_available && app.sidebar.side_panel == SidePanelView::Files)
        app.sidebar.side_panel = SidePanelView::Sessions;
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::SetCursorScreenPos(ImVec2(inner.min.x, ImGui::GetCursorScreenPos().y));
    layout.rail = show_side_panel_tabs(ctx, app.sidebar.side_panel, files_available);
    spaced_separator(inner, 6.0f);

    // Only the chosen view's parts of the layout are filled; the others keep their empty defaults.
    switch (app.sidebar.side_panel) {
        case SidePanelView::Sessions:
            show_sessions_view(app, ctx, inner, layout);
            break;
        case SidePanelView::Files:
            layout.files = show_files_panel(app, ctx, inner);
            break;
        case SidePanelView::Tools:
            show_tools_view(app, ctx, inner, layout);
            break;
    }
    return layout;
}

void show_side_panel(App& app, const GuiContext& ctx, const PanelRect& inner) {
    // Replaced only once drawing is done; until then readers see the frame before.
    stored_layout() = draw_side_panel(app, ctx, inner);
}

// The reference stays valid, but the next show_side_panel overwrites what it refers to; copy the
// layout to compare frames.
const SidePanelLayout& last_side_panel_layout() { return stored_layout(); }

}  // namespace qv
