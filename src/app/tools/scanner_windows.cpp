#include "app/tools/scanner_windows.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "app/app.h"
#include "app/text_field.h"
#include "app/theme.h"
#include "app/tools/local_tool_ui.h"
#include "app/tools/tool_window.h"
#include "core/text.h"
#include "platform/window/fonts.h"
#include "tools/scan_input.h"
#include "tools/scanner_states.h"
#include "tools/tool_kind.h"

namespace qv {
namespace {

constexpr float kNoteSize = 11.5f;
constexpr float kPortsSize = 12.0f;
constexpr float kFieldWidth = 260.0f;
constexpr float kPortFieldWidth = 180.0f;
constexpr std::chrono::milliseconds kProgressRefresh{250};

Repaint repaint_of(const GuiContext& ctx) {
    return [ctx] { ctx.request_repaint(); };
}

PanelRect last_item() { return PanelRect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}; }

void wrapped_text(std::string_view text, std::uint32_t colour, float size) {
    ScopedBakedFont font(size, false);
    ImGui::PushStyleColor(ImGuiCol_Text, rgb(colour));
    ImGui::PushTextWrapPos(0.0f);
    text_unformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// The monospace face at the current size, pushed for a scope.
class ScopedMono {
public:
    explicit ScopedMono(const GuiContext& ctx) {
        const Fonts* fonts = ctx.fonts();
        if (ImFont* f = fonts != nullptr && !fonts->mono.empty() ? fonts->mono_for(ImGui::GetFontSize()) : nullptr) {
            ImGui::PushFont(f);
            pushed_ = true;
        }
    }
    ~ScopedMono() {
        if (pushed_) ImGui::PopFont();
    }
    ScopedMono(const ScopedMono&) = delete;
    ScopedMono& operator=(const ScopedMono&) = delete;

private:
    bool pushed_ = false;
};

// Two columns, 10 points between them and 6 between rows.
bool begin_input_grid(const char* id) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(5.0f, 3.0f));
    if (ImGui::BeginTable(id, 2, ImGuiTableFlags_SizingFixedFit)) return true;
    ImGui::PopStyleVar();
    return false;
}
void end_input_grid() {
    ImGui::EndTable();
    ImGui::PopStyleVar();
}

void label_cell(std::string_view label) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    text_unformatted(label);
    ImGui::TableNextColumn();
}

// "Scan" while no scan runs, else "Stop"; then the bar of the last scan.
// True when "Scan" was clicked.
bool show_scan_controls(const GuiContext& ctx, const std::shared_ptr<ScanProgress>& scan, bool can_scan,
                        std::optional<PanelRect>& rect) {
    bool start = false;
    if (scan_running(scan)) {
        if (ImGui::Button(tr("Stop", "Hentikan").data())) stop_scan(scan);
        rect = last_item();
    } else {
        ImGui::BeginDisabled(!can_scan);
        start = ImGui::Button(tr("Scan", "Pindai").data());
        ImGui::EndDisabled();
        rect = last_item();
    }
    if (scan) {
        ImGui::SameLine();
        show_scan_progress(ctx, *scan);
    }
    return start;
}

void show_network_scan_inputs(NetworkScannerState& state) {
    if (!begin_input_grid("inputs")) return;
    label_cell(tr("Addresses", "Alamat"));
    text_field("##addresses", state.addresses, TextFieldOptions{.hint = "192.168.1.0/24", .width = kFieldWidth});
    label_cell(tr("Probe ports", "Port yang dicoba"));
    text_field("##probe_ports", state.probe_ports, TextFieldOptions{.width = kFieldWidth});
    end_input_grid();
}

void show_network_scan_controls(NetworkScannerState& state, Runtime& runtime, const GuiContext& ctx,
                                ScannerRects& rects) {
    if (show_scan_controls(ctx, state.scan, true, rects.network_scan)) start_network_scan(state, runtime, repaint_of(ctx));
}

void show_port_scan_controls(PortScannerState& state, Runtime& runtime, const GuiContext& ctx, ScannerRects& rects) {
    if (show_scan_controls(ctx, state.scan, can_start_port_scan(state), rects.port_scan)) {
        start_port_scan(state, runtime, repaint_of(ctx));
    }
}

// "SSH" for a machine with port 22 open, "RDP" for one with 3389.
void show_new_session_buttons(const std::string& host, const std::vector<std::uint16_t>& ports, FrameRequests& requests,
                              ScannerRects& rects) {
    const bool ssh = std::find(ports.begin(), ports.end(), 22) != ports.end();
    const bool rdp = std::find(ports.begin(), ports.end(), 3389) != ports.end();
    if (ssh) {
        if (ImGui::SmallButton("SSH")) requests.push(AppAction{AppAction::NewSessionToHost{host, 22, Protocol::Ssh}});
        rects.network_ssh.push_back(last_item());
        if (rdp) ImGui::SameLine();
    }
    if (rdp) {
        if (ImGui::SmallButton("RDP")) requests.push(AppAction{AppAction::NewSessionToHost{host, 3389, Protocol::Rdp}});
        rects.network_rdp.push_back(last_item());
    }
}

void show_network_scan_row(const GuiContext& ctx, const asio::ip::address& address,
                           const std::vector<std::uint16_t>& ports, FrameRequests& requests, ScannerRects& rects) {
    const std::string host = address.to_string();
    ImGui::PushID(host.c_str());
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    {
        ScopedMono mono(ctx);
        text_unformatted(host);
    }
    ImGui::TableNextColumn();
    {
        ScopedBakedFont font(kPortsSize, false);
        text_unformatted(open_ports_text(ports));
    }
    ImGui::TableNextColumn();
    show_new_session_buttons(host, ports, requests, rects);
    ImGui::PopID();
}

