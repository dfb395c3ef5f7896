#pragma once
// The release service's answer and the change log, read strictly: an object
// where an object belongs (no array of the field values), no key twice, no
// text after the document. Error texts are the JSON reader's, with line and
// column.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "updater/update_types.h"

namespace qv {

// {"versi": "1.1.21", "url_pemasang": "https://…" or null}; other keys are
// ignored.
struct Release {
    std::string version;                        // `versi`
    std::optional<std::string> installer_url;   // `url_pemasang`, read and not used
};

Result<Release> read_release(std::string_view text);

// A JSON array of {"versi": …, "en": [lines], "id": [lines]}; all three keys
// are required in every entry.
Result<std::vector<Notes>> read_change_log(std::string_view text);

// The entries newer than `ours` and not newer than `newest`, newest first;
// entries of equal versions keep their order in the document.
std::vector<Notes> select_notes(std::vector<Notes> change_log, std::string_view ours, std::string_view newest);

}  // namespace qv
