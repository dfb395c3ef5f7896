// Only the part of a frame that changed is drawn and presented: which tiles
// a change reaches, the draw lists cut to them, and a real window whose
// screen, after a run of partly drawn frames, holds exactly what whole
// frames would have put there.

#include "platform/window/damage.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "headless_gui.h"
#include "platform/window/window.h"
#include "stepped_window.h"
#include "xvfb.h"

namespace qv::window_detail {
// Stands in ScreenRect's own namespace because gtest finds it by argument-dependent lookup;
// failures then show (384,288)-(416,320) instead of raw bytes.
void PrintTo(const ScreenRect& r, std::ostream* os) {
    *os << "(" << r.x0 << "," << r.y0 << ")-(" << r.x1 << "," << r.y1 << ")";
}
}  // namespace qv::window_detail

namespace qv {
namespace {
using namespace std::chrono_literals;
using window_detail::DamageTracker;
using window_detail::ScreenRect;

// The background list belongs to no window, so shapes land at exactly the coordinates given and
// lie under the windows.
ImDrawList& shapes() { return *ImGui::GetBackgroundDrawList(); }
constexpr ImU32 kRed = IM_COL32(200, 30, 30, 255), kBlue = IM_COL32(30, 30, 200, 255);
// A made-up id: the case that uses it compares draw data and needs two ids that differ, not two
// pictures.
ImTextureID texture(int id) { return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(id)); }

ImVec2 g_second_min, g_second_max;  // where two_lines drew its second line

// Notes where the second line came to lie, because that depends on the font and cannot be written
// down as a number in the table.
void two_lines(const char* second) {
    ImGui::TextUnformatted("first line");
    ImGui::TextUnformatted(second);
    g_second_min = ImGui::GetItemRectMin();
    g_second_max = ImGui::GetItemRectMax();
}

// before is what the screen holds, after is the next frame. Where expected is empty, the area is
// checked against the rectangle that two_lines noted.
struct DamageCase {
    const char* name;
    std::function<void()> before, after;
    std::optional<ScreenRect> expected;  // none: the whole display
};

// What counts is the picture in each tile, not the list a shape came from: moved to another list
// with nothing around it, a shape is no change, but moved from under a window to over it, it is
// one.
TEST(DamageTracker, FindsTheTilesAChangeReaches) {
    // Worked example: (400,300)-(410,310) lies in the column 384..416 and crosses y 304, so it
    // takes the rows 288..320. The image at (500,400)-(520,420) crosses x 512 and y 416, which
    // gives 480..544 by 400..432.
    const DamageCase cases[] = {
        {"the same picture", [] { two_lines("second"); }, [] { two_lines("second"); }, ScreenRect{}},
        // The rectangle's box widened by a pixel, in whole 32 x 16 tiles.
        {"a rectangle's colour", [] { shapes().AddRectFilled({400, 300}, {410, 310}, kRed); },
         [] { shapes().AddRectFilled({400, 300}, {410, 310}, kBlue); }, ScreenRect{384, 288, 416, 320}},
        {"a rectangle moved by half a pixel", [] { shapes().AddRectFilled({400, 300}, {410, 310}, kRed); },
         [] { shapes().AddRectFilled({400.5f, 300}, {410.5f, 310}, kRed); }, ScreenRect{384, 288, 416, 320}},
        {"the order of two overlapping shapes",
         [] {
             // Blue begins at y 305, so the tile row 288..304 holds red alone in both frames. The
             // row below holds both shapes, in another order each time.
             shapes().AddRectFilled({400, 300}, {410, 310}, kRed);
             shapes().AddRectFilled({405, 305}, {415, 315}, kBlue);
         },
         [] {
             shapes().AddRectFilled({405, 305}, {415, 315}, kBlue);
             shapes().AddRectFilled({400, 300}, {410, 310}, kRed);
         },
         ScreenRect{384, 304, 416, 320}},  // the overlap's tile row; above it only red reaches
        {"the texture of a picture", [] { shapes().AddImage(texture(2), {500, 400}, {520, 420}); },
         [] { shapes().AddImage(texture(3), {500, 400}, {520, 420}); }, ScreenRect{480, 400, 544, 432}},
        {"the clip rectangle around a shape",
         [] {
             shapes().PushClipRect({400, 300}, {420, 320});
             shapes().AddRectFilled({390, 290}, {430, 330}, kRed);
             shapes().PopClipRect();
         },
         [] {
             // The shape is the same and its clip is one pixel row taller, 321 instead of 320. The
             // expected area takes in the tiles of the whole clipped shape, not just those of the
             // added row.
             shapes().PushClipRect({400, 300}, {420, 321});
             shapes().AddRectFilled({390, 290}, {430, 330}, kRed);
             shapes().PopClipRect();
         },
         ScreenRect{384, 288, 448, 336}},
        {"a change its clip rectangle hides",
         [] {
             // The clip ends at (100, 100), far from the shape: vertices differ between the frames
             // but no pixel does.
             shapes().PushClipRect({0, 0}, {100, 100});
             shapes().AddRectFilled({400, 300}, {410, 310}, kRed);
             shapes().PopClipRect();
         },
         [] {
             shapes().PushClipRect({0, 0}, {100, 100});
             shapes().AddRectFilled({400, 300}, {410, 310}, kBlue);
             shapes().PopClipRect();
         },
         ScreenRect{}},
        // The window at (10, 10) covers it: over the window or under it.
        {"a shape moved from under a window to over it",
         [] { shapes().AddRectFilled({100, 100}, {120, 120}, kRed); },
         [] { ImGui::GetForegroundDrawList()->AddRectFilled({100, 100}, {120, 120}, kRed); },
         ScreenRect{96, 96, 128, 128}},
        {"a shape moved from one list to another where nothing else draws",
         [] { shapes().AddRectFilled({400, 300}, {410, 310}, kRed); },
         [] { ImGui::GetForegroundDrawList()->AddRectFilled({400, 300}, {410, 310}, kRed); }, ScreenRect{}},
        // The second line of the window at (10, 10) only: not the first.
        {"one line of text", [] { two_lines("second"); }, [] { two_lines("second, changed"); }, std::nullopt},
    };
    for (const DamageCase& c : cases) {
        test::HeadlessGui gui;
        DamageTracker damage;
        // The toolkit needs a frame or two to settle its windows' sizes.
        for (int i = 0; i < 3; ++i) gui.frame(c.before);
        // Nothing has been accepted yet, so there is no known screen to compare with.
        EXPECT_EQ(damage.changed(gui.frame(c.before), false), (ScreenRect{0, 0, 640, 480}))
            << c.name << ": the first frame is whole";
        // accept() records the frame just measured as the one on the screen, and later calls
        // compare with it. It belongs after changed() and before the next frame's measurement.
        damage.accept();
        const ScreenRect area = damage.changed(gui.frame(c.after), false);
        if (c.expected) {
            EXPECT_EQ(area, *c.expected) << c.name;
        } else {
            // Text: within the tiles of the changed line, not the window's.
            EXPECT_FALSE(area.empty()) << c.name;
            // Integer division snaps the line to tiles. For a line from y 30 to 43 the area may
            // not start above 30 / 16 * 16 = 16 nor end below (43 / 16 + 1) * 16 = 48.
            EXPECT_GE(area.y0, static_cast<int>(g_second_min.y) / 16 * 16) << c.name;
            EXPECT_LE(area.y1, (static_cast<int>(g_second_max.y) / 16 + 1) * 16) << c.name;
            EXPECT_LE(area.x1, (static_cast<int>(g_second_max.x) / 32 + 1) * 32) << c.name;
        }
        // What was measured but not accepted is not what the screen holds.
        EXPECT_EQ(damage.changed(gui.frame(c.after), false), area) << c.name << ", measured again";
        damage.accept();
        EXPECT_TRUE(damage.changed(gui.frame(c.after), false).empty()) << c.name << ", once on screen";
    }
}

// A renderer told where a change lies checks what it measures against the
// tiles around that place: every tile the change reaches is among them.
TEST(DamageTracker, TilesAroundAPlaceHoldEveryTileAChangeThereReaches) {
    struct Case {
        const char* name;
        ImVec2 min, max;  // a rectangle whose colour changes
    };
    const Case cases[] = {
        {"inside one tile", {400, 300}, {410, 310}},
        {"edges on tile edges", {384, 288}, {416, 320}},
        {"at the display's corner", {0, 0}, {32, 16}},
        {"at the display's far corner", {630, 470}, {640, 480}},
        {"half pixels", {99.5f, 63.5f}, {128.5f, 80.5f}},
    };
    for (const Case& c : cases) {
        test::HeadlessGui gui;
        DamageTracker damage;
        for (int i = 0; i < 3; ++i) gui.frame([&] { shapes().AddRectFilled(c.min, c.max, kRed); });
        (void)damage.changed(gui.frame([&] { shapes().AddRectFilled(c.min, c.max, kRed); }), false);
        damage.accept();
        const ScreenRect changed = damage.changed(gui.frame([&] { shapes().AddRectFilled(c.min, c.max, kBlue); }), false);
        // An empty rectangle lies inside any other, and the containment check below would prove
        // nothing.
        ASSERT_FALSE(changed.empty()) << c.name;
        // The place as a change's vertices give it: a pixel of slack each way.
        const ScreenRect place{static_cast<int>(std::floor(c.min.x)) - 1, static_cast<int>(std::floor(c.min.y)) - 1,
                               static_cast<int>(std::ceil(c.max.x)) + 1, static_cast<int>(std::ceil(c.max.y)) + 1};
        // In the corner cases the place sticks out of the 640 x 480 display, down to -1 or up to
        // 641.
        const ScreenRect around = damage.tiles_around(place);
        // Cutting changed to around and getting changed back means that it lies wholly inside.
        EXPECT_EQ(window_detail::intersect(changed, around), changed) << c.name << ": " << testing::PrintToString(around);
        // Keeps the answer tight, as the whole display would hold every tile too. In the first
        // case the place is 12 pixels wide, 399..411, so with tiles of 32 at most 12 + 96 = 108
        // are allowed.
        EXPECT_LE(around.x1 - around.x0, (place.x1 - place.x0) + 3 * DamageTracker::kTileWidth) << c.name;
    }
    DamageTracker damage;
    EXPECT_TRUE(damage.tiles_around({}).empty());
}

// A list measured once is not walked again while it stays the same, yet the
// screen is what each frame is measured against.
TEST(DamageTracker, ListsMeasuredBeforeStillCompareWithTheScreen) {
    test::HeadlessGui gui;
    DamageTracker damage;
    auto a = [] {
        two_lines("second");
        shapes().AddRectFilled({400, 300}, {410, 310}, kRed);
    };
    auto b = [] {
        two_lines("second");
        shapes().AddRectFilled({400, 300}, {410, 310}, kBlue);
    };
    for (int i = 0; i < 3; ++i) gui.frame(a);
    (void)damage.changed(gui.frame(a), false);
    damage.accept();
    const ScreenRect rect{384, 288, 416, 320};
    // Measuring b must leave the record of the screen at a; otherwise the next check, a drawn
    // again, would report a change.
    EXPECT_EQ(damage.changed(gui.frame(b), false), rect) << "b, not accepted";
    EXPECT_TRUE(damage.changed(gui.frame(a), false).empty()) << "a again: the screen still holds it";
    EXPECT_EQ(damage.changed(gui.frame(b), false), rect) << "b again";
    damage.accept();
    EXPECT_TRUE(damage.changed(gui.frame(b), false).empty()) << "b once on screen";
    EXPECT_EQ(damage.changed(gui.frame(a), false), rect) << "back to a";

    // A digest handed in is the one used, as the frame loop hands its own.
    damage.accept();
    // The screen now holds a. The digest comes from one frame of b and is handed in with another;
    // both are the same picture, so the answer must equal the one measured without a digest.
    window_detail::DrawDigest digest;
    window_detail::digest_draw_data(gui.frame(b), digest);
    EXPECT_EQ(damage.changed(gui.frame(b), false, &digest), rect) << "b with its digest";
}

// One triangle at (400, 300) written vertex by vertex; `nudge` changes one
// field of one vertex a little.
void triangle(int vertex, int field) {
    ImDrawList& list = shapes();
    list.PrimReserve(3, 3);
    // Read before the loop because PrimWriteVtx moves _VtxCurrentIdx on: afterwards it would be
    // base + 3, and the indices would point past the triangle.
    const ImDrawIdx base = static_cast<ImDrawIdx>(list._VtxCurrentIdx);
    const ImVec2 at[3] = {{400, 300}, {410, 300}, {400, 310}};
    for (int v = 0; v < 3; ++v) {
        ImVec2 pos = at[v], uv = ImGui::GetFontTexUvWhitePixel();
        ImU32 col = kRed;
        // A vertex of -1 matches none and gives the plain triangle.
        if (v == vertex) {
            // The nudges are small enough to stay in the same tiles: x reaches 410.25 at most,
            // below 416, and y 310.25, below 320. One expected rectangle thus serves every
            // combination.
            switch (field) {
            case 0: pos.x += 0.25f; break;
            case 1: pos.y += 0.25f; break;
            case 2: uv.x += 1.0f / 4096; break;
            case 3: uv.y += 1.0f / 4096; break;
            case 4: col ^= 0x01000000u; break;  // alpha 255 -> 254
            }
        }
        list.PrimWriteVtx(pos, uv, col);
    }
    list.PrimWriteIdx(base);
    list.PrimWriteIdx(static_cast<ImDrawIdx>(base + 1));
    list.PrimWriteIdx(static_cast<ImDrawIdx>(base + 2));
}

TEST(DamageTracker, EveryFieldOfEveryVertexCounts) {
    const char* fields[] = {"x", "y", "u", "v", "colour"};
    for (int vertex = 0; vertex < 3; ++vertex) {
        for (int field = 0; field < 5; ++field) {
            // A new tracker for each of the 15 combinations, so that no change is carried over
            // into the next. A field left out of the comparison would show as an empty area.
            test::HeadlessGui gui;
            DamageTracker damage;
            for (int i = 0; i < 3; ++i) gui.frame([] { triangle(-1, 0); });
            (void)damage.changed(gui.frame([] { triangle(-1, 0); }), false);
            damage.accept();
            EXPECT_EQ(damage.changed(gui.frame([&] { triangle(vertex, field); }), false), (ScreenRect{384, 288, 416, 320}))
                << "vertex " << vertex << ", " << fields[field];
        }
    }
}

TEST(DamageTracker, DrawsAllWhenAskedOrWhenTheScreenIsUnknown) {
    test::HeadlessGui gui;
    DamageTracker damage;
    auto same = [] { two_lines("second"); };
    for (int i = 0; i < 3; ++i) gui.frame(same);
    damage.changed(gui.frame(same), false);
    damage.accept();
    // The picture has not changed; the true alone asks for all of it.
    EXPECT_EQ(damage.changed(gui.frame(same), true), (ScreenRect{0, 0, 640, 480})) << "asked for";
    damage.accept();
    // Drops what accept() recorded, so the same picture counts as new everywhere.
    damage.forget();
    EXPECT_EQ(damage.changed(gui.frame(same), false), (ScreenRect{0, 0, 640, 480})) << "forgotten";
    damage.accept();
    // 650 x 481 is no whole number of 32 x 16 tiles. The area ends at the display's edge, not at
    // the tiles' ends, 672 and 496.
    EXPECT_EQ(damage.changed(gui.frame(same, ImVec2(650, 481)), false), (ScreenRect{0, 0, 650, 481}))
        << "another display size";
    damage.accept();
    EXPECT_TRUE(damage.changed(gui.frame(same, ImVec2(650, 481)), false).empty());
}

TEST(ClipDrawData, KeepsOnlyWhatDrawsInsideTheArea) {
    test::HeadlessGui gui;
    ImDrawData& data = gui.frame([] {
        shapes().AddRectFilled({10, 10}, {20, 20}, kRed);      // outside
        shapes().AddRectFilled({100, 100}, {120, 120}, kRed);  // inside
        shapes().AddRectFilled({60, 60}, {80, 80}, kBlue);     // across the edge
        shapes().PushClipRect({70.5f, 70.5f}, {90.7f, 90.7f});
        shapes().AddRectFilled({0, 0}, {200, 200}, kBlue);
        shapes().PopClipRect();
        shapes().PushClipRect({300, 300}, {310, 310});  // no pixel inside the area
        shapes().AddRectFilled({0, 0}, {400, 400}, kBlue);
        shapes().PopClipRect();
    });
    // The frame may hold other lists as well, so the one with the shapes is found by its address.
    ImDrawList* background = nullptr;
    for (int i = 0; i < data.CmdListsCount; ++i) {
        if (data.CmdLists[i] == ImGui::GetBackgroundDrawList()) background = data.CmdLists[i];
    }
    ASSERT_NE(background, nullptr);
    // Neighbouring shapes with the same clip rectangle and texture share a command, and each
    // pushed clip starts another: three plain rectangles, then one for each clip. The command
    // numbers below rest on this.
    ASSERT_EQ(background->CmdBuffer.Size, 3);
    // Edits the lists of data in place, so the pointer found above still leads to the result.
    window_detail::clip_draw_data(data, ScreenRect{64, 64, 128, 128});
    const ImDrawCmd& plain = background->CmdBuffer[0];
    EXPECT_EQ(plain.ClipRect.x, 64);
    EXPECT_EQ(plain.ClipRect.y, 64);
    EXPECT_EQ(plain.ClipRect.z, 128);
    EXPECT_EQ(plain.ClipRect.w, 128);
    // A rectangle is two triangles, six indices. Of 18 indices 12 are left, since (10,10)-(20,20)
    // lies outside.
    EXPECT_EQ(plain.ElemCount, 12u) << "two of the three rectangles reach the area";
    // Read through IdxOffset, so it does not matter where in the buffer the kept indices lie.
    // idx[0] and idx[6] name the top left vertices of the two rectangles.
    const ImDrawIdx* idx = background->IdxBuffer.Data + plain.IdxOffset;
    EXPECT_EQ(background->VtxBuffer[idx[0]].pos.x, 100) << "the kept ones keep their order";
    EXPECT_EQ(background->VtxBuffer[idx[6]].pos.x, 60);
    // The backend's scissor of (70.5, 70.5)-(90.7, 90.7) on a 480 pixel high
    // display covers columns 70..89 and rows 71..90: kept as whole pixels.
    const ImDrawCmd& fractional = background->CmdBuffer[1];
    // Worked out: x starts at 70 and is int(20.2) = 20 wide, so 70..89. Rows count from the
    // bottom, from int(480 - 90.7) = 389 for 20 rows, so 389..408, which is 71..90 from the top.
    // Rounding the edges outwards would give 70..90 instead.
    EXPECT_EQ(fractional.ClipRect.x, 70);
    EXPECT_EQ(fractional.ClipRect.y, 71);
    EXPECT_EQ(fractional.ClipRect.z, 90);
    EXPECT_EQ(fractional.ClipRect.w, 91);
    EXPECT_EQ(fractional.ElemCount, 6u);
    // A command left with nothing to draw stays in the list with no elements, so the commands keep
    // their numbers.
    EXPECT_EQ(background->CmdBuffer[2].ElemCount, 0u);
}

// ---- a real window -----------------------------------------------------------

constexpr int kSteps = 9;
// Not a whole number of 32 x 16 tiles either way (12.5 by 18.75), so the tiles at the right and
// lower edges are cut short.
constexpr int kWidth = 400, kHeight = 300;
// From this step on the window is larger: resized, then one line changed.
constexpr int kResized = 7;
constexpr int kResizedWidth = 440, kResizedHeight = 330;
int width_at(int step) { return step >= kResized ? kResizedWidth : kWidth; }
int height_at(int step) { return step >= kResized ? kResizedHeight : kHeight; }

// Each step changes something a partial frame must get exactly right: text,
// a shape moved by a fraction of a pixel, a fractional clip rectangle, the
// order of overlapping shapes, the clear colour around the window, the
// window's size.
class SceneApp final : public test::SteppedApp {
public:
    using SteppedApp::SteppedApp;

private:
    // The picture follows from the step alone and not from earlier frames, which is what lets the
    // shots of two separate runs be compared.
    void draw(GuiContext&, int step) override {
        // The style outlasts a frame, so the colour is set each time. It differs in step 5 alone,
        // which makes both step 5 and the return in step 6 a change of colour.
        ImGui::GetStyle().Colors[ImGuiCol_WindowBg] =
            step == 5 ? ImVec4(0.30f, 0.20f, 0.10f, 1.0f) : ImVec4(0.10f, 0.12f, 0.14f, 1.0f);
        ImGui::SetNextWindowPos(ImVec2(20, 10));
        ImGui::SetNextWindowSize(ImVec2(360, 270));
        ImGui::Begin("scene", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::TextUnformatted("first line");
        // The text differs from the step before in steps 1, 2, 6 and 8. Step 8 is the small change
        // after the resize whose pixels the test limits.
        ImGui::TextUnformatted(step == 1 || step == 6 || step == 7 ? "second line, changed" : "second line");
        ImDrawList& d = *ImGui::GetWindowDrawList();
        // This shift, the clip rectangle and the order below each change once and then stay, so
        // later steps build on them.
        const float dx = step >= 2 ? 3.5f : 0.0f;
        d.AddRectFilled(ImVec2(150 + dx, 120.25f), ImVec2(190 + dx, 150.75f), kRed);
        d.PushClipRect(step >= 3 ? ImVec2(40.7f, 180.3f) : ImVec2(40, 180), ImVec2(200.4f, 260.6f));
        d.AddRectFilled(ImVec2(30, 170), ImVec2(300, 280), IM_COL32(30, 160, 60, 255));
        d.AddCircleFilled(ImVec2(100, 220), 40, kBlue);
        d.PopClipRect();
        const bool swapped = step >= 4;
        d.AddRectFilled(ImVec2(250, 50), ImVec2(320, 120), swapped ? kBlue : kRed);
        d.AddRectFilled(ImVec2(280, 80), ImVec2(350, 150), swapped ? kRed : kBlue);
        ImGui::End();
    }
};

using test::Pixels;

// The two runs differ in partial_frames alone, so any pixel that differs comes from drawing in
// parts.
test::SteppedRun run_scene(bool partial) {
    test::SteppedWindow w;
    w.options.title = "Damage test";
    w.options.width = kWidth;
    w.options.height = kHeight;
    w.options.partial_frames = partial;
    w.options.cpu_drawn_pixels = 0;  // the driver's own partial frames, exactly
    w.steps = kSteps;
    w.app = [](test::SteppedScene& scene) { return std::make_unique<SceneApp>(scene); };
    w.before = [](test::XvfbFixture& x, const std::string& id, int step) -> std::string {
        if (step == kResized && !x.resize_window(id, kResizedWidth, kResizedHeight)) return "could not resize the window";
        return "";
    };
    w.size = [](int step) { return std::pair{width_at(step), height_at(step)}; };
    return test::run_steps(w);
}

TEST(PartialFrames, PutOnTheScreenWhatWholeFramesWould) {
    const test::SteppedRun partial = run_scene(true);
    ASSERT_EQ(partial.failure, "");
    const test::SteppedRun whole = run_scene(false);
    ASSERT_EQ(whole.failure, "");
    ASSERT_EQ(partial.shots.size(), static_cast<std::size_t>(kSteps));
    ASSERT_EQ(whole.shots.size(), static_cast<std::size_t>(kSteps));
    for (int step = 0; step < kSteps; ++step) {
        const Pixels& a = partial.shots[static_cast<std::size_t>(step)];
        const Pixels& b = whole.shots[static_cast<std::size_t>(step)];
        ASSERT_EQ(a.size(), b.size());
        std::size_t differing = 0, first = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            // The increment runs only for unequal pixels, and its old value is 0 just once, so
            // first keeps the earliest one. In a shot 400 wide, index 4410 is reported as (10,
            // 11).
            if (a[i] != b[i] && differing++ == 0) first = i;
        }
        const auto width = static_cast<std::size_t>(width_at(step));
        EXPECT_EQ(differing, 0u) << "step " << step << ": first at (" << first % width << ", " << first / width
                                 << ")";
    }
    // 400 x 300 = 120,000 pixels, which makes the limit of an eighth 15,000. It is used after the
    // resize too, where it is stricter than an eighth of the larger window, 18,150.
    const std::uint64_t window = static_cast<std::uint64_t>(kWidth) * kHeight;
    EXPECT_LT(partial.pixels[1], window / 8) << "a changed line of text draws its tiles, not the window";
    EXPECT_EQ(partial.pixels[5], window) << "a new clear colour draws everything";
    EXPECT_LT(partial.pixels[kResized + 1], window / 8) << "after a resize, frames are partial again";
    // Shows that the run compared against really drew whole frames; two partial runs could agree
    // on the same mistake.
    EXPECT_GE(whole.pixels[1], window);
}

// ---- what the app brings into the last frame in place -----------------------

// Each key typed turns a rectangle's colour; the app brings the new colour
// into the last frame's vertices before the frame is laid out, and says the
// change lies in a place that holds all of the rectangle, or only its
// corner, which the measure after the pixels went out must make up for.
struct EchoScene {
    std::atomic<int> keys{0};
    std::atomic<int> frames{0};
    // Guards context, which the window's side fills in while the driver thread polls for it. The
    // two counters are atomic and are read without it.
    std::mutex mutex;
    std::optional<GuiContext> context;
};

// Spreads over nine tiles, the columns from 64 to 160 and the rows from 32 to 80, so a place at
// its corner leaves out tiles that change.
const ImVec2 kEchoMin{70, 40}, kEchoMax{134, 72};
// Odd counts are blue and even ones red, so each key shows: blue, red, blue for the three typed.
ImU32 echo_colour(int keys) { return keys % 2 ? kBlue : kRed; }

class EchoApp final : public WindowApp {
public:
    EchoApp(EchoScene& scene, const GuiContext& ctx, bool whole_place) : scene_(scene), whole_place_(whole_place) {
        // ctx is captured by value, so the hook has a handle of its own after the constructor's
        // reference has ended.
        ctx.set_keyboard_read_hook([this, ctx](std::span<const KeyboardEvent> events) {
            // Counts characters only: other events that come with the same key would turn the
            // colour a second time.
            for (const KeyboardEvent& e : events) scene_.keys += e.kind == KeyboardEvent::Kind::Char;
            ctx.request_repaint();  // the echo, at once
            return events.size();
        });
    }
    void frame(GuiContext&) override {
        shown_ = scene_.keys.load();
        list_ = ImGui::GetForegroundDrawList();
        // The range is kept as indices, not pointers, because the buffer may move when it grows.
        // It fits the list until the next frame builds it anew.
        first_ = list_->VtxBuffer.Size;
        list_->AddRectFilled(kEchoMin, kEchoMax, echo_colour(shown_));
        end_ = list_->VtxBuffer.Size;
        ++scene_.frames;
    }
    InPlaceUpdate update_in_place(GuiContext&) override {
        // Read once, so that shown_ and the colour written come from the same count.
        const int keys = scene_.keys.load();
        // Nothing to do when the vertices already have this colour, and nothing to edit before the
        // first frame has set list_.
        if (keys == shown_ || list_ == nullptr) return {};
        shown_ = keys;
        // Only the colours change. Positions, indices and clip rectangles stay, so the rest of the
        // last frame's draw data still fits.
        for (int i = first_; i < end_; ++i) list_->VtxBuffer[i].col = echo_colour(keys);
        InPlaceUpdate update;
        update.changed = true;
        // The whole place is the rectangle and a pixel around it, (69,39)-(135,73). The other is
        // (69,39)-(78,48), which leaves the larger part of the change for the renderer to find by
        // measuring.
        update.area = whole_place_ ? InPlaceUpdate::Area{kEchoMin.x - 1, kEchoMin.y - 1, kEchoMax.x + 1, kEchoMax.y + 1}
                                   : InPlaceUpdate::Area{kEchoMin.x - 1, kEchoMin.y - 1, kEchoMin.x + 8, kEchoMin.y + 8};
        return update;
    }

private:
    EchoScene& scene_;
    const bool whole_place_;
    int shown_ = 0;
    ImDrawList* list_ = nullptr;
    int first_ = 0, end_ = 0;
};

TEST(InPlaceUpdates, ReachTheScreenWhereverTheyChangedIt) {
    constexpr int kEchoWidth = 200, kEchoHeight = 120;
    for (const bool whole_place : {true, false}) {
        SCOPED_TRACE(whole_place ? "the place holds the change" : "the place holds a corner of it");
        test::XvfbFixture x;
        // Set before run_window opens its window and before the driver thread exists, as the
        // environment must not change while another thread may read it. Without WAYLAND_DISPLAY a
        // desktop session cannot be picked instead of this display.
        setenv("DISPLAY", x.display().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        EchoScene scene;
        // Plays the user on a second thread, because run_window holds this one until the window
        // closes.
        std::thread driver([&] {
            auto id = x.wait_for_window("^Echo test$", 60s);
            ASSERT_TRUE(id.has_value()) << "no window";
            std::optional<GuiContext> ctx;
            test::eventually([&] {
                std::lock_guard lock(scene.mutex);
                ctx = scene.context;
                return ctx.has_value();
            });
            // Waits until no frame has been drawn for 300 ms, so a late start-up frame is not
            // mixed up with the answer to the first key.
            ASSERT_TRUE(test::quiet_for(scene.frames, 300ms));
            x.xdotool({"windowfocus", "--sync", *id});
            for (int k = 1; k <= 3; ++k) {
                // Both counters are read before the key is typed, so the differences below belong
                // to this key.
                const std::uint64_t in_place = ctx->frames_presented_in_place(), pixels = ctx->pixels_presented();
                x.xdotool({"type", "x"});
                ASSERT_TRUE(test::eventually([&] { return scene.keys == k && ctx->frames_presented_in_place() > in_place; }))
                    << "key " << k << " was not shown in place";
                ASSERT_TRUE(test::quiet_for(scene.frames, 300ms));
                if (whole_place) {
                    // The place is 66 x 34 = 2,244 pixels, the tiles under it 96 x 48 = 4,608 and
                    // the window 24,000. The limit has room for the place once, but not for its
                    // whole tiles.
                    EXPECT_LT(ctx->pixels_presented() - pixels, 3000u) << "key " << k << ": the place, not the window";
                }
                auto shot = x.window_pixels(*id, kEchoWidth, kEchoHeight);
                ASSERT_TRUE(shot.has_value());
                int wrong = 0;
                const std::uint32_t want = echo_colour(k);  // 0xAABBGGRR
                // The colour has red in its low byte and the shot has blue there, so the two are
                // swapped: kBlue, 0xFFC81E1E, becomes 0x1E1EC8.
                const std::uint32_t rgb = (want & 0xff) << 16 | (want & 0xff00) | (want >> 16 & 0xff);
                // Looks at every pixel of the rectangle, also those outside the small place. The
                // mask leaves out the shot's top byte.
                for (int py = static_cast<int>(kEchoMin.y); py < static_cast<int>(kEchoMax.y); ++py)
                    for (int px = static_cast<int>(kEchoMin.x); px < static_cast<int>(kEchoMax.x); ++px)
                        wrong += ((*shot)[static_cast<std::size_t>(py * kEchoWidth + px)] & 0xffffff) != rgb;
                EXPECT_EQ(wrong, 0) << "key " << k << ": pixels of the rectangle in another colour";
            }
            // Closing the window is what lets run_window return, and with it the join below be
            // reached.
            x.close_window(*id);
        });
        WindowOptions options;
        options.title = "Echo test";
        options.width = kEchoWidth;
        options.height = kEchoHeight;
        auto ran = run_window(Renderer::OpenGL, options, [&](GuiContext& ctx) -> std::unique_ptr<WindowApp> {
            // The driver may already be polling for the context, so it is stored under the lock.
            std::lock_guard lock(scene.mutex);
            scene.context = ctx;
            return std::make_unique<EchoApp>(scene, ctx, whole_place);
        });
        // The driver uses x and scene by reference, so it must have ended before they go at the
        // end of this round.
        driver.join();
        EXPECT_TRUE(ran) << ran.error().display();
    }
}

}  // namespace
}  // namespace qv
