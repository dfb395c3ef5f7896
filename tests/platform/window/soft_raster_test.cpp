// Small parts of a frame drawn on the CPU: the pixels of simple shapes by
// OpenGL's rules, and a real window whose partly drawn frames, drawn on the
// CPU, hold what the driver's whole frames hold there.

#include "platform/window/soft_raster.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/window/fonts.h"
#include "platform/window/window.h"
#include "stepped_window.h"
#include "xvfb.h"

namespace qv {
namespace {
using namespace std::chrono_literals;
using window_detail::ScreenRect;
using window_detail::soft_draw;
using window_detail::SoftTexture;
using window_detail::SoftTextures;

// The number is only a name to look the texture up by; there is no memory behind it, so it must
// not be dereferenced.
ImTextureID texture(int id) { return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(id)); }

// One draw list of our own, drawn with `texture(1)`: a 4 x 4 texture whose
// pixel (0, 0) is white and the others coverage 0, 64, 128, ...
class Canvas {
public:
    // Sets up by hand what a toolkit context would normally provide, so the tests need neither a
    // context nor a window.
    Canvas() : list_(&shared_) {
        // 0.125 is the centre of the first of four texels (0.5 / 4). AddRectFilledMultiColor takes
        // its uv from here, so its shapes get full coverage.
        shared_.TexUvWhitePixel = ImVec2(0.125f, 0.125f);
        // Resetting gives the list its first draw command and empties its stacks, so the clip
        // rectangle and texture have to be pushed after it.
        list_._ResetForNewFrame();
        list_.PushClipRect(ImVec2(0, 0), ImVec2(64, 64));
        list_.PushTextureID(texture(1));
        SoftTexture t;
        t.width = t.height = 4;
        t.coverage = true;
        // Each row runs 0, 64, 128, 192, because 4 * 64 = 256 wraps to 0; only the first pixel
        // differs, with 255.
        for (int i = 0; i < 16; ++i) t.pixels.push_back(static_cast<std::uint8_t>(i == 0 ? 255 : (i * 64) % 256));
        textures_.set(texture(1), std::move(t));
    }
    ImDrawList& list() { return list_; }
    SoftTextures& textures() { return textures_; }
    // A rectangle of one colour (uv on the white pixel).
    void rect(ImVec2 a, ImVec2 b, ImU32 colour) {
        // The prim calls write into space reserved beforehand: two triangles need 6 indices and 4
        // vertices. Both corners have the same uv, so the whole rectangle samples the white pixel
        // and shows the plain colour.
        list_.PrimReserve(6, 4);
        list_.PrimRectUV(a, b, ImVec2(0.125f, 0.125f), ImVec2(0.125f, 0.125f), colour);
    }
    // Draws the area (64 x 64 display) over black.
    std::optional<std::vector<std::uint32_t>> draw(ScreenRect area) {
        // The draw data only points at this local array, which is enough because soft_draw is done
        // before the function returns. Nothing in the list is used up, so one canvas can be drawn
        // several times with different areas.
        ImDrawList* lists[] = {&list_};
        ImDrawData data;
        data.Valid = true;
        data.CmdLists = lists;
        data.CmdListsCount = 1;
        data.DisplayPos = ImVec2(0, 0);
        data.DisplaySize = ImVec2(64, 64);
        data.FramebufferScale = ImVec2(1, 1);
        // One value for each pixel of the area, not of the display: {8, 8, 16, 16} gives 64 values
        // in rows of 8.
        std::vector<std::uint32_t> out(static_cast<std::size_t>(area.x1 - area.x0) *
                                       static_cast<std::size_t>(area.y1 - area.y0));
        if (!soft_draw(data, area, 0x000000, textures_, out.data())) return std::nullopt;
        return out;
    }

private:
    // Declared before the list, which keeps a pointer to it, so it is built first and destroyed
    // last.
    ImDrawListSharedData shared_;
    ImDrawList list_;
    SoftTextures textures_;
};

// Here `width` is the row length of the drawn area, and x and y count from its corner. The top
// byte is masked off, so only the colour is compared.
std::uint32_t at(const std::vector<std::uint32_t>& p, int width, int x, int y) {
    return p[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] & 0xffffff;
}

TEST(SoftDraw, SamplePointsOnEdgesBelongToTheLeftAndLowerShape) {
    // Edges through pixel centres: the left column and the bottom row are
    // the rectangle's, the right column and the top row are not.
    Canvas c;
    // Pixel centres lie at n + 0.5, so the left edge runs through column 10 and the right edge
    // through column 20. Keeping the left and dropping the right gives columns 10 to 19; keeping
    // the bottom and dropping the top gives rows 11 to 20.
    c.rect(ImVec2(10.5f, 10.5f), ImVec2(20.5f, 20.5f), IM_COL32(255, 0, 0, 255));
    auto p = c.draw({0, 0, 64, 64});
    ASSERT_TRUE(p);
    // Starts as an inside-out box, so a drawing with no pixels at all fails the checks below.
    int x0 = 64, y0 = 64, x1 = -1, y1 = -1;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (at(*p, 64, x, y) != 0)
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    EXPECT_EQ(x0, 10);
    EXPECT_EQ(x1, 19);
    EXPECT_EQ(y0, 11);
    EXPECT_EQ(y1, 20);
}

TEST(SoftDraw, BlendsEachPixelOfATriangleMeshOnce) {
    // Two half-transparent quads sharing an edge, each of two triangles
    // sharing a diagonal: a pixel blended twice would be brighter.
    Canvas c;
    // White at alpha 128 over black gives 128, or 0x80. Blended a second time, a pixel would come
    // to about 192, so an overlap along a diagonal or the shared edge shows clearly.
    c.rect(ImVec2(3.3f, 4.7f), ImVec2(30.2f, 40.1f), IM_COL32(255, 255, 255, 128));
    c.rect(ImVec2(30.2f, 4.7f), ImVec2(50.9f, 40.1f), IM_COL32(255, 255, 255, 128));
    auto p = c.draw({0, 0, 64, 64});
    ASSERT_TRUE(p);
    // Keeps to pixels whose centres are well inside both quads taken together, leaving the outer
    // border out.
    for (int y = 5; y < 40; ++y)
        for (int x = 4; x < 50; ++x) ASSERT_EQ(at(*p, 64, x, y), 0x808080u) << x << "," << y;
}

// Each case draws on a fresh canvas and checks a single pixel, whose expected value can be worked
// out by hand.
TEST(SoftDraw, SamplesBlendsAndClipsAsOpenGl) {
    struct Case {
        const char* name;
        std::function<void(Canvas&)> draw;
        int x, y;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"half red over blue",
         [](Canvas& c) {
             // Red at alpha 128 gives 0x80, and the blue below keeps 255 * 127 / 255 = 127, or
             // 0x7f.
             c.rect(ImVec2(0, 0), ImVec2(8, 8), IM_COL32(0, 0, 255, 255));
             c.rect(ImVec2(0, 0), ImVec2(8, 8), IM_COL32(255, 0, 0, 128));
         },
         4, 4, 0x80007f},
        {"a texel's centre gives that texel",
         [](Canvas& c) {
             // Texel (1, 0) is coverage 64 and fills the pixel's centre.
             c.list().PrimReserve(6, 4);
             // The rectangle covers one pixel, whose centre gets the middle of the uv range: u =
             // 0.375 is the centre of texel 1 (1.5 / 4) and v = 0.125 that of row 0. Coverage 64
             // of white over black is 0x40.
             c.list().PrimRectUV(ImVec2(10, 10), ImVec2(11, 11), ImVec2(0.25f, 0), ImVec2(0.5f, 0.25f),
                                 IM_COL32(255, 255, 255, 255));
         },
         10, 10, 0x404040},
        {"between two texels, their mean",
         [](Canvas& c) {
             // The centre falls on the border of texels (1, 0) and (2, 0): 64 and 128.
             c.list().PrimReserve(6, 4);
             // The middle of this range is u = 0.5, halfway between the two centres, so linear
             // filtering gives (64 + 128) / 2 = 96, or 0x60.
             c.list().PrimRectUV(ImVec2(10, 10), ImVec2(11, 11), ImVec2(0.375f, 0.0f), ImVec2(0.625f, 0.25f),
                                 IM_COL32(255, 255, 255, 255));
         },
         10, 10, 0x606060},
        {"the colour scales the texel",
         [](Canvas& c) {
             c.list().PrimReserve(6, 4);
             // The middle is u = 0.625, the centre of texel 2 with coverage 128. Coverage scales
             // the alpha, so red comes out as 0x80 and the other channels stay 0.
             c.list().PrimRectUV(ImVec2(10, 10), ImVec2(11, 11), ImVec2(0.5f, 0), ImVec2(0.75f, 0.25f),
                                 IM_COL32(255, 0, 0, 255));
         },
         10, 10, 0x800000},
        {"a clip rectangle cuts the shape",
         [](Canvas& c) {
             // The pixel checked, (25, 25), lies inside the shape but beyond the clip rectangle's
             // edge at 20, so the background must remain.
             c.list().PushClipRect(ImVec2(0, 0), ImVec2(20, 20));
             c.rect(ImVec2(10, 10), ImVec2(30, 30), IM_COL32(0, 255, 0, 255));
             c.list().PopClipRect();
         },
         25, 25, 0x000000},
        {"inside the clip rectangle it draws",
         [](Canvas& c) {
             c.list().PushClipRect(ImVec2(0, 0), ImVec2(20, 20));
             c.rect(ImVec2(10, 10), ImVec2(30, 30), IM_COL32(0, 255, 0, 255));
             c.list().PopClipRect();
         },
         15, 15, 0x00ff00},
        {"colours blend across a triangle",
         [](Canvas& c) {
             // The centre of pixel 31 is at 31.5 of 64, so red is 255 * 31.5 / 64 = 125.5, which
             // rounds to 126, or 0x7e.
             c.list().AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(64, 1), IM_COL32(0, 0, 0, 255),
                                              IM_COL32(255, 0, 0, 255), IM_COL32(255, 0, 0, 255),
                                              IM_COL32(0, 0, 0, 255));
         },
         31, 0, 0x7e0000},
    };
    for (const Case& k : cases) {
        Canvas c;
        k.draw(c);
        auto p = c.draw({0, 0, 64, 64});
        ASSERT_TRUE(p) << k.name;
        EXPECT_EQ(at(*p, 64, k.x, k.y), k.expected) << k.name;
    }
}

