// Key press to echo painted, ours against xterm running OpenSSH's ssh, both
// over the sshd fixture with the same user and key, under one Xvfb in the
// same run, measured the same way:
//  - a small X client sends the key with XTest;
//  - it waits for the screen's Damage (with a 2 ms poll as a fallback) and
//    reads the pixels of the echo's row band with XShm, until they differ
//    from what they were before the key (frames that change nothing do not
//    count);
//  - on the server a shell loop prints each key it reads over the first
//    column of its row (raw mode, no tty echo), so every key changes the
//    same few pixels: keys alternate between x and o;
//  - both windows are open at once and take turns, 20 keys at a time, the
//    one typed into raised above the other.
// compare key-echo-p50 and key-echo-p99 (ms, lower is better). `bench_key_echo
// PROGRAM` measures another build of the program.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "compare.h"
#include "program_driver.h"
#include "sshd.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Keys timed per client: its p99 is then the sixth-slowest key, where of
// 200 it was the second-slowest, which one slow spell of the machine set.
constexpr int kSamples = 600;
constexpr int kBlock = 20;  // keys a client takes in a row
// Prints each key read over the first column of the row, in raw mode.
constexpr const char* kEchoLoop = "stty raw -echo; while IFS= read -r -n1 c; do printf '\\r%s' \"$c\"; done";

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "bench_key_echo: %s\n", what.c_str());
    std::exit(1);
}

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
};
// The index of a pixel of the box in a grab of it.
size_t at(const Box& b, int x, int y) { return static_cast<size_t>(y) * static_cast<size_t>(b.w) + static_cast<size_t>(x); }

// The X side of the measurement: keys through XTest, Damage on the root
// window, pixels through XShm.
class Probe {
public:
    explicit Probe(const std::string& display) {
        dpy_ = XOpenDisplay(display.c_str());
        if (dpy_ == nullptr) die("cannot open display " + display);
        int event_base = 0, error_base = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(dpy_, &event_base, &error_base, &major, &minor)) die("no XTest");
        if (!XDamageQueryExtension(dpy_, &damage_event_, &error_base)) die("no Damage");
        if (!XShmQueryExtension(dpy_)) die("no MIT-SHM");
        damage_ = XDamageCreate(dpy_, DefaultRootWindow(dpy_), XDamageReportNonEmpty);
        XSync(dpy_, False);
    }
    ~Probe() {
        release_image();
        XDamageDestroy(dpy_, damage_);
        XCloseDisplay(dpy_);
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // The window's rectangle in root coordinates.
    Box window_box(Window w) {
        XWindowAttributes a{};
        XGetWindowAttributes(dpy_, w, &a);
        int rx = 0, ry = 0;
        Window child = 0;
        XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), 0, 0, &rx, &ry, &child);
        return {rx, ry, a.width, a.height};
    }

    // Pointer over the window and the keyboard on it.
    void focus(Window w) {
        const Box b = window_box(w);
        XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), b.x + b.w / 2, b.y + b.h / 2, 0);
        XSetInputFocus(dpy_, w, RevertToPointerRoot, CurrentTime);
        XSync(dpy_, False);
    }

    // The pixels of the box (root coordinates).
    std::vector<std::uint32_t> grab(const Box& b) {
        prepare_image(b);
        if (!XShmGetImage(dpy_, DefaultRootWindow(dpy_), image_, b.x, b.y, AllPlanes)) die("XShmGetImage failed");
        const auto* p = reinterpret_cast<const std::uint32_t*>(image_->data);
        std::vector<std::uint32_t> out;
        out.reserve(static_cast<size_t>(b.w) * static_cast<size_t>(b.h));
        for (int y = 0; y < b.h; ++y) out.insert(out.end(), p + y * (image_->bytes_per_line / 4), p + y * (image_->bytes_per_line / 4) + b.w);
        return out;
    }

    // Waits until nothing is drawn for `quiet`.
    void settle(std::chrono::milliseconds quiet, std::chrono::milliseconds limit = 5s) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            if (!wait_damage(quiet)) return;
        }
    }

    // Sends the key (press and release); then the time until the pixels of
    // `band` differ from `before`, or none within the limit.
    std::optional<double> key_to_change(KeySym sym, const Box& band, const std::vector<std::uint32_t>& before) {
        const KeyCode code = XKeysymToKeycode(dpy_, sym);
        drain_damage();
        const auto t0 = Clock::now();
        XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
        XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
        XFlush(dpy_);
        const auto end = t0 + 2s;
        while (Clock::now() < end) {
            (void)wait_damage(2ms);
            if (grab_differs(band, before)) return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        }
        return std::nullopt;
    }

    // The rows and columns that differ between two grabs of `b`, as a box.
    static std::optional<Box> changed(const Box& b, const std::vector<std::uint32_t>& a,
                                      const std::vector<std::uint32_t>& c) {
        int x0 = b.w, y0 = b.h, x1 = -1, y1 = -1;
        for (int y = 0; y < b.h; ++y)
            for (int x = 0; x < b.w; ++x)
                if (a[at(b, x, y)] != c[at(b, x, y)]) {
                    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                }
        if (x1 < 0) return std::nullopt;
        return Box{b.x + x0, b.y + y0, x1 - x0 + 1, y1 - y0 + 1};
    }

    KeySym keysym(const char* name) const { return XStringToKeysym(name); }

    // The window on top of the others, with the pointer and the keyboard.
    void show(Window w) {
        XRaiseWindow(dpy_, w);
        focus(w);
    }

