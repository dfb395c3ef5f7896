// The OpenGL 3.3 core renderer. The font atlas holds coverage only, so it
// goes up as one channel (a quarter of the RGBA form), swizzled to white
// with that coverage as alpha, which is what the backend's shader expects.
// Where the window system can put part of the back buffer on the screen,
// a frame that changes only part of it draws and presents that part alone;
// a whole frame is swapped as usual (which also tells a software driver the
// window's size). With a software driver, a small changed part is drawn on
// the CPU instead and put on the window directly (soft_raster.h).

#define GLFW_INCLUDE_GLEXT
#include <GLFW/glfw3.h>  // also brings the GL 1.x entry points we use
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/window/damage.h"
#include "platform/window/partial_present.h"
#include "platform/window/renderer_backend.h"
#include "platform/window/soft_raster.h"

namespace qv::window_detail {
namespace {

// Mesa's software rasterisers name themselves so.
bool software_driver(const char* renderer) {
    if (renderer == nullptr) return false;
    const std::string_view r(renderer);
    return r.find("llvmpipe") != r.npos || r.find("softpipe") != r.npos || r.find("Software Rasterizer") != r.npos;
}

std::uint32_t unorm8(float v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

class OpenGlRenderer final : public RendererBackend {
public:
    OpenGlRenderer(bool partial, std::size_t soft_limit) : partial_(partial), soft_limit_(soft_limit) {}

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
        if (partial_) presenter_ = make_partial_presenter(window_);
        if (presenter_ && presenter_->can_put() && soft_limit_ > 0 &&
            software_driver(reinterpret_cast<const char*>(glGetString(GL_RENDERER)))) {
            soft_.emplace();
        }
        return {};
    }

    Result<void> init_imgui() override {
        // No callbacks: the window shell hands the backend its input a frame at a time.
        if (!ImGui_ImplGlfw_InitForOpenGL(window_, false)) return fail("the ImGui GLFW backend did not start");
        glfw_backend_ = true;
        if (!ImGui_ImplOpenGL3_Init("#version 330 core")) return fail("the ImGui OpenGL backend did not start");
        gl_backend_ = true;
        // Shaders and buffers now, so a broken driver shows here rather than
        // in the first frame. The backend would also turn the whole atlas
        // into RGBA and upload that, only for the one-channel upload below
        // to replace it (some 20 ms at start): it gets a one-pixel stand-in.
        ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        const int width = atlas.TexWidth, height = atlas.TexHeight;
        unsigned int* rgba = atlas.TexPixelsRGBA32;
        auto* stand_in = static_cast<unsigned int*>(IM_ALLOC(sizeof(unsigned int)));
        *stand_in = 0;
        atlas.TexPixelsRGBA32 = stand_in;
        atlas.TexWidth = atlas.TexHeight = 1;
        const bool created = ImGui_ImplOpenGL3_CreateDeviceObjects();
        atlas.TexPixelsRGBA32 = rgba;
        atlas.TexWidth = width;
        atlas.TexHeight = height;
        IM_FREE(stand_in);
        if (!created) return fail("could not set up the OpenGL backend");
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
        if (soft_) {
            // The driver keeps its own copy in its own layout; this one is
            // what the CPU draws glyphs from.
            SoftTexture t{std::vector<std::uint8_t>(
                              pixels, pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height)),
                          width, height, true};
            soft_->set(io.Fonts->TexID, std::move(t));
        }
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
        const auto id = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture));
        if (soft_) {
            const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
            soft_->set(id, SoftTexture{std::vector<std::uint8_t>(rgba, rgba + bytes), width, height, false});
        }
        return id;
    }

    void new_frame() override { ImGui_ImplOpenGL3_NewFrame(); }

    Result<bool> render(ImDrawData* draw_data, bool whole, const DrawDigest& digest) override {
        cut_draw_data_ = false;
        // The framebuffer as the frame was laid out for (the window's events
        // keep it), as ImGui's backend works it out: no round trip to ask.
        const int w = static_cast<int>(draw_data->DisplaySize.x * draw_data->FramebufferScale.x);
        const int h = static_cast<int>(draw_data->DisplaySize.y * draw_data->FramebufferScale.y);
        if (w <= 0 || h <= 0) {  // minimised
            damage_.forget();
            return false;
        }
        const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
        glViewport(0, 0, w, h);
        glClearColor(bg.x, bg.y, bg.z, 1.0f);
        if (!presenter_) {
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(draw_data);
            glfwSwapBuffers(window_);
            pixels_presented_ += static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
            return false;
        }
        // What lies under no triangle is the clear colour.
        if (bg.x != clear_.x || bg.y != clear_.y || bg.z != clear_.z) whole = true;
        clear_ = bg;
        // A new size is swapped whole: a software driver learns of it
        // from the swap, and measures later partial copies against it.
        if (w != width_ || h != height_ || w != static_cast<int>(draw_data->DisplaySize.x) ||
            h != static_cast<int>(draw_data->DisplaySize.y)) {
            whole = true;
        }
        width_ = w;
        height_ = h;
        // Both flags are taken: a failure seen twice draws one whole frame.
        const bool failed_before = std::exchange(failed_, false);
        if (presenter_->take_failure() || failed_before) whole = true;
        const ScreenRect area = damage_.changed(*draw_data, whole, &digest);
        if (!area.empty()) draw_area(*draw_data, area, bg);
        damage_.accept();
        return false;
    }

    bool render_known(ImDrawData* draw_data, ScreenRect area, DrawDigest& digest) override {
        cut_draw_data_ = false;
        // Only where a frame would draw a part, on the CPU, and the screen
        // holds the frame presented last at this size.
        const int w = width_, h = height_;
        const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
        if (!presenter_ || !soft_ || !damage_.knows_screen() || w <= 0 || draw_data->FramebufferScale.x != 1.0f ||
            draw_data->FramebufferScale.y != 1.0f ||
            w != static_cast<int>(draw_data->DisplaySize.x * draw_data->FramebufferScale.x) ||
            h != static_cast<int>(draw_data->DisplaySize.y * draw_data->FramebufferScale.y) ||
            bg.x != clear_.x || bg.y != clear_.y || bg.z != clear_.z) {
            return false;
        }
        if (presenter_->take_failure()) {
            failed_ = true;  // for render, which draws all of it
            return false;
        }
        area = intersect(area, ScreenRect{0, 0, w, h});
        if (!area.empty()) {
            if (!soft_present(*draw_data, area, bg)) return false;
            pixels_presented_ +=
                static_cast<std::uint64_t>(area.x1 - area.x0) * static_cast<std::uint64_t>(area.y1 - area.y0);
        }
        // The screen shows the draw data now; what later frames compare with
        // is measured after the pixels went out. A change the area missed
        // is drawn as well.
        digest_draw_data(*draw_data, digest);
        const ScreenRect rest = damage_.changed(*draw_data, false, &digest);
        const ScreenRect covered = damage_.tiles_around(area);
        if (!rest.empty() && intersect(rest, covered) != rest) draw_area(*draw_data, rest, bg);
        damage_.accept();
        return true;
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
    // Draws the area of the frame and puts it on the screen.
    void draw_area(ImDrawData& draw_data, ScreenRect area, const ImVec4& bg) {
        const int w = width_, h = height_;
        if (area == ScreenRect{0, 0, w, h}) {
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(&draw_data);
            glfwSwapBuffers(window_);
        } else if (!soft_present(draw_data, area, bg)) {
            // Every pixel of the area is drawn anew, so what the back buffer
            // held before does not matter; the screen keeps the rest.
            glEnable(GL_SCISSOR_TEST);
            glScissor(area.x0, h - area.y1, area.x1 - area.x0, area.y1 - area.y0);
            glClear(GL_COLOR_BUFFER_BIT);
            glDisable(GL_SCISSOR_TEST);
            clip_draw_data(draw_data, area);
            cut_draw_data_ = true;
            ImGui_ImplOpenGL3_RenderDrawData(&draw_data);
            presenter_->present(area.x0, h - area.y1, area.x1 - area.x0, area.y1 - area.y0);
        }
        pixels_presented_ +=
            static_cast<std::uint64_t>(area.x1 - area.x0) * static_cast<std::uint64_t>(area.y1 - area.y0);
    }

    // Draws a small area on the CPU and puts it on the window; false when
    // the driver must draw it. The back buffer is not touched: a partial
    // frame draws all of its own area, a whole one everything.
    bool soft_present(const ImDrawData& data, ScreenRect area, const ImVec4& bg) {
        if (!soft_) return false;
        const auto w = static_cast<std::size_t>(area.x1 - area.x0), h = static_cast<std::size_t>(area.y1 - area.y0);
        if (w * h > soft_limit_) return false;
        soft_pixels_.resize(w * h);
        const std::uint32_t clear = unorm8(bg.x) << 16 | unorm8(bg.y) << 8 | unorm8(bg.z);
        if (!soft_draw(data, area, clear, *soft_, soft_pixels_.data())) return false;
        if (!presenter_->put(area.x0, area.y0, static_cast<int>(w), static_cast<int>(h), soft_pixels_.data())) {
            return false;
        }
        cpu_drawn_pixels_ += w * h;
        return true;
    }

    const bool partial_;
    const std::size_t soft_limit_;
    std::optional<SoftTextures> soft_;
    std::vector<std::uint32_t> soft_pixels_;
    std::unique_ptr<PartialPresenter> presenter_;
    DamageTracker damage_;
    ImVec4 clear_{-1, -1, -1, -1};
    bool failed_ = false;  // a put failed where render_known saw it
    int width_ = 0, height_ = 0;  // of the frame presented last
    GLFWwindow* window_ = nullptr;
    bool glfw_backend_ = false;
    bool gl_backend_ = false;
    GLuint font_texture_ = 0;
    std::vector<GLuint> pictures_;
};

}  // namespace

std::unique_ptr<RendererBackend> make_opengl_renderer(bool partial, std::size_t soft_limit) {
    return std::make_unique<OpenGlRenderer>(partial, soft_limit);
}

}  // namespace qv::window_detail
