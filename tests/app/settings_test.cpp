// settings.json: read-modify-write with keys in byte order, replaced whole,
// and the language switch that writes it and tells when it could not.

#include "app/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/help_menu.h"
#include "app/toolbar.h"
#include "app_test_util.h"
#include "core/language.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        env_.set("HOME", home_.path().string());
        saved_language_ = ui_language();
    }
    void TearDown() override { set_ui_language(saved_language_); }
    fs::path file() const { return home_.path() / "Library/Application Support/Quorvane/settings.json"; }
    void write_settings(const std::string& text) {
        fs::create_directories(file().parent_path());
        write_file(file(), text);
    }

    TempDir home_{"qv-settings"};
    ScopedEnv env_;
    UiLanguage saved_language_{};
};

TEST_F(SettingsFile, PathFollowsTheDataFolder) {
    EXPECT_EQ(settings_path(), file());
    env_.unset("HOME");
    EXPECT_FALSE(settings_path());
}

TEST_F(SettingsFile, OtherKeysStayAndAllComeOutInOrderIndentedByTwo) {
    write_settings(R"({"editor": "plain", "x": [1, 2]})");
    switch_language(UiLanguage::Indonesian);
    EXPECT_EQ(ui_language(), UiLanguage::Indonesian);
    EXPECT_EQ(read_file(file()),
              "{\n"
              "  \"editor\": \"plain\",\n"
              "  \"language\": \"id\",\n"
              "  \"x\": [\n"
              "    1,\n"
              "    2\n"
              "  ]\n"
              "}");
}

TEST_F(SettingsFile, KeysAreInAscendingByteOrder) {
    write_settings(R"({"é": 1, "a": 2, "_": 3, "Z": 4, "B": {"y": null, "x": true}})");
    save_setting("language", "en");
    EXPECT_EQ(read_file(file()),
              "{\n"
              "  \"B\": {\n"
              "    \"x\": true,\n"
              "    \"y\": null\n"
              "  },\n"
              "  \"Z\": 4,\n"
              "  \"_\": 3,\n"
              "  \"a\": 2,\n"
              "  \"language\": \"en\",\n"
              "  \"é\": 1\n"
              "}");
}

TEST_F(SettingsFile, WhatIsNotAnObjectIsReplacedByTheOneKey) {
    const char* texts[] = {"[1, 2]", "not json", "", "\"id\"", "{\"a\": \xFF}", "{\"a\": 1"};
    for (const char* text : texts) {
        write_settings(text);
        switch_language(UiLanguage::English);
        EXPECT_EQ(read_file(file()), "{\n  \"language\": \"en\"\n}") << text;
    }
}

TEST_F(SettingsFile, AMissingFileAndFolderAreCreated) {
    EXPECT_TRUE(load_settings().empty());
    save_setting("editor", "vscode");
    EXPECT_EQ(read_file(file()), "{\n  \"editor\": \"vscode\"\n}");
    EXPECT_EQ(load_settings(), nlohmann::json({{"editor", "vscode"}}));
}

TEST_F(SettingsFile, ChoosingTheCurrentLanguageRewritesTheFile) {
    write_settings(R"({"language":"en","editor":"plain"})");
    set_ui_language(UiLanguage::English);
    switch_language(UiLanguage::English);
    EXPECT_EQ(read_file(file()), "{\n  \"editor\": \"plain\",\n  \"language\": \"en\"\n}");
}

TEST_F(SettingsFile, WithoutAHomeTheLanguageStillSwitchesAndNothingIsWritten) {
    env_.unset("HOME");
    set_ui_language(UiLanguage::English);
    switch_language(UiLanguage::Indonesian);
    EXPECT_EQ(ui_language(), UiLanguage::Indonesian);
    EXPECT_TRUE(load_settings().empty());
    EXPECT_FALSE(fs::exists(home_.path() / "Library"));
}

