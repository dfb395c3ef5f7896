// The system lists' worker side: commands run through fake programs at the
// front of PATH, their exit-status rules, and every format detail of ps,
// lsof, the hardware records and kill.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/language.h"
#include "fake_commands.h"
#include "tools/linux_hardware.h"
#include "tools/system_lists.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Rows = std::vector<ListRow>;

struct CaptureCase {
    const char* name;
    const char* body;  // the fake program's script
    std::optional<std::string> output;
    std::optional<std::string> error;
};

TEST(RunCommandCapture, FollowsTheExitStatusRules) {
    const CaptureCase cases[] = {
        {"success keeps the output untrimmed", "printf '  a b\\n\\n'", "  a b\n\n", {}},
        {"output wins over a failure status", "printf 'data\\n'; exit 3", "data\n", {}},
        {"a failure's trimmed stderr", "printf ' \\n'; printf '  boom here \\n' >&2; exit 3", {}, "boom here"},
        {"a silent failure names its status", "exit 3", {}, "fake: exit status: 3"},
        {"white-space stderr counts as silent", "printf ' \\n\\t' >&2; exit 4", {}, "fake: exit status: 4"},
        {"a signal names its signal", "kill -9 $$", {}, "fake: signal: 9 (SIGKILL)"},
        {"invalid UTF-8 is replaced", "printf 'a\\377b'", "a\xEF\xBF\xBD" "b", {}},
        {"stdin is empty", "/bin/cat; printf done", "done", {}},
    };
    for (const CaptureCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeCommands bin;
        bin.add("fake", c.body);
        auto got = run_command_capture("fake", {});
        if (c.output) {
            ASSERT_TRUE(got) << got.error().display();
            EXPECT_EQ(*got, *c.output);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().display(), *c.error);
        }
    }
}

TEST(RunCommandCapture, ArgumentsReachTheProgramAsTheyAre) {
    test::FakeCommands bin;
    bin.add("fake", "for a in \"$@\"; do printf '[%s]' \"$a\"; done");
    auto got = run_command_capture("fake", {"-axo", "$(touch /tmp/qv-never)", "a b;c", ""});
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(*got, "[-axo][$(touch /tmp/qv-never)][a b;c][]");
    EXPECT_FALSE(fs::exists("/tmp/qv-never"));
}