private:
    bool grab_differs(const Box& b, const std::vector<std::uint32_t>& before) {
        prepare_image(b);
        if (!XShmGetImage(dpy_, DefaultRootWindow(dpy_), image_, b.x, b.y, AllPlanes)) die("XShmGetImage failed");
        const auto* p = reinterpret_cast<const std::uint32_t*>(image_->data);
        for (int y = 0; y < b.h; ++y) {
            if (std::memcmp(p + y * (image_->bytes_per_line / 4), before.data() + at(b, 0, y),
                            static_cast<size_t>(b.w) * 4) != 0)
                return true;
        }
        return false;
    }

    void drain_damage() {
        while (XPending(dpy_) > 0) {
            XEvent e;
            XNextEvent(dpy_, &e);
        }
        XDamageSubtract(dpy_, damage_, None, None);
        XSync(dpy_, False);
        while (XPending(dpy_) > 0) {
            XEvent e;
            XNextEvent(dpy_, &e);
        }
    }

    // True when something was drawn within the timeout.
    bool wait_damage(std::chrono::milliseconds timeout) {
        const auto end = Clock::now() + timeout;
        for (;;) {
            while (XPending(dpy_) > 0) {
                XEvent e;
                XNextEvent(dpy_, &e);
                if (e.type == damage_event_ + XDamageNotify) {
                    XDamageSubtract(dpy_, damage_, None, None);
                    XFlush(dpy_);
                    return true;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - Clock::now());
            if (left.count() <= 0) return false;
            pollfd pfd{ConnectionNumber(dpy_), POLLIN, 0};
            (void)::poll(&pfd, 1, static_cast<int>(std::max<long>(1, left.count() / 1000)));
        }
    }

    void prepare_image(const Box& b) {
        if (image_ != nullptr && image_->width == b.w && image_->height == b.h) return;
        release_image();
        const int screen = DefaultScreen(dpy_);
        image_ = XShmCreateImage(dpy_, DefaultVisual(dpy_, screen), static_cast<unsigned>(DefaultDepth(dpy_, screen)), ZPixmap, nullptr,
                                 &shm_, static_cast<unsigned>(b.w), static_cast<unsigned>(b.h));
        if (image_ == nullptr || image_->bits_per_pixel != 32) die("no 32-bit XShm image");
        shm_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * static_cast<size_t>(image_->height), IPC_CREAT | 0600);
        shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
        shm_.readOnly = False;
        XShmAttach(dpy_, &shm_);
        XSync(dpy_, False);
        shmctl(shm_.shmid, IPC_RMID, nullptr);
    }
    void release_image() {
        if (image_ == nullptr) return;
        XShmDetach(dpy_, &shm_);
        XDestroyImage(image_);
        shmdt(shm_.shmaddr);
        image_ = nullptr;
    }

    Display* dpy_ = nullptr;
    int damage_event_ = 0;
    Damage damage_ = 0;
    XImage* image_ = nullptr;
    XShmSegmentInfo shm_{};
};