TEST(SoftDraw, DrawsTheAreaAloneAndRefusesWhatItCannotDraw) {
    {
        // The area's pixels are the display's pixels there.
        Canvas c;
        // The area starts at (8, 8), so display pixel (10, 10) is (2, 2) in the result, and (4, 4)
        // is display pixel (12, 12), just past the shape.
        c.rect(ImVec2(10, 10), ImVec2(12, 12), IM_COL32(0, 0, 255, 255));
        auto p = c.draw({8, 8, 16, 16});
        ASSERT_TRUE(p);
        EXPECT_EQ(at(*p, 8, 2, 2), 0x0000ffu);
        EXPECT_EQ(at(*p, 8, 4, 4), 0x000000u);
    }
    {
        Canvas c;
        // Only texture 1 was given to the canvas, so whatever is drawn after this names one that
        // cannot be looked up.
        c.list().PushTextureID(texture(2));
        c.rect(ImVec2(10, 10), ImVec2(12, 12), IM_COL32(0, 0, 255, 255));
        EXPECT_FALSE(c.draw({0, 0, 64, 64})) << "a texture the CPU does not have";
        // The same list succeeds here: the rectangle ends at 12 and the area starts at 32, so the
        // unknown texture is not needed for any pixel.
        EXPECT_TRUE(c.draw({32, 32, 64, 64})) << "unless nothing of it reaches the area";
    }
    {
        Canvas c;
        // The callback does nothing, but soft_draw cannot know that, so its mere presence makes it
        // refuse.
        c.list().AddCallback([](const ImDrawList*, const ImDrawCmd*) {}, nullptr);
        EXPECT_FALSE(c.draw({0, 0, 64, 64})) << "a callback may draw anything";
    }
}

