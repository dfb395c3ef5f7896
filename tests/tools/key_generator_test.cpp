// The key generator window's state: when Generate may run, the outcome taken
// from the worker's slot, and saving a pair through the save dialog (a fake
// dialog program) into a temporary HOME: modes, the ".pub" beside it, the
// status lines in both languages.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../platform/scoped_env.h"
#include "child_process.h"
#include "core/language.h"
#include "tools/key_generator.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

GeneratedKeyPair sample_pair(KeyType type = KeyType::Ed25519) {
    return GeneratedKeyPair{"-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n-----END OPENSSH PRIVATE KEY-----\n",
                            "ssh-ed25519 AAAAC3 me@host", "SHA256:" + std::string(43, 'x'), type};
}

TEST(KeyGeneratorState, AFreshStateIsTheWindowsFirstForm) {
    const KeyGeneratorState s;
    EXPECT_EQ(s.key_type, KeyType::Ed25519);
    EXPECT_EQ(s.comment, "");
    EXPECT_EQ(s.passphrase, "");
    EXPECT_EQ(s.passphrase_repeat, "");
    EXPECT_FALSE(s.job);
    EXPECT_FALSE(s.result);
    EXPECT_FALSE(s.status);
}

TEST(KeyGeneratorState, GenerateNeedsEqualPassphrasesAndNoRunningJob) {
    struct Case {
        const char* passphrase;
        const char* repeat;
        bool running;
        bool differ;
        bool can;
    };
    const Case cases[] = {
        {"", "", false, false, true},
        {"secret", "", false, true, false},     // typed, repeat still empty
        {"secret", "secret", false, false, true},
        {"secret", "secret ", false, true, false},  // a trailing space counts
        {"\xc3\xa9", "e\xcc\x81", false, true, false},  // é composed and decomposed: bytes differ
        {"", "", true, false, false},
        {"a", "b", true, true, false},
    };
    for (const auto& c : cases) {
        KeyGeneratorState s;
        s.passphrase = c.passphrase;
        s.passphrase_repeat = c.repeat;
        if (c.running) s.job = make_result_slot<Result<GeneratedKeyPair>>();
        EXPECT_EQ(passphrases_differ(s), c.differ) << c.passphrase << "|" << c.repeat;
        EXPECT_EQ(can_generate_key(s), c.can) << c.passphrase << "|" << c.repeat << " running " << c.running;
    }
}

TEST(KeyGeneratorState, TheOutcomeIsTakenOnceItHasCome) {
    KeyGeneratorState s;
    apply_key_generation_result(s);  // no job: nothing
    EXPECT_FALSE(s.status);

    // Still running: the job stays.
    s.job = make_result_slot<Result<GeneratedKeyPair>>();
    s.status = KeyGeneratorStatus{"Saved a and b.", true};
    apply_key_generation_result(s);
    EXPECT_TRUE(s.job);
    EXPECT_TRUE(s.status);

    // A pair: shown, and the earlier status cleared.
    s.job->put(sample_pair(KeyType::Rsa4096));
    apply_key_generation_result(s);
    EXPECT_FALSE(s.job);
    ASSERT_TRUE(s.result);
    EXPECT_EQ(s.result->key_type, KeyType::Rsa4096);
    EXPECT_FALSE(s.status);

    // A failure: its text in red, the pair left as it was.
    s.job = make_result_slot<Result<GeneratedKeyPair>>();
    s.job->put(fail(Error("no entropy").context("RSA")));
    apply_key_generation_result(s);
    EXPECT_FALSE(s.job);
    ASSERT_TRUE(s.status);
    EXPECT_EQ(s.status->text, "RSA: no entropy");
    EXPECT_FALSE(s.status->ok);
    EXPECT_TRUE(s.result);
}

