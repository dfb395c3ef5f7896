#include "platform/dialogs.h"

#include <cstdlib>

#include "platform/process.h"

namespace qv {
namespace fs = std::filesystem;

std::string dialog_program() {
    const char* p = std::getenv("QUORVANE_DIALOG_PROGRAM");
    return p && *p ? std::string(p) : std::string("zenity");
}

std::optional<fs::path> save_file_dialog(const SaveDialogOptions& options) {
    auto r = save_file_dialog_checked(options);
    return r ? *r : std::nullopt;
}

std::vector<fs::path> open_files_dialog(const OpenDialogOptions& options) {
    auto r = open_files_dialog_checked(options);
    return r ? *r : std::vector<fs::path>{};
}

std::optional<fs::path> open_file_dialog(const OpenDialogOptions& options) {
    auto r = open_file_dialog_checked(options);
    return r ? *r : std::nullopt;
}

std::optional<fs::path> pick_folder_dialog(std::string_view title, const fs::path& start_folder) {
    auto r = pick_folder_dialog_checked(title, start_folder);
    return r ? *r : std::nullopt;
}

void message_box(std::string_view title, std::string_view text, MessageLevel level) {
    (void)message_box_checked(title, text, level);
}

#if !defined(__APPLE__)
// zenity 3.x. Every value goes in the "--option=VALUE" form, so a value that
// starts with "-" is never read as an option.
namespace {

constexpr std::string_view kSeparator = "\n";  // between the files of --multiple

std::string strip_final_newline(std::string s) {
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// The line of stderr that says why, without GTK's "(zenity:123): Gtk-WARNING **: time:" prefix.
std::string reason_from(const std::string& err) {
    std::string_view rest = err;
    std::string_view last;
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (line.find("cannot open display") != std::string_view::npos) {
            return std::string(line.substr(line.find("cannot open display")));
        }
        if (line.find_first_not_of(" \t\r") != std::string_view::npos) last = line;
    }
    return std::string(last);
}

// The dialog's output on OK, none on cancel, an error when it could not be shown.
Result<std::optional<std::string>> run_dialog(const std::vector<std::string>& args) {
    std::vector<std::string> argv{dialog_program()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto run = run_process(argv);
    if (!run) return fail(run.error());
    const auto& p = *run;
    if (p.exit_code == 0) return std::optional<std::string>(strip_final_newline(p.out));
    // 1 is Cancel or the window closed, 5 the dialog's own timeout; but GTK
    // without a display exits with 1 as well.
    bool no_display = p.err.find("cannot open display") != std::string::npos;
    if ((p.exit_code == 1 && !no_display) || p.exit_code == 5) return std::optional<std::string>();
    std::string status = p.exit_code < 0 ? "was killed by signal " + std::to_string(p.signal)
                                          : "exited with status " + std::to_string(p.exit_code);
    std::string why = reason_from(p.err);
    Error e(argv[0] + " could not show the dialog (" + status + ")");
    return fail(why.empty() ? e : Error(why).context(e.message()));
}

bool unknown_option(const Error& e) {
    return e.display().find("This option is not available") != std::string::npos;
}

std::string ascii_upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

// "--file-filter=NAME | *.a *.A": zenity splits at "|" and at spaces.
std::optional<std::string> filter_arg(const FileFilter& f) {
    std::string patterns;
    auto add = [&](const std::string& p) {
        if (!patterns.empty()) patterns += ' ';
        patterns += p;
    };
    for (std::string ext : f.extensions) {
        if (ext.starts_with("*.")) ext.erase(0, 2);
        else if (ext.starts_with(".")) ext.erase(0, 1);
        if (ext.empty() || ext.find_first_of(" |") != std::string::npos) continue;
        if (ext == "*") {
            add("*");
            continue;
        }
        add("*." + ext);
        // GTK 3 matches patterns case-sensitively.
        if (auto upper = ascii_upper(ext); upper != ext) add("*." + upper);
    }
    if (patterns.empty()) return std::nullopt;
    std::string name;
    for (char c : f.name) name += c == '|' ? '/' : c;
    if (name.empty()) name = patterns;
    return "--file-filter=" + name + " | " + patterns;
}

void add_common(std::vector<std::string>& args, std::string_view title, const std::vector<FileFilter>& filters) {
    if (!title.empty()) args.push_back("--title=" + std::string(title));
    for (const auto& f : filters) {
        if (auto a = filter_arg(f)) args.push_back(*a);
    }
}

// zenity opens the folder of an absolute --filename, and with a final "/" selects nothing in it.
std::string folder_arg(const fs::path& folder) {
    std::error_code ec;
    fs::path abs = fs::absolute(folder, ec);
    std::string s = (ec ? folder : abs).string();
    if (!s.ends_with('/')) s += '/';
    return "--filename=" + s;
}

std::optional<fs::path> as_path(const std::optional<std::string>& out) {
    if (!out || out->empty()) return std::nullopt;
    return fs::path(*out);
}

}  // namespace

Result<std::optional<fs::path>> save_file_dialog_checked(const SaveDialogOptions& options) {
    std::vector<std::string> args{"--file-selection", "--save"};
    add_common(args, options.title, options.filters);
    std::string name = fs::path(options.file_name).filename().string();
    if (!options.start_folder.empty()) {
        std::string folder = folder_arg(options.start_folder);
        args.push_back(folder + name);
    } else if (!name.empty()) {
        args.push_back("--filename=" + name);
    }
    // zenity 3.x overwrites silently without --confirm-overwrite. 3.91 rejects
    // the option, and its GTK 4 chooser always asks: try again without it.
    std::vector<std::string> with_confirm = args;
    with_confirm.insert(with_confirm.begin() + 2, "--confirm-overwrite");
    auto out = run_dialog(with_confirm);
    if (!out && unknown_option(out.error())) out = run_dialog(args);
    if (!out) return fail(out.error());
    return as_path(*out);
}

Result<std::vector<fs::path>> open_files_dialog_checked(const OpenDialogOptions& options) {
    std::vector<std::string> args{"--file-selection", "--multiple", "--separator=" + std::string(kSeparator)};
    add_common(args, options.title, options.filters);
    if (!options.start_folder.empty()) args.push_back(folder_arg(options.start_folder));
    auto out = run_dialog(args);
    if (!out) return fail(out.error());
    std::vector<fs::path> files;
    if (!*out) return files;
    // A file name with a newline in it cannot be told apart; nothing else can.
    std::string_view rest = **out;
    while (!rest.empty()) {
        auto at = rest.find(kSeparator);
        auto item = rest.substr(0, at);
        if (!item.empty()) files.emplace_back(std::string(item));
        if (at == std::string_view::npos) break;
        rest.remove_prefix(at + kSeparator.size());
    }
    return files;
}

Result<std::optional<fs::path>> open_file_dialog_checked(const OpenDialogOptions& options) {
    std::vector<std::string> args{"--file-selection"};
    add_common(args, options.title, options.filters);
    if (!options.start_folder.empty()) args.push_back(folder_arg(options.start_folder));
    auto out = run_dialog(args);
    if (!out) return fail(out.error());
    return as_path(*out);
}

Result<std::optional<fs::path>> pick_folder_dialog_checked(std::string_view title, const fs::path& start_folder) {
    std::vector<std::string> args{"--file-selection", "--directory"};
    add_common(args, title, {});
    if (!start_folder.empty()) args.push_back(folder_arg(start_folder));
    auto out = run_dialog(args);
    if (!out) return fail(out.error());
    return as_path(*out);
}

Result<void> message_box_checked(std::string_view title, std::string_view text, MessageLevel level) {
    const char* kind = level == MessageLevel::Error     ? "--error"
                       : level == MessageLevel::Warning ? "--warning"
                                                        : "--info";
    // --no-markup: "<" and "&" in the text are shown, not parsed as Pango markup.
    // argv cannot carry a NUL: the text ends there.
    std::string body(text.substr(0, text.find('\0')));
    std::vector<std::string> args{kind, "--no-markup", "--text=" + body};
    if (!title.empty()) args.push_back("--title=" + std::string(title.substr(0, title.find('\0'))));
    auto out = run_dialog(args);
    if (!out) return fail(out.error());
    return {};
}
#endif

}  // namespace qv
