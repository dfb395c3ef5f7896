// The program itself: it opens its window with each renderer, reports every
// failed attempt, writes and shows the report when no renderer works, takes
// its language from its three sources in order, and draws its Help menu and
// About window in both languages (screenshots under the build folder).

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app_test_util.h"
#include "child_process.h"
#include "xvfb.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ChildOptions;
using test::ChildProcess;
using test::read_file;
using test::recorded_calls;
using test::TempDir;
using test::write_file;
using test::XvfbFixture;

// Runs the built program as a child process and judges it from outside: by its exit status, its
// output, the files it leaves, the recorded calls to a dialog program and pictures of its window.
// ProgramHome prepares a temporary home and environment, which a test must finish changing before
// the child starts. Where no window can open, test::run waits for the program to end, and the
// dialog's text and the log are checked. Where one can, RunningProgram keeps the child alive on an
// Xvfb screen while the test clicks, photographs and closes. The path is canonical because the
// expected report quotes it.
const fs::path kProgram = fs::canonical(QV_BINARY_DIR "/src/quorvane");

// What is loaded when first needed must not be loaded at exec: the window's
// start would wait for the libraries and all they pull in.
TEST(ProgramStart, LoadsNeitherLibcurlNorLibsecretAtExec) {
    // ldd also lists the libraries that other libraries pull in, so an indirect link to one of the
    // four names below would show up too.
    const test::RunResult ldd = test::run({"ldd", kProgram.string()});
    ASSERT_EQ(ldd.status, 0) << ldd.err;
    // Shows that the output really is a list of libraries. Without this, an empty or unexpected
    // output would pass the searches below, which look for names that must be absent.
    ASSERT_NE(ldd.out.find("libc.so"), std::string::npos) << ldd.out;
    // The names carry no ".so" or version, so a plain substring search finds a library under
    // whatever suffix it has, such as libcurl.so.4.
    for (const char* library : {"libcurl", "libsecret", "libgio", "libglib"}) {
        EXPECT_EQ(ldd.out.find(library), std::string::npos) << library << " is linked:\n" << ldd.out;
    }
}

// Lies outside the temporary homes, so the pictures outlast the run. photograph creates the folder
// and overwrites pictures of the same name.
const fs::path kScreenshots = QV_BINARY_DIR "/screenshots";

// The points of the window that the Help menu's entries sit at (the Help
// button in the toolbar, at the same place in both languages with no tab
// open, then the popup below it).
constexpr int kHelpX = 365, kHelpY = 38;
// One x serves the three entries, which differ in height alone. These points follow the drawn
// layout: a change to the toolbar, the font size or the order of the menu means measuring them
// again.
constexpr int kMenuX = 390;
constexpr int kEnglishY = 119, kIndonesianY = 137, kAboutY = 177;

// Splits at "\n" without keeping it. A final line break adds no empty line, while empty lines in
// between are kept: "a\n\nb\n" gives "a", "" and "b", and an empty text gives no lines. The checks
// that count lines on the error stream rely on this.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A drawn window has anti-aliased text (many shades) on a light background.
bool looks_drawn(const test::ImageStats& s) {
    // A window filled with one colour has one distinct colour and no spread of luma, so it fails
    // the first two limits. The third turns down a picture that is dark on the whole. The limits
    // say nothing about which view is shown, only that something is.
    return s.distinct_colours >= 64 && s.stddev_luma > 4.0 && s.mean_luma > 128.0;
}

// Builds the whole text expected in the log, with the errors one to a line and no line break at
// the end. The errors "OpenGL: x" and "GPU: x" become "OpenGL: x\nGPU: x" between two blank lines.
// The path defaults to the built program, since the last line repeats the path it was started
// from.
std::string report(const std::vector<std::string>& errors, const fs::path& program = kProgram) {
    std::string joined;
    for (size_t i = 0; i < errors.size(); ++i) joined += (i ? "\n" : "") + errors[i];
    return "Quorvane cannot open its window.\n\n" + joined +
           "\n\nThis usually means the machine has no adequate graphics acceleration — common in VMs and inside RDP "
           "sessions.\n\nTry starting it from a terminal with:\nQUORVANE_RENDERER=gpu " +
           program.string();
}

// The run's private home, dialog program and environment.
struct ProgramHome {
    // Must stay the first member: the constructor below builds paths from it.
    TempDir dir{"qv-program"};
    ChildOptions opts;

