#pragma once
// Start-up: the interface language, the renderer order, the attempts to open
// the main window and the report when none opens.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/language.h"
#include "platform/window/window.h"

namespace qv {

// The values of QUORVANE_RENDERER that force one renderer alone (matched
// exactly: case-sensitive, no trimming).
inline constexpr std::string_view kGpuRendererWord = "gpu";
inline constexpr std::string_view kOpenGlRendererWord = "opengl";

// "en"/"english" and "id"/"indonesian", blanks at both ends and ASCII case ignored.
std::optional<UiLanguage> parse_language_name(std::string_view text);

// The key "language" of a settings object when it is a string that names a language.
std::optional<UiLanguage> language_from_settings_file(const std::filesystem::path& settings_json);

// quorvane.ini's text: the first "language" line with an accepted value.
// Text that is not UTF-8 names nothing.
std::optional<UiLanguage> language_from_ini_text(std::string_view text);
std::optional<UiLanguage> language_from_ini_file(const std::filesystem::path& ini);

// The system's first preferred language: "id", "in" or a tag beginning
// "id-", "id_" or "in-" is Indonesian; anything else, or none, English.
UiLanguage language_from_system(const std::optional<std::string>& first_preferred);

struct LanguageSources {
    std::optional<std::filesystem::path> settings_json;  // none without a data folder
    std::filesystem::path executable;                    // empty when unknown
    std::optional<std::string> system_first;
};
// The sources of this process: data folder, running executable, system.
LanguageSources system_language_sources();
// settings.json, then quorvane.ini beside the executable, then the system.
UiLanguage choose_ui_language(const LanguageSources& sources);

// OpenGL then GPU, or one of them alone when the value is its forcing word;
// an absent or non-UTF-8 value tries both.
std::vector<Renderer> renderer_order(const std::optional<std::string>& quorvane_renderer);

// The main window: "Quorvane", 1180 x 760 (at least 820 x 520), the
// application icon decoded anew (none when it cannot be decoded), the
// shell's font sizes, and the icon for the About window as picture
// kAboutIconPicture (twice its 72 points, so HiDPI screens get it sharp and
// others an exact 2 x 2 average).
inline constexpr size_t kAboutIconPicture = 0;
inline constexpr int kAboutIconPixels = 144;
WindowOptions main_window_options();

// The text reported when every renderer failed, in the current language.
// The hint names the GPU forcing word and the executable.
std::string window_failure_report(const std::vector<std::string>& attempt_errors,
                                  const std::filesystem::path& executable);

using WindowRunner = std::function<Result<void>(Renderer, const WindowOptions&, const AppCreator&)>;

struct AttemptsOutcome {
    bool opened = false;                  // a window ran and was closed
    std::vector<std::string> errors;      // "NAME: error", one per failed attempt
};

// One attempt per renderer, each with fresh options and a fresh creator,
// until one runs. Each failure but the last writes one line to `err`.
AttemptsOutcome run_renderer_attempts(const std::vector<Renderer>& order, const WindowRunner& run,
                                      const std::function<WindowOptions()>& options,
                                      const std::function<AppCreator()>& creator, std::FILE* err);

}  // namespace qv
