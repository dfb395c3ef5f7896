#pragma once
// Reads the #include lines of a source tree and checks them against a table
// of modules: a module includes only itself and the modules below it, and
// only the view modules include Dear ImGui.

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "core/error.h"

namespace qv::house {

struct Module {
    // A folder under the root ("core", "platform/window"); "" is the root's
    // own files (the program's main.cpp). A file belongs to the longest
    // module folder that holds it.
    std::string folder;
    // The modules it uses directly; what they use is allowed too.
    std::vector<std::string> uses;
    // May include Dear ImGui.
    bool imgui = false;
};

struct Layers {
    std::vector<Module> modules;
    // Files (relative to the root) of a module without ImGui that may still
    // include it, until they move to a view module.
    std::vector<std::string> imgui_exceptions;
};

enum class FindingKind {
    // To a module that uses this one, directly or through others.
    Upward,
    // To a module that is neither below nor above this one.
    Sideways,
    // Dear ImGui in a module that may not include it.
    ImGuiInModel,
    // An ImGui exception that names no file including ImGui (any more).
    StaleException,
    // A file in a folder that the table does not list.
    UnlistedFolder,
};

struct Finding {
    std::string file;  // relative to the root
    int line = 0;      // 0 for a stale exception
    FindingKind kind{};
    std::string text;  // what a reader needs: the include and the two modules

    friend bool operator==(const Finding& a, const Finding& b) {
        return a.file == b.file && a.line == b.line && a.kind == b.kind;
    }
};

void PrintTo(const Finding& f, std::ostream* os);

// Every finding in the C++ files under `root`, in file and line order. An
// error when the root cannot be read or the table names a module twice or
// uses one it does not list.
Result<std::vector<Finding>> check_includes(const std::filesystem::path& root, const Layers& layers);

}  // namespace qv::house
