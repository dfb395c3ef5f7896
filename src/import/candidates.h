#pragma once
// Import candidates: the sessions that a reader found in another tool's
// files, shown in the import window before any of them is saved.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_read.h"
#include "session/session.h"

namespace qv {

// Where a candidate came from; also the order of the import window's headings.
enum class ImportSource : std::uint8_t { OpenSsh = 0, MobaXterm = 1, Export = 2 };

inline constexpr ImportSource import_sources[] = {ImportSource::OpenSsh, ImportSource::MobaXterm,
                                                  ImportSource::Export};

// The heading of a source in the import window; the same in both languages.
std::string_view import_source_heading(ImportSource source);

struct ImportItem {
    Session session;  // complete, with a fresh id
    std::optional<std::string> note;  // what was ignored or needs attention
    bool already_saved = false;  // same duplicate_key as a saved session or an earlier item
    bool selected = false;       // ticked for import
    ImportSource source = ImportSource::OpenSsh;

    friend bool operator==(const ImportItem&, const ImportItem&) = default;
};

// One reader's output, or a whole proposal: the import window's state.
struct ImportResult {
    std::vector<ImportItem> items;      // in the order found
    std::vector<std::string> warnings;  // shown under the list, in order

    friend bool operator==(const ImportResult&, const ImportResult&) = default;
};

// Far above any real file to import: a library of 160,000 sessions takes
// 65 MB, a MobaXterm.ini of as many bookmarks about as much.
inline constexpr std::size_t kImportFileLimit = std::size_t{256} << 20;
// An OpenSSH configuration is a hand-written file.
inline constexpr std::size_t kSshConfigFileLimit = std::size_t{16} << 20;

// The file's bytes, or why they could not be read: never anything but a
// regular file (a FIFO or a device is refused, not waited on), at most `limit` bytes.
std::expected<std::string, FileReadError> read_import_file(const std::filesystem::path& path,
                                                           std::size_t limit = kImportFileLimit);

// UTF-8 as it stands, anything else read as Latin-1 as a whole (each byte
// the code point of its value).
std::string lossy_text(std::string bytes);

// The file's text as lossy_text makes it. None when it cannot be read.
std::optional<std::string> read_text_lossy(const std::filesystem::path& path, std::size_t limit = kImportFileLimit);

// The file's text only when it is valid UTF-8; none otherwise or when it
// cannot be read.
std::optional<std::string> read_text_utf8(const std::filesystem::path& path, std::size_t limit = kImportFileLimit);

// Every byte as the code point of its value, in UTF-8.
std::string latin1_to_utf8(std::string_view bytes);

// Appends the new items and warnings, each in order.
void append_import_result(ImportResult& into, ImportResult more);

// "Protocol|host|port|user": host and user trimmed and lower-cased.
std::string duplicate_key(const Session& session);

// An item whose key equals that of a saved session or of an earlier item is
// already saved and unticked; every other item is ticked.
void mark_duplicate_imports(std::span<ImportItem> items, std::span<const Session> saved);

}  // namespace qv
