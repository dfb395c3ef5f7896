// Start-up rules: the language sources in order, the renderer order, the
// attempts and the report when no renderer opens the window.

#include "app/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/icon.h"
#include "app/settings.h"
#include "app_test_util.h"
#include "core/language.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

// The interface language is shared by the whole process. This puts the former one back at the end
// of the scope, also when an ASSERT returns early, so later tests do not inherit a changed
// language.
class LanguageGuard {
public:
    LanguageGuard() : saved_(ui_language()) {}
    ~LanguageGuard() { set_ui_language(saved_); }

private:
    UiLanguage saved_;
};

// The whole trimmed text must be one of the four names. A blank inside ("e n") or a region
// ("en-US") rejects it, and "in" is refused here although the system tags below accept it.
TEST(ParseLanguageName, AcceptsTheFourNamesTrimmedInAnyAsciiCase) {
    struct Case {
        const char* text;
        std::optional<UiLanguage> want;
    } cases[] = {
        {"en", UiLanguage::English},          {"English", UiLanguage::English},
        {" ID ", UiLanguage::Indonesian},     {"\tindonesian\n", UiLanguage::Indonesian},
        {"INDONESIAN", UiLanguage::Indonesian}, {"in", std::nullopt},
        {"", std::nullopt},                   {"   ", std::nullopt},
        {"fr", std::nullopt},                 {"en-US", std::nullopt},
        {"e n", std::nullopt},                {"\xC2\xA0id\xC2\xA0", UiLanguage::Indonesian},  // Unicode blanks
    };
    // The quotes make blanks at the ends of a failing input visible.
    for (const auto& c : cases) EXPECT_EQ(parse_language_name(c.text), c.want) << '"' << c.text << '"';
}