// ---- a real window -----------------------------------------------------------

constexpr int kSteps = 6;
constexpr int kWidth = 400, kHeight = 300;
constexpr int kBand = 384;  // right of it nothing changes, so frames stay partial

// Everything ImGui draws with: text of three fonts at fractional places,
// shapes with soft edges, thin and thick lines, rounded corners, colour
// gradients, see-through layers, clip rectangles, a picture at its size
// and scaled; each step moves and recolours all of it.
class RichApp final : public test::SteppedApp {
public:
    using SteppedApp::SteppedApp;

private:
    // The drawing depends on the step alone, so two runs show the same picture at the same step
    // and can be compared pixel by pixel. The offsets are fractions: at step 4, dx is 1.48 and dy
    // is 0.61, which puts edges and glyphs between pixels.
    void draw(GuiContext& ctx, int step) override {
        const float dx = 0.37f * static_cast<float>(step), dy = 0.61f * static_cast<float>(step % 3);
        ImGui::GetStyle().Colors[ImGuiCol_WindowBg] = ImVec4(0.10f, 0.12f, 0.14f, 1.0f);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        // The window's clip rectangle holds everything drawn below left of kBand, so the last 16
        // of the 400 columns stay as they are from step to step.
        ImGui::SetNextWindowSize(ImVec2(kBand, kHeight));
        ImGui::Begin("rich", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
        ImDrawList& d = *ImGui::GetWindowDrawList();
        // Odd and even steps differ in colour, so shapes that stay in place change as well.
        const ImU32 tint = step % 2 ? IM_COL32(240, 200, 90, 255) : IM_COL32(120, 220, 250, 255);
        const Fonts* fonts = ctx.fonts();
        d.AddText(ImVec2(8 + dx, 6 + dy), tint, "Quick brown fox, 0123456789 ~!@#");
        // The fonts may be missing; these two texts are then left out and the rest is still drawn.
        if (fonts != nullptr) {
            d.AddText(fonts->ui_for(22), 22, ImVec2(8 + dx, 24 + dy), tint, "Sesi SSH: tersambung");
            d.AddText(fonts->mono_for(14), 14, ImVec2(8, 52), tint, step % 2 ? "$ ls -la /etc" : "user@host:~$ x");
        }
        d.AddRectFilled(ImVec2(10.3f + dx, 80.6f), ImVec2(60.8f + dx, 120.2f), IM_COL32(200, 40, 40, 255), 6.0f);
        d.AddRect(ImVec2(70.5f, 80.5f + dy), ImVec2(120.5f, 120.5f), tint, 0.0f, 0, 1.0f);
        d.AddCircleFilled(ImVec2(150 + dx, 100), 18.3f, IM_COL32(40, 180, 90, 200));
        d.AddCircle(ImVec2(195, 100 + dy), 15.0f, tint, 0, 1.5f);
        d.AddLine(ImVec2(220, 82), ImVec2(300 + dx, 118), tint, 2.5f);
        d.AddTriangleFilled(ImVec2(310, 80), ImVec2(370, 90 + dy), ImVec2(330 + dx, 125), IM_COL32(90, 90, 230, 255));
        // Edges through pixel centres: whose pixels they are is the fill rule's.
        d.AddRectFilled(ImVec2(300.5f, 240.5f + static_cast<float>(step)), ImVec2(360.5f, 260.5f), tint);
        d.AddTriangleFilled(ImVec2(250.5f, 240.5f), ImVec2(290.5f, 240.5f), ImVec2(270.5f, 280.5f), tint);
        d.AddRectFilledMultiColor(ImVec2(10, 135), ImVec2(370, 165), IM_COL32(255, 0, 0, 255), tint,
                                  IM_COL32(0, 0, 255, 255), IM_COL32(0, 255, 0, 255));
        d.AddRectFilled(ImVec2(30 + dx, 145), ImVec2(200, 190), IM_COL32(255, 255, 255, 90), 4.0f);
        // The last argument intersects this with the window's own clip rectangle. The fractional
        // edges also test how a clip rectangle is rounded to pixels.
        d.PushClipRect(ImVec2(220.4f, 170.7f), ImVec2(330.6f + dx, 230.2f), true);
        d.AddCircleFilled(ImVec2(270, 200), 45.0f, tint);
        d.AddText(ImVec2(225, 190 + dy), IM_COL32(0, 0, 0, 255), "clipped text runs past");
        d.PopClipRect();
        // Picture 0 is the checker that run_scene puts in the options; when there is none, both
        // images are skipped.
        if (auto picture = ctx.picture(0)) {
            // Exactly 16 x 16 at a whole position, so each texel falls on one pixel. The second
            // image is stretched to about 27 pixels at a fractional place, which needs filtering,
            // and is tinted too.
            d.AddImage(picture->id, ImVec2(10, 200), ImVec2(26, 216));
            d.AddImage(picture->id, ImVec2(40.5f + dx, 200.25f), ImVec2(67.7f + dx, 227.9f), ImVec2(0, 0),
                       ImVec2(1, 1), tint);
        }
        ImGui::SetCursorPos(ImVec2(100, 240 + dy));
        ImGui::Button(step % 2 ? "Sambungkan" : "Connect");
        ImGui::SameLine();
        static bool check = false;
        // Overwritten at each draw, so the box shows the step and not anything left from an
        // earlier frame or run.
        check = step % 2;
        ImGui::Checkbox("Remember", &check);
        ImGui::End();
    }
};

using test::Pixels;

// Squares of 4 pixels, alternately opaque and at alpha 160, so blending is tested too. Green grows
// with x and blue with y, up to 15 * 16 = 240, so a flipped or shifted picture would show up as a
// difference.
WindowOptions::Picture checker_picture() {
    WindowOptions::Picture p;
    p.width = p.height = 16;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool on = (x / 4 + y / 4) % 2 == 0;
            p.rgba.insert(p.rgba.end(),
                          {static_cast<unsigned char>(on ? 250 : 20), static_cast<unsigned char>(x * 16),
                           static_cast<unsigned char>(y * 16), static_cast<unsigned char>(on ? 255 : 160)});
        }
    return p;
}

