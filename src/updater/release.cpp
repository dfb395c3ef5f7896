#include "updater/release.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "session/json.h"
#include "updater/version.h"

namespace qv {
namespace {

// The reader's struct form also takes an array of the field values; these
// documents hold objects only. An array gets the reader's own invalid-type
// error ("invalid type: sequence, expected struct Release at …").
Result<void> read_object(JsonReader& reader, const JsonRecord& record) {
    JsonReader probe = reader;
    if (probe.read_array([](JsonReader& element) { return element.skip_value(); })) {
        return fail(reader.read_string(fmt::format("struct {}", record.name)).error());
    }
    return reader.read_struct(record);
}

// A string, or null for none.
Result<std::optional<std::string>> read_string_or_null(JsonReader& reader) {
    JsonReader probe = reader;
    if (auto number = probe.read_optional_f32(); number && !*number) {  // it was null
        reader = probe;
        return std::optional<std::string>{};
    }
    auto text = reader.read_string("a string or null");
    if (!text) return fail(std::move(text.error()));
    return std::optional<std::string>(std::move(*text));
}

Result<std::vector<std::string>> read_lines(JsonReader& reader) {
    std::vector<std::string> lines;
    auto read = reader.read_array([&](JsonReader& element) -> Result<void> {
        auto line = element.read_string();
        if (!line) return fail(std::move(line.error()));
        lines.push_back(std::move(*line));
        return {};
    });
    if (!read) return fail(std::move(read.error()));
    return lines;
}

constexpr std::array<std::string_view, 2> kReleaseFields = {"versi", "url_pemasang"};
constexpr std::array<std::string_view, 3> kNotesFields = {"versi", "en", "id"};

}  // namespace

Result<Release> read_release(std::string_view text) {
    Release release;
    JsonReader reader(text);
    JsonRecord record{"Release", kReleaseFields, 1, [&](JsonReader& r, std::size_t field) -> Result<void> {
                          if (field == 0) {
                              auto version = r.read_string();
                              if (!version) return fail(std::move(version.error()));
                              release.version = std::move(*version);
                              return {};
                          }
                          auto url = read_string_or_null(r);
                          if (!url) return fail(std::move(url.error()));
                          release.installer_url = std::move(*url);
                          return {};
                      }};
    if (auto read = read_object(reader, record); !read) return fail(std::move(read.error()));
    if (auto end = reader.end(); !end) return fail(std::move(end.error()));
    return release;
}

Result<std::vector<Notes>> read_change_log(std::string_view text) {
    std::vector<Notes> log;
    JsonReader reader(text);
    auto read = reader.read_array([&](JsonReader& element) -> Result<void> {
        Notes notes;
        JsonRecord record{"Notes", kNotesFields, 3, [&](JsonReader& r, std::size_t field) -> Result<void> {
                              if (field == 0) {
                                  auto version = r.read_string();
                                  if (!version) return fail(std::move(version.error()));
                                  notes.version = std::move(*version);
                                  return {};
                              }
                              auto lines = read_lines(r);
                              if (!lines) return fail(std::move(lines.error()));
                              (field == 1 ? notes.lines_en : notes.lines_id) = std::move(*lines);
                              return {};
                          }};
        if (auto entry = read_object(element, record); !entry) return entry;
        log.push_back(std::move(notes));
        return {};
    });
    if (!read) return fail(std::move(read.error()));
    if (auto end = reader.end(); !end) return fail(std::move(end.error()));
    return log;
}

std::vector<Notes> select_notes(std::vector<Notes> change_log, std::string_view ours, std::string_view newest) {
    std::erase_if(change_log, [&](const Notes& n) {
        return !is_newer_version(n.version, ours) || is_newer_version(n.version, newest);
    });
    std::stable_sort(change_log.begin(), change_log.end(),
                     [](const Notes& a, const Notes& b) { return is_newer_version(a.version, b.version); });
    return change_log;
}

}  // namespace qv
