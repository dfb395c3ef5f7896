#include "app/settings.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "core/utf8.h"
#include "session/paths.h"

namespace qv {
namespace fs = std::filesystem;

std::optional<fs::path> settings_path() {
    auto data = data_dir();
    if (!data) return std::nullopt;
    return *data / "settings.json";
}

nlohmann::json load_settings() {
    auto empty = nlohmann::json::object();
    auto path = settings_path();
    if (!path) return empty;
    std::ifstream in(*path, std::ios::binary);
    if (!in) return empty;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || !is_valid_utf8(text)) return empty;
    auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object()) return empty;
    return parsed;
}

std::optional<std::string> settings_text(const nlohmann::json& settings) {
    // nlohmann's objects are std::map<std::string, ...>: their keys come out
    // in byte order already.
    try {
        return settings.dump(2, ' ', /*ensure_ascii=*/false);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

void save_setting(std::string_view key, std::string_view value) {
    auto path = settings_path();
    if (!path) return;
    nlohmann::json settings = load_settings();
    settings[std::string(key)] = std::string(value);
    auto text = settings_text(settings);
    if (!text) return;
    std::error_code ec;
    fs::create_directories(path->parent_path(), ec);
    std::ofstream out(*path, std::ios::binary | std::ios::trunc);
    if (out) out.write(text->data(), static_cast<std::streamsize>(text->size()));
}

}  // namespace qv
