// Drawing part of a frame on the CPU (what a software OpenGL driver is
// spared for small changes): a terminal's screen of monospace text in the
// program's fonts, drawn for the areas a typed key, a new line and a
// scrolling screen change. The per-pixel figures size the largest area worth
// drawing this way (WindowOptions::cpu_drawn_pixels) against the driver's
// cost of a frame, some 0.3 ms before its first pixel on this machine.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/window/fonts.h"
#include "platform/window/soft_raster.h"

namespace {

using qv::window_detail::ScreenRect;

constexpr int kWidth = 1180, kHeight = 760;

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
        ImGui::NewFrame();
        ImDrawList& d = *ImGui::GetBackgroundDrawList();
        ImFont* font = fonts_.mono_for(13);
        const std::string line = "drwxr-xr-x  2 user user  4096 Dec 27 15:47 Documents  notes.txt  0123456789 ~$";
        for (int row = 0; row < 44; ++row) {
            const float y = 40.0f + static_cast<float>(row) * 16.0f;
            d.AddRectFilled(ImVec2(0, y), ImVec2(kWidth, y + 16), row % 7 == 0 ? IM_COL32(40, 40, 90, 255)
                                                                                : IM_COL32(20, 22, 26, 255));
            d.AddText(font, 13, ImVec2(4, y), IM_COL32(220, 220, 220, 255), (line + line).c_str());
        }
        ImGui::Render();
        out_.resize(static_cast<std::size_t>(kWidth) * kHeight);
    }
    ~Screen() { ImGui::DestroyContext(); }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    bool draw(ScreenRect area) {
        return qv::window_detail::soft_draw(*ImGui::GetDrawData(), area, 0x1a1f24, textures_, out_.data());
    }

private:
    qv::Fonts fonts_;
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

BENCHMARK(BM_SoftDrawKeyEcho)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoftDrawRow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoftDrawBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SoftDrawScreen)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
