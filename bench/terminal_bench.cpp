// Feed throughput of the terminal screen (parser, screen model and 5000
// lines of scrollback) against libvterm 0.1.4 on the same inputs, at 80 x 24
// and 200 x 50. libvterm gets a scrollback callback that keeps the pushed
// lines, as an embedder must.
#include <benchmark/benchmark.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compare.h"
#include "terminal/screen.h"

namespace {

constexpr std::size_t kInputSize = 1 << 20;
constexpr std::size_t kChunk = 4096;  // about what one read from the SSH channel gives
constexpr std::size_t kScrollback = 5000;

struct Size {
    int rows, cols;
    const char* name;
};
constexpr Size kSizes[] = {{24, 80, "80x24"}, {50, 200, "200x50"}};

std::string word(std::mt19937& rng, int min_len, int max_len) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./:=";
    const int n = min_len + static_cast<int>(rng() % static_cast<unsigned>(max_len - min_len + 1));
    std::string w;
    for (int i = 0; i < n; ++i) w.push_back(letters[rng() % (sizeof letters - 1)]);
    return w;
}

// Log-like lines of 20 to 100 characters.
std::string plain_ascii(std::size_t size) {
    std::mt19937 rng(1);
    std::string s;
    while (s.size() < size) {
        const int len = 20 + static_cast<int>(rng() % 81);
        std::string line;
        while (static_cast<int>(line.size()) < len) line += word(rng, 2, 10) + ' ';
        line.resize(static_cast<std::size_t>(len));
        s += line + "\r\n";
    }
    return s;
}

// Coloured output as ls --color, compilers and loggers write it: 16, 256 and
// RGB colours in both parameter forms.
std::string sgr_text(std::size_t size) {
    std::mt19937 rng(2);
    std::string s;
    while (s.size() < size) {
        for (int w = 0; w < 8; ++w) {
            switch (rng() % 5) {
            case 0: s += "\x1b[1;3" + std::to_string(rng() % 8) + "m"; break;
            case 1: s += "\x1b[38;5;" + std::to_string(rng() % 256) + "m"; break;
            case 2:
                s += "\x1b[38;2;" + std::to_string(rng() % 256) + ";" + std::to_string(rng() % 256) + ";" +
                     std::to_string(rng() % 256) + "m";
                break;
            case 3: s += "\x1b[48:5:" + std::to_string(rng() % 256) + "m"; break;
            default: s += "\x1b[0m"; break;
            }
            s += word(rng, 3, 9) + ' ';
        }
        s += "\x1b[0m\r\n";
    }
    return s;
}

// A full-screen program redrawing: cursor positioning, short coloured
// fields, erase to end of line, scroll regions and line inserts.
std::string cursor_heavy(std::size_t size, int rows, int cols) {
    std::mt19937 rng(3);
    std::string s;
    while (s.size() < size) {
        s += "\x1b[H";
        for (int r = 1; r <= rows; ++r) {
            const int fields = 1 + static_cast<int>(rng() % 4);
            for (int f = 0; f < fields; ++f) {
                const int c = 1 + static_cast<int>(rng() % static_cast<unsigned>(cols - 12));
                s += "\x1b[" + std::to_string(r) + ";" + std::to_string(c) + "H";
                s += "\x1b[" + std::to_string(rng() % 2) + ";3" + std::to_string(rng() % 8) + "m";
                s += word(rng, 3, 10);
            }
            s += "\x1b[m\x1b[K";
        }
        s += "\x1b[2;" + std::to_string(rows - 1) + "r\x1b[" + std::to_string(rows - 1) + ";1H\n\n\x1b[3;1H\x1b[2L";
        s += "\x1b[r\x1b[" + std::to_string(rows) + ";1H\x1b[7m status \x1b[27m\x1b[K\x1b[?25l";
    }
    return s;
}

// UTF-8 text: accented Latin, CJK (wide), box drawing and Greek.
std::string utf8_wide(std::size_t size) {
    std::mt19937 rng(4);
    static const char* const pieces[] = {"漢字", "テスト", "中文字符", "한국어", "café", "naïve", "über",
                                         "│─┼", "αβγδ", "plain", "résumé", "東京都"};
    std::string s;
    while (s.size() < size) {
        int width = 0;
        const int len = 20 + static_cast<int>(rng() % 60);
        while (width < len) {
            const char* p = pieces[rng() % (sizeof pieces / sizeof pieces[0])];
            s += p;
            s += ' ';
            width += static_cast<int>(std::strlen(p)) / 2 + 1;
        }
        s += "\r\n";
    }
    return s;
}

