// settings.json: read-modify-write with keys in byte order, and the language
// switch that writes it.

#include "app/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/help_menu.h"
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

TEST_F(SettingsFile, FailuresToWriteAreIgnored) {
    // The data folder's place is taken by a file: the folder cannot be made.
    fs::create_directories(file().parent_path().parent_path());
    write_file(file().parent_path(), "in the way");
    save_setting("language", "id");
    EXPECT_EQ(read_file(file().parent_path()), "in the way");
    EXPECT_TRUE(load_settings().empty());
}

TEST_F(SettingsFile, AValueThatIsNotTextIsNotWritten) {
    write_settings(R"({"editor": "plain"})");
    save_setting("language", "\xFF");
    EXPECT_EQ(read_file(file()), R"({"editor": "plain"})");
}

TEST(SettingsText, IsPrettyWithoutAFinalLineFeed) {
    EXPECT_EQ(settings_text(nlohmann::json::object()), "{}");
    EXPECT_EQ(settings_text(nlohmann::json({{"b", "x"}, {"a", nlohmann::json::array()}})),
              "{\n  \"a\": [],\n  \"b\": \"x\"\n}");
    EXPECT_EQ(settings_text(nlohmann::json({{"a", "é"}})), "{\n  \"a\": \"é\"\n}");
}

}  // namespace
}  // namespace qv