// The line is cut at its first "=". So "mode=language=id" has the key "mode", and "language=id=x"
// has the value "id=x", which is no accepted name. A rejected value does not end the search; the
// next language line gets its turn. One byte that is not UTF-8 drops the whole text, even a good
// line before it.
TEST(LanguageFromIni, TakesTheFirstLanguageLineWithAnAcceptedValue) {
    struct Case {
        const char* why;
        std::string text;
        std::optional<UiLanguage> want;
    } cases[] = {
        {"key case and blanks", "Language = English\n", UiLanguage::English},
        {"rejected value, later line decides", "language=fr\nlanguage=id\n", UiLanguage::Indonesian},
        {"first accepted wins", "language=id\nlanguage=en\n", UiLanguage::Indonesian},
        {"key is what comes before the first =", "mode=language=id\n", std::nullopt},
        {"value keeps everything after the first =", "language=id=x\n", std::nullopt},
        {"carriage return before line feed", "language=id\r\nx=y\r\n", UiLanguage::Indonesian},
        {"no final line feed", "x=1\nlanguage= indonesian ", UiLanguage::Indonesian},
        {"no comment syntax", "#language=id\n", std::nullopt},
        {"no section syntax", "[ui]\nlanguage=en\n", UiLanguage::English},
        {"line without =", "language id\n", std::nullopt},
        {"empty", "", std::nullopt},
        {"not UTF-8 is ignored as a whole", "language=id\n\xFF\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(language_from_ini_text(c.text), c.want) << c.why;
}

// Case does not matter, but the separator does: "id" may be followed by a hyphen or an underscore,
// while "in" takes the hyphen alone, so "in_ID" is English. "ind" shows that sharing the first
// letters is not enough. Whatever is not recognised, including no tag at all, gives English.
TEST(LanguageFromSystem, KnowsTheIndonesianTags) {
    struct Case {
        std::optional<std::string> first;
        UiLanguage want;
    } cases[] = {
        {"id-ID", UiLanguage::Indonesian}, {"id_ID", UiLanguage::Indonesian}, {"id", UiLanguage::Indonesian},
        {"in", UiLanguage::Indonesian},    {"IN", UiLanguage::Indonesian},    {"in-ID", UiLanguage::Indonesian},
        {"ID-id", UiLanguage::Indonesian}, {"in_ID", UiLanguage::English},    {"ind", UiLanguage::English},
        {"en-US", UiLanguage::English},    {"", UiLanguage::English},         {std::nullopt, UiLanguage::English},
        {"id\xFF", UiLanguage::English},  // not text
    };
    for (const auto& c : cases) {
        EXPECT_EQ(language_from_system(c.first), c.want) << (c.first ? *c.first : "(none)");
    }
}

// The three sources in order, each passing on whatever goes wrong with it.
class ChooseUiLanguage : public ::testing::Test {
protected:
    fs::path settings() const { return dir_ / "settings.json"; }
    // This file is not created by the tests; its folder is what matters, as the ini is looked for
    // there.
    fs::path executable() const { return dir_ / "bin" / "quorvane"; }
    void write_ini(const std::string& text) {
        fs::create_directories(executable().parent_path());
        write_file(executable().parent_path() / "quorvane.ini", text);
    }
    // Builds the sources as the program would get them. Without a data folder settings_json stays
    // empty, which differs from naming a file that is missing.
    UiLanguage choose(std::optional<std::string> system, bool with_data_folder = true) {
        LanguageSources s;
        if (with_data_folder) s.settings_json = settings();
        s.executable = executable();
        s.system_first = std::move(system);
        return choose_ui_language(s);
    }

    TempDir dir_{"qv-language"};
};

// Settings say Indonesian while the ini and the system both say English, so the result can come
// only from the settings.
TEST_F(ChooseUiLanguage, SettingsFirst) {
    write_file(settings(), R"({"language": " ID "})");
    write_ini("language=en\n");
    EXPECT_EQ(choose("en"), UiLanguage::Indonesian);
}

// The texts are, in order, a name not accepted, a value of the wrong type, a missing key, a root
// that is no object, cut-off JSON, an empty file and bytes that are not UTF-8. The ini says
// English and the system Indonesian, so English shows that the ini decided.
TEST_F(ChooseUiLanguage, SettingsThatNameNoLanguagePassOnToTheIni) {
    const char* settings_texts[] = {
        R"({"language": "in"})",  R"({"language": 1})", R"({"editor": "plain"})", R"(["id"])",
        "{\"language\": \"id\"",  "",                   "\xFF{}",
    };
    write_ini("Language = English\n");
    for (const char* text : settings_texts) {
        write_file(settings(), text);
        EXPECT_EQ(choose("id-ID"), UiLanguage::English) << text;
    }
}

// The first ini has a rejected line and then an accepted one. The second has the rejected line
// alone, so the choice moves on to the system tag, and without a tag to English.
TEST_F(ChooseUiLanguage, IniThenSystem) {
    write_ini("language=fr\nlanguage=id\n");
    EXPECT_EQ(choose("en"), UiLanguage::Indonesian);
    write_ini("language=fr\n");
    EXPECT_EQ(choose("id-ID"), UiLanguage::Indonesian);
    EXPECT_EQ(choose("in_ID"), UiLanguage::English);
    EXPECT_EQ(choose(std::nullopt), UiLanguage::English);
}

// The settings file exists and says Indonesian, so an English result proves that it was not read.
TEST_F(ChooseUiLanguage, WithoutADataFolderSettingsAreNotConsulted) {
    write_file(settings(), R"({"language": "id"})");
    EXPECT_EQ(choose("en", /*with_data_folder=*/false), UiLanguage::English);
    write_ini("language=id\n");
    EXPECT_EQ(choose("en", false), UiLanguage::Indonesian);
}

// Read before the window opens: what is not a file names nothing and passes
// on at once, instead of holding the start (a FIFO) or filling the memory
// (/dev/zero) before any window shows.
TEST_F(ChooseUiLanguage, SourcesThatAreNotFilesPassOnAtOnce) {
    // The ini is made by hand here, without write_ini, so its folder has to be created first.
    fs::create_directories(executable().parent_path());
    const fs::path ini = executable().parent_path() / "quorvane.ini";
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the round before left, as mkfifo and the others need a free name. For a
        // symbolic link remove_all takes away the link, not its target.
        fs::remove_all(settings());
        fs::remove_all(ini);
        c.make(settings());
        c.make(ini);
        // Each reader is tried alone first, then the whole chain, where the system tag is the one
        // source left. A reader that opened the FIFO would wait for a writer and the test would
        // hang.
        EXPECT_EQ(language_from_settings_file(settings()), std::nullopt);
        EXPECT_EQ(language_from_ini_file(ini), std::nullopt);
        EXPECT_EQ(choose("id"), UiLanguage::Indonesian);
    }
    // A file far larger than any real one is not read either.
    fs::remove_all(settings());
    write_file(settings(), R"({"language": "id"})");
    // Growing the file pads it with zero bytes. One byte past the limit is the smallest size that
    // must be refused.
    fs::resize_file(settings(), kSettingsFileLimit + 1);
    EXPECT_EQ(language_from_settings_file(settings()), std::nullopt);
}

// Both a bare file name and an empty path have an empty parent folder. The settings path is unset
// too, so the system tag decides.
TEST_F(ChooseUiLanguage, AnExecutableWithoutAFolderSkipsTheIni) {
    LanguageSources s;
    s.executable = "quorvane";  // no parent folder
    s.system_first = "id";
    EXPECT_EQ(choose_ui_language(s), UiLanguage::Indonesian);
    s.executable.clear();
    EXPECT_EQ(choose_ui_language(s), UiLanguage::Indonesian);
}

// The settings path is built from HOME, and the system language is the first entry of LANGUAGE:
// "id_ID:en" gives "id_ID". The environment is read again on each call, so after HOME is removed
// the second call has no settings path.
TEST(SystemLanguageSources, FollowHomeAndTheLocale) {
    ScopedEnv env;
    env.set("HOME", "/home/someone");
    env.set("LANGUAGE", "id_ID:en");
    auto s = system_language_sources();
    ASSERT_TRUE(s.settings_json);
    EXPECT_EQ(*s.settings_json, fs::path("/home/someone/Library/Application Support/Quorvane/settings.json"));
    EXPECT_EQ(s.system_first, std::optional<std::string>("id_ID"));
    EXPECT_FALSE(s.executable.empty());
    env.unset("HOME");
    EXPECT_FALSE(system_language_sources().settings_json);
}

// One of the two exact words leaves a single renderer and so no fallback. Another case, a blank at
// either end, an unknown word or an empty value counts as not set and gives both, OpenGL first.
TEST(RendererOrder, ForcingWordsMatchExactly) {
    const std::vector<Renderer> both = {Renderer::OpenGL, Renderer::Gpu};
    struct Case {
        std::optional<std::string> value;
        std::vector<Renderer> want;
    } cases[] = {
        {std::nullopt, both},
        {"gpu", {Renderer::Gpu}},
        {"opengl", {Renderer::OpenGL}},
        {"GPU", both},
        {" gpu", both},
        {"opengl ", both},
        {"OpenGL", both},
        {"", both},
        {"metal", both},
        {"gpu\xFF", both},
    };
    for (const auto& c : cases) EXPECT_EQ(renderer_order(c.value), c.want) << (c.value ? *c.value : "(unset)");
}

TEST(MainWindowOptions, CarryTheEmbeddedIconAndTheShellFonts) {
    auto o = main_window_options();
    EXPECT_EQ(o.title, "Quorvane");
    EXPECT_EQ(o.width, 1180);
    EXPECT_EQ(o.height, 760);
    EXPECT_EQ(o.min_width, 820);
    EXPECT_EQ(o.min_height, 520);
    EXPECT_EQ(o.icon_width, 256);
    EXPECT_EQ(o.icon_height, 256);
    // Four bytes for each pixel: 256 * 256 * 4 = 262144.
    EXPECT_EQ(o.icon_rgba.size(), 256u * 256u * 4u);
    // Fatal on a mismatch, because the next lines index into this list.
    ASSERT_EQ(o.pictures.size(), 1u);
    EXPECT_EQ(o.pictures[kAboutIconPicture].width, kAboutIconPixels);
    // The cast comes first, so the product is computed in size_t, the type that size() returns.
    EXPECT_EQ(o.pictures[kAboutIconPicture].rgba.size(), size_t(kAboutIconPixels) * kAboutIconPixels * 4);
    EXPECT_EQ(o.ui_font_sizes, shell_font_sizes());
}

TEST(AppIcon, IsA256SquareRgbaPngWithTransparentCorners) {
    auto png = app_icon_png();
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(png.data()), 8), "\x89PNG\r\n\x1a\n");
    // IHDR: colour type 6 (RGBA), 8 bits.
    EXPECT_EQ(png[24], 8);
    // A PNG has 8 bytes of signature, then IHDR's length, type, width and height at 4 bytes each.
    // That puts the bit depth at offset 24 and the colour type at 25.
    EXPECT_EQ(png[25], 6);
    auto icon = decode_app_icon();
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 256);
    EXPECT_EQ(icon->height, 256);
    // Pixels are stored as R, G, B, A, so index 3 is the first pixel's alpha.
    EXPECT_EQ(icon->pixels[3], 0);                      // top-left corner
    // Row 128, column 128 is pixel 128 * 256 + 128 = 32896; times 4, plus 3 for alpha, is byte
    // 131587.
    EXPECT_EQ(icon->pixels[(128 * 256 + 128) * 4 + 3], 255);  // middle
    // Empty and meaningless input give no image instead of an exception.
    EXPECT_FALSE(decode_image({}));
    const unsigned char junk[] = {1, 2, 3, 4};
    EXPECT_FALSE(decode_image(junk));
    auto small = resize_image(*icon, 72, 72);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->pixels.size(), 72u * 72u * 4u);
    // A side of zero has no pixels to hold, so the resize is refused.
    EXPECT_FALSE(resize_image(*icon, 0, 72));
}

