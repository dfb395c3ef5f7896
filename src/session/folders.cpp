/*
 * Cleans folder paths and moves them between folders: a path is split into trimmed names and
 * joined again, so " a / /b/" and "a/b" come out equal.
 */
#include "session/folders.h"

#include "core/unicode.h"

namespace qv {

std::vector<std::string> split_folder_path(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        // For the last name slash is npos, and substr cuts the huge count down to the end of the
        // path.
        const std::string_view part = trim_white_space(path.substr(start, slash - start));
        if (!part.empty()) parts.emplace_back(part);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return parts;
}

std::string normal_folder_path(std::string_view path) {
    std::string out;
    for (const std::string& part : split_folder_path(path)) {
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

std::optional<std::string> rebase_folder_path(std::string_view old_path, std::string_view new_path,
                                              std::string_view path) {
    const std::string normal = normal_folder_path(path);
    if (normal == old_path) return std::string(new_path);
    // The "/" test keeps "ab" out of the folder "a". Moving "a" to "x" turns "a/b" into "x/b".
    if (normal.size() > old_path.size() && normal.starts_with(old_path) && normal[old_path.size()] == '/') {
        return normal_folder_path(std::string(new_path) + "/" + normal.substr(old_path.size() + 1));
    }
    return std::nullopt;
}

}  // namespace qv