struct Input {
    const char* name;
    std::string (*make)(std::size_t, int, int);
};
const Input kInputs[] = {
    {"ascii", [](std::size_t n, int, int) { return plain_ascii(n); }},
    {"sgr", [](std::size_t n, int, int) { return sgr_text(n); }},
    {"cursor", [](std::size_t n, int r, int c) { return cursor_heavy(n, r, c); }},
    {"utf8", [](std::size_t n, int, int) { return utf8_wide(n); }},
};

const std::string& input_for(int input, int size) {
    static std::vector<std::string> cache(std::size(kInputs) * std::size(kSizes));
    std::string& s = cache[static_cast<std::size_t>(input) * std::size(kSizes) + static_cast<std::size_t>(size)];
    if (s.empty()) s = kInputs[input].make(kInputSize, kSizes[size].rows, kSizes[size].cols);
    return s;
}

// ---- the two terminals behind one interface

struct Ours {
    qv::term::Screen screen;
    Ours(int rows, int cols)
        : screen(static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(cols), kScrollback) {}
    void feed(std::string_view b) { screen.feed(b); }
};

struct Vterm {
    VTerm* vt;
    VTermScreen* vs;
    std::vector<std::vector<VTermScreenCell>> scrollback;
    std::size_t next = 0;

    Vterm(int rows, int cols) : scrollback(kScrollback) {
        vt = vterm_new(rows, cols);
        vterm_set_utf8(vt, 1);
        vterm_output_set_callback(vt, [](const char*, size_t, void*) {}, nullptr);
        vs = vterm_obtain_screen(vt);
        vterm_screen_enable_altscreen(vs, 1);
        static VTermScreenCallbacks callbacks = [] {
            VTermScreenCallbacks cb{};
            cb.sb_pushline = [](int n, const VTermScreenCell* cells, void* user) {
                auto* self = static_cast<Vterm*>(user);
                self->scrollback[self->next].assign(cells, cells + n);
                self->next = (self->next + 1) % self->scrollback.size();
                return 1;
            };
            return cb;
        }();
        vterm_screen_set_callbacks(vs, &callbacks, this);
        vterm_screen_reset(vs, 1);
    }
    Vterm(const Vterm&) = delete;
    Vterm& operator=(const Vterm&) = delete;
    ~Vterm() { vterm_free(vt); }
    void feed(std::string_view b) { vterm_input_write(vt, b.data(), b.size()); }
};

template <class Term>
void feed_all(Term& t, const std::string& s) {
    for (std::size_t pos = 0; pos < s.size(); pos += kChunk) t.feed(std::string_view(s).substr(pos, kChunk));
}

template <class Term>
void BM_Feed(benchmark::State& state) {
    const int input = static_cast<int>(state.range(0));
    const int size = static_cast<int>(state.range(1));
    const std::string& s = input_for(input, size);
    Term t(kSizes[size].rows, kSizes[size].cols);
    feed_all(t, s);  // warm up: the scrollback is full from here on
    for (auto _ : state) feed_all(t, s);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size()));
    state.SetLabel(std::string(kInputs[input].name) + " " + kSizes[size].name);
}

void all_args(benchmark::internal::Benchmark* b) {
    for (int i = 0; i < static_cast<int>(std::size(kInputs)); ++i)
        for (int z = 0; z < static_cast<int>(std::size(kSizes)); ++z) b->Args({i, z});
}
BENCHMARK(BM_Feed<Ours>)->Name("BM_FeedOurs")->Apply(all_args);
BENCHMARK(BM_Feed<Vterm>)->Name("BM_FeedLibvterm")->Apply(all_args)->Iterations(2);

// MB/s over a fixed number of passes after a warm-up pass, best of three.
template <class Term>
double throughput(const std::string& s, int rows, int cols, int passes) {
    Term t(rows, cols);
    feed_all(t, s);
    double best = 0;
    for (int rep = 0; rep < 3; ++rep) {
        const auto start = std::chrono::steady_clock::now();
        for (int p = 0; p < passes; ++p) feed_all(t, s);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::max(best, static_cast<double>(s.size()) * passes / took.count() / 1e6);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    // A filtered run (profiling one case) leaves the comparison out.
    bool filtered = false;
    for (int i = 1; i < argc; ++i) filtered |= std::string_view(argv[i]).starts_with("--benchmark_filter");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (filtered) return 0;
    for (int i = 0; i < static_cast<int>(std::size(kInputs)); ++i) {
        for (int z = 0; z < static_cast<int>(std::size(kSizes)); ++z) {
            const std::string& s = input_for(i, z);
            const double ours = throughput<Ours>(s, kSizes[z].rows, kSizes[z].cols, 20);
            const double peer = throughput<Vterm>(s, kSizes[z].rows, kSizes[z].cols, 1);
            qv::bench::print_compare(std::string("terminal-") + kInputs[i].name + "-" + kSizes[z].name, ours, peer,
                                     "MB/s", qv::bench::Better::Higher);
        }
    }
    return 0;
}
