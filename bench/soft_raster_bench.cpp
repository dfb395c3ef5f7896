// The part of a frame that changed, found and drawn on the CPU (what a
// software OpenGL driver is spared for small changes):
//  - a terminal's screen of monospace text in the program's fonts, drawn for
//    the areas a typed key, a new line and a scrolling screen change. The
//    per-pixel figures size the largest area worth drawing this way
//    (WindowOptions::cpu_drawn_pixels) against the driver's cost of a frame,
//    some 0.3 ms before its first pixel on this machine;
//  - a window laid out like the program's (a side panel, a toolbar, a
//    terminal pane, a status row) whose frames differ by one typed glyph:
//    the frame's signature and the damage pass that finds the glyph's tiles.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/damage.h"
#include "platform/window/draw_signature.h"
#include "platform/window/fonts.h"
#include "platform/window/soft_raster.h"

namespace {

using qv::window_detail::ScreenRect;

constexpr int kWidth = 1180, kHeight = 760;

// One frame's draw data with copies of its lists, kept past later frames.
class Frame {
public:
    explicit Frame(const std::function<void()>& content) {
        ImGui::NewFrame();
        content();
        ImGui::Render();
        data_ = *ImGui::GetDrawData();
        for (int i = 0; i < data_.CmdListsCount; ++i) lists_.push_back(data_.CmdLists[i]->CloneOutput());
        data_.CmdLists = lists_.data();
    }
    ~Frame() {
        for (ImDrawList* l : lists_) IM_DELETE(l);
    }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    const ImDrawData& data() const { return data_; }

private:
    ImDrawData data_;
    std::vector<ImDrawList*> lists_;
};

ImVec2 plus(ImVec2 a, ImVec2 b) { return ImVec2(a.x + b.x, a.y + b.y); }

// Windows at fixed places, as the program lays its panels out.
void panel(const char* name, ImVec2 at, ImVec2 size, const std::function<void()>& content) {
    ImGui::SetNextWindowPos(at);
    ImGui::SetNextWindowSize(size);
    ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    content();
    ImGui::End();
}

// The program's window with `key` typed at the terminal's prompt.
void program_window(ImFont* mono, char key) {
    panel("side", {0, 0}, {300, kHeight}, [] {
        for (int i = 0; i < 30; ++i) {
            ImGui::GetWindowDrawList()->AddCircleFilled(plus(ImGui::GetCursorScreenPos(), ImVec2(6, 8)), 5,
                                                        IM_COL32(90, 140, 200, 255));
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 16);
            ImGui::Text("session-%02d.example.org", i);
        }
    });
    panel("top", {300, 0}, {kWidth - 300, 40}, [] {
        for (int i = 0; i < 6; ++i) {
            ImGui::Button("Toolbar");
            ImGui::SameLine();
        }
    });
    panel("pane", {300, 40}, {kWidth - 300, kHeight - 64}, [&] {
        ImDrawList& d = *ImGui::GetWindowDrawList();
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const std::string line = "drwxr-xr-x  2 user user  4096 Dec 27 15:47 Documents";
        for (int row = 0; row < 30; ++row) {
            d.AddText(mono, 13, plus(at, ImVec2(0, 16.0f * static_cast<float>(row))), IM_COL32(220, 220, 220, 255),
                      line.c_str());
        }
        const std::string prompt = std::string("user@host:~$ ") + key;
        d.AddText(mono, 13, plus(at, ImVec2(0, 16.0f * 30)), IM_COL32(220, 220, 220, 255), prompt.c_str());
        d.AddRectFilled(plus(at, ImVec2(8.0f * static_cast<float>(prompt.size()), 16.0f * 30)),
                        plus(at, ImVec2(8.0f * static_cast<float>(prompt.size()) + 8, 16.0f * 31)),
                        IM_COL32(220, 220, 220, 255));
    });
    panel("status", {300, kHeight - 24}, {kWidth - 300, 24}, [] { ImGui::TextUnformatted("Connected"); });
}