    ProgramHome() {
        // The program calls this recorder in place of a real dialog, so no box waits for a click
        // and its arguments can be compared afterwards.
        test::write_recording_program(dir / "dialog", dir / "dialog.log");
        opts.env["HOME"] = dir.path().string();
        opts.env["QUORVANE_NO_UPDATE"] = "1";
        opts.env["QUORVANE_DIALOG_PROGRAM"] = (dir / "dialog").string();
        // Keeps the tester's own display, renderer and language settings from deciding the
        // outcome. A case may still put one of these names into env, and the tests rely on that
        // entry winning over its place in this list.
        opts.unset_env = {"DISPLAY", "WAYLAND_DISPLAY", "QUORVANE_RENDERER", "LANGUAGE", "LC_ALL", "LC_MESSAGES"};
        // A locale that names no language, so the program speaks English unless a case provides
        // another source.
        opts.env["LANG"] = "C.UTF-8";
    }
    // Has to match the place the program derives from HOME. Tests also use it to show that no log
    // was written, and a wrong path here would make such a check pass for nothing.
    fs::path log() const { return dir.path() / "Library/Logs/Quorvane/startup-error.log"; }
    fs::path settings() const { return dir.path() / "Library/Application Support/Quorvane/settings.json"; }
    // The folders are created first because the home starts empty and the program has not run yet.
    void write_settings(const std::string& text) {
        fs::create_directories(settings().parent_path());
        write_file(settings(), text);
    }
    // One inner list per call, holding that call's arguments in order. An empty result means that
    // no box was shown.
    std::vector<std::vector<std::string>> boxes() const { return recorded_calls(dir / "dialog.log"); }
};

// ---- no display at all -------------------------------------------------------

struct NoDisplayCase {
    const char* name;
    // Without a value the variable stays unset, which is a different case from an empty string.
    // Both are tested.
    std::optional<std::string> renderer;
    bool tries_next;                        // one "gagal" line after the OpenGL failure
    std::vector<std::string> report_names;  // the report's list, in order
};

// GoogleTest finds this by argument type and prints the case's name when a test fails, where it
// would otherwise dump the bytes of the struct. It has to stay in the same namespace as the type.
void PrintTo(const NoDisplayCase& c, std::ostream* os) { *os << c.name; }

class ProgramWithoutDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

