// The network and port scanner windows in the real window on Xvfb, in both
// languages: a loopback scan started with the window's own buttons,
// photographed while it runs and once it is done (screenshots/ in the build
// folder), a machine's "SSH" button, a port preset, and "1-1024" refilled.
// Ports whose backlog is full (on every 127.0.0.x address) keep each scan
// running for a while; only 127.0.0.x is ever scanned.

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../tools/scan_listeners.h"
#include "app/app.h"
#include "app/tools/scanner_windows.h"
#include "core/language.h"
#include "app_test_util.h"
#include "driven_app.h"
#include "tools/scanner_states.h"
#include "xvfb.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::DrivenApp;
using test::Listener;

const fs::path kScreenshots = QV_BINARY_DIR "/screenshots";

using test::centre_of;

using test::ShotCase;

// Three ports on every loopback address that never answer: each holds a
// probe for its whole time-out, 256 at a time.
struct SilentPorts {
    SilentPorts() {
        for (auto& l : listeners) {
            l = std::make_unique<Listener>("0.0.0.0", 0, 0);
            l->fill_backlog("127.0.0.1");
        }
    }
    std::string list() const {
        std::string out;
        for (const auto& l : listeners) out += "," + std::to_string(l->port());
        return out;
    }
    std::unique_ptr<Listener> listeners[3];
};

// Both languages in one test, one after the other: the listeners are on
// fixed ports of fixed addresses.
class ScannerWindows : public ::testing::Test, protected test::OnScreen {
protected:
    void SetUp() override {
        start_display(home_.path(), kScreenshots);
        env_.unset("DBUS_SESSION_BUS_ADDRESS");
    }
    void TearDown() override { set_ui_language(UiLanguage::English); }

    fs::path png(const std::string& name) const { return kScreenshots / (name + "-" + tag_ + ".png"); }

    // The window click() drives; set first thing in each script.
    void drive(DrivenApp& app, GuiContext ctx) {
        driven_ = &app;
        driven_ctx_ = ctx;
    }
    void click(const std::string& window, const PanelRect& rect) {
        ASSERT_NE(driven_, nullptr) << "drive() first";
        const ImVec2 p = centre_of(rect);
        test::xdotool(x_, {"mousemove", "--window", window, std::to_string(static_cast<int>(p.x)),
                           std::to_string(static_cast<int>(p.y))});
        test::wait_for_input_frames(*driven_, driven_ctx_);
        test::xdotool(x_, {"click", "1"});
        test::wait_for_input_frames(*driven_, driven_ctx_);
    }
    DrivenApp* driven_ = nullptr;
    GuiContext driven_ctx_;

    // A picture taken while the scan runs, and proof that it still ran
    // after the picture: every frame shown until then was drawn running.
    void shot_running(DrivenApp& app, GuiContext ctx, const std::string& window, const std::string& name,
                      const std::function<std::shared_ptr<ScanProgress>(App&)>& scan_of) {
        ASSERT_TRUE(test::wait_on_main(app, ctx, [&](App& a) {
            auto scan = scan_of(a);
            return scan && scan->done.load() > 0;
        })) << "the scan did not start";
        x_.screenshot(png(name), window);
        EXPECT_TRUE(app.on_main(ctx, [&](App& a) { return scan_running(scan_of(a)); }))
            << "the scan ended before its picture was taken";
        EXPECT_GT(test::image_stats(png(name)).distinct_colours, 20u);
    }

    void shot_done(DrivenApp& app, GuiContext ctx, const std::string& window, const std::string& name) {
        for (int i = 0; i < 4; ++i) app.on_main(ctx, [](App&) {});
        std::this_thread::sleep_for(200ms);
        x_.screenshot(png(name), window);
        EXPECT_GT(test::image_stats(png(name)).distinct_colours, 20u);
    }

    test::TempDir home_{"qv-scanner-shots"};
    std::string tag_;
};

