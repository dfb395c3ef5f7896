// The terminal screen over any bytes: no crash, no hang, its invariants hold,
// feeding in pieces gives the same screen as feeding whole, and rows keep
// every cell in the scrollback. An input that takes longer than the run's
// time limit fails it: hostile output must cost at most what it changes.
// Input: 4 header bytes (rows, columns, scrollback, split seed), then the
// output stream; "\xff\xfe" followed by two size bytes resizes both screens.
// A first byte of 0xff asks for a large screen (100 to 129 rows of 380 to
// 409 columns), where a full-screen fill is costly.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "screen_check.h"
#include "terminal/screen.h"

namespace {

// Reads what the view reads, anywhere, to catch out-of-range access.
void read_everything(qv::term::Screen& s, std::uint32_t seed) {
    std::string sink;
    s.set_scrollback_offset(seed % (s.scrollback_length() + 2));
    for (std::uint16_t r = 0; r < s.rows(); ++r) {
        const qv::term::Row row = s.visible_row(r);
        for (std::size_t c = 0; c <= s.cols(); ++c) {
            row.append_text(sink, c);
            (void)row.combining(c);
        }
        sink += s.row_text(r, seed % (s.cols() + 1u), s.cols() + 1u);
    }
    (void)s.line(s.line_count()).text(0, 10);
    s.set_scrollback_offset(0);
}

// Rows pushed into the scrollback read back cell for cell as they were.
void check_scrollback_keeps_rows(qv::term::Screen& s) {
    // Whatever was under way ends (a broken character prints), then
    // whole-screen margins, no origin mode, cursor on the bottom row: each
    // line feed pushes the top row.
    s.feed("\x18\x1b[?6l\x1b[r\x1b[" + std::to_string(s.rows()) + "H");
    if (s.alternate_screen()) return;
    std::vector<std::string> rows;
    for (std::uint16_t r = 0; r < s.rows(); ++r) rows.push_back(qv::test::describe_row(s.visible_row(r)));
    s.feed(std::string(s.rows(), '\n'));
    const std::size_t held = s.scrollback_length();
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (held + k < rows.size()) continue;  // dropped: the limit is smaller than the screen
        qv::fuzz::require(qv::test::describe_row(s.line(held - rows.size() + k)) == rows[k], "scrollback changed a row");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qv;
    if (size < 4) return 0;
    const bool large = data[0] == 0xff;
    const auto rows = static_cast<std::uint16_t>(large ? 100 + data[1] % 30 : 1 + data[0] % 30);
    const auto cols = static_cast<std::uint16_t>(large ? 380 + data[1] % 30 : 1 + data[1] % 100);
    const std::size_t scrollback = data[2] % 40;
    std::uint32_t rng = data[3] * 2654435761u + 1;
    const std::string_view input(reinterpret_cast<const char*>(data) + 4, size - 4);

    term::Screen whole(rows, cols, scrollback);
    term::Screen pieces(rows, cols, scrollback);
    std::size_t pos = 0;
    while (pos <= input.size()) {
        std::size_t end = input.find("\xff\xfe", pos);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view segment = input.substr(pos, end - pos);
        whole.feed(segment);
        for (std::size_t at = 0; at < segment.size();) {
            rng = rng * 1103515245u + 12345u;
            const std::size_t n = std::min<std::size_t>(segment.size() - at, (rng >> 16) % 12);
            pieces.feed(segment.substr(at, n));
            at += n;
        }
        fuzz::require(test::same_screen(whole, pieces), "split changed the screen");
        if (auto fault = test::screen_fault(whole)) fuzz::require(false, fault->c_str());
        if (end + 4 > input.size()) break;
        const auto r = static_cast<std::uint16_t>(static_cast<unsigned char>(input[end + 2]) % 40);
        const auto c = static_cast<std::uint16_t>(static_cast<unsigned char>(input[end + 3]) % 120);
        whole.resize(r, c);
        pieces.resize(r, c);
        pos = end + 4;
    }
    read_everything(whole, rng);
    if (auto fault = test::screen_fault(whole)) fuzz::require(false, fault->c_str());
    if (scrollback > 0) check_scrollback_keeps_rows(whole);
    return 0;
}
