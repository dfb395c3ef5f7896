/*
 * Walks a source tree, picks the #include lines out with a regular expression and reports those
 * that break the module table. check_includes first builds a Table, which refuses a faulty list
 * and works out what each module can reach. Each file is then mapped to its module and each
 * include to a target file and that file's module, and the two modules are compared. Nothing is
 * preprocessed, so an include line inside an #if block counts whatever the condition. A tree or
 * file that cannot be read ends the run with an error instead of a partial list.
 */
#include "include_graph.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <tuple>

namespace qv::house {
namespace fs = std::filesystem;

namespace {

bool is_source(const fs::path& p) {
    static const std::set<std::string> extensions{".h", ".hpp", ".cpp", ".cc", ".inc", ".ipp"};
    return extensions.contains(p.extension().string());
}

// Goes by the spelling of the header alone, without looking at the disk:
// "backends/imgui_impl_glfw.h" matches by its folder and by its file name.
bool is_imgui(const std::string& header) {
    const fs::path p(header);
    const std::string first = p.begin() == p.end() ? "" : p.begin()->string();
    return p.filename().string().starts_with("imgui") || first == "imgui" || first == "backends";
}

std::string name_of(const std::string& folder) { return folder.empty() ? "the program" : folder; }

class Table {
public:
    static Result<Table> make(const Layers& layers) {
        Table t;
        for (const Module& m : layers.modules) {
            if (!t.modules_.emplace(m.folder, &m).second) return fail("the table lists " + name_of(m.folder) + " twice");
        }
        // A second pass, since a module may use one listed further down. below() depends on this
        // check: its at() throws for a name that is not in the map.
        for (const Module& m : layers.modules) {
            for (const std::string& used : m.uses) {
                if (!t.modules_.contains(used)) return fail(name_of(m.folder) + " uses " + used + ", which the table does not list");
            }
        }
        for (const Module& m : layers.modules) t.reach_[m.folder] = t.below(m.folder);
        return t;
    }

    // The module of a path relative to the root: the longest listed folder
    // holding it; the root's own files are "". None for an unlisted folder.
    std::optional<std::string> module_of(const fs::path& rel) const {
        const std::string s = rel.generic_string();
        std::optional<std::string> best;
        for (const auto& [folder, m] : modules_) {
            if (folder.empty()) continue;
            // The slash keeps "core" from claiming "core_os/a.h". "platform/window/fonts.cpp"
            // matches both "platform" and "platform/window", and the longer one wins.
            if (s.starts_with(folder + "/") && (!best || folder.size() > best->size())) best = folder;
        }
        if (!best && !rel.has_parent_path() && modules_.contains("")) best = "";
        return best;
    }

    // Both names must be listed modules, or at() throws. A module is not in its own set, so the
    // caller tests for equality first.
    bool may_use(const std::string& from, const std::string& to) const { return reach_.at(from).contains(to); }
    bool imgui(const std::string& folder) const { return modules_.at(folder)->imgui; }

private:
    // Follows the uses links with a work list. A module is queued only when it is new to seen, so
    // a cycle in the table ends too.
    std::set<std::string> below(const std::string& folder) const {
        std::set<std::string> seen;
        std::vector<std::string> todo{folder};
        while (!todo.empty()) {
            std::string f = std::move(todo.back());
            todo.pop_back();
            for (const std::string& used : modules_.at(f)->uses) {
                if (seen.insert(used).second) todo.push_back(used);
            }
        }
        // A cycle leads back to the start: with a using b and b using a, seen holds both, and a is
        // taken out again.
        seen.erase(folder);
        return seen;
    }

