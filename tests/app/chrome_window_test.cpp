// The window chrome drawn by a real renderer on Xvfb: the toolbar, the tab
// bar, the rail and every painted icon, photographed and checked pixel by
// pixel where the colours are flat.

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "app/app.h"
#include "app/icons.h"
#include "app/startup.h"
#include "app/tab_bar.h"
#include "app/theme.h"
#include "app/toolbar.h"
#include "app_test_util.h"
#include "core/language.h"
#include "xvfb.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ScopedEnv;
using test::TempDir;
using test::XvfbFixture;

constexpr float kIconSide = 48.0f;
constexpr float kIconsTop = 300.0f;
constexpr float kIconsLeft = 300.0f;
constexpr float kIconStep = 64.0f;

// Both the painting in ChromeApp::frame and the pixel probes in the test get their rectangles
// here, so the two cannot drift apart. Enabled icons fill one row and disabled ones the row below:
// kind 2 spans 428,300 to 476,348 when enabled and starts at y 364 when disabled, with 16 units
// between neighbours.
PanelRect icon_rect(int kind, bool enabled) {
    const float x = kIconsLeft + kIconStep * static_cast<float>(kind);
    const float y = kIconsTop + (enabled ? 0.0f : kIconStep);
    return PanelRect{ImVec2(x, y), ImVec2(x + kIconSide, y + kIconSide)};
}

// Holds its App state for the whole run and redraws from it each frame. The frame counter is
// borrowed from the test, so it must outlive the window.
class ChromeApp final : public WindowApp {
public:
    explicit ChromeApp(std::atomic<int>& frames) : frames_(frames) {
        // The three tabs differ in state, so the tab bar has a connected, a default and a closed
        // one to draw.
        Tab a;
        a.id = 1;
        a.title = "alpha";
        a.state.value = TabState::Connected{};
        Tab b;
        b.id = 2;
        b.title = "beta";
        Tab c;
        c.id = 3;
        c.title = "gamma";
        c.state.value = TabState::Closed{"gone"};
        app_.panes.tabs.push_back(std::move(a));
        app_.panes.tabs.push_back(std::move(b));
        app_.panes.tabs.push_back(std::move(c));
        app_.store.sessions.push_back(Session{});
    }
    void frame(GuiContext& ctx) override {
        // Each take cuts a strip off what is left, so the order of the calls fixes the layout: 3
        // and 76 from the top, then 260 from the left, and the rest for the central panel.
        // Changing these sizes can push another panel over the icons at 300,300.
        PanelLayout layout = PanelLayout::main_viewport();
        layout.take_top(3.0f);
        PanelFrame top;
        top.margin_left = top.margin_right = 8.0f;
        top.margin_top = top.margin_bottom = 6.0f;
        top.fill = rgb(colours::kPanel);
        top.border = rgb(colours::kBorder);
        begin_panel("##top_bar", layout.take_top(76.0f), top);
        show_toolbar(app_, ctx);
        end_panel();

        PanelFrame side;
        side.margin_left = side.margin_right = 8.0f;
        side.margin_top = side.margin_bottom = 2.0f;
        side.fill = rgb(colours::kPanel);
        begin_panel("##side", layout.take_left(260.0f), side);
        ImGui::Dummy(ImVec2(0, 6));
        show_side_panel_tabs(ctx, app_.sidebar.side_panel, true);
        // One row of real buttons, with kind 6 as the disabled sample.
        for (int k = 2; k <= 6; ++k) {
            if (k > 2) ImGui::SameLine();
            icon_button(static_cast<IconKind>(k), "", k != 6);
        }
        end_panel();

        PanelFrame central;
        central.margin_left = central.margin_right = central.margin_top = central.margin_bottom = 8.0f;
        central.fill = rgb(colours::kPanel);
        begin_panel("##central", layout.rest(), central);
        show_tab_bar(app_, ctx, 0);
        // The draw list belongs to the current ImGui window, so it has to be fetched between
        // begin_panel and end_panel. It takes screen coordinates, which is why the panel's margins
        // do not shift the icons.
        ImDrawList* list = ImGui::GetWindowDrawList();
        for (int k = 0; k <= 7; ++k) {
            paint_icon(list, icon_rect(k, true), static_cast<IconKind>(k), true);
            paint_icon(list, icon_rect(k, false), static_cast<IconKind>(k), false);
        }
        end_panel();
        // Counted last, once all panels are built; the driver thread reads it, hence the atomic.
        ++frames_;
    }

private:
    App app_;
    std::atomic<int>& frames_;
};