// Both runs share the scene, size, fonts and picture; only the way the frames are drawn differs.
test::SteppedRun run_scene(bool cpu) {
    test::SteppedWindow w;
    w.options.title = "Soft test";
    w.options.width = kWidth;
    w.options.height = kHeight;
    w.options.ui_font_sizes = {22};
    w.options.pictures.push_back(checker_picture());
    // The CPU run draws every partial frame on the CPU; the other draws
    // whole frames with the driver.
    w.options.partial_frames = cpu;
    // 400 * 300 = 120000 pixels is the whole window, so no partial frame is larger than this. The
    // driver run gets 0, and the test checks that it drew no pixel on the CPU.
    w.options.cpu_drawn_pixels = cpu ? static_cast<std::size_t>(kWidth) * kHeight : 0;
    w.steps = kSteps;
    w.app = [](test::SteppedScene& scene) { return std::make_unique<RichApp>(scene); };
    return test::run_steps(w);
}

// The largest difference among the three colour bytes; the top byte is ignored. For 0x102030
// against 0x112033 the bytes differ by 1, 0 and 3, so the result is 3.
int channel_difference(std::uint32_t a, std::uint32_t b) {
    int most = 0;
    for (int shift : {0, 8, 16}) {
        most = std::max(most, std::abs(static_cast<int>(a >> shift & 0xff) - static_cast<int>(b >> shift & 0xff)));
    }
    return most;
}

