#include "tools/system_lists.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string.h>

#include "core/text.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "platform/process.h"
#include "tools/linux_hardware.h"

namespace qv {
namespace {

// The lines of a text split at "\n", each without a "\r" that ends it.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == text.size()) break;
        start = end + 1;
    }
    return lines;
}

// Where the first white-space character at or after `pos` begins, and its length.
std::pair<std::size_t, std::size_t> find_white_space(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        Utf8Char c = decode_utf8_char(text, pos);
        if (c.valid && is_white_space(c.code_point)) return {pos, c.length};
        pos += c.length;
    }
    return {std::string_view::npos, 0};
}

std::string_view trim_start(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        Utf8Char c = decode_utf8_char(text, pos);
        if (!c.valid || !is_white_space(c.code_point)) break;
        pos += c.length;
    }
    return text.substr(pos);
}

std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        auto [ws, len] = find_white_space(line, pos);
        if (ws == std::string_view::npos) {
            fields.push_back(line.substr(pos));
            break;
        }
        if (ws > pos) fields.push_back(line.substr(pos, ws - pos));
        pos = ws + len;
    }
    return fields;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t pos = 0;
    while (true) {
        std::size_t at = text.find(from, pos);
        if (at == std::string_view::npos) break;
        out.append(text.substr(pos, at - pos));
        out.append(to);
        pos = at + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

std::string exit_text(const ProcessOutput& out) {
    if (out.signal != 0) {
        const char* abbrev = sigabbrev_np(out.signal);
        if (abbrev != nullptr) return fmt::format("signal: {} (SIG{})", out.signal, abbrev);
        return fmt::format("signal: {}", out.signal);
    }
    return fmt::format("exit status: {}", out.exit_code);
}

// The system's own description of a start failure, without our context.
std::string os_cause(const Error& e) { return e.causes().empty() ? e.message() : e.causes().front(); }

std::optional<std::string> find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    std::string_view rest(path);
    while (true) {
        std::size_t colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        if (dir.empty()) dir = ".";
        std::string candidate = std::string(dir) + "/" + name;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

template <class T>
void store_and_wake(const std::shared_ptr<ResultSlot<T>>& slot, T outcome, const Wake& wake) {
    slot->put(std::move(outcome));
    if (wake) wake();
}

}  // namespace

Result<std::string> run_command_capture(std::string_view program, const std::vector<std::string>& args) {
    std::vector<std::string> argv;
    argv.reserve(args.size() + 1);
    argv.emplace_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    auto ran = run_process(argv);
    if (!ran) return fail(fmt::format("{}: {}", program, os_cause(ran.error())));
    std::string out = decode_utf8_lossy(ran->out);
    if (ran->exit_code == 0 && ran->signal == 0) return out;
    if (!trim_white_space(out).empty()) return out;
    std::string err(trim_white_space(decode_utf8_lossy(ran->err)));
    if (!err.empty()) return fail(std::move(err));
    return fail(fmt::format("{}: {}", program, exit_text(*ran)));
}

std::vector<ListRow> non_empty_lines(std::string_view text) {
    std::vector<ListRow> rows;
    for (std::string_view line : split_lines(text)) {
        if (trim_white_space(line).empty()) continue;
        rows.push_back(ListRow{std::string(trim_white_space_end(line))});
    }
    return rows;
}

std::vector<ListRow> parse_ps_rows(std::string_view text) {
    std::vector<ListRow> rows;
    for (std::string_view line : split_lines(text)) {
        line = trim_start(line);
        auto [pid_end, pid_ws] = find_white_space(line, 0);
        if (pid_end == std::string_view::npos) continue;
        std::string_view pid = line.substr(0, pid_end);
        std::string_view rest = trim_start(line.substr(pid_end));
        auto [mem_end, mem_ws] = find_white_space(rest, 0);
        if (mem_end == std::string_view::npos) continue;
        std::string_view memory = rest.substr(0, mem_end);
        std::string_view command = trim_white_space(rest.substr(mem_end + mem_ws));
        // A path gives its last part. Linux prints the bare name, and a
        // kernel thread's name may hold a "/" of its own ("kworker/0:1").
        std::string_view name = command;
        if (command.starts_with('/')) name = command.substr(command.rfind('/') + 1);
        rows.push_back(ListRow{std::string(name), std::string(pid), trf("{} K", "{} K", memory)});
    }
    return rows;
}

void append_lsof_rows(std::string_view text, std::vector<ListRow>& rows) {
    std::set<ListRow> seen(rows.begin(), rows.end());
    for (std::string_view line : split_lines(text)) {
        std::vector<std::string_view> fields = split_fields(line);
        if (fields.size() < 9 || fields[0] == "COMMAND") continue;
        std::string_view name = fields[8];
        std::size_t colon = name.rfind(':');
        std::string_view address = colon == std::string_view::npos ? name : name.substr(0, colon);
        std::string_view port = colon == std::string_view::npos ? std::string_view() : name.substr(colon + 1);
        ListRow row{std::string(fields[7]), std::string(address), std::string(port), std::string(fields[1]),
                    replace_all(fields[0], "\\x20", " ")};
        if (seen.insert(row).second) rows.push_back(std::move(row));
    }
}

ListTable make_list_table(ToolKind list_kind, std::vector<ListRow> rows) {
    ListTable table;
    table.rows = std::move(rows);
    switch (list_kind) {
        case ToolKind::RunningProcesses:
            table.columns = {std::string(tr("Process", "Proses")), std::string(tr("PID", "PID")),
                             std::string(tr("Memory", "Memori"))};
            table.end_columns = std::pair<std::size_t, std::size_t>{1, 0};
            break;
        case ToolKind::HardwareDevices:
            table.columns = {std::string(tr("Detail", "Rincian"))};
            table.monospace = true;
            break;
        default:
            table.columns = {std::string(tr("Proto", "Proto")), std::string(tr("Address", "Alamat")),
                             std::string(tr("Port", "Port")), std::string(tr("PID", "PID")),
                             std::string(tr("Process", "Proses"))};
            table.end_columns = std::pair<std::size_t, std::size_t>{3, 4};
            break;
    }
    return table;
}

Result<ListTable> load_list_table(ToolKind list_kind) {
    switch (list_kind) {
        case ToolKind::RunningProcesses: {
            auto out = run_command_capture("ps", {"-axo", "pid=,rss=,comm="});
            if (!out) return fail(out.error());
            return make_list_table(list_kind, parse_ps_rows(*out));
        }
        case ToolKind::HardwareDevices: {
#ifdef __APPLE__
            auto out = run_command_capture(
                "system_profiler", {"SPHardwareDataType", "SPDisplaysDataType", "SPUSBDataType", "SPStorageDataType"});
            if (!out) return fail(out.error());
            return make_list_table(list_kind, non_empty_lines(*out));
#else
            // No system_profiler here: the same kind of indented records,
            // made from /sys, /proc, lspci and lsusb.
            return make_list_table(list_kind, non_empty_lines(linux_hardware_report()));
#endif
        }
        default: {
            std::vector<ListRow> rows;
            // A failed run counts as no output: this list never fails.
            auto tcp = run_command_capture("lsof", {"-nP", "-iTCP", "-sTCP:LISTEN"});
            append_lsof_rows(tcp ? std::string_view(*tcp) : std::string_view(), rows);
            auto udp = run_command_capture("lsof", {"-nP", "-iUDP"});
            append_lsof_rows(udp ? std::string_view(*udp) : std::string_view(), rows);
            return make_list_table(list_kind, std::move(rows));
        }
    }
}

Result<std::string> end_process(std::string_view pid) {
    const bool digits = !pid.empty() && pid.find_first_not_of("0123456789") == std::string_view::npos;
    if (!digits) return fail(trf("Not a process id: {}", "Bukan id proses: {}", pid));
    // Its value, saturated: a number too large is nobody's, and kill says so.
    unsigned long long value = 0;
    for (char c : pid) {
        value = value > 1'000'000'000'000ULL ? value : value * 10 + static_cast<unsigned>(c - '0');
    }
    // kill 0 would signal our whole process group.
    if (value == 0) return fail(trf("Not a process id: {}", "Bukan id proses: {}", pid));
    if (value == 1) {
        return fail(trf("Process {} starts and stops the whole system; it is not ended.",
                        "Proses {} menjalankan dan menghentikan seluruh sistem; proses ini tidak diakhiri.", pid));
    }
    if (value == static_cast<unsigned long long>(::getpid())) {
        return fail(trf("Process {} is Quorvane itself; it is not ended.",
                        "Proses {} adalah Quorvane sendiri; proses ini tidak diakhiri.", pid));
    }
    auto killed = run_command_capture("kill", {std::string(pid)});
    if (!killed) return fail(killed.error());
    return trf("Process {} ended.", "Proses {} diakhiri.", pid);
}

std::vector<std::string> terminal_candidates() {
    return {"x-terminal-emulator", "gnome-terminal", "konsole",  "xfce4-terminal", "mate-terminal",
            "lxterminal",          "tilix",          "alacritty", "kitty",          "xterm"};
}

Result<void> open_terminal() {
#ifdef __APPLE__
    auto out = run_command_capture("open", {"-a", "Terminal"});
    if (!out) return fail(out.error());
    return {};
#else
    for (const std::string& name : terminal_candidates()) {
        std::optional<std::string> path = find_on_path(name);
        if (!path) continue;
        auto started = spawn_detached({*path});
        if (!started) return fail(fmt::format("{}: {}", name, os_cause(started.error())));
        return {};
    }
    return fail(std::string(tr("no terminal app found (x-terminal-emulator, gnome-terminal, konsole, xterm…)",
                               "tidak ada aplikasi terminal (x-terminal-emulator, gnome-terminal, konsole, xterm…)")));
#endif
}

void run_list_loader(ToolKind list_kind, ListLoadSlot slot, Wake wake) {
    store_and_wake(slot, load_list_table(list_kind), wake);
}

void run_end_process(std::string pid, EndProcessSlot slot, Wake wake) {
    store_and_wake(slot, end_process(pid), wake);
}

void run_open_terminal(OpenTerminalSlot slot, Wake wake) { store_and_wake(slot, open_terminal(), wake); }

}  // namespace qv