// Tightly packed RGB rows, three bytes per pixel. at() drops fractions and does no bounds check:
// with width 1180, the point 10.9,2 reads from byte (2 * 1180 + 10) * 3 = 7110 and yields
// 0xRRGGBB.
struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    std::uint32_t at(float x, float y) const {
        const auto ix = static_cast<size_t>(x), iy = static_cast<size_t>(y);
        const unsigned char* p = &rgb[(iy * static_cast<size_t>(width) + ix) * 3];
        return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    }
};

Image load_png(const fs::path& path) {
    Image img;
    int channels = 0;
    // The final 3 forces RGB output even if the PNG has alpha, which Image::at relies on; channels
    // only receives the file's own count.
    unsigned char* data = stbi_load(path.c_str(), &img.width, &img.height, &channels, 3);
    if (data == nullptr) throw std::runtime_error("unreadable picture " + path.string());
    img.rgb.assign(data, data + static_cast<size_t>(img.width) * static_cast<size_t>(img.height) * 3);
    stbi_image_free(data);
    return img;
}

// Within a few steps per channel of the expected colour.
::testing::AssertionResult near_colour(std::uint32_t actual, std::uint32_t expected, int tolerance = 6) {
    // Channels are compared one by one, since a small step in red would be a huge difference in
    // the packed number. With the default tolerance, 0x1A against 0x20 still passes.
    for (int shift : {16, 8, 0}) {
        const int a = static_cast<int>((actual >> shift) & 0xFF);
        const int e = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance) {
            return ::testing::AssertionFailure() << std::hex << "#" << actual << " is not #" << expected;
        }
    }
    return ::testing::AssertionSuccess();
}

// The shapes at a point, bottom first, each at the given strength over the
// panel fill.
std::uint32_t over_panel(const std::vector<std::uint32_t>& layers, float strength) {
    float c[3] = {static_cast<float>((colours::kPanel >> 16) & 0xFF), static_cast<float>((colours::kPanel >> 8) & 0xFF),
                  static_cast<float>(colours::kPanel & 0xFF)};
    for (std::uint32_t layer : layers) {
        for (int i = 0; i < 3; ++i) {
            const float v = static_cast<float>((layer >> (16 - 8 * i)) & 0xFF);
            // Each layer blends over the result so far. At 0.35, two white layers leave 0.65 *
            // 0.65 = 0.4225 of the panel; at 1.0 only the last layer counts. An empty list gives
            // the plain panel colour.
            c[i] = v * strength + c[i] * (1.0f - strength);
        }
    }
    std::uint32_t out = 0;
    for (int i = 0; i < 3; ++i) out |= static_cast<std::uint32_t>(std::lround(c[i])) << (16 - 8 * i);
    return out;
}

