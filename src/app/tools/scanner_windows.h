#pragma once
// The network and port scanner windows, with their window frames and close
// rules (a closed window stops its scan).

#include <optional>
#include <vector>

#include "app/ui.h"
#include "tools/scan.h"

namespace qv {

struct App;
class GuiContext;

// Each draws only while its state is present.
void show_network_scanner_window(App& app, const GuiContext& ctx);
void show_port_scanner_window(App& app, const GuiContext& ctx);

// The bar of a scan, 260 points wide, labelled with the whole percentage;
// while the scan runs it asks for a frame every 250 ms.
void show_scan_progress(const GuiContext& ctx, const ScanProgress& scan);

// Where the scanner windows drew the controls a test clicks, as of the
// frame that drew them last.
struct ScannerRects {
    std::optional<PanelRect> network_scan;  // "Scan" or "Stop"
    std::vector<PanelRect> network_ssh, network_rdp;  // per listed machine; empty where not offered
    std::optional<PanelRect> port_scan;
    std::vector<PanelRect> port_presets;
};
ScannerRects& scanner_rects();

}  // namespace qv