void show_network_scan_results(const GuiContext& ctx, const ScanResults& results, FrameRequests& requests,
                               ScannerRects& rects) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(7.0f, 2.0f));
    if (ImGui::BeginTable("machines", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        for (const auto& [address, ports] : results) show_network_scan_row(ctx, address, ports, requests, rects);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

void network_scanner_body(NetworkScannerState& state, Runtime& runtime, const GuiContext& ctx,
                          FrameRequests& requests) {
    ScannerRects& rects = scanner_rects();
    rects.network_ssh.clear();
    rects.network_rdp.clear();
    show_network_scan_inputs(state);
    show_network_scan_controls(state, runtime, ctx, rects);
    wrapped_text(tr("A machine shows up when it answers on one of these ports, even with a refusal. One behind a "
                    "firewall that drops everything stays hidden.",
                    "Mesin muncul bila menjawab di salah satu port ini, walau menolak. Mesin di balik firewall yang "
                    "membuang semua paket tidak terlihat."),
                 colours::kMuted, kNoteSize);
    if (state.error) wrapped_text(*state.error, colours::kRed, ImGui::GetFontSize());
    if (!state.scan) return;
    const ScanResults results = state.scan->results_copy();
    wrapped_text(trf("{} machines found", "{} mesin ditemukan", results.size()), colours::kMuted, kNoteSize);
    ImGui::Separator();
    if (ImGui::BeginChild("results")) show_network_scan_results(ctx, results, requests, rects);
    ImGui::EndChild();
}

void show_port_presets(PortScannerState& state, ScannerRects& rects) {
    rects.port_presets.clear();
    for (const PortPreset& preset : port_presets()) {
        ImGui::SameLine();
        ImGui::PushID(preset.ports.data());
        if (ImGui::SmallButton(preset.label.get().data())) state.ports = preset.ports;
        rects.port_presets.push_back(last_item());
        ImGui::PopID();
    }
}

void show_port_scan_inputs(PortScannerState& state, ScannerRects& rects) {
    if (!begin_input_grid("inputs")) return;
    label_cell(tr("Host", "Host"));
    text_field("##host", state.host, TextFieldOptions{.hint = "192.168.1.10 / server.lan", .width = kFieldWidth});
    label_cell(tr("Port", "Port"));
    text_field("##ports", state.ports, TextFieldOptions{.width = kPortFieldWidth});
    show_port_presets(state, rects);
    end_input_grid();
}

void show_port_scan_row(const GuiContext& ctx, std::uint16_t port) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    {
        ScopedMono mono(ctx);
        strong_text(fmt::format("{}", port), ImGui::GetColorU32(ImGuiCol_Text));
    }
    ImGui::TableNextColumn();
    coloured_text(service_name(port), rgb(colours::kMuted));
}

void show_port_scan_results(const GuiContext& ctx, const std::vector<std::uint16_t>& open) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(9.0f, 2.0f));
    if (ImGui::BeginTable("ports", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        for (const std::uint16_t port : open) show_port_scan_row(ctx, port);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

void port_scanner_body(PortScannerState& state, Runtime& runtime, const GuiContext& ctx) {
    ScannerRects& rects = scanner_rects();
    show_port_scan_inputs(state, rects);
    show_port_scan_controls(state, runtime, ctx, rects);
    wrapped_text(tr("Scan only machines you manage or have permission to test.",
                    "Pindai hanya mesin yang Anda kelola atau yang Anda diizinkan untuk diuji."),
                 colours::kMuted, kNoteSize);
    if (state.error) wrapped_text(*state.error, colours::kRed, ImGui::GetFontSize());
    if (!state.scan) return;
    if (auto error = state.scan->error_copy()) wrapped_text(*error, colours::kRed, ImGui::GetFontSize());
    const std::vector<std::uint16_t> open = collect_open_ports(*state.scan);
    wrapped_text(trf("{} open ports", "{} port terbuka", open.size()), colours::kMuted, kNoteSize);
    ImGui::Separator();
    if (ImGui::BeginChild("results")) show_port_scan_results(ctx, open);
    ImGui::EndChild();
}

}  // namespace

ScannerRects& scanner_rects() {
    static ScannerRects rects;
    return rects;
}

void show_scan_progress(const GuiContext& ctx, const ScanProgress& scan) {
    const float fraction = scan_fraction(scan);
    const std::string label = fmt::format("{}%", static_cast<int>(std::floor(fraction * 100.0f)));
    ImGui::ProgressBar(fraction, ImVec2(260.0f, 0.0f), label.c_str());
    if (!scan.finished.load()) ctx.request_repaint_after(kProgressRefresh);
}

void show_network_scanner_window(App& app, const GuiContext& ctx) {
    if (!app.tools.network_scanner_tool || !app.runtime) return;
    bool open = true;
    if (begin_tool_window(ToolKind::NetworkScanner, tool_title(ToolKind::NetworkScanner), {600.0f, 460.0f}, &open)) {
        network_scanner_body(*app.tools.network_scanner_tool, *app.runtime, ctx, app.requests);
    }
    end_tool_window();
    if (!open) close_scanner(app.tools.network_scanner_tool);
}

void show_port_scanner_window(App& app, const GuiContext& ctx) {
    if (!app.tools.port_scanner_tool || !app.runtime) return;
    refill_empty_ports(*app.tools.port_scanner_tool);
    bool open = true;
    if (begin_tool_window(ToolKind::PortScanner, tool_title(ToolKind::PortScanner), {520.0f, 440.0f}, &open)) {
        port_scanner_body(*app.tools.port_scanner_tool, *app.runtime, ctx);
    }
    end_tool_window();
    if (!open) close_scanner(app.tools.port_scanner_tool);
}

}  // namespace qv
