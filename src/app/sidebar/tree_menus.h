#pragma once
// The session tree's context menus. An entry changes nothing itself: it
// pushes one request onto the frame's requests and closes the menu.

#include <string>
#include <string_view>
#include <vector>

#include "app/sidebar/session_tree.h"
#include "app/frame_requests.h"
#include "session/session.h"

namespace qv {

// One entry of the "Move to" list: "(top level)" for the empty path, else
// the path itself; the session's own folder (normalised) is disabled.
struct MoveToEntry {
    std::string label;
    std::string path;
    bool enabled = true;
};
std::vector<MoveToEntry> move_to_entries(const Session& session, const std::vector<std::string>& folders);

// The folder menu's entries for a path (empty: the top level), in order.
enum class FolderMenuEntry { NewSshSession, NewRdpSession, NewFolder, NewSubfolder, Rename, DeleteFolder };
std::vector<FolderMenuEntry> folder_menu_entries(std::string_view path);
std::string_view folder_menu_label(FolderMenuEntry entry);
TreeAction folder_menu_action(FolderMenuEntry entry, std::string_view path);

// The "Move to" list is at most this tall and scrolls beyond it.
inline constexpr float kMoveToMaxHeight = 320.0f;

// Bodies of the open menus; `rects` (may be null) receives where each entry was drawn.
void show_session_menu(const Session& session, const std::vector<std::string>& folders, FrameRequests& requests,
                       std::vector<MenuItemRect>* rects);
void show_move_to_list(const Session& session, const std::vector<std::string>& folders, FrameRequests& requests,
                       std::vector<MenuItemRect>* rects);
void show_folder_menu(std::string_view path, FrameRequests& requests, std::vector<MenuItemRect>* rects);

}  // namespace qv
