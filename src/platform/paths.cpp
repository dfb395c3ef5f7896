/*
 * Finds the running executable and the temporary folder and reads environment variables, with an
 * empty path or no value as the answer when there is none.
 */
#include "platform/paths.h"

#include <cstdlib>
#include <system_error>

#ifdef __APPLE__
#include <mach-o/dyld.h>

#include <cstdint>
#include <vector>
#endif

namespace qv {
namespace fs = std::filesystem;

fs::path executable_path() {
    std::error_code ec;
#ifdef __APPLE__
    uint32_t size = 0;
    // With size 0 this call only stores the length needed, which sizes the buffer for the second
    // call.
    _NSGetExecutablePath(nullptr, &size);
    std::vector<char> buf(size + 1, '\0');
    if (_NSGetExecutablePath(buf.data(), &size) != 0) return {};
    fs::path p = fs::weakly_canonical(fs::path(buf.data()), ec);
    // When the path cannot be resolved, the unresolved one is still returned.
    return ec ? fs::path(buf.data()) : p;
#else
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p;
#endif
}

fs::path temp_dir() {
    const char* t = std::getenv("TMPDIR");
    return t && *t ? fs::path(t) : fs::path("/tmp");
}

std::optional<std::string> env_var(const char* name) {
    if (!name) return std::nullopt;
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

bool env_present(const char* name) { return name && std::getenv(name) != nullptr; }

}  // namespace qv
