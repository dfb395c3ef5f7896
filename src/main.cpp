// Quorvane's entry point. An internal error that reaches this point was
// reported where it happened (or is reported here) and ends the program.

#include <exception>
#include <source_location>

#include "app/app.h"
#include "core/panic.h"

int main() {
    try {
        return qv::app_main();
    } catch (const qv::PanicUnwind&) {
        return 101;
    } catch (...) {
        qv::report_exception(std::current_exception(), std::source_location::current());
        return 101;
    }
}
