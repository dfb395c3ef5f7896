#pragma once
// Helpers of the import tests: fixture files, the interface language and a
// home folder of one's own for a test.

#include <filesystem>
#include <string>

#include "../platform/scoped_env.h"
#include "child_process.h"
#include "core/language.h"

namespace qv::test {

inline std::filesystem::path fixture_path(const std::string& name) {
    return std::filesystem::path(QV_TEST_DIR) / "fixtures" / name;
}

inline std::string fixture(const std::string& name) { return read_file(fixture_path(name)); }

class ScopedLanguage {
public:
    explicit ScopedLanguage(UiLanguage l) : saved_(ui_language()) { set_ui_language(l); }
    ~ScopedLanguage() { set_ui_language(saved_); }
    ScopedLanguage(const ScopedLanguage&) = delete;
    ScopedLanguage& operator=(const ScopedLanguage&) = delete;

private:
    UiLanguage saved_;
};

// HOME in a temporary folder, with the other variables the import reads set
// to known values (USERNAME "local", no APPDATA, no SystemDrive).
class TempHome {
public:
    TempHome() {
        env.set("HOME", dir.path().string());
        env.set("USERNAME", "local");
        env.unset("APPDATA");
        env.unset("SystemDrive");
    }
    const std::filesystem::path& path() const { return dir.path(); }
    std::string text() const { return dir.path().string(); }
    // Writes a file under the home folder, creating its folders.
    std::filesystem::path put(const std::string& relative, const std::string& content) const {
        const std::filesystem::path p = dir.path() / relative;
        std::filesystem::create_directories(p.parent_path());
        write_file(p, content);
        return p;
    }

    TempDir dir{"qv-import-home"};
    ScopedEnv env;
};

}  // namespace qv::test