// With DISPLAY and WAYLAND_DISPLAY both unset, GLFW fails at once for either renderer, so each
// attempt ends with the same cause. The exit status is still 0: a window that cannot open is
// reported, not turned into a failing status.
TEST_P(ProgramWithoutDisplay, ReportsEachAttemptWritesTheLogShowsTheBoxAndEndsNormally) {
    const auto& c = GetParam();
    ProgramHome home;
    if (c.renderer) home.opts.env["QUORVANE_RENDERER"] = *c.renderer;
    auto r = test::run({kProgram.string()}, home.opts, 60s);
    ASSERT_EQ(r.status, 0) << r.err;

    const std::string cause = "GLFW could not initialise: X11: The DISPLAY environment variable is missing";
    // The line on the error stream announces that another renderer follows, so the last failure
    // never gets one. With both renderers tried there is one line, for OpenGL, and with a forced
    // renderer there is none. The report lists the failures in either case.
    if (c.tries_next) {
        EXPECT_EQ(r.err, "renderer OpenGL gagal (" + cause + "); mencoba berikutnya…\n");
    } else {
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(r.out, "");
    std::vector<std::string> errors;
    for (const auto& name : c.report_names) errors.push_back(name + ": " + cause);
    const std::string text = report(errors);
    EXPECT_EQ(read_file(home.log()), text);
    auto boxes = home.boxes();
    // Two failed attempts still give a single box, shown after the last one. The assertion also
    // guards the access to the first element.
    ASSERT_EQ(boxes.size(), 1u);
    // The box shows the log's text plus the place of the log. That addition is not in the file
    // itself, which was compared with the bare report above.
    EXPECT_EQ(boxes[0], (std::vector<std::string>{"--error", "--no-markup",
                                                  "--text=" + text + "\n\nLogged in:\n" + home.log().string(),
                                                  "--title=Quorvane"}));
}

// The lambda turns each name into part of the test's name, so names must be unique and consist of
// letters, digits or underscores. The three last cases hold values that are not recognised, and
// they behave as if the variable were unset.
INSTANTIATE_TEST_SUITE_P(
    RendererChoice, ProgramWithoutDisplay,
    ::testing::Values(NoDisplayCase{"Unset", std::nullopt, true, {"OpenGL", "GPU"}},
                      NoDisplayCase{"OpenGLForced", "opengl", false, {"OpenGL"}},
                      NoDisplayCase{"GpuForced", "gpu", false, {"GPU"}},
                      // Matched exactly: other case or spaces fall back to both.
                      NoDisplayCase{"WrongCase", "GPU", true, {"OpenGL", "GPU"}},
                      NoDisplayCase{"Spaces", " opengl", true, {"OpenGL", "GPU"}},
                      NoDisplayCase{"Empty", "", true, {"OpenGL", "GPU"}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ProgramWithoutHome, WritesNothingAndTheBoxShowsTheReportAlone) {
    ProgramHome home;
    // HOME has to go from both places: erasing the entry in env alone would let the child inherit
    // the tester's own HOME.
    home.opts.unset_env.push_back("HOME");
    home.opts.env.erase("HOME");
    // Should the program ever build a relative path from the absent HOME, the result would land in
    // this folder, where the check for "Library" at the end finds it.
    home.opts.working_dir = home.dir.path();
    auto r = test::run({kProgram.string()}, home.opts, 60s);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string cause = "GLFW could not initialise: X11: The DISPLAY environment variable is missing";
    auto boxes = home.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The whole argument is compared, so the text must end with the report and carry no "Logged
    // in" part. Index 2 is the place of --text, after --error and --no-markup.
    EXPECT_EQ(boxes[0].at(2), "--text=" + report({"OpenGL: " + cause, "GPU: " + cause}));
    EXPECT_FALSE(fs::exists(home.dir / "Library"));
}

// ---- the language sources, in order ----------------------------------------

struct LanguageCase {
    const char* name;
    std::optional<std::string> settings;  // settings.json
    std::optional<std::string> ini;       // quorvane.ini beside the program
    std::optional<std::string> language;  // LANGUAGE, the system's list
    // Without a value LANG stays at the C.UTF-8 that ProgramHome sets. It is not unset.
    std::optional<std::string> lang;      // LANG
    bool home = true;
    bool indonesian;
};

void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.name; }

class ProgramLanguage : public ::testing::TestWithParam<LanguageCase> {};

// Start-up without a display is used as a quick probe of the language: the program must choose it
// before it can word the error box, so the box's text shows the choice without a window being
// opened.
TEST_P(ProgramLanguage, ComesFromSettingsThenTheIniThenTheSystem) {
    const auto& c = GetParam();
    ProgramHome home;
    // A copy of the program in a folder of its own, to put quorvane.ini beside it.
    const fs::path program = home.dir / "bin" / "quorvane";
    fs::create_directories(program.parent_path());
    // Copied rather than linked, so that the program's own folder is the temporary one and an ini
    // file never has to be written into the build folder.
    fs::copy_file(kProgram, program);
    if (c.ini) write_file(program.parent_path() / "quorvane.ini", *c.ini);
    if (c.settings) home.write_settings(*c.settings);
    if (c.language) home.opts.env["LANGUAGE"] = *c.language;
    if (c.lang) home.opts.env["LANG"] = *c.lang;
    if (!c.home) {
        // The settings are where HOME would have pointed; without HOME they are not read.
        home.opts.env.erase("HOME");
        home.opts.unset_env.push_back("HOME");
        // The settings file, if the case has one, still lies under this folder. A program that
        // fell back to a path relative to its working folder would read it, and the case that
        // expects English despite "id" in the settings would fail.
        home.opts.working_dir = home.dir.path();
    }
    // Forces one renderer, so there is one failed attempt. The choice plays no part in the
    // language.
    home.opts.env["QUORVANE_RENDERER"] = "gpu";
    auto r = test::run({program.string()}, home.opts, 60s);
    ASSERT_EQ(r.status, 0) << r.err;
    auto boxes = home.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    const std::string& text = boxes[0].at(2);
    const std::string first = c.indonesian ? "--text=Quorvane tidak bisa membuka jendela.\n\n"
                                           : "--text=Quorvane cannot open its window.\n\n";
    // rfind with position 0 can match only at the very start, so this is a test for a prefix that
    // does not search the rest of the text.
    EXPECT_EQ(text.rfind(first, 0), 0u) << text;
    if (c.home) {
        const std::string tail = (c.indonesian ? "\n\nDicatat di:\n" : "\n\nLogged in:\n") + home.log().string();
        EXPECT_TRUE(test::ends_with(text, tail)) << text;
    }
    // The command in the report must name the copy that was started, not the program in the build
    // folder.
    EXPECT_NE(text.find("QUORVANE_RENDERER=gpu " + program.string()), std::string::npos) << text;
    // Start-up only reads settings.json.
    if (c.settings) {
        EXPECT_EQ(read_file(home.settings()), *c.settings);
    }
}

// Each case gives a weaker source the opposite answer or leaves it out, so the result shows which
// source decided. In IniOverSystem the settings hold no language, the ini says English and the
// system says id_ID, so English is right. A value that is not accepted does not end the search:
// after "language=fr" the next line, "language=id", still counts.
INSTANTIATE_TEST_SUITE_P(
    Sources, ProgramLanguage,
    ::testing::Values(
        LanguageCase{"SettingsWin", R"({"language": "en"})", "language=id\n", "id_ID", std::nullopt, true, false},
        LanguageCase{"SettingsTrimmedAndCaseless", R"({"language": " ID "})", std::nullopt, "en", std::nullopt, true,
                     true},
        LanguageCase{"SettingsNumberIgnored", R"({"language": 1})", "Language = indonesian\n", "en", std::nullopt,
                     true, true},
        LanguageCase{"IniRejectedValueThenAccepted", std::nullopt, "language=fr\nlanguage=id\n", "en", std::nullopt,
                     true, true},
        LanguageCase{"IniOverSystem", R"({"editor": "plain"})", "Language = English\n", "id_ID", std::nullopt, true,
                     false},
        LanguageCase{"SystemLanguageList", std::nullopt, std::nullopt, "id_ID.UTF-8:en", std::nullopt, true, true},
        LanguageCase{"SystemLocale", std::nullopt, std::nullopt, std::nullopt, "id_ID.UTF-8", true, true},
        LanguageCase{"SystemInUnderscoreIsNotIndonesian", std::nullopt, std::nullopt, std::nullopt, "in_ID.UTF-8",
                     true, false},
        LanguageCase{"NothingMeansEnglish", std::nullopt, std::nullopt, std::nullopt, "C", true, false},
        LanguageCase{"WithoutHomeTheSettingsAreNotRead", R"({"language": "id"})", std::nullopt, "en", std::nullopt,
                     false, false},
        LanguageCase{"WithoutHomeTheIniStillCounts", std::nullopt, "language=id\n", "en", std::nullopt, false,
                     true}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- a display without working drivers -------------------------------------------

struct DriverCase {
    const char* name;
    std::optional<std::string> renderer;
    std::map<std::string, std::string> env;
    // The number of entries is checked as well, so an empty list means that the error stream must
    // stay empty.
    std::vector<std::string> stderr_prefixes;  // each line of stderr starts with the one at its place
    std::vector<std::string> report_prefixes;  // each error line of the report likewise
};

void PrintTo(const DriverCase& c, std::ostream* os) { *os << c.name; }

class ProgramWithoutDrivers : public ::testing::TestWithParam<DriverCase> {};

TEST_P(ProgramWithoutDrivers, ReportsTheDriversErrorsAndEndsNormally) {
    const auto& c = GetParam();
    // Declared before the run because the child needs the display for as long as it lives. GLFW
    // can initialise here, so the failures come from the drivers and not from an absent display.
    XvfbFixture x;
    ProgramHome home;
    home.opts.env["DISPLAY"] = x.display();
    home.opts.unset_env = {"WAYLAND_DISPLAY", "QUORVANE_RENDERER"};
    for (const auto& [k, v] : c.env) home.opts.env[k] = v;
    if (c.renderer) home.opts.env["QUORVANE_RENDERER"] = *c.renderer;
    auto r = test::run({kProgram.string()}, home.opts, 60s);
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = lines_of(r.err);
    // Equal sizes are required before the loop, which uses one index for both lists.
    ASSERT_EQ(lines.size(), c.stderr_prefixes.size()) << r.err;
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(c.stderr_prefixes[i], 0), 0u) << lines[i];

    auto log = lines_of(read_file(home.log()));
    ASSERT_GE(log.size(), 2 + c.report_prefixes.size());
    EXPECT_EQ(log[0], "Quorvane cannot open its window.");
    for (size_t i = 0; i < c.report_prefixes.size(); ++i) {
        EXPECT_EQ(log[2 + i].rfind(c.report_prefixes[i], 0), 0u) << log[2 + i];
    }
    EXPECT_EQ(log[2 + c.report_prefixes.size()], "");
    EXPECT_EQ(home.boxes().size(), 1u);
}

const std::string kNoVulkan = "could not create the Vulkan instance: VK_ERROR_INCOMPATIBLE_DRIVER (no Vulkan driver)";
// Ends in the middle of the message because the rest comes from GLX. It is therefore compared as a
// prefix and never as a whole line.
const std::string kNoGl33 = "could not create the window with an OpenGL 3.3 context: GLX: ";

// Naming a driver file that does not exist leaves the Vulkan loader with no driver, and Mesa's
// override to 3.0 keeps it below the 3.3 that the window asks for. In the first case the forced
// renderer is also the last one, so nothing appears on the error stream. In the second, OpenGL's
// failure is announced and GPU's appears in the report alone.
INSTANTIATE_TEST_SUITE_P(
    Drivers, ProgramWithoutDrivers,
    ::testing::Values(DriverCase{"NoVulkanDriver",
                                 "gpu",
                                 {{"VK_ICD_FILENAMES", "/nonexistent/icd.json"}},
                                 {},
                                 {"GPU: " + kNoVulkan}},
                      DriverCase{"NeitherRenderer",
                                 std::nullopt,
                                 {{"VK_ICD_FILENAMES", "/nonexistent/icd.json"}, {"MESA_GL_VERSION_OVERRIDE", "3.0"}},
                                 {"renderer OpenGL gagal (" + kNoGl33},
                                 {"OpenGL: " + kNoGl33, "GPU: " + kNoVulkan}}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- the window ---------------------------------------------------------------

struct ProgramCase {
    const char* name;
    std::optional<std::string> renderer;  // QUORVANE_RENDERER
    std::map<std::string, std::string> env;
    bool vulkan_checks;  // run under Vulkan's validation layer
    bool opengl_fails;   // one "gagal" line, then the GPU renderer opens the window
    const char* screenshot;
};

void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

// Starts the program on a private X server and keeps its output.
class RunningProgram {
public:
    // Replaces the list of unset variables from ProgramHome, so that DISPLAY is no longer in it. A
    // name added to that list before this constructor runs is lost. Output goes to files, which
    // lets a test read it while the program is still running.
    RunningProgram(XvfbFixture& x, ProgramHome& home) : x_(x), home_(home) {
        home_.opts.env["DISPLAY"] = x.display();
        home_.opts.unset_env = {"WAYLAND_DISPLAY", "QUORVANE_RENDERER", "LANGUAGE", "LC_ALL", "LC_MESSAGES"};
        home_.opts.stdout_file = home_.dir / "out";
        home_.opts.stderr_file = home_.dir / "err";
    }
    // The options are read at this moment, so changes made to the home after construction still
    // count, and changes made after this call do not.
    void start() { app_ = ChildProcess::start({kProgram.string()}, home_.opts); }
    // Keeps the window's id for click, photograph and close, which use it without a check. Call
    // this first and go on only if it returned a value. The pattern is anchored, so a longer title
    // that contains the name does not match.
    std::optional<std::string> wait_for_window() { return id_ = x_.wait_for_window("^Quorvane$", 60s); }
    std::string out() { return read_file(home_.dir / "out"); }
    std::string err() { return read_file(home_.dir / "err"); }

    // Clicks at a point of the window, pressing and releasing a little apart.
    void click(int x, int y) {
        const std::string xs = std::to_string(x), ys = std::to_string(y);
        ChildOptions on_display;
        on_display.env = x_.env();
        // With --window the coordinates count from the window's corner, so the result does not
        // depend on where the window stands on the screen.
        test::run({"xdotool", "mousemove", "--window", *id_, xs, ys}, on_display);
        // The pauses between the steps give the program time to handle the pointer's new place
        // before the press, and the press before the release.
        std::this_thread::sleep_for(150ms);
        test::run({"xdotool", "mousedown", "1"}, on_display);
        std::this_thread::sleep_for(100ms);
        test::run({"xdotool", "mouseup", "1"}, on_display);
        // Needed before the next click or photograph: photograph accepts whatever looks drawn, and
        // the window behind a menu that has not opened yet already does.
        std::this_thread::sleep_for(400ms);
    }

    // Photographs the window until it looks drawn; keeps the picture.
    test::ImageStats photograph(const std::string& name) {
        const fs::path shot = home_.dir / "shot.png";
        test::ImageStats stats;
        // Tries for at most 30 seconds, on a clock that changes to the system time do not affect.
        // Running out of time is not an error here: the last statistics are returned, and the
        // caller decides.
        for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
            x_.screenshot(shot, *id_);
            stats = test::image_stats(shot);
            if (looks_drawn(stats)) break;
            std::this_thread::sleep_for(200ms);
        }
        fs::create_directories(kScreenshots);
        // Happens after a timeout too, so a failed check still leaves its last picture to look at.
        fs::copy_file(shot, kScreenshots / name, fs::copy_options::overwrite_existing);
        return stats;
    }

    // Gives no value if the window could not be asked to close or the program did not end within
    // 30 seconds. Otherwise it gives the exit status.
    std::optional<int> close() {
        if (!x_.close_window(*id_)) return std::nullopt;
        return app_.wait_for(30s);
    }

private:
    // References, so the display and the home must be declared before this object and outlive it.
    XvfbFixture& x_;
    ProgramHome& home_;
    ChildProcess app_;
    std::optional<std::string> id_;
};

class ProgramWindow : public ::testing::TestWithParam<ProgramCase> {};

// One run covers the whole life of the window, since each start is slow. The streams are judged
// after the end, and the environment must be complete before start is called.
TEST_P(ProgramWindow, OpensAtItsSizeWithItsIconDrawsAndClosesCleanly) {
    const auto& c = GetParam();
    XvfbFixture x;
    ProgramHome home;
    RunningProgram program(x, home);
    if (c.renderer) home.opts.env["QUORVANE_RENDERER"] = *c.renderer;
    for (const auto& [k, v] : c.env) home.opts.env[k] = v;
    if (c.vulkan_checks) {
        // Misuse of the API and synchronisation hazards are printed on the output.
        write_file(home.dir / "vk_layer_settings.txt",
                   "khronos_validation.report_flags = error,warn\n"
                   "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
                   "khronos_validation.enables = VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT\n");
        home.opts.env["VK_INSTANCE_LAYERS"] = "VK_LAYER_KHRONOS_validation";
        home.opts.env["VK_LAYER_SETTINGS_PATH"] = home.dir.path().string();
    }
    program.start();
    auto id = program.wait_for_window();
    ASSERT_TRUE(id) << "no window; stderr:\n" << program.err();
    auto geometry = x.window_geometry(*id);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, 1180);
    EXPECT_EQ(geometry->height, 760);
    EXPECT_NE(x.window_property(*id, "WM_NORMAL_HINTS").find("minimum size: 820 by 520"), std::string::npos);
    // xprop reads big properties only when told to.
    ChildOptions xprop;
    xprop.env = x.env();
    // The 256 x 256 picture alone takes 65,536 values of 32 bits, or 262,144 bytes, which fits
    // under the length given here.
    auto icon = test::run({"xprop", "-len", "1000000", "-id", *id, "_NET_WM_ICON"}, xprop);
    EXPECT_NE(icon.out.find("Icon (256 x 256)"), std::string::npos) << icon.out << icon.err;

    auto stats = program.photograph(c.screenshot);
    EXPECT_EQ(stats.width, 1180);
    EXPECT_EQ(stats.height, 760);
    EXPECT_TRUE(looks_drawn(stats)) << stats.distinct_colours << " colours, luma mean " << stats.mean_luma;
    // The About window with its icon, drawn by this renderer.
    program.click(kHelpX, kHelpY);
    program.click(kMenuX, kAboutY);
    program.photograph(std::string("about-") + c.screenshot);

    auto status = program.close();
    // Tests whether there is a status at all. An optional that holds 0 is still true, so a normal
    // end passes and the next line checks the number.
    ASSERT_TRUE(status) << "the program did not end after its window was closed";
    EXPECT_EQ(*status, 0);

    // Read after the program has ended, so that complaints raised while the renderer shuts down
    // are included.
    const std::string out = program.out(), err = program.err();
    if (c.opengl_fails) {
        auto lines = lines_of(err);
        ASSERT_EQ(lines.size(), 1u) << err;
        EXPECT_EQ(lines[0].rfind("renderer OpenGL gagal (" + kNoGl33, 0), 0u) << err;
        EXPECT_TRUE(test::ends_with(lines[0], "); mencoba berikutnya…")) << err;
    } else {
        EXPECT_EQ(err, "");
    }
    // Both streams are searched, in the runs without the validation layer too, where the words
    // must not turn up either.
    for (const char* bad : {"Validation Error", "Validation Warning", "VUID-", "SYNC-", "Assertion"}) {
        EXPECT_EQ(out.find(bad), std::string::npos) << out;
        EXPECT_EQ(err.find(bad), std::string::npos) << err;
    }
    // Neither a log nor a box may appear once a window has opened, even if OpenGL failed first:
    // the report is for the case where no renderer works.
    EXPECT_FALSE(fs::exists(home.log()));
    EXPECT_TRUE(home.boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Renderers, ProgramWindow,
    ::testing::Values(ProgramCase{"OpenGLFirstByDefault", std::nullopt, {}, false, false, "window-opengl.png"},
                      ProgramCase{"GpuForced", "gpu", {}, true, false, "window-vulkan.png"},
                      // Mesa then offers no GL 3.3 context, as an old driver would.
                      ProgramCase{"GpuAfterOpenGLFails",
                                  std::nullopt,
                                  {{"MESA_GL_VERSION_OVERRIDE", "3.0"}},
                                  true,
                                  true,
                                  "window-fallback-vulkan.png"}),
    [](const auto& test) { return std::string(test.param.name); });


struct LanguageRun {
    const char* language;  // settings.json at start
    const char* switch_to;
    // The height of the menu entry for the language to switch to, not for the current one.
    int switch_y;
    // The complete text of the file, compared byte for byte, so its indent and line breaks count
    // too. The test writes the starting file on one line, which means a file left as it was cannot
    // match.
    const char* switched;  // settings.json after the switch
};

void PrintTo(const LanguageRun& c, std::ostream* os) { *os << c.language; }

class ProgramInEachLanguage : public ::testing::TestWithParam<LanguageRun> {};

// The same menu points are clicked in either language, so the test also depends on the entries
// keeping their places when their words change.
TEST_P(ProgramInEachLanguage, DrawsTheMenuAndAboutAndSwitchesLanguageAtRunTime) {
    const auto& c = GetParam();
    XvfbFixture x;
    ProgramHome home;
    home.write_settings(std::string("{\"language\": \"") + c.language + "\"}");
    RunningProgram program(x, home);
    program.start();
    ASSERT_TRUE(program.wait_for_window()) << program.err();
    const std::string lang = c.language;
    EXPECT_TRUE(looks_drawn(program.photograph("app-" + lang + ".png")));

    program.click(kHelpX, kHelpY);
    EXPECT_TRUE(looks_drawn(program.photograph("app-help-" + lang + ".png")));
    program.click(kMenuX, kAboutY);
    EXPECT_TRUE(looks_drawn(program.photograph("app-about-" + lang + ".png")));

    // Switch the language from the menu: at once, and remembered.
    program.click(kHelpX, kHelpY);
    program.click(kMenuX, c.switch_y);
    EXPECT_TRUE(looks_drawn(program.photograph("app-switched-to-" + std::string(c.switch_to) + ".png")));
    // Read while the program is still running: the choice must be saved when it is made, not when
    // the window closes.
    EXPECT_EQ(read_file(home.settings()), c.switched);

    auto status = program.close();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(program.err(), "");
}

// The two runs start from opposite languages and switch to the other, so both menu entries and
// both directions are covered.
INSTANTIATE_TEST_SUITE_P(Languages, ProgramInEachLanguage,
                         ::testing::Values(LanguageRun{"en", "id", kIndonesianY, "{\n  \"language\": \"id\"\n}"},
                                           LanguageRun{"id", "en", kEnglishY, "{\n  \"language\": \"en\"\n}"}),
                         [](const auto& test) { return std::string(test.param.language); });

}  // namespace
}  // namespace qv
