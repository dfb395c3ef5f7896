/*
 * Leaves a trace of a fatal event in a log file and a message box. The panic hook turns the panic
 * into text and hands it to report_startup_error, which can also be called directly with any text.
 */
#include "app/fatal_report.h"

#include <fstream>
#include <mutex>
#include <system_error>

#include "core/text.h"
#include "platform/dialogs.h"
#include "session/paths.h"

namespace qv {
namespace fs = std::filesystem;
namespace {

// The log always holds one whole report: the later one replaces the earlier.
std::mutex g_report_mutex;

}  // namespace

std::optional<fs::path> startup_log_path() {
    auto logs = logs_dir();
    if (!logs) return std::nullopt;
    return *logs / "startup-error.log";
}

std::string internal_error_text(const PanicInfo& info) {
    return std::string(tr("Quorvane stopped because of an internal error.",
                          "Quorvane berhenti karena kesalahan internal.")) +
           "\n\n" + describe_panic(info);
}

void report_startup_error(std::string_view text) {
    auto log = startup_log_path();
    if (!log) {
        show_fatal_dialog(text);
        return;
    }
    {
        std::lock_guard lock(g_report_mutex);
        std::error_code ec;
        fs::create_directories(log->parent_path(), ec);
        std::ofstream out(*log, std::ios::binary | std::ios::trunc);
        if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    // The box is opened after the lock's scope has ended, so a thread that reports meanwhile can
    // write its log without waiting for the user to close it.
    std::string message(text);
    message += "\n\n";
    message += tr("Logged in:", "Dicatat di:");
    message += "\n";
    message += log->string();
    show_fatal_dialog(message);
}

void show_fatal_dialog(std::string_view text) {
    if (!is_main_thread()) return;
    message_box("Quorvane", text, MessageLevel::Error);
}

void install_panic_reporting() {
    // The earlier hook is moved into the new one, which therefore owns it; it may be empty, hence
    // the test before the call.
    PanicHook previous = take_panic_hook();
    set_panic_hook([previous = std::move(previous)](const PanicInfo& info) {
        if (previous) previous(info);
        report_startup_error(internal_error_text(info));
    });
    install_terminate_handler();
}

}  // namespace qv
