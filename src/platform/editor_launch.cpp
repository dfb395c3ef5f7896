/*
 * Locates the editors and starts them detached on a file, with one set of functions for macOS and
 * another for other systems. Outside macOS, launch_text_editor calls text_editor_desktop_file,
 * which asks xdg-mime for an id, searches the data folders for it and returns the path that gio is
 * given. Nothing is cached between calls, so a changed default application counts from the next
 * launch. Both launchers check the file's path before they start a process.
 */
#include "platform/editor_launch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/process.h"

namespace qv {
namespace fs = std::filesystem;

namespace {

Result<void> require_absolute(const fs::path& file) {
    if (file.is_absolute()) return {};
    return fail(trf("{} is not an absolute path", "{} bukan jalur absolut", file.string()));
}

bool is_executable_file(const fs::path& p) {
    struct stat st {};
    // stat follows links, so a link to a program counts. The regular-file test is needed because
    // access with X_OK also succeeds on a folder that may be entered.
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

std::vector<fs::path> split_dirs(const std::string& list) {
    std::vector<fs::path> out;
    std::size_t start = 0;
    // With <= the piece after a final colon is visited too. For "/a::/b" the pieces are "/a", ""
    // and "/b", and the result holds the first and last; start then becomes 7, past the size of 6,
    // which ends the loop.
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        fs::path dir(list.substr(start, end - start));
        // Relative entries (and the empty one, the working folder) are never searched.
        if (dir.is_absolute()) out.push_back(std::move(dir));
        start = end + 1;
    }
    return out;
}

std::string env_or(const char* name, std::string fallback) {
    auto value = env_var(name);
    // A variable that is set but empty counts as unset, so the fallback applies to both.
    return value && !value->empty() ? *value : fallback;
}

}  // namespace

#ifdef __APPLE__

bool is_folder(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<fs::path> find_vs_code() {
    std::vector<fs::path> candidates{fs::path("/Applications") / "Visual Studio Code.app"};
    if (auto home = env_var("HOME"); home && !home->empty())
        candidates.push_back(fs::path(*home) / "Applications" / "Visual Studio Code.app");
    for (const auto& c : candidates)
        if (is_folder(c)) return c;
    return std::nullopt;
}

Result<void> launch_vs_code(const fs::path& app, const fs::path& file) {
    if (auto ok = require_absolute(file); !ok) return ok;
    // The bundle's full path is passed, not its name, so the copy that was found is the one asked
    // for.
    return spawn_detached({"/usr/bin/open", "-a", app.string(), file.string()});
}

Result<void> launch_text_editor(const fs::path& file) {
    if (auto ok = require_absolute(file); !ok) return ok;
    return spawn_detached({"/usr/bin/open", "-e", file.string()});
}

Result<fs::path> text_editor_desktop_file() { return fail("no desktop files on this system"); }

Bilingual text_editor_name() { return {"TextEdit", "TextEdit"}; }

#else

std::optional<fs::path> find_vs_code() {
    auto path = env_var("PATH");
    if (!path) return std::nullopt;
    for (const fs::path& dir : split_dirs(*path)) {
        fs::path candidate = dir / "code";
        if (is_executable_file(candidate)) return candidate;
    }
    return std::nullopt;
}

Result<void> launch_vs_code(const fs::path& app, const fs::path& file) {
    if (auto ok = require_absolute(file); !ok) return ok;
    return spawn_detached({app.string(), file.string()});
}

Result<fs::path> text_editor_desktop_file() {
    ProcessOptions options;
    // The query's output is needed before anything can be launched, so the wait for it gets a
    // limit.
    options.timeout = std::chrono::seconds(10);
    auto query = run_process({"xdg-mime", "query", "default", "text/plain"}, options);
    const Bilingual none{"no application is set for plain text files",
                         "tidak ada aplikasi yang diatur untuk berkas teks biasa"};
    if (!query) return fail(query.error());
    // Only the first line is the id; without a newline, find gives npos and substr keeps the whole
    // output.
    std::string id = query->out.substr(0, query->out.find('\n'));
    while (!id.empty() && (id.back() == ' ' || id.back() == '\r' || id.back() == '\t')) id.pop_back();
    // Both tests are needed: a query can succeed and still print nothing when no default is set.
    if (query->exit_code != 0 || id.empty()) return fail(std::string(none.get()));
    // A desktop file id is one name; anything else is not looked up.
    if (!id.ends_with(".desktop") || id.find('/') != std::string::npos || id.find('\0') != std::string::npos ||
        id.starts_with(".") || id.starts_with("-")) {
        return fail(trf("the plain text application \"{}\" is not a desktop file",
                        "aplikasi teks biasa \"{}\" bukan berkas desktop", id));
    }
    std::vector<fs::path> roots;
    // The user's own folder goes first, so a desktop file there wins over a system one with the
    // same id.
    roots.push_back(fs::path(env_or("XDG_DATA_HOME", env_or("HOME", "") + "/.local/share")));
    for (const fs::path& dir : split_dirs(env_or("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))) roots.push_back(dir);
    for (const fs::path& root : roots) {
        // Only the first root can be relative here, since split_dirs has already dropped such
        // entries from the others.
        if (!root.is_absolute()) continue;
        const fs::path applications = root / "applications";
        // "vendor-app.desktop" may be kept as vendor/app.desktop.
        std::vector<fs::path> candidates{applications / id};
        // Each candidate turns a single dash into a slash: a-b.desktop is tried flat, then as
        // a/b.desktop. The flat name stays first, and all forms are tried in one root before the
        // next root.
        for (std::size_t dash = id.find('-'); dash != std::string::npos; dash = id.find('-', dash + 1)) {
            std::string nested = id;
            nested[dash] = '/';
            candidates.push_back(applications / nested);
        }
        for (const fs::path& c : candidates) {
            struct stat st {};
            if (::stat(c.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return c;
        }
    }
    return fail(trf("the desktop file {} was not found", "berkas desktop {} tidak ditemukan", id));
}

Result<void> launch_text_editor(const fs::path& file) {
    if (auto ok = require_absolute(file); !ok) return ok;
    auto desktop = text_editor_desktop_file();
    if (!desktop) return fail(desktop.error());
    // gio reads the command from the desktop file, so no command line is parsed here.
    return spawn_detached({"gio", "launch", desktop->string(), file.string()});
}

// Each desktop has its own plain-text editor; the interface names it by what it is.
Bilingual text_editor_name() { return {"the text editor", "penyunting teks"}; }

#endif

}  // namespace qv
