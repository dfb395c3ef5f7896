// Feed throughput of the terminal screen (parser, screen model and 5000
// lines of scrollback) against libvterm 0.1.4 on the same inputs, at 80 x 24
// and 200 x 50. libvterm gets a scrollback callback that keeps the pushed
// lines, as an embedder must. Then hostile output at 200 x 50: sequences
// that cost much for their bytes, each class on its own; the compare line
// is the worst class.
#include <benchmark/benchmark.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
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

// ---- hostile output

// One class: the prefix once, then the unit again and again.
struct Hostile {
    const char* name;
    const char* prefix;
    const char* unit;
    // libvterm 0.1.4 crashes on more than 16 parameters, and on a wide
    // character repeated with a huge count from the start of a row.
    bool peer_survives = true;
};
#define REP "\x1b[65535b"
#define WIDE "\xe6\xbc\xa2"
const Hostile kHostile[] = {
    {"repeat", "x", REP},
    {"repeat-after-a-character", "", "x" REP},
    {"repeat-wide", WIDE, REP, false},
    {"repeat-wide-after-a-character", "", WIDE REP},
    {"repeat-insert-mode", "\x1b[4hx", REP},
    {"repeat-in-region", "\x1b[10;20r\x1b[15;1Hx", REP},
    {"repeat-without-autowrap", "\x1b[?7lx", REP},
    {"repeat-coloured", "\x1b[41mx", REP},
    {"alignment", "", "\x1b#8"},
    {"alignment-in-region", "\x1b[2;3r", "\x1b#8"},
    {"insert-lines-in-region", "\x1b[5;45r\x1b[10;1H", "\x1b[99L"},
    {"delete-lines-in-region", "\x1b[5;45r\x1b[10;1H", "\x1b[99M"},
    {"insert-lines-coloured", "\x1b[44m\x1b[5;45r\x1b[10;1H", "\x1b[99L"},
    {"scroll-up-huge", "", "\x1b[65535S"},
    {"scroll-down-huge", "", "\x1b[65535T"},
    {"scroll-up-coloured", "\x1b[44m", "\x1b[65535S"},
    {"clear-coloured", "\x1b[44m", "\x1b[2J"},
    {"erase-line-coloured", "\x1b[44m", "\x1b[2K"},
    {"insert-characters", "\x1b#8", "\x1b[@"},
    {"insert-characters-huge", "\x1b#8", "\x1b[65535@"},
    {"delete-characters", "\x1b#8", "\x1b[P"},
    {"erase-characters-huge", "\x1b#8", "\x1b[65535X"},
    {"tabs-huge", "", "\r\x1b[65535I"},
    {"back-tabs-huge", "\x1b[200G", "\x1b[65535Z\x1b[200G"},
    {"wide-at-margin", "", "\x1b[200G" WIDE},
    {"wide-at-margin-without-autowrap", "\x1b[?7l", "\x1b[200G" WIDE},
    {"line-feeds", "", "\n"},
    {"two-line-region-line-feeds", "\x1b[20;21r\x1b[21;1H", "\n"},
    {"two-line-region-at-top-line-feeds", "\x1b[1;2r\x1b[2;1Htext", "\n"},
    {"reverse-index-at-top", "", "\x1bM"},
    {"combining-marks-on-one-cell", "e", "\xcc\x81"},
    {"insert-mode-text", "\x1b#8\x1b[4h", "abcdefghijklmnop\r"},
    {"insert-mode-line-drawing", "\x1b#8\x1b[4h\x1b(0", "lqqqqqqqqqqqqqqk\r"},
    {"long-title", "\x1b]0;", "aaaaaaaaaaaaaaaa"},
    {"long-device-control-string", "\x1bP", "aaaaaaaaaaaaaaaa"},
    {"long-parameter-list", "\x1b[", "1;", false},
    {"colour-lists", "", "\x1b[1;3;4;7;38;5;100;48;2;1;2;3;22;23;24;27m"},
};
// Each sequence genuinely rewrites most of the screen (or a screenful of
// scrollback lines): bounded by the screen, not by the bytes. For the
// record; the compare line is over the classes above.
const Hostile kRewriting[] = {
    {"repeat-alternating-characters", "", "a" REP "b" REP},
    {"alignment-after-clear", "", "\x1b#8\x1b[2J"},
    {"alignment-after-one-character", "", "\x1b#8x"},
    {"clear-alternating-colours", "", "\x1b[44m\x1b[2J\x1b[45m\x1b[2J"},
    {"combining-mark-on-every-cell", "", "e\xcc\x81"},
    {"insert-mode-utf8", "\x1b#8\x1b[4h", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\r"},
};
#undef REP
#undef WIDE

constexpr int kHostileRows = 50, kHostileCols = 200;
constexpr std::size_t kHostileSlice = 512;  // small: a slice of the slowest peer input takes long

// 64 KiB of the unit, fed after the prefix.
std::string hostile_body(const Hostile& h) {
    std::string body;
    while (body.size() < 64 * 1024) body += h.unit;
    return body;
}

// MB/s of the body after the prefix: a warm-up of up to 0.1 s (the
// scrollback and the screen in their steady state), then at least 0.3 s.
template <class Term>
double hostile_throughput(const Hostile& h) {
    using Clock = std::chrono::steady_clock;
    const std::string body = hostile_body(h);
    Term t(kHostileRows, kHostileCols);
    t.feed(h.prefix);
    std::size_t at = 0;
    const auto next = [&] {
        const std::string_view slice = std::string_view(body).substr(at, kHostileSlice);
        t.feed(slice);
        at = at + slice.size() == body.size() ? 0 : at + slice.size();
        return slice.size();
    };
    const auto warm_end = Clock::now() + std::chrono::milliseconds(100);
    for (std::size_t fed = 0; fed < body.size() && Clock::now() < warm_end;) fed += next();
    const auto start = Clock::now();
    std::size_t fed = 0;
    std::chrono::duration<double> took{};
    do {
        fed += next();
        took = Clock::now() - start;
    } while (took.count() < 0.3);
    return static_cast<double>(fed) / took.count() / 1e6;
}

void BM_Hostile(benchmark::State& state) {
    const Hostile& h = kHostile[state.range(0)];
    const std::string body = hostile_body(h);
    Ours t(kHostileRows, kHostileCols);
    t.feed(h.prefix);
    t.feed(body);
    for (auto _ : state) t.feed(body);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
    state.SetLabel(h.name);
}
BENCHMARK(BM_Hostile)->Name("BM_HostileOurs")->DenseRange(0, static_cast<int>(std::size(kHostile)) - 1);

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
    // Every hostile class on its own, for the record; the compare line is
    // the one where ours is slowest.
    struct Figures {
        const char* name;
        double ours, peer;
    };
    std::optional<Figures> worst;
    for (const Hostile& h : kHostile) {
        const double ours = hostile_throughput<Ours>(h);
        if (!h.peer_survives) {
            // Left out of the comparison, which needs the peer's figure; said
            // aloud when it would have been the worst.
            std::printf("hostile %s 200x50: ours %.1f MB/s, peer crashes on these bytes\n", h.name, ours);
            if (worst && ours < worst->ours) std::printf("hostile slowest without a peer figure: %s\n", h.name);
            continue;
        }
        const Figures f{h.name, ours, hostile_throughput<Vterm>(h)};
        std::printf("hostile %s 200x50: ours %.1f MB/s, peer %.2f MB/s\n", f.name, f.ours, f.peer);
        if (!worst || f.ours < worst->ours) worst = f;
    }
    for (const Hostile& h : kRewriting) {
        std::printf("hostile (rewrites the screen) %s 200x50: ours %.2f MB/s, peer %.2f MB/s\n", h.name,
                    hostile_throughput<Ours>(h), hostile_throughput<Vterm>(h));
    }
    std::printf("hostile worst class: %s\n", worst->name);
    std::fflush(stdout);
    qv::bench::print_compare("terminal-hostile-200x50", worst->ours, worst->peer, "MB/s", qv::bench::Better::Higher);
    return 0;
}
