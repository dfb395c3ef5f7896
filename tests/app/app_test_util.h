#pragma once
// Helpers of the application tests: headless ImGui frames with the real
// fonts, and fake programs that record how they were called.

#include <imgui.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../platform/scoped_env.h"
#include "app/ui.h"
#include "child_process.h"
#include "platform/window/fonts.h"
#include "platform/window/renderer_backend.h"
#include "platform/window/window.h"

namespace qv::test {

// Vertices of the last frame painted exactly in `colour`, in the windows
// whose name contains `window`.
inline int vertices_in(std::string_view window, ImU32 colour) {
    int n = 0;
    ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; data && l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        if (std::string_view(list->_OwnerName ? list->_OwnerName : "").find(window) == std::string_view::npos)
            continue;
        for (const ImDrawVert& v : list->VtxBuffer) n += v.col == colour;
    }
    return n;
}

// An ImGui context without any window or renderer, with the fonts the
// window would bake and a GuiContext that hands them out.
class HeadlessGui {
public:
    explicit HeadlessGui(ImVec2 display = ImVec2(1180, 760)) {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = display;
        io.DeltaTime = 1.0f / 60.0f;
        const float mono[] = {13.0f};
        auto sizes = shell_font_sizes();
        auto loaded = load_fonts(io, 14.0f, mono, sizes);
        if (!loaded) throw std::runtime_error(loaded.error().display());
        fonts_ = std::move(*loaded);
        io.Fonts->TexID = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1));
        state_ = std::make_shared<window_detail::RepaintState>();
        state_->fonts = &fonts_;
        ctx_ = GuiContext(state_);
    }
    ~HeadlessGui() { ImGui::DestroyContext(); }
    HeadlessGui(const HeadlessGui&) = delete;
    HeadlessGui& operator=(const HeadlessGui&) = delete;

    GuiContext& ctx() { return ctx_; }
    window_detail::RepaintState& state() { return *state_; }

    // One frame: input as set, then the drawing.
    void frame(const std::function<void()>& draw) {
        ImGui::NewFrame();
        draw();
        ImGui::Render();
    }
    void mouse_at(ImVec2 p) { ImGui::GetIO().MousePos = p; }
    // Moves there, presses and releases over three frames.
    void click(ImVec2 p, const std::function<void()>& draw) {
        mouse_at(p);
        frame(draw);
        ImGui::GetIO().MouseDown[0] = true;
        frame(draw);
        ImGui::GetIO().MouseDown[0] = false;
        frame(draw);
    }
    void press_escape(const std::function<void()>& draw) {
        ImGuiIO& io = ImGui::GetIO();
        const int key = io.KeyMap[ImGuiKey_Escape] >= 0 ? io.KeyMap[ImGuiKey_Escape] : 256;
        io.KeyMap[ImGuiKey_Escape] = key;
        io.KeysDown[key] = true;
        frame(draw);
        io.KeysDown[key] = false;
        frame(draw);
    }

private:
    Fonts fonts_;
    std::shared_ptr<window_detail::RepaintState> state_;
    GuiContext ctx_;
};

inline bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

inline ImVec2 centre_of(const PanelRect& r) { return ImVec2((r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f); }

// A fake program: a shell script that appends its arguments (each ended by
// a NUL byte, then a line "--") to `log` and exits with `status`.
inline void write_recording_program(const std::filesystem::path& program, const std::filesystem::path& log,
                                    int status = 0) {
    write_file(program,
               "#!/bin/sh\n"
               "for a in \"$@\"; do printf '%s\\0' \"$a\" >> '" + log.string() + "'; done\n"
               "printf -- '--\\n' >> '" + log.string() + "'\n"
               "exit " + std::to_string(status) + "\n",
               0755);
}

// The calls a recording program logged, each as its list of arguments.
inline std::vector<std::vector<std::string>> recorded_calls(const std::filesystem::path& log) {
    std::vector<std::vector<std::string>> calls;
    if (!std::filesystem::exists(log)) return calls;
    std::string text = read_file(log);
    std::vector<std::string> current;
    size_t pos = 0;
    while (pos < text.size()) {
        if (text.compare(pos, 3, "--\n") == 0) {
            calls.push_back(current);
            current.clear();
            pos += 3;
            continue;
        }
        size_t nul = text.find('\0', pos);
        if (nul == std::string::npos) break;
        current.push_back(text.substr(pos, nul - pos));
        pos = nul + 1;
    }
    return calls;
}

}  // namespace qv::test