TEST_F(SettingsFile, FailuresToWriteChangeNothingAndSayWhy) {
    // The data folder's place is taken by a file: the folder cannot be made.
    fs::create_directories(file().parent_path().parent_path());
    write_file(file().parent_path(), "in the way");
    auto saved = save_setting("language", "id");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().display(), "creating the settings folder: Not a directory");
    EXPECT_EQ(read_file(file().parent_path()), "in the way");
    EXPECT_TRUE(load_settings().empty());
    // The language switches all the same, and the error is in the new language.
    auto switched = switch_language(UiLanguage::Indonesian);
    EXPECT_EQ(ui_language(), UiLanguage::Indonesian);
    ASSERT_FALSE(switched);
    EXPECT_EQ(settings_save_failed_text(switched.error()),
              "Gagal menyimpan pengaturan: membuat folder konfigurasi: Not a directory");

    // A folder where the file goes: the write itself fails.
    fs::remove(file().parent_path());
    fs::create_directories(file() / "x");
    for (UiLanguage l : {UiLanguage::English, UiLanguage::Indonesian}) {
        set_ui_language(l);
        auto refused = save_setting("editor", "plain");
        ASSERT_FALSE(refused);
        EXPECT_EQ(settings_save_failed_text(refused.error()),
                  l == UiLanguage::English ? "Could not save the settings: writing settings.json: Is a directory"
                                           : "Gagal menyimpan pengaturan: menulis settings.json: Is a directory");
    }
    EXPECT_TRUE(fs::is_directory(file() / "x"));
}

TEST_F(SettingsFile, AValueThatIsNotTextIsNotWritten) {
    write_settings(R"({"editor": "plain"})");
    auto saved = save_setting("language", "\xFF");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().display(), "the value of \"language\" is not UTF-8 text");
    EXPECT_EQ(read_file(file()), R"({"editor": "plain"})");
}

TEST_F(SettingsFile, TheFileIsReplacedWholeNeverWrittenInPlace) {
    write_settings(R"({"editor": "plain"})");
    // A second name of the old file: a write in place would change it too.
    const fs::path before = home_.path() / "before.json";
    fs::create_hard_link(file(), before);
    ::chmod(file().c_str(), 0640);
    ASSERT_TRUE(save_setting("language", "id"));
    EXPECT_EQ(read_file(before), R"({"editor": "plain"})");
    EXPECT_EQ(read_file(file()), "{\n  \"editor\": \"plain\",\n  \"language\": \"id\"\n}");
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Nothing but the file is left in the folder.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(file().parent_path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsFile, WhatIsNotAFileReadsAsEmptyAtOnceAndIsReplaced) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        // Opened for reading, a FIFO without a writer would hold the start.
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        // Read as a file, /dev/zero would fill the memory.
        {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(file().parent_path());
        fs::create_directories(file().parent_path());
        c.make(file());
        EXPECT_TRUE(load_settings().empty());
        ASSERT_TRUE(save_setting("editor", "vscode"));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file())));
        EXPECT_EQ(load_settings(), nlohmann::json({{"editor", "vscode"}}));
    }
    EXPECT_TRUE(fs::is_character_file("/dev/zero"));
}

// The Help menu's language entries with a data folder that cannot be made:
// the language switches and the status line says why it was not remembered.
TEST_F(SettingsFile, AFailedSaveOfTheLanguageReachesTheStatusLine) {
    fs::create_directories(file().parent_path().parent_path());
    write_file(file().parent_path(), "in the way");
    set_ui_language(UiLanguage::English);
    test::HeadlessGui gui;
    App app;
    ToolbarLayout layout;
    auto draw = [&] {
        begin_panel("##top_bar", PanelRect{ImVec2(0, 3), ImVec2(1180, 79)}, PanelFrame{});
        layout = draw_toolbar(app, gui.ctx());
        end_panel();
    };
    gui.frame(draw);
    gui.click(test::centre_of(layout.help.button), draw);
    gui.frame(draw);
    ASSERT_TRUE(layout.help.items.has_value());
    gui.click(test::centre_of(layout.help.items->indonesian), draw);
    EXPECT_EQ(ui_language(), UiLanguage::Indonesian);
    EXPECT_EQ(app.status.status_text, "Gagal menyimpan pengaturan: membuat folder konfigurasi: Not a directory");
    EXPECT_EQ(app.status.status_kind, StatusKind::Error);
}

TEST(SettingsText, IsPrettyWithoutAFinalLineFeed) {
    EXPECT_EQ(settings_text(nlohmann::json::object()), "{}");
    EXPECT_EQ(settings_text(nlohmann::json({{"b", "x"}, {"a", nlohmann::json::array()}})),
              "{\n  \"a\": [],\n  \"b\": \"x\"\n}");
    EXPECT_EQ(settings_text(nlohmann::json({{"a", "é"}})), "{\n  \"a\": \"é\"\n}");
}

}  // namespace
}  // namespace qv
