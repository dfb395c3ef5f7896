/*
 * Decides everything the program needs before its main window exists. The interface language comes
 * from the first of three sources that names one; each reader returns nothing on failure, so a
 * missing or malformed file simply passes the choice on. The window options, the renderer order
 * and the application creator then meet in the attempt loop, which stops at the first renderer
 * that runs and collects the errors of those that did not. Those errors feed the failure report,
 * whose text follows the current language, so the language has to be set before it is built.
 */
#include "app/startup.h"

#include "app/icon.h"
#include "app/settings.h"
#include "core/product.h"
#include "app/ui.h"
#include "core/text.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "platform/file_read.h"
#include "platform/languages.h"
#include "platform/paths.h"
#include "session/paths.h"

#include <nlohmann/json.hpp>

namespace qv {
namespace fs = std::filesystem;
namespace {

// Far above any real quorvane.ini, which names a language.
constexpr std::size_t kIniFileLimit = std::size_t{1} << 20;

// Read before the window opens: a FIFO or a device in the file's place must
// not hold the start, so it names nothing, like a missing file.
std::optional<std::string> read_text_file(const fs::path& path, std::size_t limit) {
    auto text = read_regular_file(path, limit);
    if (!text) return std::nullopt;
    // The move is explicit because `*text` is not itself a local being returned; without it the
    // whole content would be copied.
    return std::move(*text);
}

// `substr` clamps the length, so an `s` shorter than the prefix compares unequal and nothing is
// read past its end.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

std::optional<UiLanguage> parse_language_name(std::string_view text) {
    std::string name = ascii_lower(trim_white_space(text));
    if (name == "en" || name == "english") return UiLanguage::English;
    if (name == "id" || name == "indonesian") return UiLanguage::Indonesian;
    return std::nullopt;
}

std::optional<UiLanguage> language_from_settings_file(const fs::path& settings_json) {
    auto text = read_text_file(settings_json, kSettingsFileLimit);
    if (!text || !is_valid_utf8(*text)) return std::nullopt;
    // With exceptions off, malformed JSON comes back as a discarded value, which the next line
    // turns into "names nothing".
    auto json = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    auto it = json.find("language");
    if (it == json.end() || !it->is_string()) return std::nullopt;
    // `get_ref` throws on a type mismatch, so the `is_string` test above must stay ahead of it.
    return parse_language_name(it->get_ref<const std::string&>());
}

std::optional<UiLanguage> language_from_ini_text(std::string_view text) {
    if (!is_valid_utf8(text)) return std::nullopt;
    // Each pass takes one line off the front. For "a=1\nb=2" the first pass reads "a=1" and leaves
    // "b=2"; the second finds no newline, reads the rest and empties `text`, which ends the loop.
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        // The whole left side must be the key, so "; language=en" is skipped: its key is ";
        // language".
        if (ascii_lower(trim_white_space(line.substr(0, eq))) != "language") continue;
        // An unknown value does not end the search: "language=xx" followed by "language=id" gives
        // Indonesian.
        if (auto language = parse_language_name(line.substr(eq + 1))) return language;
    }
    return std::nullopt;
}

std::optional<UiLanguage> language_from_ini_file(const fs::path& ini) {
    auto text = read_text_file(ini, kIniFileLimit);
    if (!text) return std::nullopt;
    return language_from_ini_text(*text);
}

UiLanguage language_from_system(const std::optional<std::string>& first_preferred) {
    if (!first_preferred || !is_valid_utf8(*first_preferred)) return UiLanguage::English;
    std::string tag = ascii_lower(*first_preferred);
    // "in" is the former ISO 639 code for Indonesian. Bare codes are compared whole and longer
    // tags need the separator, so "id-ID" matches while a tag such as "idx" does not.
    if (tag == "id" || tag == "in" || starts_with(tag, "id-") || starts_with(tag, "id_") || starts_with(tag, "in-")) {
        return UiLanguage::Indonesian;
    }
    return UiLanguage::English;
}

LanguageSources system_language_sources() {
    LanguageSources s;
    // Without a data folder the path stays absent, and the choice starts at the ini file.
    if (auto data = data_dir()) s.settings_json = *data / "settings.json";
    s.executable = executable_path();
    s.system_first = first_preferred_language();
    return s;
}

UiLanguage choose_ui_language(const LanguageSources& sources) {
    if (sources.settings_json) {
        if (auto l = language_from_settings_file(*sources.settings_json)) return *l;
    }
    // A bare file name has no parent; joining its empty parent with "quorvane.ini" would look in
    // the current directory instead of beside the executable.
    if (!sources.executable.empty() && sources.executable.has_parent_path()) {
        if (auto l = language_from_ini_file(sources.executable.parent_path() / "quorvane.ini")) return *l;
    }
    return language_from_system(sources.system_first);
}

// A word that matches neither constant, such as "GPU" in capitals, falls through to the default
// order. The list is never empty, so at least one attempt is made.
std::vector<Renderer> renderer_order(const std::optional<std::string>& quorvane_renderer) {
    if (quorvane_renderer && is_valid_utf8(*quorvane_renderer)) {
        if (*quorvane_renderer == kGpuRendererWord) return {Renderer::Gpu};
        if (*quorvane_renderer == kOpenGlRendererWord) return {Renderer::OpenGL};
    }
    return {Renderer::OpenGL, Renderer::Gpu};
}

WindowOptions main_window_options() {
    WindowOptions o;
    o.title = std::string(kProductName);
    o.width = 1180;
    o.height = 760;
    o.min_width = 820;
    o.min_height = 520;
    if (auto icon = decode_app_icon()) {
        // The small picture has to be made first: the pixels of `icon` are moved into the options
        // further down. As the only picture pushed it lands at index 0, which is
        // kAboutIconPicture; when resizing fails the list stays empty.
        if (auto small = resize_image(*icon, kAboutIconPixels, kAboutIconPixels)) {
            o.pictures.push_back({std::move(small->pixels), small->width, small->height});
        }
        o.icon_width = icon->width;
        o.icon_height = icon->height;
        o.icon_rgba = std::move(icon->pixels);
    }
    o.ui_font_sizes = shell_font_sizes();
    return o;
}

std::string window_failure_report(const std::vector<std::string>& attempt_errors, const fs::path& executable) {
    std::string joined;
    for (size_t i = 0; i < attempt_errors.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += attempt_errors[i];
    }
    std::string out(tr("Quorvane cannot open its window.", "Quorvane tidak bisa membuka jendela."));
    out += "\n\n";
    out += joined;
    out += "\n\n";
    out += tr("This usually means the machine has no adequate graphics acceleration — common in VMs and inside "
              "RDP sessions.",
              "Ini biasanya berarti mesin ini tidak menyediakan akselerasi grafis yang memadai — umum terjadi di VM "
              "dan di dalam sesi RDP.");
    out += "\n\n";
    out += tr("Try starting it from a terminal with:", "Coba jalankan lewat terminal dengan:");
    out += "\n";
    out += "QUORVANE_RENDERER=";
    out += kGpuRendererWord;
    out += " ";
    out += executable.empty() ? std::string("quorvane") : executable.string();
    return out;
}

AttemptsOutcome run_renderer_attempts(const std::vector<Renderer>& order, const WindowRunner& run,
                                      const std::function<WindowOptions()>& options,
                                      const std::function<AppCreator()>& creator, std::FILE* err) {
    AttemptsOutcome outcome;
    for (size_t i = 0; i < order.size(); ++i) {
        // Options and creator are made inside the call, so nothing a failed attempt did to them
        // reaches the next one. Both live until `run` returns.
        auto ran = run(order[i], options(), creator());
        if (ran) {
            outcome.opened = true;
            // Errors of earlier renderers stay in the outcome, so `opened` decides success, not an
            // empty error list.
            return outcome;
        }
        const std::string name(renderer_name(order[i]));
        const std::string text = ran.error().display();
        outcome.errors.push_back(name + ": " + text);
        // The last failure prints nothing here because no further renderer follows; it is still in
        // `errors`.
        if (i + 1 < order.size() && err != nullptr) {
            // Indonesian only, whatever the interface language.
            std::string line = "renderer " + name + " gagal (" + text + "); mencoba berikutnya…\n";
            std::fwrite(line.data(), 1, line.size(), err);
            // Flushed at once, so the line is out even if the next attempt hangs or ends the
            // process.
            std::fflush(err);
        }
    }
    return outcome;
}

}  // namespace qv
