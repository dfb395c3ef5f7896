#include "app/tools/local_tool_windows.h"

#include <algorithm>
#include <string>

#include "app/app.h"
#include "app/theme.h"
#include "app/tools/local_tool_ui.h"
#include "app/tools/tool_window.h"
#include "app/ui.h"
#include "core/text.h"
#include "tools/ascii_table.h"
#include "tools/ssh_tunnels.h"

namespace qv {
namespace {

constexpr std::uint32_t kControlColour = colours::kOrange;
constexpr float kNoteSize = 11.5f;
constexpr float kCellSize = 12.0f;
constexpr float kTunnelListMaxHeight = 280.0f;
constexpr float kChooserWidth = 300.0f;

void grey_note(std::string_view text) {
    ScopedBakedFont font(kNoteSize, false);
    coloured_text(text, rgb(colours::kMuted));
}

void show_ascii_rows() {
    const ImU32 text_colour = ImGui::GetColorU32(ImGuiCol_Text);
    ImGui::TableNextRow();
    {
        ScopedBakedFont font(kCellSize, false);
        const std::string_view headings[] = {"Dec", "Hex", tr("Char", "Kar")};
        for (int g = 0; g < kAsciiGroups; ++g) {
            for (std::string_view heading : headings) {
                ImGui::TableNextColumn();
                strong_text(heading, text_colour);
            }
            ImGui::TableNextColumn();
        }
    }
    ScopedBakedFont mono(kCellSize, true);
    for (int row = 0; row < kAsciiRows; ++row) {
        ImGui::TableNextRow();
        for (int g = 0; g < kAsciiGroups; ++g) {
            const int code = ascii_code_at(row, g);
            ImGui::TableNextColumn();
            text_unformatted(ascii_decimal(code));
            ImGui::TableNextColumn();
            coloured_text(ascii_hex(code), rgb(colours::kMuted));
            ImGui::TableNextColumn();
            if (is_ascii_control(code)) {
                coloured_text(ascii_char(code), rgb(kControlColour));
            } else {
                strong_text(ascii_char(code), text_colour);
            }
            ImGui::TableNextColumn();
        }
    }
}

void show_ascii_grid() {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(5.0f, 1.0f));  // 10 between columns, 2 between rows
    if (ImGui::BeginTable("##ascii-grid", kAsciiGroups * 4, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        show_ascii_rows();
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    grey_note(ascii_ctrl_note());
}

void show_tunnel_session_buttons(const Session& session, FrameRequests& requests) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const std::string_view connect = tr("Connect", "Sambungkan");
    const std::string_view edit = tr("Edit", "Ubah");
    const float connect_width = text_size(connect).x + style.FramePadding.x * 2.0f;
    const float edit_width = text_size(edit).x + style.FramePadding.x * 2.0f;
    const float right = ImGui::GetWindowContentRegionMax().x;
    const float connect_x = right - connect_width;
    const float edit_x = connect_x - style.ItemSpacing.x - edit_width;
    ImGui::SameLine(std::max(edit_x, ImGui::GetCursorPosX()));
    if (ImGui::Button(std::string(edit).c_str())) requests.push(AppAction{AppAction::Edit{session.id}});
    local_tool_rects().tunnel_edit.push_back(tool_item_rect());
    ImGui::SameLine(std::max(connect_x, ImGui::GetCursorPosX()));
    if (ImGui::Button(std::string(connect).c_str())) requests.push(AppAction{AppAction::Connect{session.id}});
    local_tool_rects().tunnel_connect.push_back(tool_item_rect());
}

void show_tunnel_session_header(const Session& session, FrameRequests& requests) {
    // The buttons set the row's height; the texts sit on their line.
    ImGui::AlignTextToFramePadding();
    strong_text(session.name, ImGui::GetColorU32(ImGuiCol_Text));
    ImGui::SameLine();
    {
        ScopedBakedFont font(kNoteSize, false);
        ImGui::AlignTextToFramePadding();
        coloured_text(tunnel_session_address(session), rgb(colours::kMuted));
    }
    show_tunnel_session_buttons(session, requests);
}

void show_tunnel_list(const std::vector<Session>& sessions, FrameRequests& requests) {
    const auto with_tunnels = sessions_with_tunnels(sessions);
    if (with_tunnels.empty()) {
        grey_note(tr("No session has a tunnel yet.", "Belum ada sesi yang punya tunnel."));
        return;
    }
    for (const Session* s : with_tunnels) {
        ImGui::PushID(s->id.data(), s->id.data() + s->id.size());
        show_tunnel_session_header(*s, requests);
        {
            ScopedBakedFont mono(kCellSize, true);
            for (const Forward& f : s->forwards) text_unformatted(tunnel_line(f));
        }
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        ImGui::PopID();
    }
}

void show_add_tunnel_menu(const std::vector<Session>& sessions, FrameRequests& requests) {
    const auto ssh = ssh_sessions(sessions);
    if (ssh.empty()) {
        grey_note(tr("Save an SSH session first.", "Simpan sesi SSH terlebih dahulu."));
        return;
    }
    const std::string face(tr("Add a tunnel to a session…", "Tambah tunnel ke sesi…"));
    ImGui::SetNextItemWidth(kChooserWidth);
    const bool listed = ImGui::BeginCombo("##add-tunnel", face.c_str());
    local_tool_rects().add_tunnel = tool_item_rect();
    if (!listed) return;
    const ImU32 text_colour = ImGui::GetColorU32(ImGuiCol_Text);
    for (std::size_t i = 0; i < ssh.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        // The name is drawn over an unlabelled row: saved text is never a label.
        const bool chosen = ImGui::Selectable("##session", false);
        const ImVec2 at = ImGui::GetItemRectMin();
        const std::string& name = ssh[i]->name;
        ImGui::GetWindowDrawList()->AddText(at, text_colour, name.data(), name.data() + name.size());
        if (chosen) requests.push(AppAction{AppAction::Edit{ssh[i]->id}});
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

void show_tunnels_body(const std::vector<Session>& sessions, FrameRequests& requests) {
    local_tool_rects().tunnel_edit.clear();
    local_tool_rects().tunnel_connect.clear();
    local_tool_rects().add_tunnel.reset();
    grey_note(tr("Tunnels belong to an SSH session and open while it is connected, on 127.0.0.1 only.",
                 "Tunnel milik sebuah sesi SSH dan dibuka selama sesi tersambung, hanya di 127.0.0.1."));
    ImGui::Separator();
    // As high as the list was in the last frame, at most 280 points.
    const ImGuiID height_id = ImGui::GetID("##tunnel-list-height");
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const float height = std::clamp(storage->GetFloat(height_id, ImGui::GetFrameHeightWithSpacing()), 1.0f,
                                    kTunnelListMaxHeight);
    float content = 0.0f;
    if (ImGui::BeginChild("##tunnel-list", ImVec2(0.0f, height), false)) {
        show_tunnel_list(sessions, requests);
        content = ImGui::GetCursorPosY();
    }
    ImGui::EndChild();
    if (content > 0.0f) storage->SetFloat(height_id, content);
    ImGui::Separator();
    show_add_tunnel_menu(sessions, requests);
}

}  // namespace

void show_ascii_table_window(App& app) {
    if (!app.tools.show_ascii_table) return;
    bool open = true;
    if (begin_tool_window(ToolKind::AsciiTable, tool_title(ToolKind::AsciiTable), {620.0f, 520.0f}, &open)) {
        if (ImGui::BeginChild("##ascii-scroll", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_HorizontalScrollbar)) {
            show_ascii_grid();
        }
        ImGui::EndChild();
    }
    end_tool_window();
    app.tools.show_ascii_table = open;
}

void show_tunnels_window(App& app) {
    if (!app.tools.show_ssh_tunnels) return;
    bool open = true;
    if (begin_tool_window(ToolKind::SshTunnels, tool_title(ToolKind::SshTunnels), {560.0f, 400.0f}, &open)) {
        show_tunnels_body(app.store.sessions, app.requests);
    }
    end_tool_window();
    app.tools.show_ssh_tunnels = open;
}

}  // namespace qv