TEST(ChromeInWindow, PaintedIconsAndChromeOnScreen) {
    XvfbFixture x;
    TempDir home("qv-chrome-window");
    ScopedEnv env;
    // The environment has to be in place before run_window opens the window; with WAYLAND_DISPLAY
    // unset, a Wayland session on the host cannot claim it.
    env.set("DISPLAY", x.display());
    env.unset("WAYLAND_DISPLAY");
    env.set("HOME", home.path().string());
    set_ui_language(UiLanguage::English);

    std::atomic<int> frames{0};
    const fs::path shot = fs::path(QV_BINARY_DIR) / "chrome-window.png";
    fs::remove(shot);
    bool taken = false;
    // run_window occupies this thread until the window closes, so the picture is taken and the
    // window closed from a second one.
    std::thread driver([&] {
        auto id = x.wait_for_window("^Quorvane chrome$", 60s);
        if (!id) return;
        // Waits at most 500 * 20 ms = 10 s for five frames, then goes on regardless. The extra 300
        // ms lets a counted frame reach the screen.
        for (int i = 0; i < 500 && frames < 5; ++i) std::this_thread::sleep_for(20ms);
        std::this_thread::sleep_for(300ms);
        // An exception leaving the thread would terminate the process. Swallowing it leaves taken
        // false and still lets the window be closed.
        try {
            x.screenshot(shot, *id);
            taken = true;
        } catch (const std::exception&) {
        }
        x.close_window(*id);
    });
    WindowOptions options = main_window_options();
    // Must match the pattern the driver waits for.
    options.title = "Quorvane chrome";
    auto ran = run_window(Renderer::OpenGL, options, [&](GuiContext&) -> std::unique_ptr<WindowApp> {
        apply_light_theme();
        return std::make_unique<ChromeApp>(frames);
    });
    // Joined before the first ASSERT, because a failing ASSERT returns and destroying a joinable
    // thread terminates the process. The join also makes the plain bool taken readable here.
    driver.join();
    ASSERT_TRUE(ran) << ran.error().display();
    ASSERT_TRUE(taken);

    const Image img = load_png(shot);
    // Keeps the unchecked reads in range: the last disabled icon, kind 7, ends at 796,412.
    ASSERT_GE(img.width, 1180);
    ASSERT_GE(img.height, 760);
    // The central panel starts right of the 260-point side panel and below
    // the top bar; the icons are painted relative to the window.
    auto pixel = [&](int kind, bool enabled, float fx, float fy) {
        // fx and fy are fractions of the icon's side: 0.5,0.5 on enabled kind 3 reads pixel
        // 516,324.
        const PanelRect r = icon_rect(kind, enabled);
        return img.at(r.min.x + fx * r.width(), r.min.y + fy * r.height());
    };
    struct Probe {
        IconKind kind;
        float fx, fy;
        std::vector<std::uint32_t> layers;  // the shapes under the point, bottom first (the
                                            // cross of NewFolder is two lines)
    };
    const std::vector<Probe> probes = {
        {IconKind::Sessions, 0.80f, 0.30f, {0x2B3138}},
        {IconKind::Files, 0.50f, 0.63f, {0xB05C04, 0xD97206}},
        {IconKind::Files, 0.30f, 0.22f, {0xB05C04}},
        {IconKind::Up, 0.50f, 0.70f, {0x1A8F53}},
        {IconKind::Up, 0.50f, 0.30f, {0x1A8F53}},
        {IconKind::Upload, 0.50f, 0.25f, {0x1B6EC2}},
        {IconKind::Download, 0.50f, 0.60f, {0x1A8F53}},
        {IconKind::Tools, 0.50f, 0.53f, {0xC03B2B, 0x8E2A1F, 0xF2C14E}},
        {IconKind::Tools, 0.20f, 0.75f, {0xC03B2B}},
        {IconKind::Tools, 0.20f, 0.52f, {0xC03B2B, 0x8E2A1F}},
        {IconKind::NewFolder, 0.76f, 0.74f, {0xB05C04, 0xD97206, 0x1A8F53, 0xFFFFFF, 0xFFFFFF}},
        {IconKind::NewFolder, 0.66f, 0.84f, {0xB05C04, 0xD97206, 0x1A8F53}},
        {IconKind::Reload, 0.50f, 0.50f, {}},
    };
    for (const Probe& p : probes) {
        const int k = static_cast<int>(p.kind);
        EXPECT_TRUE(near_colour(pixel(k, true, p.fx, p.fy), over_panel(p.layers, 1.0f)))
            << "icon " << k << " at " << p.fx << "," << p.fy;
        // Disabled icons are expected at 35 percent per shape, so hidden lower layers show through
        // and every one must be listed in the probe.
        EXPECT_TRUE(near_colour(pixel(k, false, p.fx, p.fy), over_panel(p.layers, 0.35f)))
            << "disabled icon " << k << " at " << p.fx << "," << p.fy;
    }
    // The Reload arc passes through its leftmost point at radius 0.36.
    EXPECT_TRUE(near_colour(pixel(3, true, 0.5f - 0.36f, 0.5f), 0x1B6EC2, 30));
}

}  // namespace
}  // namespace qv
