/*
 * Runs an Xvfb server as a child process and lets tests find, inspect, capture, resize and close
 * windows on it. The constructor learns the display number through a pipe and keeps it in
 * display_, which later calls use to reach this server. Searches, geometry, properties and
 * screenshots go through command-line tools, while pixels, resizing and closing each open a short
 * Xlib connection. Window ids travel between the methods as text. image_stats() needs no server
 * and measures a saved image.
 */
#include "xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <stb/stb_image.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unordered_set>

namespace qv::test {
using namespace std::chrono_literals;

namespace {

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
    return s;
}

}  // namespace

XvfbFixture::XvfbFixture(int width, int height) {
    std::string xvfb = find_program("Xvfb");
    if (xvfb.empty()) throw std::runtime_error("Xvfb is not installed (package xvfb)");

    // Xvfb writes its display number to this pipe once it accepts clients.
    int fds[2];
    // Both ends start close-on-exec, so Xvfb does not inherit the read end. The flag is then
    // cleared on the write end, whose number Xvfb gets after -displayfd.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    fcntl(fds[1], F_SETFD, 0);  // the write end goes to Xvfb
    ChildOptions opts;
    opts.stdout_file = dir_ / "xvfb.log";
    opts.stderr_file = dir_ / "xvfb.err";
    try {
        server_ = ChildProcess::start({xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                       std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten",
                                       "tcp", "-noreset",
                                       // A key held through a loaded moment must not repeat
                                       // into whatever takes the keyboard next.
                                       "-ardelay", "10000"},
                                      opts);
    } catch (...) {
        close(fds[0]);
        close(fds[1]);
        throw;
    }
    // The parent must drop its own copy: while it is open, an Xvfb that exits early causes no end
    // of file, and the loop below would wait its full 30 seconds.
    close(fds[1]);

    std::string number;
    auto end = std::chrono::steady_clock::now() + 30s;
    while (number.find('\n') == std::string::npos) {
        // Worked out anew in each round, so interrupted polls and partial reads do not extend the
        // total wait.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left <= 0ms) break;
        pollfd p{fds[0], POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        char buf[32];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;  // Xvfb exited
        // The number may arrive in pieces, which are joined until the newline comes: "1" and then
        // "2\n" give display 12.
        number.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    number = trim(number);
    if (number.empty()) {
        server_.stop();
        throw std::runtime_error("Xvfb did not start: " + read_file(dir_ / "xvfb.err"));
    }
    display_ = ":" + number;
}

XvfbFixture::~XvfbFixture() { server_.stop(); }

RunResult XvfbFixture::xdotool(const std::vector<std::string>& args, std::chrono::milliseconds timeout) const {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildOptions opts;
    opts.env = env();
    return run(argv, opts, timeout);
}

std::optional<std::string> XvfbFixture::wait_for_window(const std::string& name_regex,
                                                        std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    // Searches at least once, even with a zero timeout. When several windows match, the first id
    // printed is taken.
    do {
        auto r = xdotool({"search", "--onlyvisible", "--name", name_regex});
        if (r.status == 0) {
            std::istringstream lines(r.out);
            std::string id;
            if (std::getline(lines, id) && !trim(id).empty()) return trim(id);
        }
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
}

std::optional<XvfbFixture::Geometry> XvfbFixture::window_geometry(const std::string& id) {
    auto r = xdotool({"getwindowgeometry", "--shell", id});
    if (r.status != 0) return std::nullopt;
    Geometry g;
    int found = 0;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        int value = std::atoi(line.c_str() + eq + 1);
        if (key == "X") g.x = value, ++found;
        if (key == "Y") g.y = value, ++found;
        if (key == "WIDTH") g.width = value, ++found;
        if (key == "HEIGHT") g.height = value, ++found;
    }
    // Other lines of the output are ignored. All four values must have been seen, so a partial
    // answer gives no geometry rather than one with unset parts.
    if (found != 4) return std::nullopt;
    return g;
}

void XvfbFixture::screenshot(const std::filesystem::path& png, const std::string& window) {
    auto r = run({"import", "-display", display_, "-window", window, png.string()}, {}, 30s);
    if (r.status != 0 || !std::filesystem::exists(png)) {
        throw std::runtime_error("import failed (status " + std::to_string(r.status) + "): " + r.err);
    }
}

std::optional<std::vector<std::uint32_t>> XvfbFixture::window_pixels(const std::string& id, int width, int height) {
    Display* dpy = XOpenDisplay(display_.c_str());
    if (dpy == nullptr) return std::nullopt;
    // The window must be viewable and contain the whole rectangle. Otherwise the server reports an
    // error, and Xlib's default handler ends the process.
    XImage* image =
        XGetImage(dpy, static_cast<Window>(std::stoul(id)), 0, 0, static_cast<unsigned>(width),
                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
    std::optional<std::vector<std::uint32_t>> out;
    if (image != nullptr) {
        out.emplace();
        out->reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Keeps the low 24 bits, matching the screen's depth of 24. Rows follow each
                // other, so pixel (x, y) is at y * width + x: with width 100, (5, 2) is entry 205.
                out->push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xffffff));
            }
        }
        XDestroyImage(image);
    }
    XCloseDisplay(dpy);
    return out;
}

