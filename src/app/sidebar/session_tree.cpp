/*
 * Builds a folder tree from the sessions, the folder list and the search text each time the list
 * is shown, and draws it with ImGui. Folder rows and the tree walk call each other, with a level's
 * folders drawn before its sessions. Drawing leaves the library alone: drops, double clicks and
 * menus work through the request queue. Each drawn row is also recorded in the returned layout,
 * where it can be looked up by key.
 */
#include "app/sidebar/session_tree.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

#include <fmt/format.h>

#include "app/icons.h"
#include "app/sidebar/tree_menus.h"
#include "app/theme.h"
#include "core/text.h"
#include "core/unicode.h"
#include "session/folders.h"

namespace qv {
namespace {

constexpr float kRowTextSize = 13.0f;
constexpr float kBadgeSize = 10.0f;
constexpr float kEmptyTextSize = 12.0f;
constexpr float kRowMinHeight = 20.0f;

// Text at an exact size, painted: user text never reaches an ImGui label.
struct SizedFont {
    ImFont* font;
    float size;

    SizedFont(const GuiContext& ctx, float points) : font(font_of_size(ctx, points)), size(points) {
        // No font for this size means ImGui's current one is used, still measured and painted at
        // the asked size.
        if (font == nullptr) font = ImGui::GetFont();
    }
    // wrap_width 0: one line.
    ImVec2 measure(std::string_view text, float wrap_width = 0.0f) const {
        // Start and end are both passed, since a string_view need not end in a NUL.
        return font->CalcTextSizeA(size, FLT_MAX, wrap_width, text.data(), text.data() + text.size());
    }
    void draw(ImDrawList* list, ImVec2 at, ImU32 colour, std::string_view text, float wrap_width = 0.0f) const {
        list->AddText(font, size, at, colour, text.data(), text.data() + text.size(), wrap_width);
    }
};

// Passed down through the recursion. It holds references only, so it must not outlive the
// show_session_list call that makes it; rows and menu items are added to layout as they are drawn.
struct TreeContext {
    const GuiContext& gui;
    const std::vector<Session>& sessions;
    const std::vector<std::string>& folders;
    FrameRequests& requests;
    bool searching = false;
    SessionListLayout& layout;
};

// The payload is the id's bytes without a closing NUL, so its size decides the length. A session
// with an empty id arrives as no data and gives an empty string.
std::string payload_id(const ImGuiPayload* payload) {
    if (payload->Data == nullptr || payload->DataSize <= 0) return {};
    return std::string(static_cast<const char*>(payload->Data), static_cast<std::size_t>(payload->DataSize));
}

// Accepting before delivery returns the payload while the mouse button is still down, which lets
// the row show an outline. Whoever uses these flags must test IsDelivery() before acting, or the
// move would be raised on every frame of hovering.
constexpr ImGuiDragDropFlags kHoverDrop =
    ImGuiDragDropFlags_AcceptBeforeDelivery | ImGuiDragDropFlags_AcceptNoDrawDefaultRect;

// Declared ahead because folder rows draw their contents through it, and it draws folder rows.
void show_session_tree(const FolderNode& node, const std::string& path, TreeContext& ctx);

void show_folder_row(const std::string& name, const std::string& full_path, const FolderNode& node,
                     TreeContext& ctx) {
    bool open = false;
    PanelRect rect;
    float padding_x = 0, font_size = 0;
    {
        ScopedFont font(ctx.gui, kRowTextSize);
        // Set on each frame of a search, so matches inside folders that were closed are visible.
        if (ctx.searching) ImGui::SetNextItemOpen(true, ImGuiCond_Always);
        // The visible text is painted over the header; its identity is the
        // folder's scope (pushed by the caller) and this fixed id.
        open = ImGui::CollapsingHeader("##folder");
        if (ctx.searching && !open) {
            // A click while searching would close it: it stays open, and is
            // remembered open once the search is cleared.
            ImGui::GetStateStorage()->SetInt(ImGui::GetItemID(), 1);
            open = true;
        }
        // Read straight after the header, while it is still ImGui's last item.
        rect = PanelRect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
        padding_x = ImGui::GetStyle().FramePadding.x;
        font_size = ImGui::GetFontSize();
    }
    ImDrawList* list = ImGui::GetWindowDrawList();
    // Only the painting is skipped for a row scrolled out of view; its contents and its layout
    // entry are still handled below.
    if (ImGui::IsItemVisible()) {
        const SizedFont text(ctx.gui, kRowTextSize);
        const float cy = (rect.min.y + rect.max.y) * 0.5f;
        // Leaves room for the header's own arrow: with font size 13 and a padding of 4, the icon
        // starts 13 + 12 = 25 from the left edge.
        float x = rect.min.x + font_size + padding_x * 3.0f;
        const float glyph = text.size;
        paint_icon(list, PanelRect{ImVec2(x, cy - glyph * 0.5f), ImVec2(x + glyph, cy + glyph * 0.5f)},
                   IconKind::Files, true);
        x += glyph + text.measure(" ").x;
        text.draw(list, ImVec2(x, cy - text.size * 0.5f), rgb(colours::kText), name);
    }
    // Painting went to the draw list and added no item, so the drop target, and the context menu
    // below, still belong to the header.
    if (ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(kSessionDragPayload, kHoverDrop)) {
            paint_drop_outline(list, rect, 0.75f);
            if (payload->IsDelivery())
                raise_tree_action(ctx.requests, TreeAction::MoveToFolder{payload_id(payload), full_path});
        }
        ImGui::EndDragDropTarget();
    }
    ctx.layout.rows.push_back(TreeRow{TreeRowKind::Folder, full_path, rect, open});
    if (ImGui::BeginPopupContextItem("##folder_menu")) {
        show_folder_menu(full_path, ctx.requests, &ctx.layout.menu_items);
        ImGui::EndPopup();
    }
    // The contents of a closed folder are neither drawn nor recorded, so looking them up in the
    // layout finds nothing.
    if (open) {
        ImGui::Indent();
        show_session_tree(node, full_path, ctx);
        ImGui::Unindent();
    }
}

void show_session_row(const Session& session, std::size_t index, TreeContext& ctx) {
    // The position in the full session list serves as identity, so it stays the same when a search
    // hides other rows, and two rows cannot clash within a folder.
    ImGui::PushID(static_cast<int>(index));
    const SizedFont label_font(ctx.gui, kRowTextSize);
    const SizedFont badge_font(ctx.gui, kBadgeSize);
    // With a text size of 13 this is max(20, 17) = 20.
    const float height = std::max(kRowMinHeight, label_font.size + 4.0f);
    // At least 1, because ImGui asserts on an invisible button with no width, which a very narrow
    // panel could otherwise produce.
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    ImGui::InvisibleButton("##session_row", ImVec2(width, height),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const PanelRect rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    const bool hovered = ImGui::IsItemHovered();
    const bool dragging = ImGui::GetDragDropPayload() != nullptr;
    const bool ssh = session.protocol == Protocol::Ssh;
    const std::string_view badge = ssh ? "SSH" : "RDP";

    if (ImGui::IsItemVisible()) {
        ImDrawList* list = ImGui::GetWindowDrawList();
        // Hover highlights stop during a drag, but the pressed row stays lit, so the row being
        // dragged remains marked.
        if ((hovered && !dragging) || ImGui::IsItemActive())
            list->AddRectFilled(rect.min, rect.max, rgb(colours::kAccent, 18), 3.0f);
        const float cy = (rect.min.y + rect.max.y) * 0.5f;
        float x = rect.min.x + ImGui::GetStyle().FramePadding.x;
        const ImU32 badge_colour = rgb(ssh ? colours::kOrange : colours::kAccent);
        badge_font.draw(list, ImVec2(x, cy - badge_font.size * 0.5f), badge_colour, badge);
        x += badge_font.measure(badge).x + label_font.measure("  ").x;
        label_font.draw(list, ImVec2(x, cy - label_font.size * 0.5f), rgb(colours::kText), session_label(session));
    }
    if (hovered && !dragging) {
        ImGui::BeginTooltip();
        text_unformatted(badge);
        text_unformatted(session_tooltip_address(session));
        ImGui::EndTooltip();
    }
    // Folders open and close by clicks only, not by holding a drag over them.
    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoHoldToOpenOthers)) {
        // ImGui copies the bytes, so the id need not outlive this call. It expects a null pointer
        // together with size 0, hence the special case for an empty id.
        ImGui::SetDragDropPayload(kSessionDragPayload, session.id.empty() ? nullptr : session.id.data(),
                                  session.id.size());
        text_unformatted(session_label(session));
        ImGui::EndDragDropSource();
    }
    if (ImGui::BeginDragDropTarget()) {
        // Without the before-delivery flag the payload comes back only on release, so no
        // IsDelivery() test is needed here. The dragged session goes to the folder of the row it
        // was dropped on.
        if (const ImGuiPayload* payload =
                ImGui::AcceptDragDropPayload(kSessionDragPayload, ImGuiDragDropFlags_AcceptNoDrawDefaultRect)) {
            std::string dragged = payload_id(payload);
            // Dropping a session on its own row raises nothing.
            if (dragged != session.id) {
                raise_tree_action(ctx.requests, TreeAction::MoveToFolder{std::move(dragged), session.group});
            }
        }
        ImGui::EndDragDropTarget();
    }
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        // The request carries its own copy, because it is applied after drawing, when the list
        // this reference points into may have changed.
        raise_tree_action(ctx.requests, TreeAction::Connect{clone_session(session)});
    }
    ctx.layout.rows.push_back(TreeRow{TreeRowKind::Session, session.id, rect, false});
    if (ImGui::BeginPopupContextItem("##session_menu")) {
        show_session_menu(session, ctx.folders, ctx.requests, &ctx.layout.menu_items);
        ImGui::EndPopup();
    }
    ImGui::PopID();
}

