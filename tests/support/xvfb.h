#pragma once
// A private X server (Xvfb) for tests that open windows, with the tools to
// find a window, measure it, photograph it and close it. Xvfb picks a free
// display number itself, so tests running side by side never clash.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"

namespace qv::test {

class XvfbFixture {
public:
    // Throws std::runtime_error when Xvfb cannot be started.
    explicit XvfbFixture(int width = 1280, int height = 800);
    XvfbFixture(const XvfbFixture&) = delete;
    XvfbFixture& operator=(const XvfbFixture&) = delete;
    ~XvfbFixture();

    // ":N"
    const std::string& display() const { return display_; }
    // Environment for children that should use this server.
    std::map<std::string, std::string> env() const { return {{"DISPLAY", display_}}; }

    // Id (decimal, as xdotool prints it) of the first mapped window whose
    // name matches the regular expression, once one appears.
    std::optional<std::string> wait_for_window(const std::string& name_regex, std::chrono::milliseconds timeout);

    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
    };
    std::optional<Geometry> window_geometry(const std::string& id);

    // PNG of a window ("root": the whole screen); throws std::runtime_error on failure.
    void screenshot(const std::filesystem::path& png, const std::string& window = "root");

    // The top-left width x height pixels of a window as the X server holds
    // them (0xRRGGBB each, rows top down), read directly; none on failure.
    std::optional<std::vector<std::uint32_t>> window_pixels(const std::string& id, int width, int height);

    // Resizes a window as a window manager would; false when it could not
    // be asked.
    bool resize_window(const std::string& id, int width, int height);

    // Asks the window to close, as a window manager's close button does
    // (WM_DELETE_WINDOW). False when the message could not be sent.
    bool close_window(const std::string& id);

    // Runs xdotool against this server (argument list, no shell).
    RunResult xdotool(const std::vector<std::string>& args, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // A property of a window as xprop prints it ("" when unavailable).
    std::string window_property(const std::string& id, const std::string& property);

private:
    TempDir dir_{"qv-xvfb"};
    ChildProcess server_;
    std::string display_;
};

struct ImageStats {
    int width = 0, height = 0;
    size_t distinct_colours = 0;
    double mean_luma = 0;    // 0..255
    double stddev_luma = 0;  // 0 for a single flat colour
};

// Throws std::runtime_error when the file is not a readable image.
ImageStats image_stats(const std::filesystem::path& png);

}  // namespace qv::test