    // Points into the modules of the Layers given to make(), which must outlive the table and stay
    // unchanged while it is in use.
    std::map<std::string, const Module*> modules_;
    std::map<std::string, std::set<std::string>> reach_;
};

// The file an include names, relative to the root, the way the compiler
// looks for it: beside the including file first (quoted only), then from the
// root, which stands for the include roots of the modules. None when the
// header is not ours.
std::optional<fs::path> resolve(const fs::path& root, const fs::path& including_rel, const std::string& header,
                                bool quoted, const Table& table) {
    // Normalising folds the ".." steps first, so that terminal/../core/a.h is seen as core/a.h. A
    // result that is empty or still starts with ".." lies outside the root.
    auto inside = [&](const fs::path& p) -> std::optional<fs::path> {
        fs::path rel = p.lexically_normal().lexically_relative(root);
        if (rel.empty() || *rel.begin() == "..") return std::nullopt;
        return rel;
    };
    if (quoted) {
        const fs::path beside = root / including_rel.parent_path() / header;
        if (fs::exists(beside)) return inside(beside);
    }
    const fs::path from_root = root / header;
    if (fs::exists(from_root)) return inside(from_root);
    // Not there (yet): still ours when its folder is a module's.
    auto rel = inside(header.starts_with(".") ? root / including_rel.parent_path() / header : from_root);
    // The parent path matters: <vector> has none, and module_of would otherwise give it to the
    // root's own module.
    if (rel && rel->has_parent_path() && table.module_of(*rel)) return rel;
    return std::nullopt;
}

}  // namespace

void PrintTo(const Finding& f, std::ostream* os) { *os << f.file << ":" << f.line << ": " << f.text; }

Result<std::vector<Finding>> check_includes(const fs::path& root, const Layers& layers) {
    auto table = Table::make(layers);
    if (!table) return fail(table.error());
    std::error_code ec;
    std::vector<fs::path> files;
    // The error_code forms report a folder that cannot be read through ec, where a plain ++ would
    // throw.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file() && is_source(it->path())) files.push_back(it->path().lexically_relative(root));
    }
    if (ec) return fail(Error(ec.message()).context("reading " + root.string()));
    // The walk has no fixed order; sorting also settles which unreadable file is named first.
    std::sort(files.begin(), files.end());

    static const std::regex include_line(R"(^\s*#\s*include\s*([<"])([^">]+)[">])");
    std::vector<Finding> findings;
    std::set<std::string> exceptions_used;
    for (const fs::path& rel : files) {
        const std::string file = rel.generic_string();
        const auto module = table->module_of(rel);
        if (!module) {
            findings.push_back({file, 0, FindingKind::UnlistedFolder, "is in a folder that the table does not list"});
            continue;
        }
        std::ifstream in(root / rel);
        if (!in) return fail("cannot read " + (root / rel).string());
        std::string text;
        for (int line = 1; std::getline(in, text); ++line) {
            std::smatch m;
            if (!std::regex_search(text, m, include_line)) continue;
            const bool quoted = m[1] == "\"";
            const std::string header = m[2];
            if (is_imgui(header)) {
                if (table->imgui(*module)) continue;
                if (std::ranges::find(layers.imgui_exceptions, file) != layers.imgui_exceptions.end()) {
                    // Noted only when the exception was needed. A listed file whose module may
                    // include ImGui anyway is therefore reported as stale below.
                    exceptions_used.insert(file);
                    continue;
                }
                findings.push_back({file, line, FindingKind::ImGuiInModel,
                                    "includes " + header + ", and " + name_of(*module) + " draws nothing"});
                continue;
            }
            const auto target = resolve(root, rel, header, quoted, *table);
            if (!target) continue;
            const auto to = table->module_of(*target);
            if (!to || *to == *module || table->may_use(*module, *to)) continue;
            // When tools includes ssh and neither reaches the other, it is Sideways; when ssh
            // includes app, app reaches ssh, so it is Upward.
            const bool upward = table->may_use(*to, *module);
            findings.push_back({file, line, upward ? FindingKind::Upward : FindingKind::Sideways,
                                "includes \"" + header + "\" of " + name_of(*to) + ", " +
                                    (upward ? "which sits above " + name_of(*module)
                                            : "which " + name_of(*module) + " does not use")});
        }
    }
    for (const std::string& e : layers.imgui_exceptions) {
        if (!exceptions_used.contains(e)) {
            findings.push_back({e, 0, FindingKind::StaleException,
                                "is an ImGui exception but includes no ImGui header: take it off the list"});
        }
    }
    std::sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
        return std::tie(a.file, a.line) < std::tie(b.file, b.line);
    });
    return findings;
}

}  // namespace qv::house
