#pragma once
// The trace a fatal event leaves: startup-error.log in the logs folder and,
// on the main thread, a message box. Used for internal errors (the panic
// hook) and when no renderer can open the window.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/panic.h"

namespace qv {

// LOGS/startup-error.log; none without a logs folder.
std::optional<std::filesystem::path> startup_log_path();

// "Quorvane stopped because of an internal error.", an empty line and the
// description, in the current language.
std::string internal_error_text(const PanicInfo& info);

// Replaces the log's content with the text (nothing added) and shows the
// text with the log's path in a message box on the main thread. Without a
// logs folder nothing is written and the box shows the text alone. Failures
// are ignored. Reports from several threads are written one at a time.
void report_startup_error(std::string_view text);

// A modal error box titled "Quorvane" (platform/dialogs.h); nothing when
// called on any thread but the main thread.
void show_fatal_dialog(std::string_view text);

// Installs the program's panic hook: it runs the hook installed before it,
// then reports internal_error_text. std::terminate goes through it too.
void install_panic_reporting();

}  // namespace qv
