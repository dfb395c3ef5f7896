/*
 * Holds the steps the import readers share: bounded reading, decoding to UTF-8, joining results
 * and spotting duplicates. Bytes go from read_import_file through lossy_text or a strict UTF-8
 * check to a reader. The readers' results are joined with append_import_result, and
 * mark_duplicate_imports has to run on the joined list, because it compares an item with those
 * before it.
 */
#include "import/candidates.h"

#include <unordered_set>

#include <fmt/format.h>

#include "core/unicode.h"
#include "core/utf8.h"

namespace qv {
namespace fs = std::filesystem;

std::string_view import_source_heading(ImportSource source) {
    switch (source) {
        case ImportSource::OpenSsh: return "OpenSSH (~/.ssh/config)";
        case ImportSource::MobaXterm: return "MobaXterm";
        case ImportSource::Export: return "Quorvane";
    }
    return "";
}

std::expected<std::string, FileReadError> read_import_file(const fs::path& path, std::size_t limit) {
    return read_regular_file(path, limit);
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    // The cast keeps bytes from 0x80 up positive where char is signed: byte 0xE9 becomes code
    // point 0xE9, two bytes in UTF-8.
    for (char c : bytes) append_utf8(out, static_cast<unsigned char>(c));
    return out;
}

std::string lossy_text(std::string bytes) {
    if (is_valid_utf8(bytes)) return bytes;
    return latin1_to_utf8(bytes);
}

std::optional<std::string> read_text_lossy(const fs::path& path, std::size_t limit) {
    auto bytes = read_import_file(path, limit);
    if (!bytes) return std::nullopt;
    return lossy_text(std::move(*bytes));
}

std::optional<std::string> read_text_utf8(const fs::path& path, std::size_t limit) {
    auto bytes = read_import_file(path, limit);
    if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
    return std::move(*bytes);
}

void append_import_result(ImportResult& into, ImportResult more) {
    for (ImportItem& item : more.items) into.items.push_back(std::move(item));
    for (std::string& w : more.warnings) into.warnings.push_back(std::move(w));
}

std::string duplicate_key(const Session& s) {
    // The port is part of the key, so one host on ports 22 and 2222 gives two keys; name, folder
    // and key file play no part.
    return fmt::format("{}|{}|{}|{}", fmt_protocol(s.protocol), to_lower_full(trim_white_space(s.host)), s.port,
                       to_lower_full(trim_white_space(s.username)));
}

void mark_duplicate_imports(std::span<ImportItem> items, std::span<const Session> saved) {
    std::unordered_set<std::string> keys;
    for (const Session& s : saved) keys.insert(duplicate_key(s));
    for (ImportItem& item : items) {
        std::string key = duplicate_key(item.session);
        // Looked up before the insert below; the other way round every item would find its own key
        // and count as saved.
        item.already_saved = keys.contains(key);
        item.selected = !item.already_saved;
        keys.insert(std::move(key));
    }
}

}  // namespace qv
