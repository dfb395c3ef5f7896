#include "app/tools/scanner_windows.h"

#include "app/app.h"

namespace qv {

// Drawn once the scanners exist.
void show_network_scanner_window(App&, const GuiContext&, AppActions&) {}
void show_port_scanner_window(App&, const GuiContext&) {}

}  // namespace qv
