#pragma once
// A toolkit of its own with the default font and no window behind it, for
// tests of what becomes of its draw lists.

#include <imgui.h>

#include <cstdint>
#include <functional>

#include "waits.h"

namespace qv::test {

class HeadlessGui {
public:
    HeadlessGui() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(640, 480);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
    }
    ~HeadlessGui() { ImGui::DestroyContext(); }
    HeadlessGui(const HeadlessGui&) = delete;
    HeadlessGui& operator=(const HeadlessGui&) = delete;

    // One frame: `content` inside a window at (10, 10), 300 x 200.
    ImDrawData& frame(const std::function<void()>& content, ImVec2 display = ImVec2(640, 480)) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = display;
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::SetNextWindowSize(ImVec2(300, 200));
        ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoSavedSettings);
        content();
        ImGui::End();
        ImGui::Render();
        return *ImGui::GetDrawData();
    }
};

}  // namespace qv::test
