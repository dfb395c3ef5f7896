// core/os.h on macOS. Not built on Linux; written against the macOS SDK's
// documented calls.
#include "core/os.h"

#include <pthread.h>
#include <sys/random.h>  // getentropy

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qv::os {

// macOS names only the calling thread: one argument.
void set_thread_name(const std::string& name) { pthread_setname_np(name.c_str()); }

std::string thread_name() {
    char name[64] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return {};
    return name;
}

std::error_code fill_random(std::span<std::uint8_t> out) {
    // getentropy gives at most 256 bytes a call.
    for (std::size_t done = 0; done < out.size();) {
        const std::size_t step = std::min<std::size_t>(256, out.size() - done);
        if (getentropy(out.data() + done, step) != 0) return {errno, std::generic_category()};
        done += step;
    }
    return {};
}

std::string error_text(int err) {
    char buf[256];
    // XSI strerror_r: 0 when buf holds the text.
    if (strerror_r(err, buf, sizeof buf) != 0) return std::string("error ") + std::to_string(err);
    return buf;
}

}  // namespace qv::os