void show_session_tree(const FolderNode& node, const std::string& path, TreeContext& ctx) {
    for (const auto& [name, child] : node.children) {
        // At the top the path is empty and "prod" stays "prod"; one level down "eu" becomes
        // "prod/eu". The full path is the folder's ImGui scope, its layout key and the target of a
        // drop.
        const std::string full = path.empty() ? name : path + "/" + name;
        ImGui::PushID(full.data(), full.data() + full.size());
        show_folder_row(name, full, child, ctx);
        ImGui::PopID();
    }
    for (std::size_t i : node.session_indices) {
        if (i < ctx.sessions.size()) show_session_row(ctx.sessions[i], i, ctx);
    }
}

}  // namespace

// Walks down the path, reusing nodes that exist and adding those that do not. A path without parts
// returns the node it was given.
FolderNode& insert_folder_path(FolderNode& node, std::string_view path) {
    FolderNode* current = &node;
    for (std::string& part : split_folder_path(path)) current = &current->children[std::move(part)];
    return *current;
}

// The spaces keep a match from running from one field into the next: label "db" and host "alpha"
// do not match "dba". The text is lowered the same way as the query, so case does not matter.
std::string session_filter_text(const Session& session) {
    std::string text = session_label(session);
    text += ' ';
    text += session.host;
    text += ' ';
    text += session.username;
    text += ' ';
    text += session.group;
    return to_lower_full(text);
}

