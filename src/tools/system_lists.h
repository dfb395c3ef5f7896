#pragma once
// The worker side of the three system lists and of the two one-shot system
// commands: the system's own tools run as argument lists (never through a
// shell), their output read into a ListTable, their failures kept as text.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/result_slot.h"
#include "tools/tool_kind.h"
#include "tools/worker.h"

namespace qv {

using ListRow = std::vector<std::string>;

// A loaded list. A cell past a row's end reads as the empty text.
struct ListTable {
    // Present: every row gets an "End" button; (PID column, name column).
    std::optional<std::pair<std::size_t, std::size_t>> end_columns;
    std::vector<std::string> columns;  // in the language of the load
    std::vector<ListRow> rows;         // in the order of the command output
    bool monospace = false;
};

using ListLoadSlot = std::shared_ptr<ResultSlot<Result<ListTable>>>;
// A success carries the message to show.
using EndProcessSlot = std::shared_ptr<ResultSlot<Result<std::string>>>;
using OpenTerminalSlot = std::shared_ptr<ResultSlot<Result<void>>>;

// Runs the program by its bare name (searched on PATH) with stdin empty and
// both outputs captured, to its end. Its output as text (invalid UTF-8
// replaced), also after a failure status when it printed anything but white
// space. Otherwise an error: "{program}: {cause}" when it cannot start, its
// trimmed stderr, or "{program}: exit status: {code}" (or the signal).
Result<std::string> run_command_capture(std::string_view program, const std::vector<std::string>& args);

// One single-cell row per line that is not blank ("\r\n" ends a line as
// well), with the line's trailing white space removed; indentation stays.
std::vector<ListRow> non_empty_lines(std::string_view text);

// `ps -axo pid=,rss=,comm=` lines as rows (name, PID, "{rss} K"); lines that
// do not read are skipped.
std::vector<ListRow> parse_ps_rows(std::string_view text);

// `lsof -nP -i...` lines appended as rows (protocol, address, port, PID,
// command), skipping the header, short lines and rows already in `rows`.
void append_lsof_rows(std::string_view text, std::vector<ListRow>& rows);

// The table of the list with these rows: its columns in the current language,
// its End columns and its text style.
ListTable make_list_table(ToolKind list_kind, std::vector<ListRow> rows);

// Runs the list's commands and reads them, on the calling thread.
Result<ListTable> load_list_table(ToolKind list_kind);

// Thread bodies: each computes its outcome, stores it and wakes the
// interface.
void run_list_loader(ToolKind list_kind, ListLoadSlot slot, Wake wake);
void run_end_process(std::string pid, EndProcessSlot slot, Wake wake);
void run_open_terminal(OpenTerminalSlot slot, Wake wake);

// Ends the process with `kill` (the default signal). Refused without running
// kill: a text that is not all ASCII digits, process 0 (kill's whole group),
// process 1 (init) and this program itself.
Result<std::string> end_process(std::string_view pid);

// Starts the desktop's terminal app without waiting for it:
// x-terminal-emulator, else the first of a short list found on PATH.
Result<void> open_terminal();

// The programs Open Terminal looks for on PATH, in order.
std::vector<std::string> terminal_candidates();

}  // namespace qv