TEST_F(ScannerWindows, LoopbackScansDuringAndAfterInBothLanguages) {
    SilentPorts silent;
    // Machines: .2 with SSH, .3 with SSH and RDP, .4 with web ports; every
    // other address refuses and is listed without ports.
    Listener ssh2("127.0.0.2", 22), ssh3("127.0.0.3", 22), rdp3("127.0.0.3", 3389);
    Listener web4("127.0.0.4", 80), tls4("127.0.0.4", 443);
    // The port scanner's host.
    Listener ssh5("127.0.0.5", 22), web5("127.0.0.5", 8080), odd5("127.0.0.5", 2222);

    const fs::path sessions = home_ / "lib" / "sessions.json";
    fs::create_directories(sessions.parent_path());
    for (const ShotCase language : {ShotCase{UiLanguage::English, "en"}, ShotCase{UiLanguage::Indonesian, "id"}}) {
        SCOPED_TRACE(language.tag);
        set_ui_language(language.language);
        tag_ = language.tag;
        const std::string probe_ports = "22,80,443,3389,8080" + silent.list();
        auto prepare = [&](App& app) {
            scanner_rects() = ScannerRects{};  // what the run before drew is gone
            app.tools.network_scanner_tool.emplace();
            app.tools.network_scanner_tool->addresses = "127.0.0.0/24";
            app.tools.network_scanner_tool->probe_ports = probe_ports;
        };
        auto ran = test::run_driven(
            x_, AppOptions{.workers = 2, .start_update_thread = false, .sessions_path = sessions}, prepare,
            [&](DrivenApp& app, GuiContext ctx, const std::string& window) {
                drive(app, ctx);
                // The network scanner, started by its "Scan" button.
                ASSERT_TRUE(test::wait_on_main(app, ctx, [](App&) { return scanner_rects().network_scan.has_value(); }));
                click(window, app.on_main(ctx, [](App&) { return *scanner_rects().network_scan; }));
                auto network_scan = [](App& a) {
                    return a.tools.network_scanner_tool ? a.tools.network_scanner_tool->scan : nullptr;
                };
                shot_running(app, ctx, window, "scanner-network-running", network_scan);
                ASSERT_TRUE(test::wait_on_main(app, ctx, [&](App& a) { return !scan_running(network_scan(a)); }, 30s));
                shot_done(app, ctx, window, "scanner-network-done");

                const ScanResults results = app.on_main(ctx, [&](App& a) { return network_scan(a)->results_copy(); });
                EXPECT_EQ(results.size(), 254u);
                EXPECT_EQ(results.at(asio::ip::make_address("127.0.0.3")), (std::vector<std::uint16_t>{22, 3389}));
                EXPECT_EQ(results.at(asio::ip::make_address("127.0.0.4")), (std::vector<std::uint16_t>{80, 443}));
                EXPECT_TRUE(results.at(asio::ip::make_address("127.0.0.9")).empty());
                const auto [ssh_buttons, rdp_buttons] = app.on_main(ctx, [](App&) {
                    return std::make_pair(scanner_rects().network_ssh, scanner_rects().network_rdp);
                });
                ASSERT_EQ(ssh_buttons.size(), 3u);  // .2, .3 and .5
                EXPECT_EQ(rdp_buttons.size(), 1u);  // .3

                // "SSH" of the first machine: a new session to it in the editor.
                click(window, ssh_buttons[0]);
                ASSERT_TRUE(test::wait_on_main(app, ctx, [](App& a) { return a.dialogs.editor.has_value(); }));
                app.on_main(ctx, [](App& a) {
                    EXPECT_EQ(a.dialogs.editor->draft.host, "127.0.0.2");
                    EXPECT_EQ(a.dialogs.editor->draft.port, 22);
                    EXPECT_EQ(a.dialogs.editor->draft.protocol, Protocol::Ssh);
                    a.dialogs.editor.reset();
                    a.tools.network_scanner_tool.reset();
                });

                // The port scanner: "1-1024" at first, then "All" and "Scan".
                app.on_main(ctx, [](App& a) {
                    scanner_rects() = ScannerRects{};
                    a.tools.port_scanner_tool.emplace();
                    a.tools.port_scanner_tool->host = "127.0.0.5";
                });
                ASSERT_TRUE(test::wait_on_main(app, ctx, [](App&) { return scanner_rects().port_presets.size() == 3; }));
                EXPECT_EQ(app.on_main(ctx, [](App& a) { return a.tools.port_scanner_tool->ports; }), "1-1024");
                click(window, app.on_main(ctx, [](App&) { return scanner_rects().port_presets[2]; }));
                EXPECT_EQ(app.on_main(ctx, [](App& a) { return a.tools.port_scanner_tool->ports; }), "1-65535");
                click(window, app.on_main(ctx, [](App&) { return *scanner_rects().port_scan; }));
                auto port_scan = [](App& a) {
                    return a.tools.port_scanner_tool ? a.tools.port_scanner_tool->scan : nullptr;
                };
                shot_running(app, ctx, window, "scanner-port-running", port_scan);
                ASSERT_TRUE(test::wait_on_main(app, ctx, [&](App& a) { return !scan_running(port_scan(a)); }, 60s));
                shot_done(app, ctx, window, "scanner-port-done");
                const auto open = app.on_main(ctx, [&](App& a) { return collect_open_ports(*port_scan(a)); });
                for (int port : {22, 2222, 8080}) {
                    EXPECT_NE(std::find(open.begin(), open.end(), port), open.end()) << port;
                }
                for (const auto& l : silent.listeners) {
                    EXPECT_EQ(std::find(open.begin(), open.end(), l->port()), open.end()) << "a silent port listed";
                }

                // An emptied field shows "1-1024" again in the next frame.
                app.on_main(ctx, [](App& a) { a.tools.port_scanner_tool->ports.clear(); });
                EXPECT_TRUE(
                    test::wait_on_main(app, ctx, [](App& a) { return a.tools.port_scanner_tool->ports == "1-1024"; }));
            });
        ASSERT_TRUE(ran) << ran.error().display();
    }
}

}  // namespace
}  // namespace qv
