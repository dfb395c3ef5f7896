#pragma once
// The system's file, folder and message dialogs. They block the calling
// thread until the user closes them. On Linux they are zenity (or the program
// named by QUORVANE_DIALOG_PROGRAM) started with an argument list; no GL and
// no window of ours is needed, so a message box works when every renderer failed.
//
// Each dialog comes twice: the checked form tells "could not show the dialog"
// (an error) from the user's cancel (no value); the plain form treats both as
// a cancel.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace qv {

struct FileFilter {
    std::string name;                     // shown in the dialog, e.g. "JSON"
    std::vector<std::string> extensions;  // without the dot, e.g. "json"; "*" matches every file
};

struct SaveDialogOptions {
    std::string title;                   // empty: the dialog's own
    std::string file_name;               // the proposed name; empty: none
    std::filesystem::path start_folder;  // empty: the dialog's choice
    std::vector<FileFilter> filters;     // the first is selected
};

struct OpenDialogOptions {
    std::string title;
    std::filesystem::path start_folder;
    std::vector<FileFilter> filters;
};

enum class MessageLevel { Info, Warning, Error };

// Asks before an existing file is chosen (overwrite confirmation).
Result<std::optional<std::filesystem::path>> save_file_dialog_checked(const SaveDialogOptions& options);
// Several files; empty on cancel.
Result<std::vector<std::filesystem::path>> open_files_dialog_checked(const OpenDialogOptions& options);
Result<std::optional<std::filesystem::path>> open_file_dialog_checked(const OpenDialogOptions& options);
Result<std::optional<std::filesystem::path>> pick_folder_dialog_checked(
    std::string_view title, const std::filesystem::path& start_folder = {});
// One OK button; the text is shown as it is (no markup).
Result<void> message_box_checked(std::string_view title, std::string_view text, MessageLevel level);

std::optional<std::filesystem::path> save_file_dialog(const SaveDialogOptions& options);
std::vector<std::filesystem::path> open_files_dialog(const OpenDialogOptions& options);
std::optional<std::filesystem::path> open_file_dialog(const OpenDialogOptions& options);
std::optional<std::filesystem::path> pick_folder_dialog(std::string_view title,
                                                        const std::filesystem::path& start_folder = {});
void message_box(std::string_view title, std::string_view text, MessageLevel level);

// The Linux dialog program: QUORVANE_DIALOG_PROGRAM when set and not empty
// (a path, or a name searched on PATH), else "zenity".
std::string dialog_program();

}  // namespace qv
