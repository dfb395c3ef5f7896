// core/os.h on Linux (glibc).
#include "core/os.h"

#include <pthread.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace qv::os {

// Linux refuses a name longer than 15 bytes, and the thread then keeps the name it had.
void set_thread_name(const std::string& name) { pthread_setname_np(pthread_self(), name.c_str()); }

std::string thread_name() {
    char name[64] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return {};
    return name;
}

std::error_code fill_random(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        // One call may fill only part of a large request, so the next starts at out.data() + done.
        const ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return {errno, std::generic_category()};
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::string error_text(int err) {
    char buf[256];
    // GNU strerror_r returns the text, which may or may not live in buf.
    const char* text = strerror_r(err, buf, sizeof buf);
    // The text is copied into a string here because it may point into buf, which ends with this
    // function.
    return text ? std::string(text) : std::string("error ") + std::to_string(err);
}

}  // namespace qv::os
