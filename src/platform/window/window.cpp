#include "platform/window/window.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "platform/window/fonts.h"
#include "platform/window/renderer_backend.h"

namespace qv {
namespace window_detail {
namespace {

std::mutex g_glfw_error_mutex;
std::string g_glfw_error;

void on_glfw_error(int code, const char* description) {
    std::lock_guard lock(g_glfw_error_mutex);
    g_glfw_error = description != nullptr && *description != '\0'
                       ? std::string(description)
                       : "GLFW error " + std::to_string(code);
}

}  // namespace

std::string take_glfw_error() {
    std::lock_guard lock(g_glfw_error_mutex);
    return std::exchange(g_glfw_error, {});
}

Error glfw_failure(std::string what) {
    std::string cause = take_glfw_error();
    if (cause.empty()) cause = "no reason given";
    return Error(std::move(cause)).context(std::move(what));
}

void RepaintState::request(Clock::time_point when) {
    std::lock_guard lock(mutex);
    if (due && *due <= when) return;  // an earlier frame is already coming
    due = when;
    // Wakes the loop so it waits for the new, earlier time.
    if (loop_running) glfwPostEmptyEvent();
}

bool RepaintState::take_due(Clock::time_point now) {
    std::lock_guard lock(mutex);
    if (!due || *due > now) return false;
    due.reset();
    return true;
}

std::optional<Clock::time_point> RepaintState::next_due() {
    std::lock_guard lock(mutex);
    return due;
}

void RepaintState::set_running(bool running) {
    std::lock_guard lock(mutex);
    loop_running = running;
}

}  // namespace window_detail

using window_detail::Clock;
using window_detail::RepaintState;

std::string_view renderer_name(Renderer r) {
    switch (r) {
        case Renderer::OpenGL: return "OpenGL";
        case Renderer::Gpu: return "GPU";
    }
    return "?";
}

GuiContext::GuiContext() = default;
GuiContext::GuiContext(std::shared_ptr<RepaintState> state) : state_(std::move(state)) {}

void GuiContext::request_repaint() const {
    if (state_) state_->request(Clock::now());
}

void GuiContext::request_repaint_after(std::chrono::milliseconds delay) const {
    if (state_) state_->request(Clock::now() + std::max(delay, std::chrono::milliseconds(0)));
}

const Fonts* GuiContext::fonts() const { return state_ ? state_->fonts : nullptr; }

GLFWwindow* GuiContext::native_window() const { return state_ ? state_->window : nullptr; }

std::vector<std::string> GuiContext::take_dropped_files() const {
    if (!state_) return {};
    return std::exchange(state_->dropped, {});
}

std::optional<Texture> GuiContext::picture(size_t index) const {
    if (!state_ || index >= state_->pictures.size()) return std::nullopt;
    return state_->pictures[index];
}

void draw_texture(const Texture& texture, ImVec2 size) { ImGui::Image(texture.id, size, texture.uv0, texture.uv1); }

WindowApp::~WindowApp() = default;

namespace {

using window_detail::RendererBackend;

// Input and window events reach us through GLFW callbacks (ImGui's GLFW
// backend chains to these), so the loop can tell a real event from a wake-up
// that was only meant to shorten its wait.
bool g_activity = false;

void mark_activity() { g_activity = true; }
void on_cursor_pos(GLFWwindow*, double, double) { mark_activity(); }
void on_mouse_button(GLFWwindow*, int, int, int) { mark_activity(); }
void on_scroll(GLFWwindow*, double, double) { mark_activity(); }
void on_key(GLFWwindow*, int, int, int, int) { mark_activity(); }
void on_char(GLFWwindow*, unsigned int) { mark_activity(); }
void on_focus(GLFWwindow*, int) { mark_activity(); }
void on_cursor_enter(GLFWwindow*, int) { mark_activity(); }
void on_refresh(GLFWwindow*) { mark_activity(); }
void on_size(GLFWwindow*, int, int) { mark_activity(); }
void on_iconify(GLFWwindow*, int) { mark_activity(); }

// The state of the one running window, for the drop callback.
RepaintState* g_running_state = nullptr;

void on_drop(GLFWwindow*, int count, const char** paths) {
    mark_activity();
    if (g_running_state == nullptr) return;
    for (int i = 0; i < count; ++i) {
        if (paths[i] != nullptr && paths[i][0] != '\0') g_running_state->dropped.emplace_back(paths[i]);
    }
}

void install_activity_callbacks(GLFWwindow* w) {
    glfwSetDropCallback(w, on_drop);
    glfwSetCursorPosCallback(w, on_cursor_pos);
    glfwSetMouseButtonCallback(w, on_mouse_button);
    glfwSetScrollCallback(w, on_scroll);
    glfwSetKeyCallback(w, on_key);
    glfwSetCharCallback(w, on_char);
    glfwSetWindowFocusCallback(w, on_focus);
    glfwSetCursorEnterCallback(w, on_cursor_enter);
    glfwSetWindowRefreshCallback(w, on_refresh);
    glfwSetFramebufferSizeCallback(w, on_size);
    glfwSetWindowSizeCallback(w, on_size);
    glfwSetWindowIconifyCallback(w, on_iconify);
}

// Everything one attempt set up, torn down in reverse on every way out.
struct Attempt {
    std::shared_ptr<RepaintState> repaint = std::make_shared<RepaintState>();
    GuiContext context{repaint};
    bool glfw_up = false;
    GLFWwindow* window = nullptr;
    std::unique_ptr<RendererBackend> backend;
    bool imgui_context = false;
    bool imgui_backends = false;
    Fonts fonts;
    std::unique_ptr<WindowApp> app;