// Keys alternate between x and o.
KeySym key_for(Probe& probe, int sent) { return probe.keysym(sent % 2 ? "o" : "x"); }

struct Echo {
    std::vector<double> ms;
    int missed = 0;  // keys whose echo did not show within 2 s
    double p(double q) const {
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())));
        return v[i];
    }
};

// With the echo loop running in the window: the band of the window the
// echo changes.
Box find_band(Probe& probe, Window w, int& sent) {
    probe.show(w);
    probe.settle(300ms);
    const Box whole = probe.window_box(w);
    std::optional<Box> change;
    for (int attempt = 0; attempt < 10 && !change; ++attempt) {
        const auto before = probe.grab(whole);
        if (!probe.key_to_change(key_for(probe, sent++), whole, before)) continue;
        probe.settle(300ms);
        change = Probe::changed(whole, before, probe.grab(whole));
    }
    if (!change) die("no echo seen in the window");
    std::fprintf(stderr, "bench_key_echo: the echo changes %dx%d at %d,%d\n", change->w, change->h, change->x, change->y);
    // The echo's row, a little wider than its glyph.
    Box band{whole.x, std::max(whole.y, change->y - 4), whole.w, 0};
    band.h = std::min(whole.y + whole.h, change->y + change->h + 4) - band.y;
    return band;
}

// One client's side of the measurement.
struct Client {
    Window window = 0;
    Box band;
    int sent = 0;  // keys alternate, so each changes the pixels
    Echo echo;
};

// Times `count` keys in the client's window, brought to the front first;
// false when its echo stopped.
bool time_keys(Probe& probe, Client& c, int count) {
    probe.show(c.window);
    probe.settle(300ms);
    const std::size_t target = c.echo.ms.size() + static_cast<std::size_t>(count);
    while (c.echo.ms.size() < target) {
        probe.settle(40ms);
        const auto before = probe.grab(c.band);
        auto ms = probe.key_to_change(key_for(probe, c.sent), c.band, before);
        if (!ms) {
            // Counted and sent again: the row still shows the key before.
            if (++c.echo.missed > 10) {
                std::fprintf(stderr, "bench_key_echo: the echo stopped after %zu keys\n", c.echo.ms.size());
                return false;
            }
            continue;
        }
        ++c.sent;
        c.echo.ms.push_back(*ms);
    }
    return true;
}

Window window_id(const std::string& id) { return static_cast<Window>(std::stoul(id, nullptr, 0)); }

// Types the echo loop into the window's shell once its session is up,
// through XTest (xterm ignores sent events).
void start_loop(const qv::test::XvfbFixture& x, Probe& probe, const std::string& id) {
    std::this_thread::sleep_for(1500ms);  // the prompt
    probe.focus(window_id(id));
    qv::bench::xdotool(x, {"type", "--delay", "5", kEchoLoop});
    qv::bench::xdotool(x, {"key", "Return"});
    std::this_thread::sleep_for(500ms);
}

