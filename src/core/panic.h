#pragma once
// Internal errors: a failed check of our own, an exception nobody caught, or
// std::terminate. Each one is described once, to the process-wide panic
// hook, on the thread where it happened; then only the failing work ends.
//
// panic() runs the hook and throws PanicUnwind, which the catch site of the
// thread or task (run_guarded, spawn_named_thread, Runtime::spawn) takes
// without reporting again. Any other exception that reaches a catch site is
// described there. On the main thread the exception ends the program.

#include <exception>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"

namespace qv {

struct PanicInfo {
    // Where it happened; empty when nobody knows (std::terminate).
    std::string file;
    unsigned line = 0;
    unsigned column = 0;
    std::optional<std::string> message;
    // The failing thread's name ("main" for the main thread).
    std::string thread;
};

PanicInfo make_panic_info(std::optional<std::string> message, const std::source_location& where);

// "panicked at FILE:LINE:COLUMN" and, with a message, ":", a line feed and
// the message.
std::string describe_panic(const PanicInfo& info);

using PanicHook = std::function<void(const PanicInfo&)>;

// The report written when no other hook is installed:
// "thread 'NAME' panicked at ..." on standard error.
void default_panic_report(const PanicInfo& info);

// Takes the installed hook out (the default report when none was set) and
// leaves the default in its place.
PanicHook take_panic_hook();
void set_panic_hook(PanicHook hook);

// Runs the installed hook. Never throws.
void run_panic_hook(const PanicInfo& info) noexcept;

// Thrown after the hook has described the error; deliberately not a
// std::exception, so generic handlers do not swallow it.
struct PanicUnwind {};

[[noreturn]] void panic(std::string message, std::source_location where = std::source_location::current());

// An invariant of our own code.
inline void expect_that(bool condition, std::string_view what,
                        std::source_location where = std::source_location::current()) {
    if (!condition) panic(std::string(what), where);
}

// Describes an exception that reached a catch site; a PanicUnwind was
// described when it was raised and is left alone.
void report_exception(std::exception_ptr error, const std::source_location& where) noexcept;

// Runs the work; an internal error in it is reported and ends only it.
// True when the work finished normally.
template <class F>
bool run_guarded(F&& work, std::source_location where = std::source_location::current()) noexcept {
    try {
        std::forward<F>(work)();
        return true;
    } catch (const PanicUnwind&) {
    } catch (...) {
        report_exception(std::current_exception(), where);
    }
    return false;
}

// Starts a detached thread with that name (at most 15 bytes reach the
// system) whose body runs guarded. An error when the thread cannot start.
Result<void> spawn_named_thread(std::string name, std::function<void()> body,
                                std::source_location where = std::source_location::current());

// The thread that started the program (it ran the static initialisers).
bool is_main_thread();
// The current thread's name: "main" on the main thread, else the system's.
std::string current_thread_name();

// std::terminate describes the error to the hook (unless it is a
// PanicUnwind) before the previous terminate handler ends the process.
void install_terminate_handler();

}  // namespace qv
