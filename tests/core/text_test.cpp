#include "core/text.h"

#include <gtest/gtest.h>

#include "core/language.h"

namespace qv {
namespace {

class LanguageTest : public ::testing::Test {
protected:
    void TearDown() override { set_ui_language(UiLanguage::English); }
};

TEST_F(LanguageTest, EnglishUntilChanged) {
    EXPECT_EQ(ui_language(), UiLanguage::English);
    EXPECT_EQ(tr("Save", "Simpan"), "Save");
    set_ui_language(UiLanguage::Indonesian);
    EXPECT_EQ(ui_language(), UiLanguage::Indonesian);
    EXPECT_EQ(tr("Save", "Simpan"), "Simpan");
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(tr("Save", "Simpan"), "Save");
}

TEST_F(LanguageTest, AnyNonZeroByteReadsAsIndonesian) {
    set_ui_language(static_cast<UiLanguage>(7));
    EXPECT_EQ(ui_language(), UiLanguage::Indonesian);
    EXPECT_EQ(tr("Save", "Simpan"), "Simpan");
}

TEST_F(LanguageTest, BilingualFollowsTheCurrentLanguage) {
    static constexpr Bilingual kTitle{"Export sessions", "Ekspor sesi"};
    EXPECT_EQ(kTitle.get(), "Export sessions");
    set_ui_language(UiLanguage::Indonesian);
    EXPECT_EQ(kTitle.get(), "Ekspor sesi");
}

TEST_F(LanguageTest, TrfChoosesThenFormats) {
    EXPECT_EQ(trf("{} of {} sessions", "{} dari {} sesi", 2, 5), "2 of 5 sessions");
    set_ui_language(UiLanguage::Indonesian);
    EXPECT_EQ(trf("{} of {} sessions", "{} dari {} sesi", 2, 5), "2 dari 5 sesi");
    // Values are data: braces in them are not placeholders.
    EXPECT_EQ(trf("Open {}", "Buka {}", std::string("{} {0}")), "Buka {} {0}");
}

}  // namespace
}  // namespace qv
