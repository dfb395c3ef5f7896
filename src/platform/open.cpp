#include "platform/open.h"

#include <string>

#include "platform/process.h"

namespace qv {

Result<void> open_with_system_checked(std::string_view text) {
    if (text.empty()) return fail("nothing to open");
    if (text.find('\0') != std::string_view::npos) return fail("refusing to open a text with a NUL byte");
    // It would be taken as an option: neither opener accepts "--".
    if (text.front() == '-') return fail("refusing to open an argument that starts with -");
#ifdef __APPLE__
    // A bare "open" could be something else on PATH.
    const char* opener = "/usr/bin/open";
#else
    const char* opener = "xdg-open";
#endif
    return spawn_detached({opener, std::string(text)});
}

void open_with_system(std::string_view text) { (void)open_with_system_checked(text); }

}  // namespace qv
