#pragma once
// The import and export windows drawn with Dear ImGui, thin over the logic of
// windows.h. Buttons only raise the frame's flags; what they cause happens
// after the window (finish_import_window, finish_export_window). Every
// drawing function says where it put its widgets, for callers that want to
// know.

#include <imgui.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/palette.h"
#include "import/candidates.h"
#include "import/flows.h"
#include "import/windows.h"
#include "session/export.h"
#include "session/store.h"

namespace qv {

// Colours of both windows.
inline constexpr ImU32 import_grey = rgb(colours::kMuted);       // notes, details, warnings
inline constexpr ImU32 import_heading = rgb(colours::kAccent);   // folder and source headings
inline constexpr ImU32 import_label = rgb(colours::kText);       // session labels
inline constexpr ImU32 import_note = rgb(colours::kOrange);      // the note under an import row

struct WidgetBox {
    ImVec2 min{0, 0}, max{0, 0};
    bool enabled = true;
    std::string text;  // what it shows: a button's caption, a row's session label
    ImVec2 centre() const { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
};

struct SelectButtonsLayout {
    WidgetBox all, none;
};

// ---- Export window ---------------------------------------------------------

struct ExportRowLayout {
    std::size_t entry = 0;
    WidgetBox check;
};

struct ExportListLayout {
    std::vector<std::string> headings;  // in drawing order
    std::vector<ExportRowLayout> rows;
};

struct ExportButtonsLayout {
    WidgetBox export_button, close;
};

struct ExportDialogLayout {
    SelectButtonsLayout select;
    ExportListLayout list;
    ExportButtonsLayout buttons;
};

struct ExportWindowFrame {
    ExportWindowFlags flags;
    ExportDialogLayout layout;
    WidgetBox window;
};

// The window "Export sessions": centred, fixed, 520 points wide, with a
// title-bar close control. The entries are pruned first.
ExportWindowFrame show_export_window(std::vector<ExportEntry>& entries, const SessionStore& store);
// One frame of the export window while it is open: drawing, then the flags'
// effect. The outcome of a written (or failed) export is returned for the status line.
std::optional<ExportOutcome> export_window_frame(std::optional<std::vector<ExportEntry>>& export_dialog,
                                                 const SessionStore& store,
                                                 const ExportPathChooser& choose_path = save_file_dialog_checked);

// The window's body and its pieces.
ExportDialogLayout show_export_dialog(std::vector<ExportEntry>& entries, const SessionStore& store,
                                      ExportWindowFlags& flags);
SelectButtonsLayout show_export_select_buttons(std::span<ExportEntry> entries);
ExportListLayout show_export_list(std::span<ExportEntry> entries, const SessionStore& store);
WidgetBox show_export_row(ExportEntry& entry, const Session& session);
ExportButtonsLayout show_export_buttons(std::size_t selected, ExportWindowFlags& flags);

// ---- Import window ---------------------------------------------------------

struct ImportRowLayout {
    std::size_t item = 0;
    WidgetBox check;
    bool already_saved_shown = false;
    bool note_shown = false;
};

struct ImportListLayout {
    std::vector<std::string> headings;
    std::vector<ImportRowLayout> rows;  // in drawing order
};

struct ImportButtonsLayout {
    WidgetBox import_button, open_file, close;
    bool open_file_tooltip = false;  // the hover text was shown
};

struct ImportDialogLayout {
    std::optional<SelectButtonsLayout> select;  // only with candidates
    ImportListLayout list;
    bool nothing_found = false;  // the "Nothing found…" text instead of the list
    std::size_t warnings_shown = 0;
    ImportButtonsLayout buttons;
};

struct ImportWindowFrame {
    ImportWindowFlags flags;
    ImportDialogLayout layout;
    WidgetBox window;
};

// The window "Import sessions": centred, fixed, 560 points wide, with a
// title-bar close control.
ImportWindowFrame show_import_window(ImportResult& result);
// One frame of the import window while it is open: drawing, then the flags' effect.
ImportWindowOutcome import_window_frame(std::optional<ImportResult>& import_dialog, SessionStore& store,
                                        const ImportFileChooser& choose_file = open_file_dialog_checked);

ImportDialogLayout show_import_dialog(ImportResult& result, ImportWindowFlags& flags);
SelectButtonsLayout show_import_select_buttons(ImportResult& result);
ImportListLayout show_import_list(ImportResult& result);
ImportRowLayout show_import_row(ImportItem& item);
ImportButtonsLayout show_import_buttons(std::size_t ticked, ImportWindowFlags& flags);

}  // namespace qv
