#include "app/tools/local_tool_ui.h"

#include <chrono>
#include <cmath>
#include <optional>

#include "app/ui.h"
#include "platform/window/fonts.h"
#include "platform/window/window.h"

namespace qv {

LocalToolRects& local_tool_rects() {
    static LocalToolRects rects;
    return rects;
}

PanelRect tool_item_rect() { return PanelRect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}; }

namespace {

// Noted for the frame it was noted in only: a context of an earlier window
// (or of a test's earlier toolkit context) is never used.
struct NotedContext {
    std::optional<GuiContext> ctx;
    ImGuiContext* toolkit = nullptr;
    int frame = -1;
};

NotedContext& noted_context() {
    static NotedContext noted;
    return noted;
}

}  // namespace

void note_tool_gui_context(const GuiContext& ctx) {
    noted_context() = NotedContext{ctx, ImGui::GetCurrentContext(), ImGui::GetFrameCount()};
}

ImFont* baked_font(float size, bool mono) {
    const NotedContext& noted = noted_context();
    if (noted.ctx && noted.toolkit == ImGui::GetCurrentContext() && noted.frame == ImGui::GetFrameCount()) {
        if (const Fonts* fonts = noted.ctx->fonts()) return mono ? fonts->mono_for(size) : fonts->ui_for(size);
    }
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    if (atlas == nullptr) return nullptr;
    for (ImFont* font : atlas->Fonts) {
        if (font == nullptr || font->ConfigData == nullptr || font->FontSize != size) continue;
        // The window's fonts are named "DejaVu Sans Mono 12px" and "DejaVu Sans 12px".
        const bool is_mono = std::string_view(font->ConfigData->Name).find("Mono") != std::string_view::npos;
        if (is_mono == mono) return font;
    }
    return nullptr;
}

ScopedBakedFont::ScopedBakedFont(float size, bool mono) {
    if (ImFont* font = baked_font(size, mono)) {
        ImGui::PushFont(font);
        pushed_ = true;
    }
}

ScopedBakedFont::~ScopedBakedFont() {
    if (pushed_) ImGui::PopFont();
}

std::string title_for_toolkit(std::string_view title) {
    std::string out;
    out.reserve(title.size());
    for (std::size_t i = 0; i < title.size(); ++i) {
        if (title[i] == '#' && i > 0 && title[i - 1] == '#') out += "\xE2\x80\x89";  // U+2009 THIN SPACE
        out += title[i];
    }
    return out;
}

}  // namespace qv
