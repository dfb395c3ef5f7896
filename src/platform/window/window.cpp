#include "platform/window/window.h"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <utility>

#include "platform/window/draw_signature.h"
#include "platform/window/fonts.h"
#include "platform/window/frame_pacer.h"
#include "platform/window/frame_start.h"
#include "platform/window/input_trickle.h"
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

const std::vector<KeyboardEvent>& GuiContext::frame_keyboard() const {
    static const std::vector<KeyboardEvent> none;
    return state_ ? state_->frame_keyboard : none;
}

std::uint64_t GuiContext::frames_presented() const { return state_ ? state_->frames_presented.load() : 0; }
std::uint64_t GuiContext::frames_presented_in_place() const {
    return state_ ? state_->frames_presented_in_place.load() : 0;
}
std::uint64_t GuiContext::pixels_presented() const { return state_ ? state_->pixels_presented.load() : 0; }
std::uint64_t GuiContext::cpu_drawn_pixels() const { return state_ ? state_->cpu_drawn_pixels.load() : 0; }

void GuiContext::set_keyboard_read_hook(KeyboardReadHook hook) const {
    if (state_) state_->keyboard_read_hook = std::move(hook);
}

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

using window_detail::InputTrickle;
using window_detail::RawInput;
using window_detail::RendererBackend;

// Input and window events reach us through GLFW callbacks, so the loop can
// tell a real event from a wake-up that was only meant to shorten its wait.
// Input waits in the trickle until a frame takes its share.
bool g_activity = false;
InputTrickle* g_input = nullptr;
// The ImGui GLFW backend is up: its focus and hover callbacks may be called.
bool g_backend_up = false;

// Activity other than input (focus, size, drops): frames follow at once.
bool g_window_activity = false;

// The window's size, focus and hover as its events left them.
window_detail::WindowFacts g_facts;

void mark_activity() { g_activity = g_window_activity = true; }
void queue_input(const RawInput& event) {
    g_activity = true;
    if (g_input != nullptr) g_input->push(event);
}
void on_cursor_pos(GLFWwindow*, double x, double y) { queue_input(RawInput::cursor(x, y)); }
void on_mouse_button(GLFWwindow*, int button, int action, int mods) {
    queue_input(RawInput::button(button, action, mods));
}
void on_scroll(GLFWwindow*, double dx, double dy) { queue_input(RawInput::scroll(dx, dy)); }
void on_key(GLFWwindow*, int key, int scancode, int action, int mods) {
    queue_input(RawInput::key(key, scancode, action, mods));
}
void on_char(GLFWwindow*, unsigned int code_point, int mods) { queue_input(RawInput::character(code_point, mods)); }
void on_focus(GLFWwindow* w, int focused) {
    mark_activity();
    g_facts.focused = focused != 0;
    if (g_backend_up) ImGui_ImplGlfw_WindowFocusCallback(w, focused);
}
void on_cursor_enter(GLFWwindow* w, int entered) {
    mark_activity();
    g_facts.pointer_inside = entered != 0;
    if (g_backend_up) ImGui_ImplGlfw_CursorEnterCallback(w, entered);
}
// The screen may have lost what was on it: the next frame goes out even
// when it looks like the last one.
bool g_must_present = true;
void on_refresh(GLFWwindow*) {
    g_must_present = true;
    mark_activity();
}
void on_window_size(GLFWwindow*, int width, int height) {
    g_facts.width = width;
    g_facts.height = height;
    g_must_present = true;
    mark_activity();
}
void on_framebuffer_size(GLFWwindow*, int width, int height) {
    g_facts.fb_width = width;
    g_facts.fb_height = height;
    g_must_present = true;
    mark_activity();
}
void on_iconify(GLFWwindow*, int) {
    g_must_present = true;
    mark_activity();
}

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
    glfwSetCharModsCallback(w, on_char);
    glfwSetWindowFocusCallback(w, on_focus);
    glfwSetCursorEnterCallback(w, on_cursor_enter);
    glfwSetWindowRefreshCallback(w, on_refresh);
    glfwSetFramebufferSizeCallback(w, on_framebuffer_size);
    glfwSetWindowSizeCallback(w, on_window_size);
    glfwSetWindowIconifyCallback(w, on_iconify);
}

