/*
 * Builds and draws the menus of a session row, of a folder and of the top level. What a menu
 * offers, how an entry is worded and which action it stands for is decided by functions that make
 * no ImGui calls; the show_ functions draw the entries and turn a click into a request. Each drawn
 * entry's rectangle is also added to the caller's list, if there is one.
 */
#include "app/sidebar/tree_menus.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "core/text.h"
#include "session/folders.h"

namespace qv {
namespace {

// Reads the rectangle of ImGui's last item, so it has to follow the entry before another item is
// submitted. A null list means the caller wants no rectangles. The label is copied and may go away
// afterwards.
void record(std::vector<MenuItemRect>* rects, std::string_view label, bool enabled = true) {
    if (rects == nullptr) return;
    rects->push_back(MenuItemRect{std::string(label), PanelRect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()},
                                  enabled});
}

// Also bound to the last item: call it directly after the entry it explains.
void hover_text(std::string_view text) {
    if (!ImGui::IsItemHovered()) return;
    ImGui::BeginTooltip();
    text_unformatted(text);
    ImGui::EndTooltip();
}

// The id after "###" keeps an entry's identity when the language changes;
// the labels are our own texts, never user text.
bool menu_entry(std::string_view label, std::string_view id, std::vector<MenuItemRect>* rects) {
    // "Connect" with the id "connect" becomes "Connect###connect"; ImGui shows the part before the
    // marks. The string also supplies the terminator that a string_view lacks.
    std::string full(label);
    full += "###";
    full += id;
    const bool clicked = ImGui::MenuItem(full.c_str());
    record(rects, label);
    return clicked;
}

// Each empty Dummy takes no height but adds one item gap, which widens the space on both sides of
// the line.
void menu_separator() {
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 0));
}

}  // namespace

// The session's present folder is listed but disabled. For the group "work/db" and the folders
// "home" and "work/db" this gives three entries: the top level and "home" enabled, "work/db"
// disabled. Only the group is normalised here, so the listed paths must already be in that form to
// match.
std::vector<MoveToEntry> move_to_entries(const Session& session, const std::vector<std::string>& folders) {
    const std::string current = normal_folder_path(session.group);
    std::vector<MoveToEntry> entries;
    entries.reserve(folders.size() + 1);
    entries.push_back(MoveToEntry{std::string(tr("(top level)", "(tingkat atas)")), std::string(), !current.empty()});
    for (const std::string& path : folders) entries.push_back(MoveToEntry{path, path, path != current});
    return entries;
}

// The order here is the order on screen. The top level is no folder of its own, so the empty path
// gets no Rename and no Delete.
std::vector<FolderMenuEntry> folder_menu_entries(std::string_view path) {
    if (path.empty()) {
        return {FolderMenuEntry::NewSshSession, FolderMenuEntry::NewRdpSession, FolderMenuEntry::NewFolder};
    }
    return {FolderMenuEntry::NewSshSession, FolderMenuEntry::NewRdpSession, FolderMenuEntry::NewSubfolder,
            FolderMenuEntry::Rename, FolderMenuEntry::DeleteFolder};
}

std::string_view folder_menu_label(FolderMenuEntry entry) {
    switch (entry) {
        case FolderMenuEntry::NewSshSession:
            return tr("New SSH session here", "Sesi SSH baru di sini");
        case FolderMenuEntry::NewRdpSession:
            return tr("New RDP session here", "Sesi RDP baru di sini");
        case FolderMenuEntry::NewFolder:
            return tr("New folder…", "Folder baru…");
        case FolderMenuEntry::NewSubfolder:
            return tr("New subfolder…", "Subfolder baru…");
        case FolderMenuEntry::Rename:
            return tr("Rename…", "Ganti nama…");
        case FolderMenuEntry::DeleteFolder:
            return tr("Delete folder", "Hapus folder");
    }
    // Reached only by a value outside the enum. The switch has no default, so compilers can warn
    // when a new entry lacks a label.
    return {};
}

TreeAction folder_menu_action(FolderMenuEntry entry, std::string_view path) {
    // The action waits in the requests after the menu is gone, so it owns its path instead of
    // viewing the caller's.
    const std::string p(path);
    switch (entry) {
        case FolderMenuEntry::NewSshSession:
            return TreeAction{TreeAction::NewSession{Protocol::Ssh, p}};
        case FolderMenuEntry::NewRdpSession:
            return TreeAction{TreeAction::NewSession{Protocol::Rdp, p}};
        // The two differ only in label; both create a folder below `path`, which is empty for the
        // top level.
        case FolderMenuEntry::NewFolder:
        case FolderMenuEntry::NewSubfolder:
            return TreeAction{TreeAction::NewFolder{p}};
        case FolderMenuEntry::Rename:
            return TreeAction{TreeAction::RenameFolder{p}};
        case FolderMenuEntry::DeleteFolder:
            return TreeAction{TreeAction::DeleteFolder{p}};
    }
    return TreeAction{TreeAction::NewFolder{p}};
}

