#pragma once
// The network and port scanner windows, with their window frames and close
// rules (a closed window stops its scan).

#include "app/tools/app_action.h"

namespace qv {

struct App;
class GuiContext;

// Each draws only while its state is present.
void show_network_scanner_window(App& app, const GuiContext& ctx, AppActions& actions);
void show_port_scanner_window(App& app, const GuiContext& ctx);

}  // namespace qv