// The renderers' errors stand one to a line between fixed paragraphs, and the command at the end
// repeats the path passed in. Two errors in one language and one in the other show that the list
// has no fixed length.
TEST(WindowFailureReport, HasTheFixedLayoutInBothLanguages) {
    LanguageGuard guard;
    const std::vector<std::string> errors = {"OpenGL: no display", "GPU: no driver"};
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(window_failure_report(errors, "/opt/q/quorvane"),
              "Quorvane cannot open its window.\n\nOpenGL: no display\nGPU: no driver\n\n"
              "This usually means the machine has no adequate graphics acceleration — common in VMs and inside RDP "
              "sessions.\n\nTry starting it from a terminal with:\nQUORVANE_RENDERER=gpu /opt/q/quorvane");
    set_ui_language(UiLanguage::Indonesian);
    EXPECT_EQ(window_failure_report({"OpenGL: x"}, "/opt/q/quorvane"),
              "Quorvane tidak bisa membuka jendela.\n\nOpenGL: x\n\n"
              "Ini biasanya berarti mesin ini tidak menyediakan akselerasi grafis yang memadai — umum terjadi di VM "
              "dan di dalam sesi RDP.\n\nCoba jalankan lewat terminal dengan:\nQUORVANE_RENDERER=gpu /opt/q/quorvane");
}