TEST(KeyGeneratorState, GenerateRunsOnAThreadAndAsksForARepaint) {
    KeyGeneratorState s;
    s.comment = "  me@host ";
    s.passphrase = s.passphrase_repeat = "pw";
    s.result = sample_pair();
    s.status = KeyGeneratorStatus{"Saved a and b.", true};
    auto repaints = std::make_shared<std::atomic<int>>(0);
    start_key_generation(s, [repaints] { repaints->fetch_add(1); });
    EXPECT_FALSE(s.result) << "the pair on show goes at once";
    EXPECT_TRUE(s.status) << "the status stays until the outcome";
    ASSERT_TRUE(s.job);
    EXPECT_FALSE(can_generate_key(s));

    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (repaints->load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(repaints->load(), 1);
    apply_key_generation_result(s);
    EXPECT_FALSE(s.job);
    ASSERT_TRUE(s.result);
    EXPECT_TRUE(s.result->public_key.starts_with("ssh-ed25519 "));
    EXPECT_TRUE(s.result->public_key.ends_with(" me@host"));
    EXPECT_NE(s.result->private_key.find("OPENSSH PRIVATE KEY"), std::string::npos);
    EXPECT_FALSE(s.status);
}

TEST(KeyGeneratorState, ClosingDuringAGenerationLeavesTheWorkerToFinishUnseen) {
    std::weak_ptr<KeyGenerationSlot> slot;
    {
        KeyGeneratorState s;
        s.key_type = KeyType::Rsa4096;
        start_key_generation(s, {});
        slot = s.job;
    }  // the window closed: its state is gone
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!slot.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(slot.expired()) << "the worker let go of the slot when it ended";
}

TEST(KeyFiles, NamesAndThePublicPath) {
    EXPECT_EQ(suggested_key_file_name(KeyType::Ed25519), "id_ed25519");
    EXPECT_EQ(suggested_key_file_name(KeyType::Rsa4096), "id_rsa");
    EXPECT_EQ(public_key_path("/h/.ssh/id_rsa"), fs::path("/h/.ssh/id_rsa.pub"));
    EXPECT_EQ(public_key_path("/h/keys/work.key"), fs::path("/h/keys/work.key.pub"));
}

// A fake save dialog: records its arguments, prints the file "reply" and
// exits with the number in "status".
class KeySave : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = dir_ / "home";
        fs::create_directories(home_);
        env_.set("HOME", home_.string());
        const std::string d = dir_.path().string();
        test::write_file(dir_ / "dialog",
                         "#!/bin/sh\n"
                         "d='" + d + "'\n"
                         "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/args\"\n"
                         "[ -f \"$d/reply\" ] && cat \"$d/reply\"\n"
                         "exit $(cat \"$d/status\" 2>/dev/null || echo 0)\n",
                         0755);
        env_.set("QUORVANE_DIALOG_PROGRAM", (dir_ / "dialog").string());
        old_umask_ = ::umask(022);
    }
    void TearDown() override {
        ::umask(old_umask_);
        set_ui_language(UiLanguage::English);
    }
    void answer(const fs::path& chosen, int status = 0) {
        test::write_file(dir_ / "reply", chosen.string() + "\n");
        test::write_file(dir_ / "status", std::to_string(status));
    }
    std::string dialog_args() const { return fs::exists(dir_ / "args") ? test::read_file(dir_ / "args") : ""; }
    static KeyGeneratorState with_pair(KeyType type = KeyType::Ed25519) {
        KeyGeneratorState s;
        s.result = sample_pair(type);
        return s;
    }

    test::TempDir dir_{"qv-key-save"};
    fs::path home_;
    test::ScopedEnv env_;
    mode_t old_umask_ = 022;
};

TEST_F(KeySave, SavesBothFilesInDotSshAndSaysWhereInBothLanguages) {
    for (UiLanguage language : {UiLanguage::English, UiLanguage::Indonesian}) {
        set_ui_language(language);
        fs::remove_all(home_ / ".ssh");
        const fs::path key = home_ / ".ssh" / "id_ed25519";
        answer(key);
        KeyGeneratorState s = with_pair();
        save_key_pair(s);

        // The dialog starts in a new, private ~/.ssh with the type's name.
        EXPECT_NE(dialog_args().find("--filename=" + (home_ / ".ssh").string() + "/id_ed25519\n"), std::string::npos)
            << dialog_args();
        EXPECT_EQ(mode_of(home_ / ".ssh"), 0700u);
        EXPECT_EQ(test::read_file(key), s.result->private_key);
        EXPECT_EQ(mode_of(key), 0600u);
        EXPECT_EQ(test::read_file(key.string() + ".pub"), "ssh-ed25519 AAAAC3 me@host\n");
        EXPECT_EQ(mode_of(key.string() + ".pub"), 0644u);
        ASSERT_TRUE(s.status);
        EXPECT_TRUE(s.status->ok);
        EXPECT_EQ(s.status->text, language == UiLanguage::English
                                      ? "Saved " + key.string() + " and " + key.string() + ".pub."
                                      : "Tersimpan " + key.string() + " dan " + key.string() + ".pub.");
        // Nothing else is left in the folder.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(home_ / ".ssh")) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"id_ed25519", "id_ed25519.pub"}));
    }
}

TEST_F(KeySave, TheSuggestedNameFollowsThePairOnShowNotTheForm) {
    answer(home_ / "k");
    KeyGeneratorState s = with_pair(KeyType::Rsa4096);
    s.key_type = KeyType::Ed25519;
    save_key_pair(s);
    EXPECT_NE(dialog_args().find("/.ssh/id_rsa\n"), std::string::npos) << dialog_args();
}

TEST_F(KeySave, AnExistingDotSshKeepsItsMode) {
    fs::create_directories(home_ / ".ssh");
    ::chmod((home_ / ".ssh").c_str(), 0750);
    answer(home_ / ".ssh" / "id_ed25519");
    KeyGeneratorState s = with_pair();
    save_key_pair(s);
    EXPECT_EQ(mode_of(home_ / ".ssh"), 0750u);
}

