/*
 * Checks the dialog functions without a display, by running a small shell script in place of the
 * real dialog program. A test sets the script's answer with reply(), calls a dialog function, and
 * then compares the returned value and the arguments the script recorded. Test and script share
 * nothing but files in the temporary folder, so an answer stays in force until the next reply(),
 * and recorded calls pile up until forget_calls(). Most functions come in two forms: the checked
 * one reports an error, while the plain one gives an empty result or ignores the failure.
 */
#include "platform/dialogs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "scoped_env.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Args = std::vector<std::string>;

// A fake dialog program named by QUORVANE_DIALOG_PROGRAM. Each call writes its
// arguments (NUL-terminated) to calls/<n>, prints the file "reply" to stdout
// and "complaint" to stderr, and exits with the number in "status" (0 if none).
class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must exist before the first run, because the script both counts the files in it and
        // writes there.
        fs::create_directories(dir_ / "calls");
        program_ = dir_ / "fake-zenity";
        write_program(program_);
        env_.set("QUORVANE_DIALOG_PROGRAM", program_.string());
    }

    // The text in before_exit runs after the call is recorded and the reply printed, but before
    // the normal exit. A script that kills itself or leaves early is therefore still counted in
    // calls().
    void write_program(const fs::path& where, const std::string& before_exit = "") {
        // Goes into the script between single quotes, so the path may contain spaces but no single
        // quote.
        const std::string d = dir_.path().string();
        // The script names each record after the number of files already there, so the first call
        // writes 0 and the second 1. Arguments end with NUL because they may contain newlines
        // themselves, as --separator does.
        test::write_file(where,
                         "#!/bin/sh\n"
                         "d='" + d + "'\n"
                         "n=$(ls \"$d/calls\" | wc -l)\n"
                         "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$d/calls/$n\"\n"
                         "[ -f \"$d/reply\" ] && cat \"$d/reply\"\n"
                         "[ -f \"$d/complaint\" ] && cat \"$d/complaint\" >&2\n" +
                             before_exit + "exit $(cat \"$d/status\" 2>/dev/null || echo 0)\n",
                         0755);
    }

    void reply(const std::string& out, int status = 0, const std::string& complaint = "") {
        test::write_file(dir_ / "reply", out);
        test::write_file(dir_ / "status", std::to_string(status));
        // Removes what an earlier reply() left behind, since the script would print an old
        // complaint again. Removing a file that doesn't exist is not an error.
        if (complaint.empty()) fs::remove(dir_ / "complaint");
        else test::write_file(dir_ / "complaint", complaint);
    }

    std::vector<Args> calls() const {
        // Only the number of records is taken from the directory, whose order is unspecified. The
        // files are then read by number, which gives the calls in the order they were made.
        std::vector<Args> all(static_cast<size_t>(
            std::distance(fs::directory_iterator(dir_ / "calls"), fs::directory_iterator())));
        for (size_t i = 0; i < all.size(); ++i) {
            std::string raw = test::read_file(dir_ / "calls" / std::to_string(i));
            size_t start = 0;
            for (size_t j = 0; j < raw.size(); ++j) {
                // Each NUL ends one argument, so empty arguments are kept: the bytes a, NUL, NUL
                // give "a" and "".
                if (raw[j] == '\0') {
                    all[i].push_back(raw.substr(start, j - start));
                    start = j + 1;
                }
            }
        }
        return all;
    }

    // Empty both when the program never ran and when it ran without arguments. Use the size of
    // calls() to tell these apart.
    Args last_call() const {
        auto all = calls();
        return all.empty() ? Args{} : all.back();
    }

    // The next call is recorded as number 0 again.
    void forget_calls() {
        for (const auto& e : fs::directory_iterator(dir_ / "calls")) fs::remove(e.path());
    }

    test::TempDir dir_{"qv-dialog"};
    fs::path program_;
    test::ScopedEnv env_;
};

