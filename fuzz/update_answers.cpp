// The release service's answer, the change log and version texts over any
// bytes: no crash; a refusal names its place; a change log's kept notes lie
// between our version and the newest one, newest first.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "updater/release.h"
#include "updater/version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qv;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto release = read_release(text); !release) {
        fuzz::require_placed(release.error().display());
    } else {
        fuzz::require(!parse_version(release->version).empty(), "a version without numbers");
    }
    auto log = read_change_log(text);
    if (!log) {
        fuzz::require_placed(log.error().display());
        return 0;
    }
    const std::string newest = log->empty() ? "1.2" : log->front().version;
    const auto kept = select_notes(*log, "1.1.20", newest);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        fuzz::require(is_newer_version(kept[i].version, "1.1.20"), "kept notes not newer than ours");
        fuzz::require(!is_newer_version(kept[i].version, newest), "kept notes newer than the newest");
        if (i > 0) fuzz::require(!is_newer_version(kept[i].version, kept[i - 1].version), "notes out of order");
    }
    return 0;
}