TEST(RunCommandCapture, AProgramThatCannotStartIsNamedWithTheSystemsReason) {
    test::FakeCommands bin;
    auto missing = run_command_capture("qv-no-such-program", {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "qv-no-such-program: No such file or directory");

    test::write_file(bin / "not-executable", "#!/bin/sh\necho hi\n", 0644);
    auto refused = run_command_capture("not-executable", {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "not-executable: Permission denied");
}

TEST(NonEmptyLines, KeepsIndentationAndDropsBlankLines) {
    EXPECT_EQ(non_empty_lines("Hardware:\r\n\n    Hardware Overview:  \r\n \t \n      Memory: 8 GB\n\xC2\xA0\n"),
              (Rows{{"Hardware:"}, {"    Hardware Overview:"}, {"      Memory: 8 GB"}}));
    EXPECT_TRUE(non_empty_lines("").empty());
    EXPECT_TRUE(non_empty_lines("\n\r\n   \n").empty());
}

TEST(PsRows, ReadEachLineAsNamePidAndMemory) {
    const struct {
        const char* line;
        Rows rows;
    } cases[] = {
        {"   123    4567 /usr/libexec/some tool", {{"some tool", "123", "4567 K"}}},
        {"1 9876 systemd\r", {{"systemd", "1", "9876 K"}}},
        // Linux prints bare names; a kernel thread's own "/" stays.
        {"   57     0 kworker/0:1-events", {{"kworker/0:1-events", "57", "0 K"}}},
        {"  200 12 /usr/bin/", {{"", "200", "12 K"}}},
        {"  300 1.5 x  ", {{"x", "300", "1.5 K"}}},
        {"  123 4567", {}},
        {"  123", {}},
        {"", {}},
        {"\t42\t\t77\tname with  spaces ", {{"name with  spaces", "42", "77 K"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parse_ps_rows(c.line), c.rows);
    }
}

TEST(LsofRows, ReadProtocolAddressPortPidAndCommand) {
    const std::string tcp =
        "COMMAND     PID USER   FD   TYPE DEVICE SIZE/OFF NODE NAME\n"
        "sshd        812 root    3u  IPv4  21371      0t0  TCP *:8080 (LISTEN)\n"
        "cupsd       640 root    7u  IPv6  19012      0t0  TCP [::1]:631 (LISTEN)\n"
        "odd         7   root    7u  unix  19012      0t0  TCP nocolon\n"
        "My\\x20App   901 ana     9u  IPv4  23001      0t0  TCP 127.0.0.1:5000 (LISTEN)\n"
        "short line with only eight fields here x\n"
        "sshd        812 root    3u  IPv4  21371      0t0  TCP *:8080 (LISTEN)\n"
        "nginx       999 www     6u  IPv4  21999      0t0  TCP *:8080 (LISTEN)\r\n";
    Rows rows;
    append_lsof_rows(tcp, rows);
    append_lsof_rows("COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\n"
                     "avahi 500 avahi 12u IPv4 1 0t0 UDP *:5353\n"
                     "sshd 812 root 3u IPv4 21371 0t0 TCP *:8080 (LISTEN)\n",
                     rows);
    EXPECT_EQ(rows, (Rows{
                        {"TCP", "*", "8080", "812", "sshd"},
                        {"TCP", "[::1]", "631", "640", "cupsd"},
                        {"TCP", "nocolon", "", "7", "odd"},
                        {"TCP", "127.0.0.1", "5000", "901", "My App"},
                        {"TCP", "*", "8080", "999", "nginx"},
                        {"UDP", "*", "5353", "500", "avahi"},
                    }));
}

TEST(ListLoader, RunsPsAndBuildsTheProcessTable) {
    test::FakeCommands bin;
    bin.add("ps", "[ \"$*\" = '-axo pid=,rss=,comm=' ] || exit 9\n"
                  "printf '    1  9876 /sbin/init\\n  412  4567 /usr/libexec/some tool\\n  9 1\\n'");
    auto table = load_list_table(ToolKind::RunningProcesses);
    ASSERT_TRUE(table) << table.error().display();
    EXPECT_EQ(table->columns, (std::vector<std::string>{"Process", "PID", "Memory"}));
    EXPECT_EQ(table->end_columns, (std::pair<std::size_t, std::size_t>{1, 0}));
    EXPECT_FALSE(table->monospace);
    EXPECT_EQ(table->rows, (Rows{{"init", "1", "9876 K"}, {"some tool", "412", "4567 K"}}));

    set_ui_language(UiLanguage::Indonesian);
    auto indonesian = load_list_table(ToolKind::RunningProcesses);
    set_ui_language(UiLanguage::English);
    ASSERT_TRUE(indonesian);
    EXPECT_EQ(indonesian->columns, (std::vector<std::string>{"Proses", "PID", "Memori"}));
}

TEST(ListLoader, AProcessListThatCannotBeReadIsTheCommandsError) {
    {
        test::FakeCommands bin;
        bin.add("ps", "echo 'ps: unknown option' >&2; exit 1");
        auto table = load_list_table(ToolKind::RunningProcesses);
        ASSERT_FALSE(table);
        EXPECT_EQ(table.error().display(), "ps: unknown option");
    }
    {
        test::FakeCommands bin;
        bin.only_fakes();
        auto table = load_list_table(ToolKind::RunningProcesses);
        ASSERT_FALSE(table);
        EXPECT_EQ(table.error().display(), "ps: No such file or directory");
    }
}

TEST(ListLoader, OpenPortsJoinsTcpAndUdpAndNeverFails) {
    test::FakeCommands bin;
    bin.add("lsof",
            "case \"$*\" in\n"
            "'-nP -iTCP -sTCP:LISTEN') printf 'COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\\n"
            "sshd 812 root 3u IPv4 1 0t0 TCP *:22 (LISTEN)\\n' ;;\n"
            "'-nP -iUDP') printf 'COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME\\n"
            "dhclient 77 root 6u IPv4 2 0t0 UDP *:68\\n'; exit 1 ;;\n"
            "*) exit 9 ;;\n"
            "esac");
    auto table = load_list_table(ToolKind::OpenPorts);
    ASSERT_TRUE(table) << table.error().display();
    EXPECT_EQ(table->columns, (std::vector<std::string>{"Proto", "Address", "Port", "PID", "Process"}));
    EXPECT_EQ(table->end_columns, (std::pair<std::size_t, std::size_t>{3, 4}));
    EXPECT_EQ(table->rows, (Rows{{"TCP", "*", "22", "812", "sshd"}, {"UDP", "*", "68", "77", "dhclient"}}));

    bin.add("lsof", "echo 'lsof: WARNING' >&2; exit 1");
    auto failed = load_list_table(ToolKind::OpenPorts);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->rows.empty());
    bin.only_fakes();
    std::filesystem::remove(bin / "lsof");
    auto missing = load_list_table(ToolKind::OpenPorts);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->rows.empty());
}

TEST(ListLoader, OpenPortsFindsARealListener) {
    test::LoopbackListener listener = test::listen_loopback();
    auto table = load_list_table(ToolKind::OpenPorts);
    ::close(listener.fd);
    ASSERT_TRUE(table);
    const std::string pid = std::to_string(::getpid());
    const std::string port = std::to_string(listener.port);
    EXPECT_TRUE(std::any_of(table->rows.begin(), table->rows.end(), [&](const ListRow& r) {
        return r == ListRow{"TCP", "127.0.0.1", port, pid, r[4]};
    })) << "no row for 127.0.0.1:" << port;
}

// A /sys and /proc of a made-up machine.
struct FakeMachine {
    test::TempDir root{"qv-fake-machine"};
    HardwareSources sources{root / "sys", root / "proc"};
    FakeMachine() {
        const fs::path dmi = sources.sys / "class/dmi/id";
        fs::create_directories(dmi);
        test::write_file(dmi / "product_name", "ThinkPad X1\n");
        test::write_file(dmi / "sys_vendor", "LENOVO\n");
        test::write_file(dmi / "bios_version", "N2HET\n");
        fs::create_directories(sources.proc / "sys/kernel");
        fs::create_directories(sources.proc / "self");
        test::write_file(sources.proc / "sys/kernel/osrelease", "6.1.0-test\n");
        test::write_file(sources.proc / "cpuinfo",
                         "processor\t: 0\nmodel name\t: Test CPU @ 2.0GHz\n\nprocessor\t: 1\nmodel name\t: Test CPU @ 2.0GHz\n");
        test::write_file(sources.proc / "meminfo", "MemTotal:        8000000 kB\nMemFree: 1 kB\n");
        test::write_file(sources.proc / "self/mounts",
                         "/dev/root / ext4 rw 0 0\nproc /proc proc rw 0 0\n/dev/root /mnt\\040x ext4 rw 0 0\n"
                         "/dev/sdb1 /media/My\\040Disk vfat rw 0 0\n");
        const fs::path usb = sources.sys / "bus/usb/devices/1-1";
        fs::create_directories(usb);
        test::write_file(usb / "idVendor", "046d\n");
        test::write_file(usb / "idProduct", "c52b\n");
        test::write_file(usb / "product", "USB Receiver\n");
        test::write_file(usb / "busnum", "1\n");
        test::write_file(usb / "devnum", "3\n");
        const fs::path card = sources.sys / "class/drm/card0/device";
        fs::create_directories(card);
        fs::create_directories(sources.sys / "class/drm/card0-HDMI-A-1");
        test::write_file(card / "vendor", "0x8086\n");
        test::write_file(card / "device", "0x5917\n");
        const fs::path disk = sources.sys / "block/nvme0n1";
        fs::create_directories(disk / "device");
        fs::create_directories(sources.sys / "block/loop0");
        test::write_file(disk / "size", "1000215216\n");
        test::write_file(disk / "removable", "0\n");
        test::write_file(disk / "device/model", "Test SSD 512GB\n");
        test::write_file(sources.sys / "block/loop0/size", "8\n");
    }
};

TEST(LinuxHardware, WithoutLspciAndLsusbTheRecordsComeFromSys) {
    FakeMachine m;
    test::FakeCommands bin;
    bin.only_fakes();  // no lspci, no lsusb
    const std::string report = linux_hardware_report(m.sources);
    const std::string expected_start =
        "Hardware:\n\n"
        "    Hardware Overview:\n\n"
        "      Model Name: ThinkPad X1\n"
        "      Manufacturer: LENOVO\n"
        "      Processor Name: Test CPU @ 2.0GHz\n"
        "      Processors: 2\n"
        "      Memory: 8.2 GB\n"
        "      Firmware Version: N2HET\n"
        "      Kernel: 6.1.0-test\n\n"
        "Graphics/Displays:\n\n"
        "    Display controller card0:\n\n"
        "      Vendor ID: 0x8086\n"
        "      Device ID: 0x5917\n\n"
        "USB:\n\n"
        "    USB Receiver:\n\n"
        "      Vendor ID: 0x046d\n"
        "      Product ID: 0xc52b\n"
        "      Location: Bus 001 Device 003\n\n"
        "Storage:\n\n"
        "    root:\n\n"
        "      Mount Point: /\n"
        "      File System: ext4\n";
    EXPECT_EQ(report.substr(0, expected_start.size()), expected_start) << report;
    EXPECT_NE(report.find("      Device Name: /dev/root\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("/mnt x"), std::string::npos) << "a second mount of one device is listed once";
    EXPECT_NE(report.find("    sdb1:\n\n      Mount Point: /media/My Disk\n      File System: vfat\n"
                          "      Device Name: /dev/sdb1\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("    nvme0n1:\n\n      Model: Test SSD 512GB\n      Size: 512.1 GB\n"
                          "      Removable Media: No\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("loop0"), std::string::npos);
}

TEST(LinuxHardware, LspciAndLsusbNameTheDevicesWhenInstalled) {
    FakeMachine m;
    test::FakeCommands bin;
    bin.add_printing("lspci",
                     "00:00.0 Host bridge: Intel Corporation Xeon E3-1200 (rev 02)\n"
                     "00:02.0 VGA compatible controller: Intel Corporation HD Graphics 620 (rev 02)\n"
                     "01:00.0 3D controller: NVIDIA Corporation GP108M\n");
    bin.add_printing("lsusb", "Bus 001 Device 002: ID 8087:0024 Intel Corp. Integrated Rate Matching Hub\n"
                              "Bus 002 Device 001: ID 1d6b:0002\n");
    const std::string report = linux_hardware_report(m.sources);
    EXPECT_NE(report.find("Graphics/Displays:\n\n"
                          "    Intel Corporation HD Graphics 620 (rev 02):\n\n"
                          "      Type: VGA compatible controller\n"
                          "      Bus: PCI 00:02.0\n\n"
                          "    NVIDIA Corporation GP108M:\n\n"
                          "      Type: 3D controller\n"
                          "      Bus: PCI 01:00.0\n\n"
                          "USB:\n\n"
                          "    Intel Corp. Integrated Rate Matching Hub:\n\n"
                          "      Vendor ID: 0x8087\n"
                          "      Product ID: 0x0024\n"
                          "      Location: Bus 001 Device 002\n\n"
                          "    USB device:\n\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("Host bridge"), std::string::npos);
    EXPECT_EQ(report.find("card0"), std::string::npos) << "lspci's answer replaces the /sys fallback";
}

TEST(LinuxHardware, AnEmptyMachineGivesNoSections) {
    test::TempDir empty{"qv-empty-machine"};
    test::FakeCommands bin;
    bin.only_fakes();
    EXPECT_EQ(linux_hardware_report(HardwareSources{empty / "sys", empty / "proc"}), "");
}

TEST(ListLoader, TheHardwareListIsOneIndentedMonospaceColumn) {
    auto table = load_list_table(ToolKind::HardwareDevices);
    ASSERT_TRUE(table) << table.error().display();
    EXPECT_EQ(table->columns, (std::vector<std::string>{"Detail"}));
    EXPECT_FALSE(table->end_columns);
    EXPECT_TRUE(table->monospace);
    ASSERT_FALSE(table->rows.empty());
    EXPECT_EQ(table->rows[0], ListRow{"Hardware:"});
    for (const ListRow& row : table->rows) {
        ASSERT_EQ(row.size(), 1u);
        EXPECT_FALSE(row[0].empty());
        EXPECT_NE(row[0].back(), ' ');
    }
    EXPECT_TRUE(std::any_of(table->rows.begin(), table->rows.end(),
                            [](const ListRow& r) { return r[0].starts_with("      Memory: "); }));
}

TEST(EndProcess, RefusesWhatIsNotAnotherProcessWithoutRunningKill) {
    test::FakeCommands bin;
    const fs::path log = bin / "kill.log";
    bin.add("kill", "echo \"$@\" >> '" + log.string() + "'");
    const std::string own = std::to_string(::getpid());
    const struct {
        std::string pid;
        std::string error;
    } cases[] = {
        {"12a", "Not a process id: 12a"},
        {"", "Not a process id: "},
        {" 12", "Not a process id:  12"},
        {"-1", "Not a process id: -1"},
        {"0", "Not a process id: 0"},
        {"000", "Not a process id: 000"},
        {"1", "Process 1 starts and stops the whole system; it is not ended."},
        {"01", "Process 01 starts and stops the whole system; it is not ended."},
        {own, "Process " + own + " is Quorvane itself; it is not ended."},
        {"٣", "Not a process id: ٣"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pid);
        auto got = end_process(c.pid);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().display(), c.error);
    }
    EXPECT_FALSE(fs::exists(log)) << "kill ran";

    set_ui_language(UiLanguage::Indonesian);
    auto indonesian = end_process("x");
    set_ui_language(UiLanguage::English);
    EXPECT_EQ(indonesian.error().display(), "Bukan id proses: x");
}

TEST(EndProcess, RunsKillWithThePidAndReportsItsOutcome) {
    test::FakeCommands bin;
    const fs::path log = bin / "kill.log";
    bin.add("kill", "printf '%s|' \"$@\" >> '" + log.string() + "'");
    auto ended = end_process("4242");
    ASSERT_TRUE(ended) << ended.error().display();
    EXPECT_EQ(*ended, "Process 4242 ended.");
    EXPECT_EQ(test::read_file(log), "4242|");

    bin.add("kill", "echo 'kill: (4242) - No such process' >&2; exit 1");
    auto gone = end_process("4242");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().display(), "kill: (4242) - No such process");

    bin.add("kill", "exit 1");
    auto silent = end_process("4242");
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().display(), "kill: exit status: 1");
}

TEST(EndProcess, EndsARealProcess) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    auto ended = end_process(std::to_string(child));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(ended) << ended.error().display();
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST(OpenTerminal, StartsTheFirstTerminalFoundOnPath) {
    test::FakeCommands bin;
    bin.only_fakes();
    const fs::path mark = bin / "started";
    // Not executable: skipped.
    test::write_file(bin / "x-terminal-emulator", "#!/bin/sh\n", 0644);
    bin.add("konsole", "echo konsole > '" + mark.string() + "'");
    bin.add("xterm", "echo xterm > '" + mark.string() + "'");
    auto started = open_terminal();
    ASSERT_TRUE(started) << started.error().display();
    for (int i = 0; i < 200 && !fs::exists(mark); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(mark));
    EXPECT_EQ(test::read_file(mark), "konsole\n");
}

TEST(OpenTerminal, PrefersXTerminalEmulatorAndReportsFailures) {
    test::FakeCommands bin;
    bin.only_fakes();
    const fs::path mark = bin / "started";
    bin.add("x-terminal-emulator", "echo x > '" + mark.string() + "'");
    bin.add("xterm", "echo xterm > '" + mark.string() + "'");
    ASSERT_TRUE(open_terminal());
    for (int i = 0; i < 200 && !fs::exists(mark); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(test::read_file(mark), "x\n");

    // Found but cannot start: its interpreter is missing.
    test::write_file(bin / "x-terminal-emulator", "#!/qv/no/such/shell\n", 0755);
    auto broken = open_terminal();
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().display(), "x-terminal-emulator: No such file or directory");

    fs::remove(bin / "x-terminal-emulator");
    fs::remove(bin / "xterm");
    auto none = open_terminal();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().display(), "no terminal app found (x-terminal-emulator, gnome-terminal, konsole, xterm…)");
}

TEST(ThreadBodies, StoreTheirOutcomeAndWakeTheInterface) {
    test::FakeCommands bin;
    bin.add("ps", "echo ' 5 10 /bin/five'");
    bin.add("kill", "exit 0");
    std::atomic<int> wakes{0};
    Wake wake = [&] { ++wakes; };

    auto load = make_result_slot<Result<ListTable>>();
    run_list_loader(ToolKind::RunningProcesses, load, wake);
    auto table = load->take();
    ASSERT_TRUE(table && *table);
    EXPECT_EQ((*table)->rows, (Rows{{"five", "5", "10 K"}}));

    auto end = make_result_slot<Result<std::string>>();
    run_end_process("12a", end, wake);
    auto refused = end->take();
    ASSERT_TRUE(refused && !*refused);
    run_end_process("777", end, wake);
    EXPECT_EQ(end->take()->value(), "Process 777 ended.");

    bin.only_fakes();
    auto terminal = make_result_slot<Result<void>>();
    run_open_terminal(terminal, wake);
    auto outcome = terminal->take();
    ASSERT_TRUE(outcome && !*outcome);
    EXPECT_EQ(wakes.load(), 4);
}

}  // namespace
}  // namespace qv
