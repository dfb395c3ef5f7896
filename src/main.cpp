// Quorvane's entry point: tries the renderers in order until one opens the
// main window.

#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/fonts.h"
#include "platform/window/window.h"

namespace {

// The full-window panel shown until the real application state exists.
class SmokeApp final : public qv::WindowApp {
public:
    void frame(qv::GuiContext& ctx) override {
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(vp->WorkPos);
        ImGui::SetNextWindowSize(vp->WorkSize);
        constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                           ImGuiWindowFlags_NoSavedSettings |
                                           ImGuiWindowFlags_NoBringToFrontOnFocus;
        ImGui::Begin("##main", nullptr, flags);

        ImGui::SetWindowFontScale(2.0f);
        ImGui::TextUnformatted("Quorvane");
        ImGui::SetWindowFontScale(1.0f);
        ImGui::Separator();
        ImGui::Spacing();
        ImGui::TextUnformatted("Memuat… — sesi SSH → siap ═══ ✓ “kutipan” αβγ Жж ĀŞ ±≠ ▲●");
        ImGui::Spacing();

        const qv::Fonts* fonts = ctx.fonts();
        if (fonts != nullptr) ImGui::PushFont(fonts->mono_for(13.0f));
        ImGui::TextUnformatted("$ ssh user@127.0.0.1 -p 22   ┌──┬──┐ │ok│ █▓▒░");
        if (fonts != nullptr) ImGui::PopFont();

        ImGui::End();
    }
};

std::vector<qv::Renderer> renderer_order() {
    const char* forced = std::getenv("QUORVANE_RENDERER");
    std::string_view value = forced != nullptr ? forced : "";
    if (forced != nullptr && value == "gpu") return {qv::Renderer::Gpu};
    if (forced != nullptr && value == "opengl") return {qv::Renderer::OpenGL};
    return {qv::Renderer::OpenGL, qv::Renderer::Gpu};
}

}  // namespace

int main() {
    const auto order = renderer_order();
    std::vector<std::string> errors;
    for (size_t i = 0; i < order.size(); ++i) {
        qv::WindowOptions options;
        options.title = "Quorvane";
        options.width = 1180;
        options.height = 760;
        options.min_width = 820;
        options.min_height = 520;
        auto ran = qv::run_window(order[i], options, [](qv::GuiContext&) -> std::unique_ptr<qv::WindowApp> {
            return std::make_unique<SmokeApp>();
        });
        if (ran) return 0;

        const std::string name(qv::renderer_name(order[i]));
        const std::string text = ran.error().display();
        errors.push_back(name + ": " + text);
        if (i + 1 < order.size()) {
            std::fprintf(stderr, "Quorvane: renderer %s gagal (%s); mencoba renderer berikutnya.\n", name.c_str(),
                         text.c_str());
        }
    }
    std::fprintf(stderr, "Quorvane cannot open its window.\n\n");
    for (const auto& e : errors) std::fprintf(stderr, "%s\n", e.c_str());
    return 0;
}