// A stand-in for the window shell that fails or runs as told.
struct FakeShell {
    // Takes one outcome for each expected attempt: a text makes that attempt fail with it, an
    // empty one lets the window run.
    explicit FakeShell(std::vector<std::optional<std::string>> o) : outcomes(std::move(o)) {}
    std::vector<std::optional<std::string>> outcomes;  // none: the window runs
    // Also counts the attempts so far, which is how the runner finds its next outcome.
    std::vector<Renderer> tried;
    int options_made = 0, creators_made = 0;

    // The function keeps a pointer to this object, so the FakeShell must outlive it.
    WindowRunner runner() {
        return [this](Renderer r, const WindowOptions& o, const AppCreator& c) -> Result<void> {
            EXPECT_EQ(o.title, "Quorvane");
            EXPECT_TRUE(c);
            // Read before the push below, while tried.size() is still this attempt's index: 0 for
            // the first, 1 for the second. An attempt beyond the list throws from at().
            auto outcome = outcomes.at(tried.size());
            tried.push_back(r);
            if (outcome) return fail(*outcome);
            return {};
        };
    }
    AttemptsOutcome run(const std::vector<Renderer>& order, std::string& err_text) {
        // Stands in for standard error, so the text written there can be read back. The file
        // vanishes when it is closed.
        std::FILE* err = std::tmpfile();
        // Options and creator go in as functions, and the counters show how often the attempts
        // asked for new ones.
        auto outcome = run_renderer_attempts(
            order, runner(),
            [this] {
                ++options_made;
                return main_window_options();
            },
            [this] {
                ++creators_made;
                // The fake runner checks that a creator was passed but does not call it, so a null
                // app does no harm.
                return AppCreator([](GuiContext&) { return std::unique_ptr<WindowApp>(); });
            },
            err);
        // A stream that was written to must be repositioned before it is read.
        std::rewind(err);
        err_text.clear();
        // The character is kept as an int so that EOF differs from a byte of value 0xFF.
        for (int ch; (ch = std::fgetc(err)) != EOF;) err_text += static_cast<char>(ch);
        std::fclose(err);
        return outcome;
    }
};