// The characters GLFW itself calls plain: the ones a text field takes.
bool plain_character(int mods) {
#ifdef __APPLE__
    return (mods & GLFW_MOD_SUPER) == 0;
#else
    return (mods & (GLFW_MOD_CONTROL | GLFW_MOD_ALT)) == 0;
#endif
}

KeyboardEvent keyboard_event(const RawInput& e) {
    if (e.kind == RawInput::Kind::Char) {
        return {KeyboardEvent::Kind::Char, 0, 0, static_cast<char32_t>(e.code_point), e.mods};
    }
    return {KeyboardEvent::Kind::Key, e.code, e.action, 0, e.mods};
}

bool is_keyboard(const RawInput& e) { return e.kind == RawInput::Kind::Key || e.kind == RawInput::Kind::Char; }

struct KeyboardRead {
    bool any = false;          // a key or a character was read
    bool all_direct = false;   // and the read was only keys the hook took
};

// Offers the keyboard events read since the queue held `before` events to
// the hook, which may take the first of them at once.
KeyboardRead offer_read_keyboard(InputTrickle& input, std::size_t before, const KeyboardReadHook& hook) {
    KeyboardRead read;
    for (std::size_t i = before; i < input.size() && !read.any; ++i) read.any = is_keyboard(input.at(i));
    if (!read.any || !hook) return read;
    const std::vector<std::size_t> candidates = input.direct_candidates(before);
    if (candidates.empty()) return read;
    std::vector<KeyboardEvent> events;
    events.reserve(candidates.size());
    for (std::size_t i : candidates) events.push_back(keyboard_event(input.at(i)));
    const std::size_t taken = std::min(hook(events), candidates.size());
    for (std::size_t k = 0; k < taken; ++k) input.mark_direct(candidates[k]);
    read.all_direct = true;
    for (std::size_t i = before; i < input.size() && read.all_direct; ++i) read.all_direct = input.at(i).direct;
    return read;
}

// Hands the backend the frame's share of the queued input and keeps the
// keyboard part for the app. The pointer is set after the backend's frame
// start (apply_pointer), which would otherwise read the live state.
void feed_backend(GLFWwindow* w, InputTrickle& input, std::vector<KeyboardEvent>& keyboard) {
    keyboard.clear();
    for (const RawInput& e : input.next_batch()) {
        switch (e.kind) {
        case RawInput::Kind::CursorPos:
        case RawInput::Kind::MouseButton: break;
        case RawInput::Kind::Scroll: ImGui_ImplGlfw_ScrollCallback(w, e.x, e.y); break;
        case RawInput::Kind::Key:
            ImGui_ImplGlfw_KeyCallback(w, e.code, e.scancode, e.action, e.mods);
            if (!e.direct) keyboard.push_back(keyboard_event(e));
            break;
        case RawInput::Kind::Char:
            if (plain_character(e.mods)) ImGui_ImplGlfw_CharCallback(w, e.code_point);
            if (!e.direct) keyboard.push_back(keyboard_event(e));
            break;
        }
    }
}

// The pointer and buttons as the batch left them.
void apply_pointer(ImGuiIO& io, const InputTrickle& input) {
    bool held = false;
    for (int i = 0; i < IM_ARRAYSIZE(io.MouseDown) && i < InputTrickle::kButtons; ++i) {
        io.MouseDown[i] = input.button_down(i);
        held = held || io.MouseDown[i];
    }
    io.MousePos = window_detail::toolkit_pointer(g_facts, input.cursor(), held).value_or(ImVec2(-FLT_MAX, -FLT_MAX));
}

// What the toolkit's layout looked like at the end of a frame. ImGui sizes
// auto-fitting windows, shows new windows and popups, applies focus and
// scroll requests a frame late; while any of that is under way, or the
// layout still moves, another frame is due.
struct LayoutState {
    std::uint64_t signature = 0;
    bool pending = false;
};

class Signature {
public:
    template <class T>
    void add(const T& value) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (unsigned char b : bytes) h_ = (h_ ^ b) * 0x100000001B3ull;
    }
    void add(ImVec2 v) {
        add(v.x);
        add(v.y);
    }
    std::uint64_t value() const { return h_; }

