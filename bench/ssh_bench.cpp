// Shell channel throughput: `cat` of a 200 MB file through the PTY until the
// bytes arrive as SessionEvent::Output on the tab's channel, against OpenSSH's
// `ssh -tt host cat file > /dev/null` on the same sshd, file and key.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "child_process.h"
#include "compare.h"
#include "session/paths.h"
#include "ssh/known_hosts.h"
#include "ssh/session_task.h"
#include "sshd.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Decimal megabytes, matching the division by 1e6 in main, so the rate is worked out from exactly
// 200 MB. It is also the least number of bytes a session must deliver to count as complete.
constexpr std::size_t kFileSize = 200u * 1000 * 1000;
constexpr int kRounds = 3;

// Lines of printable text, like the output a terminal usually shows.
void write_text_file(const fs::path& path) {
    // The fixed seed gives the same bytes on every run, so figures from different runs stay
    // comparable.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> letter('!', '~');
    std::string line;
    std::ofstream out(path, std::ios::binary);
    std::size_t written = 0;
    while (written < kFileSize) {
        line.clear();
        for (int i = 0; i < 99; ++i) line += static_cast<char>(letter(rng));
        line += '\n';
        // With 99 characters and a newline a line is 100 bytes, so 200,000,000 bytes are exactly
        // 2,000,000 lines. The cut matters only for a size that is not a multiple of 100.
        const std::size_t n = std::min(line.size(), kFileSize - written);
        out.write(line.data(), static_cast<std::streamsize>(n));
        written += n;
    }
}

// Seconds from the start of the connection to the end of the session.
double ours(const qv::test::SshdFixture& sshd, const fs::path& file) {
    asio::io_context io;
    // Without the guard, run() would find no work and return in both threads before the session is
    // spawned.
    auto guard = asio::make_work_guard(io);
    std::thread a([&] { io.run(); }), b([&] { io.run(); });

    auto channels = qv::make_session_channels([] {});
    qv::Session session;
    session.host = sshd.host();
    session.port = static_cast<std::uint16_t>(sshd.port());
    session.username = sshd.user();
    session.auth = qv::AuthMethod::Key;
    session.key_path = sshd.client_key_path(qv::test::KeyType::Ed25519).string();
    qv::SessionTask task{
        .sink = std::move(channels.sink),
        .session = session,
        .password = std::nullopt,
        .commands = std::move(channels.commands),
        .sftp_commands = std::move(channels.sftp_commands),
    };
    // Atomic because the completion callback may set it on an io thread while this one polls it.
    // The callback holds a reference, so this function must not return before it has run.
    std::atomic<bool> ended{false};
    const auto start = Clock::now();
    qv::spawn_ssh_session_task(io.get_executor(), std::move(task), [&] { ended = true; });

    std::size_t bytes = 0;
    bool connected = false, closed = false;
    std::string error;
    // Drained like the UI's frames drain it, only more often.
    while (!closed && error.empty()) {
        // A drained batch is handled to its end even after Closed, so output that sits behind it
        // in the batch is still counted.
        for (auto& event : channels.link.events.drain()) {
            if (auto* out = event.get_if<qv::SessionEvent::Output>()) bytes += out->bytes.size();
            if (event.get_if<qv::SessionEvent::Connected>()) {
                connected = true;
                // exec replaces the shell with cat, so the end of the file also ends the session.
                // A plain cat would return to the prompt and the loop would go on waiting for
                // Closed.
                const std::string command = "exec cat " + file.string() + "\n";
                channels.link.commands.send(qv::SessionCommand::Input{{command.begin(), command.end()}});
            }
            if (event.get_if<qv::SessionEvent::Closed>()) closed = true;
            if (auto* e = event.get_if<qv::SessionEvent::Error>()) error = e->text;
        }
        std::this_thread::sleep_for(1ms);
    }
    // Taken before the teardown below, so dropping the link and joining the threads cost nothing
    // in the figure.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    { auto dropped = std::move(channels.link); }  // the tab lets go
    while (!ended) std::this_thread::sleep_for(1ms);
    // Released only once the task has ended; run() can then return when its remaining handlers are
    // done, which lets both joins finish.
    guard.reset();
    a.join();
    b.join();
    // A session that broke off early would look fast, so it stops the benchmark instead of giving
    // a time. The count may exceed the file size, since the shell's prompt and the echoed command
    // arrive as output too.
    if (!error.empty() || !connected || bytes < kFileSize) {
        std::fprintf(stderr, "ssh_bench: our session failed: %s (%zu bytes)\n", error.c_str(), bytes);
        std::exit(1);
    }
    return seconds;
}

// Times the whole life of the client process, so starting it, connecting and logging in are
// included, as the connection is in ours().
double openssh(const qv::test::SshdFixture& sshd, const fs::path& file, const fs::path& scratch) {
    qv::test::ChildOptions options;
    options.stdout_file = "/dev/null";
    options.stderr_file = scratch / "ssh.err";
    options.stdin_text = "";
    const auto start = Clock::now();
    // -tt forces a PTY although stdin is no terminal, -F /dev/null keeps the user's own
    // configuration out, and BatchMode makes ssh fail rather than wait for a password.
    auto ssh = qv::test::ChildProcess::start(
        {"ssh", "-tt", "-F", "/dev/null", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no", "-o",
         "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", "-i",
         sshd.client_key_path(qv::test::KeyType::Ed25519).string(), "-p", std::to_string(sshd.port()),
         sshd.user() + "@" + sshd.host(), "cat", file.string()},
        options);
    const int status = ssh.wait();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (status != 0) {
        std::fprintf(stderr, "ssh_bench: OpenSSH failed (%d): %s\n", status,
                     qv::test::read_file(scratch / "ssh.err").c_str());
        std::exit(1);
    }
    return seconds;
}

}  // namespace

int main() {
    qv::test::TempDir home("qv-bench-home");
    // Set before the first known_hosts_path() call and before ours() starts its threads, as setenv
    // is not safe beside threads that read the environment.
    setenv("HOME", home.path().c_str(), 1);
    qv::test::SshdFixture sshd;
    fs::create_directories(qv::known_hosts_path().parent_path());
    qv::test::write_file(qv::known_hosts_path(), sshd.known_hosts_line(qv::test::KeyType::Ed25519) + "\n");

    // The test user reads the file.
    qv::test::TempDir data("qv-bench-data");
    chmod(data.path().c_str(), 0755);
    const fs::path file = data / "200MB.txt";
    write_text_file(file);
    chmod(file.c_str(), 0644);

    // Starts above any real time, so the first round always replaces it.
    double best_ours = 1e9, best_peer = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        // The two clients run one after the other, so they don't compete for the processor or the
        // server.
        const double o = ours(sshd, file);
        const double p = openssh(sshd, file, data.path());
        std::printf("round %d: ours %.2f s, OpenSSH %.2f s\n", round + 1, o, p);
        best_ours = std::min(best_ours, o);
        best_peer = std::min(best_peer, p);
    }
    // The shortest time gives the highest rate: a best round of 2.5 s is 200 / 2.5 = 80 MB/s. Only
    // the file's bytes count, for both sides.
    const double mb = static_cast<double>(kFileSize) / 1e6;
    qv::bench::print_compare("shell-cat", mb / best_ours, mb / best_peer, "MB/s", qv::bench::Better::Higher);
    return 0;
}