// Requests outlive this call, so Connect, Edit and Duplicate carry their own clone of the session,
// while Delete and the Move-to list need only its id.
void show_session_menu(const Session& session, const std::vector<std::string>& folders, FrameRequests& requests,
                       std::vector<MenuItemRect>* rects) {
    if (menu_entry(tr("Connect", "Sambungkan"), "connect", rects)) {
        raise_tree_action(requests, TreeAction::Connect{clone_session(session)});
    }
    if (menu_entry(tr("Edit", "Ubah"), "edit", rects))
        raise_tree_action(requests, TreeAction::Edit{clone_session(session)});
    if (menu_entry(tr("Duplicate", "Salin"), "duplicate", rects)) {
        raise_tree_action(requests, TreeAction::Duplicate{clone_session(session)});
    }
    // Explains the Duplicate entry, still the last item here, so it must stay ahead of the Move-to
    // menu.
    hover_text(tr("Create a new session with the same settings", "Buat sesi baru dengan pengaturan yang sama"));
    const std::string_view move_to = tr("Move to", "Pindahkan ke");
    const std::string move_label = std::string(move_to) + "###move_to";
    const bool move_open = ImGui::BeginMenu(move_label.c_str());
    record(rects, move_to);
    // ImGui wants EndMenu only when BeginMenu returned true, unlike EndChild.
    if (move_open) {
        show_move_to_list(session, folders, requests, rects);
        ImGui::EndMenu();
    }
    menu_separator();
    if (menu_entry(tr("Delete", "Hapus"), "delete", rects)) raise_tree_action(requests, TreeAction::Delete{session.id});
}

void show_move_to_list(const Session& session, const std::vector<std::string>& folders, FrameRequests& requests,
                       std::vector<MenuItemRect>* rects) {
    const std::vector<MoveToEntry> entries = move_to_entries(session, folders);
    const ImGuiStyle& style = ImGui::GetStyle();
    float widest = 0;
    for (const MoveToEntry& e : entries) widest = std::max(widest, text_size(e.label).x);
    const float line = ImGui::GetTextLineHeight();
    // There is one gap fewer than entries: 3 entries with lines of 16 and gaps of 4 take 3 * 20 -
    // 4 = 56. The top-level entry is always there, so the height cannot fall below one line.
    const float content = static_cast<float>(entries.size()) * (line + style.ItemSpacing.y) - style.ItemSpacing.y;
    const bool scrolls = content > kMoveToMaxHeight;
    // The scrollbar takes its width from inside the child; without the extra room it would cut
    // into the longest path.
    const ImVec2 size(widest + (scrolls ? style.ScrollbarSize + style.ItemSpacing.x : 0.0f),
                      std::min(content, kMoveToMaxHeight));
    if (ImGui::BeginChild("##move_to_list", size, false)) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const MoveToEntry& e = entries[i];
            // All entries share one ImGui label, so the index is what tells them apart.
            ImGui::PushID(static_cast<int>(i));
            // The label is a folder path, user text: painted, never an ImGui label.
            // (The entry's rectangle reaches left of the cursor; the text starts at it.)
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const bool clicked = ImGui::Selectable("##move_entry", false,
                                                   e.enabled ? ImGuiSelectableFlags_None : ImGuiSelectableFlags_Disabled,
                                                   ImVec2(widest, 0));
            // Painted after the Selectable, so the text lies over its hover highlight. Drawing to
            // the list submits no item, so record below still gets the Selectable's rectangle.
            ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(e.enabled ? ImGuiCol_Text : ImGuiCol_TextDisabled),
                                                e.label.data(), e.label.data() + e.label.size());
            record(rects, e.label, e.enabled);
            ImGui::PopID();
            if (clicked && e.enabled) {
                raise_tree_action(requests, TreeAction::MoveToFolder{session.id, e.path});
                // Inside the scroll area the entry does not close the menus itself.
                ImGui::CloseCurrentPopup();
            }
        }
    }
    // Outside the if, because ImGui requires EndChild whatever BeginChild returned.
    ImGui::EndChild();
}

void show_folder_menu(std::string_view path, FrameRequests& requests, std::vector<MenuItemRect>* rects) {
    for (FolderMenuEntry entry : folder_menu_entries(path)) {
        // Sets the new-session entries apart from the folder entries. A menu holds just one of
        // these two, so it gets one separator.
        if (entry == FolderMenuEntry::NewFolder || entry == FolderMenuEntry::NewSubfolder) menu_separator();
        // The id comes from the entry's enum value, not its position, so rearranging a menu leaves
        // the ids alone.
        const std::string id = "folder_entry_" + std::to_string(static_cast<int>(entry));
        if (menu_entry(folder_menu_label(entry), id, rects)) requests.push(folder_menu_action(entry, path));
        if (entry == FolderMenuEntry::DeleteFolder) {
            hover_text(tr("Its sessions and subfolders move up one level; nothing is deleted",
                          "Sesi dan subfoldernya naik satu tingkat; tidak ada yang terhapus"));
        }
    }
}

}  // namespace qv