private:
    std::uint64_t h_ = 0xCBF29CE484222325ull;
};

LayoutState layout_state() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    Signature s;
    bool pending = g.NavMoveSubmitted || g.NavNextActivateId != 0 || g.NavInitRequest;
    for (const ImGuiWindow* w : g.Windows) {
        if (!w->Active) continue;
        s.add(w->ID);
        s.add(w->Pos);
        s.add(w->Size);
        s.add(w->ContentSize);
        s.add(w->Scroll);
        s.add(w->ScrollMax);
        s.add(w->Collapsed);
        s.add(w->Hidden);
        pending = pending || w->AutoFitFramesX > 0 || w->AutoFitFramesY > 0 || w->HiddenFramesCanSkipItems > 0 ||
                  w->HiddenFramesCannotSkipItems > 0 || w->HiddenFramesForRenderOnly > 0 ||
                  w->ScrollTarget.x != FLT_MAX || w->ScrollTarget.y != FLT_MAX;
    }
    s.add(g.ActiveId);
    s.add(g.HoveredId);
    s.add(g.NavWindow != nullptr ? g.NavWindow->ID : 0u);
    s.add(g.OpenPopupStack.Size);
    return {s.value(), pending};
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
    InputTrickle input;
    std::unique_ptr<window_detail::CursorShapes> cursors;
    std::unique_ptr<WindowApp> app;

    Attempt() = default;
    Attempt(const Attempt&) = delete;
    Attempt& operator=(const Attempt&) = delete;

    ~Attempt() {
        // From here on, repaint requests from other threads do nothing.
        repaint->set_running(false);
        repaint->keyboard_read_hook = nullptr;  // it may point into the app
        app.reset();
        repaint->fonts = nullptr;
        repaint->pictures.clear();
        repaint->window = nullptr;
        repaint->dropped.clear();
        repaint->frame_keyboard.clear();
        g_running_state = nullptr;
        g_input = nullptr;
        g_backend_up = false;
        if (imgui_backends) backend->shutdown_imgui();
        if (imgui_context) ImGui::DestroyContext();
        backend.reset();
        cursors.reset();
        if (window != nullptr) glfwDestroyWindow(window);
        if (glfw_up) glfwTerminate();
        g_activity = false;
    }
};

// Copies the pictures into their rectangles of the built atlas, before the
// renderer uploads it in its RGBA32 form (renderers without one_channel_atlas).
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
        // ImGui's sizes are ints, never negative here.
        const auto row_bytes = static_cast<size_t>(p.width) * 4;
        for (int y = 0; y < p.height; ++y) {
            std::memcpy(atlas + (static_cast<size_t>(rect->Y + y) * static_cast<size_t>(atlas_width) + rect->X) * 4,
                        p.rgba.data() + static_cast<size_t>(y) * row_bytes, row_bytes);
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
// The mono size baked at start: the terminal's default, also that of the
// dialogs' code text. ImGui 1.86 fonts do not scale crisply, so every other
// size a terminal is set to (8 to 32) is baked when it is first asked for
// (Fonts::mono_for), between two frames.
constexpr std::array<float, 1> kStartMonoFontSizes = {13};
// ImGui lays out some widgets one frame late; a few frames after start and
// after input let it settle, and more follow while its layout still moves
// (layout_state), up to a limit so that a layout that never settles cannot
// keep the loop busy.
constexpr int kFramesAtStart = 3;
constexpr int kFramesAfterInput = 2;
constexpr int kMaxSettleFrames = 12;
// After keys are read, the next frames that output asks for (the echo of
// what the keys sent) are not paced, within a short time and a few frames.
constexpr int kEchoFrames = 2;
constexpr auto kEchoWindow = std::chrono::milliseconds(250);
// Keys that went out when read change nothing on screen by themselves: their
// frame waits up to this long for the echo, so that one frame, not two in
// a row, stands between the echo and the screen.
constexpr auto kEchoWait = std::chrono::milliseconds(16);

}  // namespace