SessionTree build_session_tree(const std::vector<Session>& sessions, const std::vector<std::string>& folders,
                               std::string_view search) {
    SessionTree tree;
    const std::string_view trimmed = trim_white_space(search);
    tree.searching = !trimmed.empty();
    const std::string query = to_lower_full(trimmed);
    // During a search the stored folders are left out, so only folders that lead to a matching
    // session appear. A search of nothing but white space counts as none.
    if (query.empty()) {
        for (const std::string& path : folders) insert_folder_path(tree.root, path);
    }
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        if (!query.empty() && session_filter_text(sessions[i]).find(query) == std::string::npos) continue;
        // Indices are stored, not sessions, so the tree fits only the list it was built from. If
        // sessions[2] has the group "prod/eu", both folders are made as needed and 2 is added to
        // "eu".
        insert_folder_path(tree.root, sessions[i].group).session_indices.push_back(i);
    }
    return tree;
}

std::string_view empty_tree_text(bool store_has_sessions) {
    return store_has_sessions
               ? tr("No matching sessions.", "Tidak ada sesi yang cocok.")
               : tr("No sessions yet. Start with the SSH session button above.",
                    "Belum ada sesi. Mulai dari tombol Sesi SSH di atas.");
}

std::string session_tooltip_address(const Session& session) {
    return fmt::format("{}@{}:{}", session.username, session.host, session.port);
}

