// The OpenGL 3.3 core renderer. The font atlas holds coverage only, so it
// goes up as one channel (a quarter of the RGBA form), swizzled to white
// with that coverage as alpha, which is what the backend's shader expects.

#define GLFW_INCLUDE_GLEXT
#include <GLFW/glfw3.h>  // also brings the GL 1.x entry points we use
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <cstdint>
#include <string>
#include <vector>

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
        // The backend's own upload is RGBA: replaced by the one-channel one.
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        return upload_fonts();
    }

    Result<void> upload_fonts() override {
        ImGuiIO& io = ImGui::GetIO();
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
        if (pixels == nullptr) return fail("could not upload the font atlas to OpenGL: the atlas is empty");
        GLint last = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &last);
        if (font_texture_ == 0) glGenTextures(1, &font_texture_);
        glBindTexture(GL_TEXTURE_2D, font_texture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        const GLint swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        while (glGetError() != GL_NO_ERROR) {
        }
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
        const GLenum error = glGetError();
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last));
        if (error != GL_NO_ERROR) {
            return fail("could not upload the font atlas to OpenGL: GL error " + std::to_string(error));
        }
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(font_texture_)));
        return {};
    }

    bool one_channel_atlas() const override { return true; }

    std::optional<ImTextureID> upload_picture(const unsigned char* rgba, int width, int height) override {
        GLint last = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &last);
        GLuint texture = 0;
        glGenTextures(1, &texture);
        if (texture == 0) return std::nullopt;
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last));
        pictures_.push_back(texture);
        return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture));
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
        if (font_texture_ != 0) glDeleteTextures(1, &font_texture_);
        if (!pictures_.empty()) glDeleteTextures(static_cast<GLsizei>(pictures_.size()), pictures_.data());
        font_texture_ = 0;
        pictures_.clear();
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
    GLuint font_texture_ = 0;
    std::vector<GLuint> pictures_;
};

}  // namespace

std::unique_ptr<RendererBackend> make_opengl_renderer() { return std::make_unique<OpenGlRenderer>(); }

}  // namespace qv::window_detail
