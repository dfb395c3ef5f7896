/*
 * Reads and writes the settings object on disk without keeping a copy in memory. Saving loads the
 * object, changes one key, serialises it, makes the folder and then replaces the file. Loading
 * reports no errors: content it cannot use gives an empty object.
 */
#include "app/settings.h"

#include <system_error>

#include "core/text.h"
#include "core/utf8.h"
#include "platform/file_read.h"
#include "platform/file_replace.h"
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
    auto text = read_regular_file(*path, kSettingsFileLimit);
    if (!text || !is_valid_utf8(*text)) return empty;
    // With exceptions off, bad JSON comes back as a discarded value, so that has to be tested
    // before use.
    auto parsed = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object()) return empty;
    return parsed;
}

std::optional<std::string> settings_text(const nlohmann::json& settings) {
    // nlohmann's objects are std::map<std::string, ...>: their keys come out
    // in byte order already.
    try {
        // dump throws on a string that is not valid UTF-8; the catch turns that into an empty
        // result.
        return settings.dump(2, ' ', /*ensure_ascii=*/false);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

Result<void> save_setting(std::string_view key, std::string_view value) {
    auto path = settings_path();
    if (!path) return {};
    nlohmann::json settings = load_settings();
    settings[std::string(key)] = std::string(value);
    // Serialised before the disk is touched, so a value that cannot be stored leaves folder and
    // file as they were.
    auto text = settings_text(settings);
    if (!text) {
        return fail(trf("the value of \"{}\" is not UTF-8 text", "nilai \"{}\" bukan teks UTF-8",
                        decode_utf8_lossy(key)));
    }
    std::error_code ec;
    // An existing folder is not an error here, so ec is set only for a real failure.
    fs::create_directories(path->parent_path(), ec);
    if (ec) return fail(Error(ec.message()).context(trf("creating the settings folder", "membuat folder konfigurasi")));
    if (auto written = replace_file_contents(*path, *text); !written) {
        return fail(std::move(written.error()).context(trf("writing settings.json", "menulis settings.json")));
    }
    return {};
}

std::string settings_save_failed_text(const Error& error) {
    return trf("Could not save the settings: {}", "Gagal menyimpan pengaturan: {}", error.display());
}

}  // namespace qv