TEST_F(KeySave, ReplacingAFileLeavesThePrivateKeyPrivate) {
    const fs::path key = home_ / "id_ed25519";
    test::write_file(key, "old key, readable by all\n", 0644);
    test::write_file(key.string() + ".pub", "old public\n", 0600);
    answer(key);
    KeyGeneratorState s = with_pair();
    save_key_pair(s);
    ASSERT_TRUE(s.status && s.status->ok) << (s.status ? s.status->text : "");
    EXPECT_EQ(test::read_file(key), s.result->private_key);
    EXPECT_EQ(mode_of(key), 0600u);
    EXPECT_EQ(test::read_file(key.string() + ".pub"), "ssh-ed25519 AAAAC3 me@host\n");
    EXPECT_EQ(mode_of(key.string() + ".pub"), 0644u);
}

TEST_F(KeySave, AnUmaskThatTakesOwnerBitsStillGivesAReadablePrivateKey) {
    ::umask(0277);
    const fs::path key = home_ / "strict";
    answer(key);
    KeyGeneratorState s = with_pair();
    save_key_pair(s);
    ::umask(022);
    EXPECT_EQ(mode_of(key), 0600u);
    EXPECT_EQ(mode_of(key.string() + ".pub"), 0400u);
}

TEST_F(KeySave, ALinkToAKeyIsFollowed) {
    fs::create_directories(home_ / "dotfiles");
    test::write_file(home_ / "dotfiles" / "id_ed25519", "old\n", 0600);
    fs::create_symlink(home_ / "dotfiles" / "id_ed25519", home_ / "link");
    answer(home_ / "link");
    KeyGeneratorState s = with_pair();
    save_key_pair(s);
    EXPECT_TRUE(fs::is_symlink(home_ / "link"));
    EXPECT_EQ(test::read_file(home_ / "dotfiles" / "id_ed25519"), s.result->private_key);
}

TEST_F(KeySave, ACancelChangesNothing) {
    answer("", 1);
    KeyGeneratorState s = with_pair();
    s.status = KeyGeneratorStatus{"Public key copied.", true};
    save_key_pair(s);
    ASSERT_TRUE(s.status);
    EXPECT_EQ(s.status->text, "Public key copied.");
    EXPECT_TRUE(fs::is_empty(home_ / ".ssh"));
}

TEST_F(KeySave, FailuresSayWhyAndKeepWhatWasWritten) {
    struct Case {
        const char* name;
        std::function<fs::path()> prepare;
        const char* en;
        const char* id;
        bool private_written;
    };
    const Case cases[] = {
        {"missing folder", [&] { return home_ / "no" / "such" / "key"; },
         "Could not save: No such file or directory", "Gagal menyimpan: No such file or directory", false},
        {"a folder at the path", [&] {
             fs::create_directories(home_ / "taken");
             return home_ / "taken";
         },
         "Could not save: Is a directory", "Gagal menyimpan: Is a directory", false},
        {"a folder at the .pub", [&] {
             fs::create_directories(home_ / "half.pub");
             return home_ / "half";
         },
         "Could not save: Is a directory", "Gagal menyimpan: Is a directory", true},
    };
    for (UiLanguage language : {UiLanguage::English, UiLanguage::Indonesian}) {
        set_ui_language(language);
        for (const auto& c : cases) {
            const fs::path key = c.prepare();
            answer(key);
            KeyGeneratorState s = with_pair();
            save_key_pair(s);
            ASSERT_TRUE(s.status) << c.name;
            EXPECT_FALSE(s.status->ok) << c.name;
            EXPECT_EQ(s.status->text, language == UiLanguage::English ? c.en : c.id) << c.name;
            if (c.private_written) {
                EXPECT_EQ(test::read_file(key), s.result->private_key) << c.name;
                EXPECT_EQ(mode_of(key), 0600u) << c.name;
            }
        }
    }
    // No temporary file stays behind.
    for (const auto& e : fs::recursive_directory_iterator(home_)) {
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
    }
}

TEST_F(KeySave, ADialogThatCannotBeShownIsReported) {
    env_.set("QUORVANE_DIALOG_PROGRAM", (dir_ / "no-such-dialog").string());
    KeyGeneratorState s = with_pair();
    save_key_pair(s);
    ASSERT_TRUE(s.status);
    EXPECT_FALSE(s.status->ok);
    EXPECT_TRUE(s.status->text.starts_with("Could not save: ")) << s.status->text;
}

TEST_F(KeySave, WithoutHomeThereIsNoStartFolder) {
    for (bool empty : {false, true}) {
        if (empty) env_.set("HOME", "");
        else env_.unset("HOME");
        EXPECT_FALSE(key_save_start_folder());
        answer(dir_ / "k");
        KeyGeneratorState s = with_pair();
        save_key_pair(s);
        EXPECT_NE(dialog_args().find("--filename=id_ed25519\n"), std::string::npos) << dialog_args();
    }
}

}  // namespace
}  // namespace qv