TEST_F(DialogTest, SaveDialogArguments) {
    const fs::path folder = dir_ / "start here";
    struct Case {
        const char* what;
        SaveDialogOptions options;
        Args expected;
    };
    // Each case gives the complete argument list in order. An empty title, name, folder or filter
    // must leave its argument out and not pass an empty value. A folder without a name ends in a
    // slash, and a folder in front of a name without a start folder is dropped.
    const Case cases[] = {
        {"name and filter",
         {"Export sessions", "quorvane-sessions.json", {}, {{"JSON", {"json"}}}},
         {"--file-selection", "--save", "--confirm-overwrite", "--title=Export sessions",
          "--file-filter=JSON | *.json *.JSON", "--filename=quorvane-sessions.json"}},
        {"folder and name",
         {"", "a b.txt", folder, {}},
         {"--file-selection", "--save", "--confirm-overwrite", "--filename=" + folder.string() + "/a b.txt"}},
        {"folder only", {"", "", folder, {}},
         {"--file-selection", "--save", "--confirm-overwrite", "--filename=" + folder.string() + "/"}},
        {"a name with folders keeps its file name", {"", "sub/dir/x.json", {}, {}},
         {"--file-selection", "--save", "--confirm-overwrite", "--filename=x.json"}},
        {"values that start with -", {"-title", "-name", {}, {}},
         {"--file-selection", "--save", "--confirm-overwrite", "--title=-title", "--filename=-name"}},
        {"nothing", {}, {"--file-selection", "--save", "--confirm-overwrite"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Otherwise a case that never started the program would be compared with the arguments of
        // the case before it.
        forget_calls();
        // The newline ends the program's output and must not become part of the path.
        reply("/chosen/file.json\n");
        auto r = save_file_dialog_checked(c.options);
        ASSERT_TRUE(r.has_value()) << r.error().display();
        EXPECT_EQ(*r, std::optional<fs::path>("/chosen/file.json"));
        EXPECT_EQ(last_call(), c.expected);
    }
}

TEST_F(DialogTest, OutcomesOfTheDialogProgram) {
    struct Case {
        const char* what;
        std::string out;
        int status;
        std::string err;
        std::optional<fs::path> chosen;  // when it succeeds
        std::string error;               // substring of the error, empty: succeeds
    };
    // The status alone doesn't decide. Status 1 is a cancel when stderr is empty but an error when
    // it says that no display can be opened, while status 0 is a success even with chatter on
    // stderr. Status 5 counts as nothing chosen, and only the final newline is cut from a path,
    // not its spaces.
    const Case cases[] = {
        {"chosen", "/a b/c.json\n", 0, "", fs::path("/a b/c.json"), ""},
        {"spaces at the end belong to the name", "/x/name  \n", 0, "", fs::path("/x/name  "), ""},
        {"GTK chatter on stderr", "/x/y\n", 0, "Gtk-Message: GtkDialog mapped without a transient parent\n",
         fs::path("/x/y"), ""},
        {"cancel", "", 1, "", std::nullopt, ""},
        {"dialog timeout", "", 5, "", std::nullopt, ""},
        {"no display", "", 1, "\n(zenity:42): Gtk-WARNING **: 20:45:23.586: cannot open display: :99\n",
         std::nullopt, "cannot open display: :99"},
        {"bad option", "", 255, "This option is not available. Please see --help for all possible usages.\n",
         std::nullopt, "exited with status 255"},
        {"other failure", "", 3, "something broke\n", std::nullopt, "something broke"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reply(c.out, c.status, c.err);
        OpenDialogOptions o;
        auto checked = open_file_dialog_checked(o);
        // Runs the program a second time with the same reply. The plain form can't tell a cancel
        // from a failure, as both give no path.
        auto plain = open_file_dialog(o);
        if (c.error.empty()) {
            ASSERT_TRUE(checked.has_value()) << checked.error().display();
            EXPECT_EQ(*checked, c.chosen);
            EXPECT_EQ(plain, c.chosen);
        } else {
            ASSERT_FALSE(checked.has_value());
            EXPECT_THAT(checked.error().display(), HasSubstr(c.error));
            EXPECT_THAT(checked.error().display(), HasSubstr("could not show the dialog"));
            EXPECT_EQ(plain, std::nullopt);
        }
    }
}

TEST_F(DialogTest, KilledDialogIsAnError) {
    // The shell kills itself, so there is no exit status and the error must name the signal.
    write_program(program_, "kill -KILL $$\n");
    auto r = pick_folder_dialog_checked("Pick");
    ASSERT_FALSE(r.has_value());
    EXPECT_THAT(r.error().display(), HasSubstr("killed by signal 9"));
}

TEST_F(DialogTest, SaveRetriesWithoutConfirmOverwriteWhereZenityRejectsIt) {
    // zenity 3.91 refuses --confirm-overwrite; its GTK 4 chooser always asks.
    write_program(program_,
                  "for a in \"$@\"; do [ \"$a\" = --confirm-overwrite ] && "
                  "{ echo 'This option is not available. Please see --help for all possible usages.' >&2; "
                  "exit 255; }; done\n");
    // Used by both runs. The first leaves with 255 before it reads the status, while the second
    // has no --confirm-overwrite, passes the added loop and exits with 0.
    reply("/saved.json\n");
    auto r = save_file_dialog_checked({"Save", "x.json", {}, {}});
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(*r, std::optional<fs::path>("/saved.json"));
    auto all = calls();
    // Exactly one retry, which differs from the first call only in the missing option.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_THAT(all[0], ::testing::Contains("--confirm-overwrite"));
    EXPECT_THAT(all[1], ElementsAre("--file-selection", "--save", "--title=Save", "--filename=x.json"));
}

TEST_F(DialogTest, OpenFilesGivesEveryChosenFile) {
    const fs::path folder = dir_.path();
    // The third name contains a pipe, which is zenity's default separator. It stays whole because
    // the call asks for newlines between the names.
    reply("/a/one.txt\n/b/two words.txt\n/c/three|pipe.txt\n");
    auto r = open_files_dialog_checked({"Upload", folder, {{"Text", {"txt", ".md"}}}});
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_THAT(*r, ElementsAre(fs::path("/a/one.txt"), fs::path("/b/two words.txt"), fs::path("/c/three|pipe.txt")));
    EXPECT_THAT(last_call(), ElementsAre("--file-selection", "--multiple", "--separator=\n", "--title=Upload",
                                         "--file-filter=Text | *.txt *.TXT *.md *.MD",
                                         "--filename=" + folder.string() + "/"));

    // A cancel is a success with an empty list and not an error.
    reply("", 1);
    auto cancelled = open_files_dialog_checked({});
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_TRUE(cancelled->empty());
    EXPECT_TRUE(open_files_dialog({}).empty());
}

TEST_F(DialogTest, OpenFileAndPickFolderArguments) {
    reply("/picked\n");
    // The pattern * is passed on as it stands, without a dot or an upper-case twin.
    ASSERT_TRUE(open_file_dialog_checked({"Open", "/srv/data", {{"Key files", {"pem", "*"}}}}).has_value());
    EXPECT_THAT(last_call(), ElementsAre("--file-selection", "--title=Open", "--file-filter=Key files | *.pem *.PEM *",
                                         "--filename=/srv/data/"));

    // This folder already ends in a slash and must not get a second one. The call above gives the
    // same folder without a slash, and both end up as /srv/data/.
    auto folder = pick_folder_dialog_checked("Choose a folder", "/srv/data/");
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(*folder, std::optional<fs::path>("/picked"));
    EXPECT_THAT(last_call(), ElementsAre("--file-selection", "--directory", "--title=Choose a folder",
                                         "--filename=/srv/data/"));
    // The earlier reply still applies. With no title and no folder only the two fixed arguments
    // remain.
    EXPECT_EQ(pick_folder_dialog("", {}), std::optional<fs::path>("/picked"));
    EXPECT_THAT(last_call(), ElementsAre("--file-selection", "--directory"));
}

TEST_F(DialogTest, FilterSpellings) {
    struct Case {
        FileFilter filter;
        std::optional<std::string> expected;  // none: no --file-filter at all
    };
    // Each pattern appears as written and in upper case, once if both are the same: Cfg gives
    // *.Cfg *.CFG, but 123 gives only *.123. A pipe in the name becomes a slash, because zenity
    // splits the name from the patterns there. An empty name is replaced by the patterns. Patterns
    // that are empty or contain a space or a pipe are dropped, and if none is left the whole
    // argument goes.
    const Case cases[] = {
        {{"JSON", {"json"}}, "--file-filter=JSON | *.json *.JSON"},
        {{"Mixed", {".ini", "*.Cfg", "123"}}, "--file-filter=Mixed | *.ini *.INI *.Cfg *.CFG *.123"},
        {{"A|B", {"a"}}, "--file-filter=A/B | *.a *.A"},
        {{"", {"rdp"}}, "--file-filter=*.rdp *.RDP | *.rdp *.RDP"},
        {{"All files", {"*"}}, "--file-filter=All files | *"},
        {{"Broken", {"", "a b", "x|y"}}, std::nullopt},
        {{"None", {}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter.name);
        reply("/x\n");
        ASSERT_TRUE(open_file_dialog_checked({"", {}, {c.filter}}).has_value());
        Args expected{"--file-selection"};
        if (c.expected) expected.push_back(*c.expected);
        EXPECT_EQ(last_call(), expected);
    }
}

TEST_F(DialogTest, RelativeStartFolderBecomesAbsolute) {
    reply("/x\n");
    // The folder is resolved against the current directory of the test process.
    ASSERT_TRUE(open_file_dialog_checked({"", "some/rel", {}}).has_value());
    EXPECT_THAT(last_call(),
                ElementsAre("--file-selection", "--filename=" + (fs::current_path() / "some/rel").string() + "/"));
}

TEST_F(DialogTest, MessageBoxArguments) {
    struct Case {
        MessageLevel level;
        const char* kind;
    };
    const Case cases[] = {
        {MessageLevel::Info, "--info"}, {MessageLevel::Warning, "--warning"}, {MessageLevel::Error, "--error"}};
    // Holds what could be misread on the way: a leading dash, markup, an ampersand, a backslash
    // followed by n, and a real newline. All of it must arrive unchanged in one --text argument.
    const std::string text = "-starts with a dash <b>not bold</b> & \\n stays\nsecond line";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        reply("", 0);
        ASSERT_TRUE(message_box_checked("Quorvane", text, c.level).has_value());
        EXPECT_THAT(last_call(), ElementsAre(c.kind, "--no-markup", "--text=" + text, "--title=Quorvane"));
    }
    reply("", 0);
    // The length of 8 is needed to get the NUL and the text after it into the string. A program
    // argument ends at the first NUL, so only "cut" arrives. The empty title adds no argument.
    ASSERT_TRUE(message_box_checked("", std::string("cut\0here", 8), MessageLevel::Info).has_value());
    EXPECT_THAT(last_call(), ElementsAre("--info", "--no-markup", "--text=cut"));
}

TEST_F(DialogTest, MessageBoxClosedOrFailing) {
    reply("", 1);  // the window was closed instead of pressing OK
    // Without a complaint on stderr, status 1 only means that the message was dismissed, so it is
    // not a failure.
    EXPECT_TRUE(message_box_checked("T", "closed", MessageLevel::Warning).has_value());
    reply("", 1, "(zenity:7): Gtk-WARNING **: 10:00:00.000: cannot open display: \n");
    auto r = message_box_checked("T", "no display", MessageLevel::Error);
    ASSERT_FALSE(r.has_value());
    EXPECT_THAT(r.error().display(), HasSubstr("cannot open display"));
    // The plain form returns nothing, so this only checks that it comes back after a failure.
    message_box("T", "ignored failure", MessageLevel::Error);
}

TEST_F(DialogTest, DialogProgramThatCannotStart) {
    // Replaces the script set in SetUp() with a path that can't be run, so the failure comes from
    // starting the program and not from its exit status.
    env_.set("QUORVANE_DIALOG_PROGRAM", "/nonexistent/zenity");
    auto r = save_file_dialog_checked({});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), "cannot start /nonexistent/zenity: No such file or directory");
    EXPECT_EQ(save_file_dialog({}), std::nullopt);
    EXPECT_FALSE(message_box_checked("T", "x", MessageLevel::Info).has_value());
    message_box("T", "x", MessageLevel::Info);
}

TEST_F(DialogTest, DefaultProgramIsZenityOnPath) {
    fs::create_directories(dir_ / "bin");
    // The same script under the default name. It still records into the folder that calls() reads.
    write_program(dir_ / "bin/zenity");
    // Put in front of the rest of PATH, so the script is found before any zenity installed on the
    // machine.
    env_.prepend_path((dir_ / "bin").string());
    for (bool empty_setting : {false, true}) {
        SCOPED_TRACE(empty_setting ? "empty setting" : "unset");
        // An empty setting must behave like none at all and not be taken as a program name.
        if (empty_setting) env_.set("QUORVANE_DIALOG_PROGRAM", "");
        else env_.unset("QUORVANE_DIALOG_PROGRAM");
        EXPECT_EQ(dialog_program(), "zenity");
        forget_calls();
        reply("/from/path\n");
        auto r = open_file_dialog_checked({});
        ASSERT_TRUE(r.has_value()) << r.error().display();
        EXPECT_EQ(*r, std::optional<fs::path>("/from/path"));
        // Shows that the script on PATH was the program that ran, and that it ran once.
        EXPECT_EQ(calls().size(), 1u);
    }
    // Only the name is asked for and nothing is started, so this program doesn't need to exist.
    env_.set("QUORVANE_DIALOG_PROGRAM", "/opt/dialogs/mine");
    EXPECT_EQ(dialog_program(), "/opt/dialogs/mine");
}

}  // namespace
}  // namespace qv
