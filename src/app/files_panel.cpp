#include "app/files_panel.h"

#include <imgui.h>

#include <algorithm>
#include <utility>

#include "app/app.h"
#include "app/tab_body.h"
#include "app/theme.h"
#include "core/text.h"
#include "core/utf8.h"
#include "sftp/worker.h"

namespace qv {
namespace {

constexpr float kSmallSize = 11.5f;
constexpr float kRowHeight = 20.0f;
constexpr std::uint32_t kDark = 0x1F2328;
constexpr std::uint32_t kGrey = 0x6A737D;
constexpr std::uint32_t kRed = 0xC03B2B;
constexpr std::uint32_t kAccent = 0x1B6EC2;
constexpr std::uint32_t kHoverRow = 0xF4F6F8;
constexpr std::uint32_t kSelectedRow = 0xE4EFFA;

void small_text(const GuiContext& ctx, std::string_view text, std::uint32_t colour, float width) {
    ScopedFont font(ctx, kSmallSize);
    ImGui::PushStyleColor(ImGuiCol_Text, rgb(colour));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(1.0f, width));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void navigate(SftpBrowser& browser, std::string folder) {
    browser.loading = true;
    browser.notice.reset();
    browser.queue.push_back(SftpCommand::List{std::move(folder)});
}

// One row: the whole width, a name that is the server's text (never a label).
void show_row(SftpBrowser& browser, const RemoteEntry& entry, bool parent, int index, float width,
              FilesPanelLayout& layout) {
    ImGui::PushID(index);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("##row", ImVec2(std::max(1.0f, width), kRowHeight));
    const bool hovered = ImGui::IsItemHovered();
    const PanelRect rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    layout.rows.push_back({entry.path, parent, rect});
    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (!parent && browser.selected == entry.path) {
        draw->AddRectFilled(rect.min, rect.max, rgb(kSelectedRow), 3.0f);
    } else if (hovered) {
        draw->AddRectFilled(rect.min, rect.max, rgb(kHoverRow), 3.0f);
    }
    const std::string shown = parent ? std::string("..") : for_16_bit_text_field(entry.name);
    const std::string text = entry.is_folder ? shown + "/" : shown;
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(at.x + 6.0f, at.y + (kRowHeight - ImGui::GetTextLineHeight()) * 0.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, rgb(entry.is_link ? kAccent : kDark));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    ImGui::SetCursorScreenPos(after);
    if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !parent) browser.selected = entry.path;
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) && entry.is_folder) navigate(browser, entry.path);
    ImGui::PopID();
}

void show_listing(const GuiContext& ctx, SftpBrowser& browser, const PanelRect& inner, FilesPanelLayout& layout) {
    const float width = inner.width();
    if (browser.error) {
        ImGui::SetCursorScreenPos(ImVec2(inner.min.x, ImGui::GetCursorScreenPos().y));
        small_text(ctx, *browser.error, kRed, width);
    }
    ImGui::Dummy(ImVec2(0, 2.0f));
    const float top = ImGui::GetCursorScreenPos().y;
    ImGui::SetCursorScreenPos(ImVec2(inner.min.x, top));
    ImGui::BeginChild("##remote_files", ImVec2(std::max(1.0f, width), std::max(80.0f, inner.max.y - top)), false);
    if (browser.loading && browser.entries.empty()) {
        tab_body_label(ctx, "");
    } else {
        int index = 0;
        if (browser.current_folder != "/") {
            RemoteEntry up;
            up.name = "..";
            up.path = remote_parent_path(browser.current_folder);
            up.is_folder = true;
            show_row(browser, up, true, index++, width, layout);
        }
        for (const RemoteEntry& entry : browser.entries) show_row(browser, entry, false, index++, width, layout);
        if (browser.entries.empty() && !browser.loading) {
            small_text(ctx, tr("Empty folder.", "Folder kosong."), kGrey, width);
        }
    }
    ImGui::EndChild();
}

}  // namespace

void flush_sftp_queue(Tab& tab) {
    std::vector<SftpCommand> queued = std::exchange(tab.sftp.queue, {});
    if (!tab.link) return;
    for (auto& command : queued) (void)tab.link->sftp_commands.send(std::move(command));
}

FilesPanelLayout show_files_panel(App& app, const GuiContext& ctx, const PanelRect& inner) {
    FilesPanelLayout layout;
    if (app.active_tab >= app.tabs.size()) return layout;
    Tab& tab = app.tabs[app.active_tab];
    SftpBrowser& browser = tab.sftp;
    const float width = inner.width();

    ImGui::SetCursorScreenPos(ImVec2(inner.min.x, ImGui::GetCursorScreenPos().y));
    small_text(ctx, tab.title, kGrey, width);
    if (browser.availability.opening()) {
        ImGui::Dummy(ImVec2(0, 10.0f));
        ImGui::SetCursorScreenPos(ImVec2(inner.min.x, ImGui::GetCursorScreenPos().y));
        ImGui::PushStyleColor(ImGuiCol_Text, rgb(kGrey));
        tab_body_label(ctx, tr("Opening SFTP…", "Membuka SFTP…"));
        ImGui::PopStyleColor();
    } else if (const std::string* why = browser.availability.unavailable_text()) {
        ImGui::Dummy(ImVec2(0, 10.0f));
        ImGui::SetCursorScreenPos(ImVec2(inner.min.x, ImGui::GetCursorScreenPos().y));
        ImGui::PushStyleColor(ImGuiCol_Text, rgb(kDark));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(1.0f, width));
        text_unformatted(tr("Files are not available for this tab.", "Berkas tidak tersedia untuk tab ini."));
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        ImGui::SetCursorScreenPos(ImVec2(inner.min.x, ImGui::GetCursorScreenPos().y));
        small_text(ctx, *why, kGrey, width);
    } else {
        show_listing(ctx, browser, inner, layout);
    }
    flush_sftp_queue(tab);
    return layout;
}

}  // namespace qv
