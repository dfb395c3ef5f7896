#pragma once
// The saved sessions as a folder tree: built afresh each frame from the
// store, the search text and the library's folder list, then drawn. The
// tree changes nothing itself; its requests go onto the frame's requests.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/frame_requests.h"
#include "app/ui.h"
#include "platform/window/window.h"
#include "session/session.h"

namespace qv {

// The drag-and-drop payload type of a dragged session row; the payload is
// the session's id.
inline constexpr const char* kSessionDragPayload = "QV_SESSION_ID";

struct FolderNode {
    // Positions in the store's list of the sessions in this folder, in list order.
    std::vector<std::size_t> session_indices;
    // Sub-folders by name, in byte order of the names.
    std::map<std::string, FolderNode> children;
};

// The node of `path` below `node`, created with its missing ancestors; the
// node itself for a path without names.
FolderNode& insert_folder_path(FolderNode& node, std::string_view path);

// What the search looks in: label, host, user name and group, separated by
// single blanks, lower-cased.
std::string session_filter_text(const Session& session);

struct SessionTree {
    FolderNode root;
    bool searching = false;  // the search text, trimmed, is not empty
};

// Without a search every listed folder is a node, empty or not; with one,
// only the folders of the sessions whose filter text holds the query.
SessionTree build_session_tree(const std::vector<Session>& sessions, const std::vector<std::string>& folders,
                               std::string_view search);

// The line shown instead of an empty tree.
std::string_view empty_tree_text(bool store_has_sessions);

// "{user}@{host}:{port}", the second line of a row's tooltip.
std::string session_tooltip_address(const Session& session);

// Where the tree's parts were drawn in the last frame, for tests and for
// finding them on screen.
enum class TreeRowKind { Folder, Session };
struct TreeRow {
    TreeRowKind kind = TreeRowKind::Folder;
    std::string key;  // the folder's full path, or the session's id
    PanelRect rect;
    bool open = false;  // folders: the body is shown
};
struct MenuItemRect {
    std::string label;  // the entry's text (a folder path for the Move-to list)
    PanelRect rect;
    bool enabled = true;
};
struct SessionListLayout {
    std::vector<TreeRow> rows;
    std::vector<MenuItemRect> menu_items;  // entries of the menus open in this frame
    bool empty_text_shown = false;
    PanelRect empty_text;  // where the empty-list line was drawn

    const TreeRow* folder(std::string_view path) const;
    const TreeRow* session(std::string_view id) const;
    const MenuItemRect* menu_item(std::string_view label) const;
};

// Draws the tree (or the empty-list line) for one frame.
SessionListLayout show_session_list(const GuiContext& ctx, const std::vector<Session>& sessions,
                                    std::string_view search, const std::vector<std::string>& folders,
                                    FrameRequests& requests);

// Paints a blue drop outline along a rectangle, `inset` points inside it.
void paint_drop_outline(ImDrawList* list, const PanelRect& rect, float inset);

}  // namespace qv
