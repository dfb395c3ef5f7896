#include "session/paths.h"

#include <cstdlib>

#include "core/utf8.h"

namespace qv {
namespace {

std::optional<std::filesystem::path> home_path() {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return std::nullopt;
    // Used as it is: neither its existence nor its being absolute is checked,
    // and its bytes are kept even when they are not UTF-8.
    return std::filesystem::path(home);
}

}  // namespace

std::optional<std::filesystem::path> data_dir() {
    auto home = home_path();
    if (!home) return std::nullopt;
    return *home / "Library" / "Application Support" / "Quorvane";
}

std::optional<std::filesystem::path> logs_dir() {
    auto home = home_path();
    if (!home) return std::nullopt;
    return *home / "Library" / "Logs" / "Quorvane";
}

std::string home_dir_text() {
    const char* home = std::getenv("HOME");
    if (home == nullptr) return {};
    return decode_utf8_lossy(home);
}

}  // namespace qv
