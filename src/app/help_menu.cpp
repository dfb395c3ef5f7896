#include "app/help_menu.h"

#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <string>

#include "core/product.h"
#include "app/settings.h"
#include "app/theme.h"
#include "app/toolbar_button.h"
#include "core/text.h"
#include "platform/open.h"

namespace qv {
namespace {

constexpr float kMenuMinWidth = 210.0f;

PanelRect last_item_rect() { return PanelRect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}; }

// A menu entry: the whole width, highlighted on hover; acts on release. The
// id after "###" keeps its identity when the language changes its text.
bool menu_entry(std::string_view label, std::string_view id, bool selected, PanelRect& rect) {
    std::string full(label);
    full += "###";
    full += id;
    bool clicked = ImGui::Selectable(full.c_str(), selected);
    rect = last_item_rect();
    return clicked;
}

}  // namespace

Result<void> switch_language(UiLanguage language) {
    set_ui_language(language);
    return save_setting("language", language == UiLanguage::English ? "en" : "id");
}

HelpMenuItems show_help_menu(const GuiContext& ctx, float min_width, bool& check_updates_requested,
                             bool& show_about) {
    HelpMenuItems items;
    const float width = std::max(min_width, kMenuMinWidth);
    // Widens the window's content to the minimum without taking a row.
    const ImVec2 top = ImGui::GetCursorPos();
    ImGui::ItemSize(ImVec2(width - ImGui::GetStyle().WindowPadding.x * 2, 0.0f));
    ImGui::SetCursorPos(top);

    if (menu_entry(tr("Check for updates…", "Periksa pembaruan…"), "check_updates", false, items.check_updates)) {
        check_updates_requested = true;
    }
    ImGui::Separator();
    {
        ScopedFont font(ctx, 11.0f);
        coloured_text(tr("Language (Bahasa)", "Bahasa (Language)"), rgb(colours::kMuted));
    }
    const UiLanguage current = ui_language();
    if (menu_entry("English", "english", current == UiLanguage::English, items.english)) {
        if (auto saved = switch_language(UiLanguage::English); !saved) items.settings_error = std::move(saved.error());
        ctx.request_repaint();
    }
    if (menu_entry("Bahasa Indonesia", "indonesian", current == UiLanguage::Indonesian, items.indonesian)) {
        if (auto saved = switch_language(UiLanguage::Indonesian); !saved) {
            items.settings_error = std::move(saved.error());
        }
        ctx.request_repaint();
    }
    ImGui::Separator();
    if (menu_entry(tr("Quorvane website", "Situs Quorvane"), "website", false, items.website)) {
        open_with_system(kProductPage);
    }
    if (menu_entry(tr("About Quorvane", "Tentang Quorvane"), "about", false, items.about)) {
        show_about = true;
    }
    return items;
}

namespace {
// The frame in which the menu was last left open, and of which ImGui context.
struct OpenAt {
    ImGuiContext* context = nullptr;
    int frame = -1;
};
OpenAt g_open_at;
// Where the button was last drawn, and in which context.
std::pair<ImGuiContext*, PanelRect> g_button{nullptr, {}};
}  // namespace

std::optional<PanelRect> last_help_button() {
    if (g_button.first != ImGui::GetCurrentContext()) return std::nullopt;
    return g_button.second;
}

bool help_menu_was_open() {
    return g_open_at.context == ImGui::GetCurrentContext() && g_open_at.frame == ImGui::GetFrameCount() - 1;
}

HelpButtonResult show_help_button(const GuiContext& ctx, bool& check_updates_requested, bool& show_about) {
    HelpButtonResult result;
    ImGuiStorage* memory = ImGui::GetStateStorage();
    const ImGuiID popup_id = ImGui::GetID("help_popup");
    const bool was_open = memory->GetBool(popup_id, false);
    bool open = was_open;

    ToolbarButtonResponse button =
        toolbar_button(ctx, "ℹ", tr("Help", "Bantuan"),
                       tr("Updates, language, about Quorvane", "Pembaruan, bahasa, tentang Quorvane"),
                       rgb(colours::kAccent), !was_open);
    result.button = button.rect;
    g_button = {ImGui::GetCurrentContext(), button.rect};
    if (button.clicked) open = !open;

    if (open) {
        const float min_width = std::max(kMenuMinWidth, button.rect.width());
        ImGui::SetNextWindowPos(ImVec2(button.rect.min.x, button.rect.max.y));
        ImGui::SetNextWindowSizeConstraints(ImVec2(min_width, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
        constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                           ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize |
                                           ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse |
                                           ImGuiWindowFlags_NoFocusOnAppearing;
        ImGui::PushStyleColor(ImGuiCol_WindowBg, rgb(colours::kWindow));
        ImGui::Begin("##help_popup", nullptr, flags);
        ImGui::PopStyleColor();
        // Above the panels and windows drawn before it.
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
        result.items = show_help_menu(ctx, min_width, check_updates_requested, show_about);
        result.popup = PanelRect{ImGui::GetWindowPos(), ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowSize().x,
                                                               ImGui::GetWindowPos().y + ImGui::GetWindowSize().y)};
        ImGui::End();

        bool released = false;
        for (int b = 0; b < 3; ++b) released = released || ImGui::IsMouseReleased(b);
        const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
        if (escape || (released && !button.hovered)) open = false;
    }
    memory->SetBool(popup_id, open);
    if (open) g_open_at = OpenAt{ImGui::GetCurrentContext(), ImGui::GetFrameCount()};
    // A window that appears is measured in one frame and shown in the next.
    if (open != was_open) ctx.request_repaint();
    return result;
}

}  // namespace qv