class Screen {
public:
    Screen() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        const std::array<float, 1> mono = {13};
        auto fonts = qv::load_fonts(io, 14, mono);
        if (!fonts) {
            std::fprintf(stderr, "bench_soft_raster: %s\n", fonts.error().display().c_str());
            std::exit(1);
        }
        fonts_ = std::move(*fonts);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
        textures_.set(io.Fonts->TexID, {std::vector<std::uint8_t>(
                                            pixels, pixels + static_cast<std::size_t>(w) * static_cast<std::size_t>(h)),
                                        w, h, true});
        io.DisplaySize = ImVec2(kWidth, kHeight);
        io.DeltaTime = 1.0f / 60.0f;
        ImFont* font = fonts_.mono_for(13);
        text_ = std::make_unique<Frame>([font] {
            ImDrawList& d = *ImGui::GetBackgroundDrawList();
            const std::string line =
                "drwxr-xr-x  2 user user  4096 Dec 27 15:47 Documents  notes.txt  0123456789 ~$";
            for (int row = 0; row < 44; ++row) {
                const float y = 40.0f + static_cast<float>(row) * 16.0f;
                d.AddRectFilled(ImVec2(0, y), ImVec2(kWidth, y + 16),
                                row % 7 == 0 ? IM_COL32(40, 40, 90, 255) : IM_COL32(20, 22, 26, 255));
                d.AddText(font, 13, ImVec2(4, y), IM_COL32(220, 220, 220, 255), (line + line).c_str());
            }
        });
        // The toolkit settles its windows in a frame or two.
        for (int i = 0; i < 3; ++i) Frame([font] { program_window(font, 'x'); });
        typed_[0] = std::make_unique<Frame>([font] { program_window(font, 'x'); });
        typed_[1] = std::make_unique<Frame>([font] { program_window(font, 'o'); });
        out_.resize(static_cast<std::size_t>(kWidth) * kHeight);
    }
    ~Screen() { ImGui::DestroyContext(); }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    bool draw(ScreenRect area) {
        return qv::window_detail::soft_draw(text_->data(), area, 0x1a1f24, textures_, out_.data());
    }
    // The program's window with x (0) or o (1) typed.
    const ImDrawData& typed(int which) const { return typed_[which]->data(); }

private:
    qv::Fonts fonts_;
    std::unique_ptr<Frame> text_, typed_[2];
    qv::window_detail::SoftTextures textures_;
    std::vector<std::uint32_t> out_;
};

Screen& screen() {
    static Screen s;
    return s;
}

void run(benchmark::State& st, ScreenRect area) {
    Screen& s = screen();
    for (auto _ : st) {
        if (!s.draw(area)) st.SkipWithError("could not draw");
    }
    const double pixels = static_cast<double>(area.x1 - area.x0) * static_cast<double>(area.y1 - area.y0);
    st.counters["pixels"] = pixels;
    st.counters["ns_per_pixel"] = benchmark::Counter(pixels * static_cast<double>(st.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A typed key's echo: two tiles of a text row.
void BM_SoftDrawKeyEcho(benchmark::State& st) { run(st, {64, 360, 128, 376}); }
// A new line: a whole row of text.
void BM_SoftDrawRow(benchmark::State& st) { run(st, {0, 360, kWidth, 376}); }
// 64 K pixels of text: twice the default limit.
void BM_SoftDrawBlock(benchmark::State& st) { run(st, {0, 200, 512, 328}); }
// A scrolling screen: all of the text.
void BM_SoftDrawScreen(benchmark::State& st) { run(st, {0, 40, kWidth, 744}); }

// The number the loop compares to leave an unchanged frame undrawn.
void BM_FrameSignature(benchmark::State& st) {
    const ImDrawData& frame = screen().typed(0);
    qv::window_detail::DrawDigest digest;
    for (auto _ : st) {
        qv::window_detail::digest_draw_data(frame, digest);
        benchmark::DoNotOptimize(digest.frame);
    }
    int vertices = 0;
    for (int i = 0; i < frame.CmdListsCount; ++i) vertices += frame.CmdLists[i]->VtxBuffer.Size;
    st.counters["vertices"] = vertices;
}

// The damage pass of a typed key's frame: the frames alternate x and o, so
// each finds the glyph's tiles.
void BM_DamageKeyEcho(benchmark::State& st) {
    Screen& s = screen();
    qv::window_detail::DamageTracker damage;
    qv::window_detail::DrawDigest digest;
    int which = 0;
    for (auto _ : st) {
        const ImDrawData& frame = s.typed(which);
        which ^= 1;
        qv::window_detail::digest_draw_data(frame, digest);
        const ScreenRect area = damage.changed(frame, false, &digest);
        damage.accept();
        benchmark::DoNotOptimize(area);
    }
}

// The same pass when no list is known: every triangle walked.
void BM_DamageAllLists(benchmark::State& st) {
    const ImDrawData& frame = screen().typed(0);
    qv::window_detail::DrawDigest digest;
    qv::window_detail::digest_draw_data(frame, digest);
    for (auto _ : st) {
        qv::window_detail::DamageTracker damage;
        benchmark::DoNotOptimize(damage.changed(frame, false, &digest));
    }
}

BENCHMARK(BM_SoftDrawKeyEcho)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoftDrawRow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoftDrawBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoftDrawScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameSignature)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DamageKeyEcho)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DamageAllLists)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
