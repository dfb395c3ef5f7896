/*
 * Builds a few short texts and draws one fixed, auto-sized window from the caller's strings,
 * handing back where things landed. The text builders touch no ImGui state; the drawing function
 * must run inside a frame and works down the window with the layout cursor: icon, name, tagline, a
 * two-column table, credits. Its helpers place an item from the remaining width or from the last
 * item's rectangle, so their order among the draw calls matters. Between frames only the caller's
 * open flag and ImGui's own window state last.
 */
#include "app/about.h"

#include <imgui.h>

#include <algorithm>
#include <array>

#include "core/product.h"
#include "app/theme.h"
#include "core/text.h"
#include "platform/open.h"
#include "platform/platform_names.h"

namespace qv {
namespace {

constexpr float kIconSize = 72.0f;
constexpr float kColumnGap = 18.0f;
constexpr float kRowGap = 8.0f;
// Strong text: the darkest text colour.
constexpr std::uint32_t kStrong = colours::kBlack;

// Starts an item of that width centred in the remaining width.
void centre_next(float item_width) {
    // An item wider than the space left stays at the cursor and does not get a negative shift.
    // With 300 points free, the 72-point icon moves right by (300 - 72) * 0.5 = 114.
    float avail = ImGui::GetContentRegionAvail().x;
    if (avail > item_width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - item_width) * 0.5f);
}

// The next item starts exactly `gap` points below the last one.
void gap_after_last_item(float gap) {
    // ImGui has already added the style's item spacing to the cursor. Setting an absolute y from
    // the last item's bottom edge replaces that spacing, so the gap is not added on top of it.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, ImGui::GetItemRectMax().y + gap));
}

void centred_text(std::string_view text, ImU32 colour) {
    centre_next(text_size(text).x);
    coloured_text(text, colour);
}

}  // namespace

// Every state other than UpdateAvailable falls through to the same fixed text.
std::string about_update_text(const UpdateState& state) {
    if (const auto* available = std::get_if<UpdateAvailable>(&state)) {
        return available->version + std::string(tr(" available", " tersedia"));
    }
    return std::string(tr("checked automatically", "diperiksa otomatis"));
}

std::string about_edition_label() { return std::string(tr("portable", "portabel")); }

std::string about_window_title() {
    std::string title(tr("About Quorvane", "Tentang Quorvane"));
    // ImGui takes the window's id only from ### onwards, so a change of language changes the title
    // but not the window.
    title += "###about";
    return title;
}

// Submits the window anew in each frame it is open. The layout's rectangles are in screen
// coordinates and keep their defaults when the window is closed or Begin reports nothing to draw.
AboutLayout show_about_window(const GuiContext& ctx, bool& open, std::string_view update_text,
                              std::string_view edition, const std::optional<Texture>& icon) {
    AboutLayout layout;
    if (!open) return layout;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The pivot of (0.5, 0.5) puts the window's own middle on that of the work area. Repeating it
    // each frame keeps the window centred when its content or the main window changes size.
    ImGui::SetNextWindowPos(ImVec2(vp->WorkPos.x + vp->WorkSize.x * 0.5f, vp->WorkPos.y + vp->WorkSize.y * 0.5f),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                       ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings;
    const std::string title = about_window_title();
    // End is owed even when Begin returns false. The close button clears open inside Begin, so the
    // next call is the first to return early.
    if (!ImGui::Begin(title.c_str(), &open, flags)) {
        ImGui::End();
        return layout;
    }
    // Measured in this frame, shown in the next.
    if (ImGui::IsWindowAppearing()) ctx.request_repaint();

    // Header.
    if (icon) {
        centre_next(kIconSize);
        draw_texture(*icon, ImVec2(kIconSize, kIconSize));
        gap_after_last_item(4.0f);
        layout.icon_drawn = true;
    }
    {
        ScopedFont font(ctx, 24.0f);
        centred_text(kProductName, rgb(colours::kText));
    }
    centred_text(about_tagline().get(), rgb(colours::kMuted));
    gap_after_last_item(12.0f);

    // The table: names on the left, values on the right.
    const std::string version = std::string(kVersion) + " (" + std::string(edition) + ")";
    // The order is tied to the switch below, which picks the value by row index: a new row needs a
    // label here, a larger array size and its own case.
    const std::array<std::string_view, 4> names = {tr("Version", "Versi"), tr("Developer", "Pengembang"),
                                                   tr("Website", "Situs web"), tr("Updates", "Pembaruan")};
    // The widest label in the current language decides where the values start, so both languages
    // line up. A widest label of 70 points puts the values 70 + 18 = 88 points right of the
    // labels' left edge.
    float names_width = 0;
    for (auto n : names) names_width = std::max(names_width, text_size(n).x);
    const float left = ImGui::GetCursorPosX();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, kRowGap));
    for (size_t row = 0; row < names.size(); ++row) {
        ImGui::SetCursorPosX(left);
        coloured_text(names[row], rgb(colours::kMuted));
        // The offset given to SameLine counts from the window's left edge, as GetCursorPosX does,
        // so left can be added in directly.
        ImGui::SameLine(left + names_width + kColumnGap, 0.0f);
        switch (row) {
            case 0: coloured_text(version, rgb(kStrong)); break;
            case 1: text_unformatted(kMakerName); break;
            case 2: {
                coloured_text(kWebHost, rgb(colours::kAccent));
                // Item queries refer to the last item submitted, so the rectangle is taken
                // directly after the link's text.
                layout.website_link = PanelRect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
                if (ImGui::IsItemHovered()) {
                    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                    ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
                    ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, rgb(colours::kAccent), 1.0f);
                    ImGui::BeginTooltip();
                    text_unformatted(kWebAddress);
                    ImGui::EndTooltip();
                }
                // Plain text has no ImGui id, but this test needs only a hover and a press in the
                // same frame. The link therefore opens on the press, not on the release.
                if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) open_with_system(kWebAddress);
                break;
            }
            default: text_unformatted(update_text); break;
        }
    }
    ImGui::PopStyleVar();
    gap_after_last_item(10.0f);

    {
        ScopedFont font(ctx, 11.0f);
        centred_text(tr("Made with Dear ImGui, GLFW, libssh, Asio and other open-source libraries.",
                        "Dibuat dengan Dear ImGui, GLFW, libssh, Asio dan pustaka sumber terbuka lainnya."),
                     rgb(colours::kMuted));
    }

    // Must come before End, since both calls refer to the current window.
    layout.window = PanelRect{ImGui::GetWindowPos(), ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowSize().x,
                                                            ImGui::GetWindowPos().y + ImGui::GetWindowSize().y)};
    ImGui::End();
    return layout;
}

}  // namespace qv