    Attempt() = default;
    Attempt(const Attempt&) = delete;
    Attempt& operator=(const Attempt&) = delete;

    ~Attempt() {
        // From here on, repaint requests from other threads do nothing.
        repaint->set_running(false);
        app.reset();
        repaint->fonts = nullptr;
        repaint->pictures.clear();
        repaint->window = nullptr;
        repaint->dropped.clear();
        g_running_state = nullptr;
        if (imgui_backends) backend->shutdown_imgui();
        if (imgui_context) ImGui::DestroyContext();
        backend.reset();
        if (window != nullptr) glfwDestroyWindow(window);
        if (glfw_up) glfwTerminate();
        g_activity = false;
    }
};

// Copies the pictures into their rectangles of the built atlas, before the
// renderer uploads it (both backends upload the RGBA32 form).
void place_pictures(ImGuiIO& io, const std::vector<WindowOptions::Picture>& pictures, const std::vector<int>& rects,
                    std::vector<std::optional<Texture>>& out) {
    unsigned char* atlas = nullptr;
    int atlas_width = 0, atlas_height = 0;
    io.Fonts->GetTexDataAsRGBA32(&atlas, &atlas_width, &atlas_height);
    out.assign(pictures.size(), std::nullopt);
    for (size_t i = 0; i < pictures.size(); ++i) {
        const ImFontAtlasCustomRect* rect = rects[i] >= 0 ? io.Fonts->GetCustomRectByIndex(rects[i]) : nullptr;
        if (atlas == nullptr || rect == nullptr || !rect->IsPacked()) continue;
        const auto& p = pictures[i];
        for (int y = 0; y < p.height; ++y) {
            std::memcpy(atlas + (static_cast<size_t>(rect->Y + y) * atlas_width + rect->X) * 4,
                        p.rgba.data() + static_cast<size_t>(y) * p.width * 4, static_cast<size_t>(p.width) * 4);
        }
        Texture t;
        // The atlas's texture id exists once the renderer has uploaded it.
        t.width = p.width;
        t.height = p.height;
        io.Fonts->CalcCustomRectUV(rect, &t.uv0, &t.uv1);
        out[i] = t;
    }
}

constexpr int kUiFontSize = 14;
// Every whole size the terminal can be set to (8 to 32): ImGui 1.86 fonts do
// not scale crisply, so each size is baked into the atlas.
constexpr std::array<float, 25> kMonoFontSizes = {8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                                  21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
// ImGui lays out some widgets one frame late; a few frames after start and
// after input let it settle.
constexpr int kFramesAtStart = 3;
constexpr int kFramesAfterInput = 2;

}  // namespace

Result<void> run_window(Renderer renderer, const WindowOptions& options, const AppCreator& create_app) {
    if (options.width <= 0 || options.height <= 0) return fail("the window size must be positive");
    if (!create_app) return fail("no application to show in the window");

    Attempt a;
    switch (renderer) {
        case Renderer::OpenGL: a.backend = window_detail::make_opengl_renderer(); break;
        case Renderer::Gpu: a.backend = window_detail::make_vulkan_renderer(); break;
    }
    if (!a.backend) return fail("unknown renderer");

    glfwSetErrorCallback(window_detail::on_glfw_error);
    window_detail::take_glfw_error();
    if (glfwInit() != GLFW_TRUE) return fail(window_detail::glfw_failure("GLFW could not initialise"));
    a.glfw_up = true;

    glfwDefaultWindowHints();
    // Shown only once the renderer works, so a failed attempt never flashes.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    a.backend->window_hints();
    a.window = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
    if (a.window == nullptr) {
        return fail(window_detail::glfw_failure(renderer == Renderer::OpenGL
                                                    ? "could not create the window with an OpenGL 3.3 context"
                                                    : "could not create the window"));
    }
    glfwSetWindowSizeLimits(a.window, options.min_width > 0 ? options.min_width : GLFW_DONT_CARE,
                            options.min_height > 0 ? options.min_height : GLFW_DONT_CARE, GLFW_DONT_CARE,
                            GLFW_DONT_CARE);
    if (options.icon_width > 0 && options.icon_height > 0 &&
        options.icon_rgba.size() == static_cast<size_t>(options.icon_width) * options.icon_height * 4) {
        GLFWimage icon{options.icon_width, options.icon_height,
                       const_cast<unsigned char*>(options.icon_rgba.data())};
        glfwSetWindowIcon(a.window, 1, &icon);
    }
    install_activity_callbacks(a.window);

    if (auto r = a.backend->create(a.window); !r) return fail(r.error());

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    a.imgui_context = true;
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::StyleColorsLight();

    // Room for the pictures, packed with the glyphs when the atlas is built.
    std::vector<int> picture_rects;
    for (const auto& p : options.pictures) {
        bool usable = p.width > 0 && p.height > 0 &&
                      p.rgba.size() == static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * 4;
        picture_rects.push_back(usable ? io.Fonts->AddCustomRectRegular(p.width, p.height) : -1);
    }
    auto fonts = load_fonts(io, kUiFontSize, kMonoFontSizes, options.ui_font_sizes);
    if (!fonts) return fail(fonts.error());
    a.fonts = std::move(*fonts);
    a.repaint->fonts = &a.fonts;
    place_pictures(io, options.pictures, picture_rects, a.repaint->pictures);

    a.imgui_backends = true;  // shut down even when init fails half way
    if (auto r = a.backend->init_imgui(); !r) return fail(r.error());
    for (auto& p : a.repaint->pictures) {
        if (p) p->id = io.Fonts->TexID;
    }

    a.repaint->set_running(true);
    a.repaint->window = a.window;
    g_running_state = a.repaint.get();
    a.app = create_app(a.context);
    if (!a.app) return fail("the application could not be created");

    glfwShowWindow(a.window);
    g_activity = false;
    int frames_left = kFramesAtStart;
    while (glfwWindowShouldClose(a.window) == GLFW_FALSE) {
        if (frames_left > 0) {
            glfwPollEvents();
        } else if (auto due = a.repaint->next_due(); !due) {
            glfwWaitEvents();
        } else if (auto now = Clock::now(); *due > now) {
            glfwWaitEventsTimeout(std::chrono::duration<double>(*due - now).count());
        } else {
            glfwPollEvents();
        }
        if (glfwWindowShouldClose(a.window) != GLFW_FALSE) break;

        bool input = std::exchange(g_activity, false);
        // A wake-up a hair early still counts as on time.
        bool due_now = a.repaint->take_due(Clock::now() + std::chrono::milliseconds(1));
        if (input) frames_left = std::max(frames_left, kFramesAfterInput);
        if (!due_now && frames_left == 0) continue;
        if (frames_left > 0) --frames_left;

        a.backend->new_frame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        a.app->frame(a.context);
        ImGui::Render();
        auto drawn = a.backend->render(ImGui::GetDrawData());
        if (!drawn) return fail(drawn.error());
        if (*drawn) frames_left = std::max(frames_left, 1);
    }
    return {};
}

}  // namespace qv
