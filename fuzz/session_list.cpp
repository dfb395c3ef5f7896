// read_session_list over any bytes: no crash, and whatever reads writes back
// to a text that reads as the same sessions and writes the same text again.
// An error always names its line and column.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "session/json.h"
#include "session/session.h"

namespace {

std::string write_list(const std::vector<qv::Session>& sessions) {
    qv::JsonWriter w;
    w.begin_array();
    for (const auto& s : sessions) qv::write_session_json(s, w);
    w.end_array();
    return w.take();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qv;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    JsonReader reader(text);
    auto list = read_session_list(reader);
    if (!list) {
        fuzz::require_placed(list.error().display());
        return 0;
    }
    if (auto end = reader.end(); !end) {
        fuzz::require_placed(end.error().display());
        return 0;
    }
    const std::string written = write_list(*list);
    JsonReader again(written);
    auto reread = read_session_list(again);
    fuzz::require(reread.has_value() && again.end().has_value(), "written sessions do not read back");
    fuzz::require(*reread == fuzz::as_written(*list), "sessions changed in a write and a read");
    // Written once more (a font size that is not finite is gone by now), the text stays put.
    fuzz::require(write_list(*reread) == write_list(fuzz::as_written(*list)), "the written text is not stable");
    for (const Session& s : *list) (void)compare_sessions(s, list->front());
    return 0;
}