// The line announces a further attempt, so the first failure writes one and the last does not; the
// report's list holds both. The counts of two show that options and creator were made anew for
// each attempt.
TEST(RendererAttempts, BothFailOneLineOnStandardErrorAndBothInTheReport) {
    FakeShell shell({"no display", "no driver"});
    std::string err;
    auto outcome = shell.run({Renderer::OpenGL, Renderer::Gpu}, err);
    EXPECT_FALSE(outcome.opened);
    EXPECT_EQ(shell.tried, (std::vector<Renderer>{Renderer::OpenGL, Renderer::Gpu}));
    EXPECT_EQ(err, "renderer OpenGL gagal (no display); mencoba berikutnya…\n");
    EXPECT_EQ(outcome.errors, (std::vector<std::string>{"OpenGL: no display", "GPU: no driver"}));
    EXPECT_EQ(shell.options_made, 2);
    EXPECT_EQ(shell.creators_made, 2);
}

// English is set on purpose, to show that this line ignores it, unlike the failure report above.
TEST(RendererAttempts, TheLineIsIndonesianWhateverTheLanguage) {
    LanguageGuard guard;
    set_ui_language(UiLanguage::English);
    FakeShell shell({"x", std::nullopt});
    std::string err;
    auto outcome = shell.run({Renderer::OpenGL, Renderer::Gpu}, err);
    EXPECT_TRUE(outcome.opened);
    EXPECT_EQ(err, "renderer OpenGL gagal (x); mencoba berikutnya…\n");
}

// With a single renderer in the order there is no next one to announce, but the error still
// reaches the list.
TEST(RendererAttempts, AForcedRendererThatFailsWritesNoLine) {
    FakeShell shell({"no driver"});
    std::string err;
    auto outcome = shell.run({Renderer::Gpu}, err);
    EXPECT_FALSE(outcome.opened);
    EXPECT_EQ(err, "");
    EXPECT_EQ(outcome.errors, (std::vector<std::string>{"GPU: no driver"}));
}

// A second outcome is ready, so a wrong second attempt would show in the list of tried renderers
// rather than throw.
TEST(RendererAttempts, TheFirstWindowThatRunsEndsTheAttempts) {
    FakeShell shell({std::nullopt, std::nullopt});
    std::string err;
    auto outcome = shell.run({Renderer::OpenGL, Renderer::Gpu}, err);
    EXPECT_TRUE(outcome.opened);
    EXPECT_EQ(shell.tried, std::vector<Renderer>{Renderer::OpenGL});
    EXPECT_TRUE(outcome.errors.empty());
    EXPECT_EQ(err, "");
}

}  // namespace
}  // namespace qv