bool XvfbFixture::resize_window(const std::string& id, int width, int height) {
    Display* dpy = XOpenDisplay(display_.c_str());
    if (dpy == nullptr) return false;
    XResizeWindow(dpy, static_cast<Window>(std::stoul(id)), static_cast<unsigned>(width),
                  static_cast<unsigned>(height));
    // Requests are only queued until now. XSync sends them and waits until the server has
    // processed them, though the window's program may not have redrawn yet.
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return true;
}

bool XvfbFixture::close_window(const std::string& id) {
    Display* dpy = XOpenDisplay(display_.c_str());
    if (dpy == nullptr) return false;
    Window w = static_cast<Window>(std::stoul(id));
    XEvent ev{};
    // Sends the message a window manager sends for its close button, so the program runs its own
    // close handling. True means the event was sent, not that the window is gone.
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    Status sent = XSendEvent(dpy, w, False, NoEventMask, &ev);
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return sent != 0;
}

std::string XvfbFixture::window_property(const std::string& id, const std::string& property) {
    ChildOptions opts;
    opts.env = env();
    std::vector<std::string> argv = {"xprop", "-id", id};
    // Without a property name xprop prints all properties of the window.
    if (!property.empty()) argv.push_back(property);
    auto r = run(argv, opts, 10s);
    return r.status == 0 ? r.out : std::string();
}

ImageStats image_stats(const std::filesystem::path& png) {
    int w = 0, h = 0, channels = 0;
    // The final 3 asks for RGB whatever the file holds, so the loop can step 3 bytes per pixel;
    // channels only reports the file's own count.
    unsigned char* pixels = stbi_load(png.c_str(), &w, &h, &channels, 3);
    if (pixels == nullptr) {
        throw std::runtime_error("cannot read the image " + png.string() + ": " + stbi_failure_reason());
    }
    ImageStats s;
    s.width = w;
    s.height = h;
    std::unordered_set<uint32_t> colours;
    double sum = 0, sum_sq = 0;
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    for (size_t i = 0; i < n; ++i) {
        const unsigned char* p = pixels + i * 3;
        // Packs a pixel into one number for the set: (255, 128, 0) becomes 0xFF8000.
        colours.insert(static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2]);
        double luma = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
        sum += luma;
        sum_sq += luma * luma;
    }
    stbi_image_free(pixels);
    s.distinct_colours = colours.size();
    if (n > 0) {
        s.mean_luma = sum / static_cast<double>(n);
        // The variance is the mean of the squares minus the square of the mean. Half the pixels at
        // 0 and half at 100 give 5000 - 2500 = 2500, so 50. Rounding can push a plain image
        // slightly below zero, hence the clamp before the root.
        s.stddev_luma = std::sqrt(std::max(0.0, sum_sq / static_cast<double>(n) - s.mean_luma * s.mean_luma));
    }
    return s;
}

}  // namespace qv::test
