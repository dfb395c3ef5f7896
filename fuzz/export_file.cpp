// read_export_file over any bytes: no crash, refusals have the fixed text,
// and an accepted file's sessions survive an export and a read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "session/export.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qv;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto sessions = read_export_file(text);
    if (!sessions) {
        fuzz::require(sessions.error().message() == "not a Quorvane sessions file", "unexpected refusal text");
        for (const auto& cause : sessions.error().causes()) fuzz::require_placed(cause);
        return 0;
    }
    const std::string document = build_export_document(*sessions, "2024-05-01T12:30:00.5+07:00");
    auto back = read_export_file(document);
    fuzz::require(back.has_value(), "an exported document does not read back");
    fuzz::require(*back == fuzz::as_written(*sessions), "sessions changed in an export and a read");
    return 0;
}
