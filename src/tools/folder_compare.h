#pragma once
// The folders diff: two local folder trees listed off the UI thread and
// compared path by path. The folders are only read.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/result_slot.h"

namespace qv {

enum class DiffStatus : std::uint8_t { OnlyLeft = 0, OnlyRight = 1, Different = 2, Identical = 3 };

struct DiffRow {
    std::string path;  // relative to both folders, "/"-separated, shown as text
    DiffStatus status = DiffStatus::Identical;

    friend bool operator==(const DiffRow&, const DiffRow&) = default;
};

enum class EntryKind : std::uint8_t { File, Folder, Special };

struct FolderEntry {
    std::uint64_t len = 0;  // bytes, links not followed; 0 for folders and when unknown
    bool is_folder = false;
    // A named pipe, socket or device: listed like a file, never opened.
    bool is_special = false;
    // The kind of a special file (its S_IFMT bits) and a device's number, to
    // tell two of them apart without opening them.
    std::uint32_t special_type = 0;
    std::uint64_t device = 0;
    // The display key: the relative path as text, invalid UTF-8 replaced by
    // U+FFFD and every "\" by "/". Two names may share it, so the tree is
    // keyed by the real path and this is only shown.
    std::string key;
    // The real path below the root, as the file system spells it.
    std::filesystem::path path;
};

// Keyed by the real relative path's bytes ("/"-separated), in byte order.
using FolderTree = std::map<std::string, FolderEntry>;

inline constexpr std::size_t kMaxTreeEntries = 200000;
inline constexpr std::size_t kCompareBlock = 64 * 1024;
inline constexpr std::size_t kMaxDrawnDiffRows = 5000;

// The whole tree below `root`, symbolic links skipped, or an error when the
// root cannot be read ("{root}/: {reason}") or holds more than `limit`
// entries. Folders below the root that cannot be read are left empty.
Result<FolderTree> list_folder_tree(const std::filesystem::path& root, std::size_t limit = kMaxTreeEntries);

// Merges two listings into rows in path order; a folder on one side only is
// one row, its contents none. File contents are read from the real paths.
std::vector<DiffRow> compare_folder_trees(const FolderTree& left, const FolderTree& right);

using FolderCompareOutcome = Result<std::vector<DiffRow>>;
using FolderCompareSlot = std::shared_ptr<ResultSlot<FolderCompareOutcome>>;

// The compare thread's body: both listings, the rows or the first error,
// put into the slot; then `repaint`.
void run_folder_compare(const std::string& left, const std::string& right, const FolderCompareSlot& slot,
                        const std::function<void()>& repaint);

// The folders diff window's state; the default one is a fresh window.
struct FolderCompareState {
    std::string left;
    std::string right;
    std::optional<std::vector<DiffRow>> rows;  // the last compare that succeeded
    std::optional<std::string> error;          // the last compare that failed
    FolderCompareSlot job;                     // null: no compare runs
    bool show_identical = false;
};

struct DiffCounts {
    std::size_t only_left = 0, only_right = 0, different = 0, identical = 0;
};
DiffCounts count_diff_rows(const std::vector<DiffRow>& rows);

// Both fields hold something once trimmed, and no compare runs.
bool can_start_compare(const FolderCompareState& state);

// Starts the compare of the two trimmed fields on a detached thread; the
// slot goes to `job`. Does nothing when can_start_compare is false.
void start_folder_compare(FolderCompareState& state, std::function<void()> repaint);

// Takes a finished compare's outcome: rows replace the rows and clear the
// error; an error replaces the error and keeps the rows. True when taken.
bool take_compare_outcome(FolderCompareState& state);

// The rows drawn, in order: identical ones only when shown, at most
// kMaxDrawnDiffRows.
std::vector<const DiffRow*> visible_diff_rows(const std::vector<DiffRow>& rows, bool show_identical);

// "only left", "only right", "different", "identical" in the current language.
std::string_view diff_status_text(DiffStatus status);

}  // namespace qv