Result<void> run_window(Renderer renderer, const WindowOptions& options, const AppCreator& create_app) {
    if (options.width <= 0 || options.height <= 0) return fail("the window size must be positive");
    if (!create_app) return fail("no application to show in the window");

    Attempt a;
    switch (renderer) {
        case Renderer::OpenGL:
            a.backend = window_detail::make_opengl_renderer(options.partial_frames, options.cpu_drawn_pixels);
            break;
        case Renderer::Gpu: a.backend = window_detail::make_vulkan_renderer(); break;
    }
    if (!a.backend) return fail("unknown renderer");

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    a.imgui_context = true;
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::StyleColorsLight();

    // Room for the pictures, packed with the glyphs when the atlas is built,
    // unless the atlas goes up as coverage only: then each is a texture.
    const bool pictures_in_atlas = !a.backend->one_channel_atlas();
    auto usable = [](const WindowOptions::Picture& p) {
        return p.width > 0 && p.height > 0 &&
               p.rgba.size() == static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * 4;
    };
    std::vector<int> picture_rects;
    for (const auto& p : options.pictures) {
        picture_rects.push_back(pictures_in_atlas && usable(p) ? io.Fonts->AddCustomRectRegular(p.width, p.height)
                                                               : -1);
    }
    // Joined on every way out before `a` goes (declared after it).
    std::future<Result<Fonts>> fonts_built = std::async(std::launch::async, [&io, &options] {
        return load_fonts(io, kUiFontSize, kStartMonoFontSizes, options.ui_font_sizes);
    });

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
        options.icon_rgba.size() ==
            static_cast<size_t>(options.icon_width) * static_cast<size_t>(options.icon_height) * 4) {
        GLFWimage icon{options.icon_width, options.icon_height,
                       const_cast<unsigned char*>(options.icon_rgba.data())};
        glfwSetWindowIcon(a.window, 1, &icon);
    }
    g_input = &a.input;
    g_facts = window_detail::read_window_facts(a.window);
    a.cursors = std::make_unique<window_detail::CursorShapes>();
    install_activity_callbacks(a.window);

    if (auto r = a.backend->create(a.window); !r) return fail(r.error());

    // The glyphs are rasterised while the window and its drawing context
    // are made (nothing else touches ImGui meanwhile).
    auto fonts = fonts_built.get();
    if (!fonts) return fail(fonts.error());
    a.fonts = std::move(*fonts);
    a.repaint->fonts = &a.fonts;
    if (pictures_in_atlas) place_pictures(io, options.pictures, picture_rects, a.repaint->pictures);

    a.imgui_backends = true;  // shut down even when init fails half way
    if (auto r = a.backend->init_imgui(); !r) return fail(r.error());
    g_backend_up = true;
    if (pictures_in_atlas) {
        for (auto& p : a.repaint->pictures) {
            if (p) p->id = io.Fonts->TexID;
        }
    } else {
        a.repaint->pictures.assign(options.pictures.size(), std::nullopt);
        for (size_t i = 0; i < options.pictures.size(); ++i) {
            const auto& p = options.pictures[i];
            if (!usable(p)) continue;
            if (auto id = a.backend->upload_picture(p.rgba.data(), p.width, p.height)) {
                a.repaint->pictures[i] = Texture{*id, p.width, p.height, ImVec2(0, 0), ImVec2(1, 1)};
            }
        }
    }
    // The texture holds the atlas now; its pixels here would only take room.
    io.Fonts->ClearTexData();

    // A size asked for during a frame is baked before the next one; that
    // frame is not shown, as it was laid out with a stand-in size.
    auto bake_wanted_fonts = [&]() -> Result<void> {
        if (auto r = add_wanted_fonts(io, a.fonts); !r) return r;
        if (pictures_in_atlas) place_pictures(io, options.pictures, picture_rects, a.repaint->pictures);
        if (auto r = a.backend->upload_fonts(); !r) return r;
        if (pictures_in_atlas) {
            for (auto& p : a.repaint->pictures) {
                if (p) p->id = io.Fonts->TexID;
            }
        }
        io.Fonts->ClearTexData();
        g_must_present = true;
        return {};
    };

    a.repaint->set_running(true);
    a.repaint->window = a.window;
    g_running_state = a.repaint.get();
    a.app = create_app(a.context);
    if (!a.app) return fail("the application could not be created");

    glfwShowWindow(a.window);
    g_activity = false;
    int settle_left = kMaxSettleFrames;
    std::uint64_t last_layout = 0;
    bool first_presented = false;
    std::uint64_t on_screen = 0;  // the signature of the picture presented last
    window_detail::DrawDigest digest;
    const GLFWvidmode* mode = glfwGetVideoMode(glfwGetPrimaryMonitor());
    window_detail::FramePacer pacer(mode != nullptr ? mode->refreshRate : 0);
    bool input_seen = false;
    double last_frame_time = 0.0;
    int echo_frames = 0;
    Clock::time_point echo_until{};
    Clock::time_point hold_until{};
    // The last frame ran through to its end and its draw data is whole (a
    // renderer that drew part of it may have cut the rest away).
    bool in_place_ok = false;
    // The toolkit's draw data as it stands goes to the screen, unless it is
    // the picture there already.
    int frames_left = kFramesAtStart;
    auto present = [&](const InPlaceUpdate::Area* known = nullptr) -> Result<void> {
        ImDrawData& data = *ImGui::GetDrawData();
        if (known != nullptr && !g_must_present) {
            const window_detail::ScreenRect area{
                static_cast<int>(std::floor(known->x0 - data.DisplayPos.x)),
                static_cast<int>(std::floor(known->y0 - data.DisplayPos.y)),
                static_cast<int>(std::ceil(known->x1 - data.DisplayPos.x)),
                static_cast<int>(std::ceil(known->y1 - data.DisplayPos.y))};
            if (a.backend->render_known(&data, area, digest)) {
                if (a.backend->cut_draw_data()) in_place_ok = false;
                if (std::exchange(on_screen, digest.frame) != digest.frame) ++a.repaint->frames_presented;
                a.repaint->pixels_presented = a.backend->pixels_presented();
                a.repaint->cpu_drawn_pixels = a.backend->cpu_drawn_pixels();
                return {};
            }
        }
        window_detail::digest_draw_data(data, digest);
        const std::uint64_t signature = digest.frame;
        if (signature == on_screen && !g_must_present) return {};
        auto drawn = a.backend->render(&data, g_must_present, digest);
        if (!drawn) return std::unexpected(drawn.error());
        if (a.backend->cut_draw_data()) in_place_ok = false;
        if (!first_presented && !*drawn) {
            first_presented = true;
            // For start-up measurements: the moment the first frame went out.
            if (const char* mark = std::getenv("QUORVANE_FIRST_FRAME_MARK"); mark != nullptr && *mark != '\0') {
                std::fputs("quorvane: first frame presented\n", stderr);
                std::fflush(stderr);
            }
        }
        if (*drawn) {
            frames_left = std::max(frames_left, 1);
        } else {
            on_screen = signature;
            g_must_present = false;
            ++a.repaint->frames_presented;
            a.repaint->pixels_presented = a.backend->pixels_presented();
            a.repaint->cpu_drawn_pixels = a.backend->cpu_drawn_pixels();
        }
        return {};
    };
    while (glfwWindowShouldClose(a.window) == GLFW_FALSE) {
        // Wait for a reason to paint, and for the pacer to allow it.
        const auto now = Clock::now();
        const auto paced = pacer.next_frame_at();
        const auto due = a.repaint->next_due();
        std::optional<Clock::time_point> wake;
        if (a.input.has_keyboard()) {
            wake = now;  // keys are never paced: their bytes go out in this frame
        } else if (frames_left > 0 || !a.input.empty()) {
            wake = std::max(now, paced);
        } else if (due) {
            wake = std::max(*due, paced);
        }
        if (wake && hold_until > now && !a.input.has_keyboard()) wake = std::max(*wake, hold_until);
        if (due && echo_frames > 0 && *due < echo_until) {
            wake = std::min(wake.value_or(Clock::time_point::max()), std::max(now, *due));
        }
        const std::size_t queued = a.input.size();
        if (!wake) {
            glfwWaitEvents();
        } else if (*wake > now) {
            glfwWaitEventsTimeout(std::chrono::duration<double>(*wake - now).count());
        } else {
            glfwPollEvents();
        }
        if (glfwWindowShouldClose(a.window) != GLFW_FALSE) break;
        const KeyboardRead read = offer_read_keyboard(a.input, queued, a.repaint->keyboard_read_hook);
        const bool window_activity = std::exchange(g_window_activity, false);
        if (read.any) {
            echo_frames = kEchoFrames;
            echo_until = Clock::now() + kEchoWindow;
            if (read.all_direct && !window_activity && hold_until == Clock::time_point{}) {
                hold_until = Clock::now() + kEchoWait;
            }
        }
        // Anything else read, or the window's own events, are not held.
        if (window_activity || (a.input.size() > queued && !read.all_direct)) hold_until = {};

        if (std::exchange(g_activity, false)) {
            input_seen = true;
            // Keys that went out when read need only the frame that hands
            // them to the toolkit; the layout check adds more if it moves.
            const bool only_direct = read.all_direct && !window_activity;
            frames_left = std::max(frames_left, only_direct ? 1 : kFramesAfterInput);
        }
        // Every queued event gets its frame.
        if (!a.input.empty()) frames_left = std::max(frames_left, 1);
        // Woken before the pacer allows a frame: the reasons keep.
        const auto frame_start = Clock::now();
        const auto due_at = a.repaint->next_due();
        const bool echo_frame = echo_frames > 0 && frame_start < echo_until && due_at &&
                                *due_at <= frame_start + std::chrono::milliseconds(1);
        if (frame_start < pacer.next_frame_at() && !a.input.has_keyboard() && !echo_frame) continue;
        if (frame_start < hold_until && !a.input.has_keyboard() && !echo_frame && !window_activity) continue;
        if (echo_frame) --echo_frames;
        hold_until = {};
        // A wake-up a hair early still counts as on time.
        bool due_now = a.repaint->take_due(frame_start + std::chrono::milliseconds(1));
        if (!due_now && frames_left == 0) continue;
        // A repaint came due soon after keys (their echo, say) with no window
        // event or pointer input waiting: what the app can bring into the last
        // frame's draw data goes to the screen first, and the frame that lays
        // the window out follows. Keys read already went out; the frame hands
        // them on. Output nobody typed for is left to the frame alone, so a
        // flood does not pay for two paints per refresh.
        if (due_now && frame_start < echo_until && !window_activity && a.input.only_direct() && in_place_ok) {
            const InPlaceUpdate update = a.app->update_in_place(a.context);
            if (update.changed) {
                const std::uint64_t presented = a.repaint->frames_presented;
                if (auto r = present(update.area ? &*update.area : nullptr); !r) return fail(r.error());
                if (a.repaint->frames_presented != presented) ++a.repaint->frames_presented_in_place;
            }
        }
        if (frames_left > 0) --frames_left;
        if (std::exchange(input_seen, false) || due_now) settle_left = kMaxSettleFrames;
        pacer.frame_started(frame_start);

        feed_backend(a.window, a.input, a.repaint->frame_keyboard);
        a.backend->new_frame();
        window_detail::start_toolkit_frame(io, g_facts, glfwGetTime(), last_frame_time);
        if ((io.ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange) == 0) {
            a.cursors->show(a.window, ImGui::GetMouseCursor(), io.MouseDrawCursor);
        }
        apply_pointer(io, a.input);
        ImGui::NewFrame();
        a.app->frame(a.context);
        ImGui::Render();
        if (a.fonts.wants_more()) {
            in_place_ok = false;  // the frame was not shown, and fonts may have moved
            if (auto r = bake_wanted_fonts(); !r) return fail(r.error().context("could not add a font size"));
            frames_left = std::max(frames_left, 1);
            continue;
        }
        // The same picture again is not drawn again.
        in_place_ok = true;
        if (auto r = present(); !r) return fail(r.error());

        const LayoutState layout = layout_state();
        if ((layout.pending || layout.signature != last_layout) && settle_left > 0) {
            --settle_left;
            frames_left = std::max(frames_left, 1);
        }
        last_layout = layout.signature;
    }
    return {};
}

}  // namespace qv
