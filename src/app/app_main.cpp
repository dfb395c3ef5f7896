/*
 * Runs the program in order: the language first, so that later texts can use it, then panic
 * reporting, the renderer attempts, and a report if no window opened.
 */
#include <cstdio>

#include "app/app.h"
#include "app/fatal_report.h"
#include "app/startup.h"
#include "platform/paths.h"

namespace qv {

int app_main() {
    set_ui_language(choose_ui_language(system_language_sources()));
    install_panic_reporting();
    const auto order = renderer_order(env_var("QUORVANE_RENDERER"));
    AttemptsOutcome outcome = run_renderer_attempts(order, run_window, main_window_options, app_creator, stderr);
    if (!outcome.opened) report_startup_error(window_failure_report(outcome.errors, executable_path()));
    return 0;
}

}  // namespace qv