qv::test::ChildProcess start_ours(qv::test::XvfbFixture& x, Probe& probe, const fs::path& program,
                                  const fs::path& home, const qv::test::SshdFixture& sshd, std::string& id) {
    auto child = qv::test::ChildProcess::start({program.string()}, qv::bench::program_options(x, home, "echo"));
    auto found = x.wait_for_window("^Quorvane$", 30s);
    if (!found) die("no program window");
    id = *found;
    std::this_thread::sleep_for(300ms);
    if (!qv::bench::open_bench_tab(x, id, sshd)) die("the SSH tab did not connect");
    start_loop(x, probe, id);
    return child;
}

qv::test::ChildProcess start_peer(qv::test::XvfbFixture& x, Probe& probe, const fs::path& home, std::string& id) {
    qv::test::ChildOptions options;
    options.env = x.env();
    options.env["HOME"] = home.string();
    options.env["LANG"] = "C.UTF-8";
    options.unset_env = {"WAYLAND_DISPLAY", "LANGUAGE", "LC_ALL", "LC_MESSAGES"};
    options.stderr_file = home / "xterm-stderr.txt";
    auto child = qv::test::ChildProcess::start(
        {"xterm", "-T", "qvpeer", "-geometry", "100x30", "-xrm", "XTerm*allowTitleOps: false", "-e", "ssh", "-tt",
         "-F", (home / ".ssh" / "config").string(), "-o", "StrictHostKeyChecking=no", "-o",
         "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", "qvbench"},
        options);
    auto found = x.wait_for_window("^qvpeer$", 30s);
    if (!found) die("no xterm window");
    id = *found;
    start_loop(x, probe, id);
    return child;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path self = fs::canonical("/proc/self/exe").parent_path();
    const fs::path program = argc > 1 ? fs::path(argv[1]) : self.parent_path() / "src" / "quorvane";
    if (!fs::exists(program)) die("build quorvane first");

    qv::test::XvfbFixture x;
    qv::test::SshdFixture sshd;
    qv::test::TempDir homes("qv-bench-keys");
    Probe probe(x.display());

    // Both windows stay open and take turns, a block of keys each, so a
    // slow spell of the machine falls on both.
    const fs::path home = homes / "ours";
    qv::bench::write_home(home, sshd);
    std::string ours_id, peer_id;
    auto ours_child = start_ours(x, probe, program, home, sshd, ours_id);
    const fs::path peer_home = homes / "peer";
    qv::bench::write_home(peer_home, sshd);
    auto peer_child = start_peer(x, probe, peer_home, peer_id);
    Client ours, peer;
    ours.window = window_id(ours_id);
    peer.window = window_id(peer_id);
    ours.band = find_band(probe, ours.window, ours.sent);
    peer.band = find_band(probe, peer.window, peer.sent);
    for (int done = 0; done < kSamples; done += kBlock) {
        if (!time_keys(probe, ours, kBlock) || !time_keys(probe, peer, kBlock)) break;
    }
    if (ours.echo.ms.empty() || peer.echo.ms.empty()) die("no echo timed");
    probe.show(ours.window);
    probe.settle(300ms);
    x.screenshot("/tmp/qv-key-echo-ours.png", ours_id);
    probe.show(peer.window);
    probe.settle(300ms);
    x.screenshot("/tmp/qv-key-echo-peer.png", peer_id);
    ours_child.stop(5s);
    peer_child.stop(5s);
    const Echo& o = ours.echo;
    const Echo& p = peer.echo;

    std::printf("key echo over %zu keys: ours p50 %.2f ms p99 %.2f ms (%d missed); xterm + ssh p50 %.2f ms p99 %.2f ms "
                "(%d missed)\n",
                std::min(o.ms.size(), p.ms.size()), o.p(0.5), o.p(0.99), o.missed, p.p(0.5), p.p(0.99), p.missed);
    using qv::bench::Better;
    qv::bench::print_compare("key-echo-p50", o.p(0.5), p.p(0.5), "ms", Better::Lower);
    qv::bench::print_compare("key-echo-p99", o.p(0.99), p.p(0.99), "ms", Better::Lower);
    return 0;
}