// The result points into rows, so it holds only while the layout lives and its rows stay
// unchanged. Null means the folder was not drawn.
const TreeRow* SessionListLayout::folder(std::string_view path) const {
    for (const TreeRow& r : rows) {
        if (r.kind == TreeRowKind::Folder && r.key == path) return &r;
    }
    return nullptr;
}

const TreeRow* SessionListLayout::session(std::string_view id) const {
    for (const TreeRow& r : rows) {
        if (r.kind == TreeRowKind::Session && r.key == id) return &r;
    }
    return nullptr;
}

const MenuItemRect* SessionListLayout::menu_item(std::string_view label) const {
    for (const MenuItemRect& m : menu_items) {
        if (m.label == label) return &m;
    }
    return nullptr;
}

void paint_drop_outline(ImDrawList* list, const PanelRect& rect, float inset) {
    // The line is centred on its path, so an inset of 0.75, half of the 1.5 thickness, keeps all
    // of it inside the row.
    list->AddRect(ImVec2(rect.min.x + inset, rect.min.y + inset), ImVec2(rect.max.x - inset, rect.max.y - inset),
                  rgb(colours::kAccent), 3.0f, 0, 1.5f);
}

SessionListLayout show_session_list(const GuiContext& ctx, const std::vector<Session>& sessions,
                                    std::string_view search, const std::vector<std::string>& folders,
                                    FrameRequests& requests) {
    SessionListLayout layout;
    const SessionTree tree = build_session_tree(sessions, folders, search);
    // Folders alone are enough to draw the tree, so an empty folder still shows when there are no
    // sessions.
    if (!tree.root.children.empty() || !tree.root.session_indices.empty()) {
        // Filled by position, so the order must follow the fields of TreeContext.
        TreeContext tc{ctx, sessions, folders, requests, tree.searching, layout};
        show_session_tree(tree.root, std::string(), tc);
        return layout;
    }
    ImGui::Dummy(ImVec2(0, 12.0f));
    const SizedFont font(ctx, kEmptyTextSize);
    // With nothing to draw, having sessions at all means that the search hid them, and the text
    // says so.
    const std::string_view text = empty_tree_text(!sessions.empty());
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Wrapped to the panel, whose edge the user moves.
    const float wrap = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    // The wrap width stays at 1 or more, as 0 would mean a single line. Measuring and drawing must
    // use the same width, or the reserved space would not fit the text.
    const ImVec2 size = font.measure(text, wrap);
    font.draw(ImGui::GetWindowDrawList(), at, rgb(colours::kMuted), text, wrap);
    // Painted text takes no room in ImGui's layout, so an empty item of the same size reserves it.
    ImGui::Dummy(size);
    layout.empty_text_shown = true;
    layout.empty_text = PanelRect{at, ImVec2(at.x + size.x, at.y + size.y)};
    return layout;
}

}  // namespace qv