// A failed run ends the test at once: the loop indexes both runs by step, so each must have a shot
// for every step.
TEST(SoftFrames, HoldWhatTheDriversWholeFramesHold) {
    const test::SteppedRun cpu = run_scene(true);
    ASSERT_EQ(cpu.failure, "");
    const test::SteppedRun driver = run_scene(false);
    ASSERT_EQ(driver.failure, "");
    ASSERT_EQ(cpu.shots.size(), static_cast<std::size_t>(kSteps));
    ASSERT_EQ(driver.shots.size(), static_cast<std::size_t>(kSteps));
    // Starts at 1 because the first step has no frame before it that could be drawn over in part.
    for (int step = 1; step < kSteps; ++step) {
        // At least half the band, 384 * 300 / 2 = 57600 pixels, must have come from the CPU.
        // Without this check the test would also pass if the driver had drawn both runs.
        EXPECT_GE(cpu.cpu_pixels[static_cast<std::size_t>(step)], static_cast<std::uint64_t>(kBand) * kHeight / 2)
            << "step " << step << " was drawn on the CPU";
        EXPECT_EQ(driver.cpu_pixels[static_cast<std::size_t>(step)], 0u);
        const Pixels& a = cpu.shots[static_cast<std::size_t>(step)];
        const Pixels& b = driver.shots[static_cast<std::size_t>(step)];
        ASSERT_EQ(a.size(), b.size());
        int worst = 0;
        std::size_t worst_at = 0, differing = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const int d = channel_difference(a[i], b[i]);
            if (d > 0) ++differing;
            // Strictly greater, so the first pixel with the largest difference is the one
            // reported.
            if (d > worst) worst = d, worst_at = i;
        }
        // Two steps of 255 in a channel are allowed for differences in rounding. The index is
        // turned back into a position with the window's width: 1210 is x = 10, y = 3.
        EXPECT_LE(worst, 2) << "step " << step << ": at (" << worst_at % kWidth << ", " << worst_at / kWidth
                            << ") " << std::hex << (a[worst_at] & 0xffffff) << " against " << (b[worst_at] & 0xffffff)
                            << std::dec << "; " << differing << " pixels differ";
    }
}

}  // namespace
}  // namespace qv
