/*
 * Collects what is known about an internal error into a PanicInfo and passes it to one
 * process-wide hook, or to a report on standard error when no hook is set. panic(),
 * report_exception() and the terminate handler all end in run_panic_hook(). A PanicUnwind stands
 * for an error whose hook has already run, so the later stages pass it over. The hook is shared by
 * all threads under one mutex, and on_terminate() takes part only after
 * install_terminate_handler() has been called.
 */
#include "core/panic.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/os.h"

namespace qv {
namespace {

std::mutex g_hook_mutex;
PanicHook g_hook;  // empty: the default report

// Dynamic initialisation runs on the thread that starts the program.
const std::thread::id g_main_thread = std::this_thread::get_id();

std::terminate_handler g_previous_terminate = nullptr;
// Set by the first thread to enter on_terminate(), so a second failing thread, or a terminate
// raised by the report itself, skips the report and goes straight to ending the process.
std::atomic<bool> g_terminating{false};

// The message of a caught exception; none for a PanicUnwind.
std::optional<std::string> exception_message(std::exception_ptr error, bool& already_reported) {
    already_reported = false;
    try {
        // The type behind an exception_ptr can only be told by throwing it again and catching it.
        std::rethrow_exception(error);
    } catch (const PanicUnwind&) {
        already_reported = true;
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string("uncaught exception: ") + e.what();
    } catch (...) {
        return std::string("uncaught exception of an unknown type");
    }
}

void on_terminate() {
    if (!g_terminating.exchange(true)) {
        // The place stays empty here, so describe_panic() writes "an unknown place".
        PanicInfo info;
        info.thread = current_thread_name();
        bool already = false;
        if (std::exception_ptr e = std::current_exception()) {
            info.message = exception_message(e, already);
        } else {
            info.message = "std::terminate was called";
        }
        if (!already) run_panic_hook(info);
    }
    if (g_previous_terminate != nullptr) g_previous_terminate();
    // Reached when there is no previous handler or when it returns; a terminate handler itself
    // must not return.
    std::abort();
}

}  // namespace

PanicInfo make_panic_info(std::optional<std::string> message, const std::source_location& where) {
    PanicInfo info;
    info.file = where.file_name() != nullptr ? where.file_name() : "";
    info.line = where.line();
    info.column = where.column();
    info.message = std::move(message);
    info.thread = current_thread_name();
    return info;
}

std::string describe_panic(const PanicInfo& info) {
    std::string out = "panicked at ";
    if (info.file.empty()) {
        out += "an unknown place";
    } else {
        out += info.file + ":" + std::to_string(info.line) + ":" + std::to_string(info.column);
    }
    if (info.message) out += ":\n" + *info.message;
    return out;
}

void default_panic_report(const PanicInfo& info) {
    std::string text = "thread '" + info.thread + "' " + describe_panic(info) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

PanicHook take_panic_hook() {
    std::lock_guard lock(g_hook_mutex);
    // The caller gets a callable hook in either case, so it can wrap the old hook in a new one
    // without testing for empty.
    PanicHook hook = std::exchange(g_hook, PanicHook());
    if (!hook) hook = default_panic_report;
    return hook;
}

void set_panic_hook(PanicHook hook) {
    std::lock_guard lock(g_hook_mutex);
    g_hook = std::move(hook);
}

void run_panic_hook(const PanicInfo& info) noexcept {
    PanicHook hook;
    {
        std::lock_guard lock(g_hook_mutex);
        // Copied so that the hook runs with the mutex free: a hook that calls set_panic_hook() or
        // panics itself would otherwise lock the same mutex twice.
        hook = g_hook;
    }
    try {
        if (hook) {
            hook(info);
        } else {
            default_panic_report(info);
        }
    } catch (...) {
        // A hook that fails itself has nobody left to tell.
    }
}

void panic(std::string message, std::source_location where) {
    run_panic_hook(make_panic_info(std::move(message), where));
    throw PanicUnwind{};
}

void report_exception(std::exception_ptr error, const std::source_location& where) noexcept {
    if (!error) return;
    bool already = false;
    auto message = exception_message(error, already);
    if (already) return;
    run_panic_hook(make_panic_info(std::move(message), where));
}

Result<void> spawn_named_thread(std::string name, std::function<void()> body, std::source_location where) {
    try {
        // The body goes through run_guarded() because an exception leaving a thread's function
        // calls std::terminate. It runs on the new thread, so the catch below sees only a failed
        // start.
        std::thread thread([name, body = std::move(body), where]() mutable {
            // The system keeps 15 bytes and the terminating zero.
            std::string shown = name.substr(0, 15);
            os::set_thread_name(shown);
            run_guarded(body, where);
        });
        thread.detach();
    } catch (const std::system_error& e) {
        return fail(e.what());
    }
    return {};
}

bool is_main_thread() { return std::this_thread::get_id() == g_main_thread; }

std::string current_thread_name() {
    if (is_main_thread()) return "main";
    std::string name = os::thread_name();
    return name.empty() ? "<unnamed>" : name;
}

void install_terminate_handler() {
    std::terminate_handler previous = std::set_terminate(on_terminate);
    // On a second call the previous handler is on_terminate itself; storing it would make
    // on_terminate() call itself without end.
    if (previous != on_terminate) g_previous_terminate = previous;
}

}  // namespace qv
