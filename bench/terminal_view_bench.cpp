// Building the painted runs of one frame of a full 200 x 50 terminal: every
// visible cell with its colours, the selection, find hits and the cursor,
// merged into runs. The view does this every frame, so it must stay far
// below a frame's time.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "terminal/terminal_state.h"

namespace {

// Coloured words on every row: a worst case for run merging.
std::string coloured_screen(int rows, int cols) {
    std::mt19937 rng(7);
    std::string out;
    for (int r = 0; r < rows + 100; ++r) {
        int col = 0;
        while (col < cols - 12) {
            const int len = 1 + static_cast<int>(rng() % 9);
            out += "\x1b[38;5;" + std::to_string(rng() % 256) + "m";
            if (rng() % 4 == 0) out += "\x1b[48;5;" + std::to_string(rng() % 256) + "m";
            for (int i = 0; i < len; ++i) out += static_cast<char>('a' + rng() % 26);
            out += "\x1b[0m ";
            col += len + 1;
        }
        out += "\r\n";
    }
    return out;
}

void BM_BuildFrame(benchmark::State& st) {
    qv::term::TerminalState state;
    qv::term::apply_grid(state, {200, 50});
    qv::term::feed_output(state, coloured_screen(50, 200));
    const std::uint64_t first = qv::term::first_visible_row(state);
    state.selection = qv::term::Selection{{first + 3, 10}, {first + 20, 150}};
    state.find.emplace();
    for (std::uint64_t r = first; r < first + 50; r += 2) state.find->hits.push_back({r, 20, 25});
    state.find->searched_scrollback = state.screen.scrollback_length();
    state.find->current = 0;
    qv::term::FrameRows frame;
    std::size_t runs = 0;
    for (auto _ : st) {
        qv::term::build_frame(state, true, frame);
        runs = 0;
        for (const auto& row : frame.rows) runs += row.size();
        benchmark::DoNotOptimize(runs);
    }
    st.counters["runs"] = static_cast<double>(runs);
}
BENCHMARK(BM_BuildFrame)->Unit(benchmark::kMicrosecond);

// A shell's usual screen: a few short lines and the cursor, the rest blank.
void BM_BuildFramePrompt(benchmark::State& st) {
    qv::term::TerminalState state;
    qv::term::apply_grid(state, {200, 50});
    qv::term::feed_output(state, "Linux host 6.1.0 x86_64\r\n\r\nLast login: Sun Dec 27 15:47:22 2026\r\n"
                                 "\x1b[32muser@host\x1b[0m:\x1b[34m~\x1b[0m$ ls\r\nDocuments  Downloads  notes.txt\r\n"
                                 "\x1b[32muser@host\x1b[0m:\x1b[34m~\x1b[0m$ ");
    qv::term::FrameRows frame;
    for (auto _ : st) {
        qv::term::build_frame(state, true, frame);
        benchmark::DoNotOptimize(frame.rows.data());
    }
}
BENCHMARK(BM_BuildFramePrompt)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
