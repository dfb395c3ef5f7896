// The OpenGL 3.3 core renderer.

#include <GLFW/glfw3.h>  // also brings the GL 1.x entry points we use
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include "platform/window/renderer_backend.h"

namespace qv::window_detail {
namespace {

class OpenGlRenderer final : public RendererBackend {
public:
    void window_hints() override {
        glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
#ifdef __APPLE__
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
#endif
    }

    Result<void> create(GLFWwindow* window) override {
        window_ = window;
        glfwMakeContextCurrent(window_);
        glfwSwapInterval(1);
        return {};
    }

    Result<void> init_imgui() override {
        // No callbacks: the window shell hands the backend its input a frame at a time.
        if (!ImGui_ImplGlfw_InitForOpenGL(window_, false)) return fail("the ImGui GLFW backend did not start");
        glfw_backend_ = true;
        if (!ImGui_ImplOpenGL3_Init("#version 330 core")) return fail("the ImGui OpenGL backend did not start");
        gl_backend_ = true;
        // Uploads the atlas now, so a broken driver shows here rather than in the first frame.
        if (!ImGui_ImplOpenGL3_CreateDeviceObjects()) return fail("could not upload the font atlas to OpenGL");
        return {};
    }

    void new_frame() override { ImGui_ImplOpenGL3_NewFrame(); }

    Result<bool> render(ImDrawData* draw_data) override {
        int w = 0, h = 0;
        glfwGetFramebufferSize(window_, &w, &h);
        if (w <= 0 || h <= 0) return false;  // minimised
        const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
        glViewport(0, 0, w, h);
        glClearColor(bg.x, bg.y, bg.z, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(draw_data);
        glfwSwapBuffers(window_);
        return false;
    }

    void shutdown_imgui() override {
        if (gl_backend_) ImGui_ImplOpenGL3_Shutdown();
        if (glfw_backend_) ImGui_ImplGlfw_Shutdown();
        gl_backend_ = glfw_backend_ = false;
    }

    ~OpenGlRenderer() override {
        shutdown_imgui();
        if (window_ != nullptr) glfwMakeContextCurrent(nullptr);
    }

private:
    GLFWwindow* window_ = nullptr;
    bool glfw_backend_ = false;
    bool gl_backend_ = false;
};

}  // namespace

std::unique_ptr<RendererBackend> make_opengl_renderer() { return std::make_unique<OpenGlRenderer>(); }

}  // namespace qv::window_detail
