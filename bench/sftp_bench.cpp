// SFTP throughput: a 200 MB file downloaded and uploaded through a tab's
// SFTP worker, against OpenSSH's `sftp -b` (its defaults) on the same sshd,
// file and key, each timed from the start of the connection to the end of
// the copy; then the round trip of one byte typed into the same tab's shell
// while a download runs, against the same round trip with no download.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "child_process.h"
#include "compare.h"
#include "session/paths.h"
#include "sftp/worker.h"
#include "ssh/known_hosts.h"
#include "ssh/session_task.h"
#include "sshd.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Decimal megabytes, as in the MB/s printed at the end: 200,000,000 bytes copied in 0.5 s come out
// as 400 MB/s.
constexpr std::size_t kFileSize = 200u * 1000 * 1000;
constexpr int kRounds = 3;
constexpr int kEchoes = 300;

// Ends the process through std::exit, which does not unwind the stack: called from inside
// Tab::poll, it does not run ~Tab and so does not wait for the session to end.
[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "sftp_bench: %s\n", what.c_str());
    std::exit(1);
}

// The seed is fixed, so each call writes the same bytes. A block is 8192 words of 8 bytes, 65,536
// bytes; 200,000,000 is not a multiple of that, so the 3052nd and last write is cut to 49,664
// bytes.
void write_random_file(const fs::path& path) {
    std::mt19937_64 rng(11);
    std::ofstream out(path, std::ios::binary);
    std::vector<std::uint64_t> block(8192);
    std::size_t written = 0;
    while (written < kFileSize) {
        for (auto& w : block) w = rng();
        const std::size_t n = std::min(kFileSize - written, block.size() * sizeof(std::uint64_t));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        written += n;
    }
}

// One tab with the real worker, drained like the UI drains it, only more often.
class Tab {
public:
    // The guard keeps io_.run() from returning while there is no work yet, since the threads start
    // before the session task is spawned.
    explicit Tab(const qv::test::SshdFixture& sshd) : guard_(asio::make_work_guard(io_)) {
        for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
        auto channels = qv::make_session_channels([] {});
        link_.emplace(std::move(channels.link));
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
            .start_sftp_worker = qv::sftp_worker_starter(),
        };
        // The callback holds `this`, so the Tab must outlive it; ~Tab sees to that by waiting for
        // ended_.
        qv::spawn_ssh_session_task(io_.get_executor(), std::move(task), [this] { ended_ = true; });
    }
    ~Tab() {
        // The order matters. Dropping our ends of the channels comes first, as that is what lets
        // the session task finish; the guard goes once ended_ is set, so that run() can return;
        // then the threads are joined, because destroying a joinable std::thread terminates the
        // process.
        link_.reset();
        while (!ended_) std::this_thread::sleep_for(1ms);
        guard_.reset();
        for (auto& t : threads_) t.join();
    }

    void send(qv::SftpCommand c) { link_->sftp_commands.send(std::move(c)); }
    void type(const std::string& text) {
        link_->commands.send(qv::SessionCommand::Input{std::vector<std::uint8_t>(text.begin(), text.end())});
    }
    // Takes the events in; false once the session has ended.
    bool poll() {
        for (auto& e : link_->events.drain()) {
            // Output is appended and not trimmed, so an offset taken from output().size() stays
            // valid across later polls; echo_times relies on this.
            if (auto* o = e.get_if<qv::SessionEvent::Output>()) output_.append(o->bytes.begin(), o->bytes.end());
            if (auto* s = e.get_if<qv::SessionEvent::Sftp>()) {
                if (s->event.get_if<qv::SftpEvent::Ready>()) ready_ = true;
                if (s->event.get_if<qv::SftpEvent::Progress>()) ++progress_;
                if (auto* f = s->event.get_if<qv::SftpEvent::TransferFinished>()) {
                    // A failed transfer ends the bench here, so an id in finished_ stands for a
                    // copy that reported no error.
                    if (f->error) die("our transfer failed: " + *f->error);
                    finished_.push_back(f->id);
                }
                if (auto* u = s->event.get_if<qv::SftpEvent::Unavailable>()) die("no SFTP: " + u->text);
            }
            // Events are handled in order and Closed returns at once: what follows it in the same
            // batch is not looked at.
            if (auto* err = e.get_if<qv::SessionEvent::Error>()) die("session failed: " + err->text);
            if (e.get_if<qv::SessionEvent::Closed>()) return false;
        }
        return true;
    }
    // Events are taken in by the calling thread, so the wait has to poll. The 100 us sleep bounds
    // the polling rate and is small beside a copy that takes a good part of a second.
    void wait_ready() {
        while (!ready_) {
            if (!poll()) die("the session ended before SFTP was ready");
            std::this_thread::sleep_for(100us);
        }
    }
    bool finished(std::uint64_t id) const { return std::find(finished_.begin(), finished_.end(), id) != finished_.end(); }
    void wait_finished(std::uint64_t id) {
        while (!finished(id)) {
            if (!poll()) die("the session ended during a transfer");
            std::this_thread::sleep_for(100us);
        }
    }
    std::string& output() { return output_; }
    std::uint64_t progress_events() const { return progress_; }

private:
    asio::io_context io_;
    // Declared after io_, from which the constructor builds it; members are initialised in this
    // order and destroyed in reverse.
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::vector<std::thread> threads_;
    std::optional<qv::SessionLink> link_;
    // Atomic because the session's end callback sets it while ~Tab reads it from another thread.
    // The plain fields below are touched by the thread that calls poll().
    std::atomic<bool> ended_{false};
    bool ready_ = false;
    std::uint64_t progress_ = 0;
    std::vector<std::uint64_t> finished_;
    std::string output_;
};

// The clock starts before the Tab is built, so connecting and authenticating count. An upload
// names just the remote folder, and the file arrives under its local name: `remote` must therefore
// end in the same file name as `local`, or check_copy looks in the wrong place.
double ours(const qv::test::SshdFixture& sshd, bool upload, const fs::path& local, const fs::path& remote) {
    const auto start = Clock::now();
    Tab tab(sshd);
    tab.wait_ready();
    if (upload) {
        tab.send(qv::SftpCommand::Upload{1, local.string(), remote.parent_path().string()});
    } else {
        tab.send(qv::SftpCommand::Download{1, remote.string(), local.string()});
    }
    tab.wait_finished(1);
    // Evaluated before `tab` is destroyed, so closing the session is not in the time.
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double openssh(const qv::test::SshdFixture& sshd, bool upload, const fs::path& local, const fs::path& remote,
               const fs::path& scratch) {
    // The batch file is written before the clock starts. Its paths are not quoted, so they must
    // hold no spaces.
    const fs::path batch = scratch / "batch";
    qv::test::write_file(batch, (upload ? "put " + local.string() + " " + remote.string()
                                        : "get " + remote.string() + " " + local.string()) +
                                    "\n");
    qv::test::ChildOptions options;
    options.stdout_file = "/dev/null";
    options.stderr_file = scratch / "sftp.err";
    const auto start = Clock::now();
    auto sftp = qv::test::ChildProcess::start(
        {"sftp", "-q", "-F", "/dev/null", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no", "-o",
         "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", "-i",
         sshd.client_key_path(qv::test::KeyType::Ed25519).string(), "-P", std::to_string(sshd.port()), "-b",
         batch.string(), sshd.user() + "@" + sshd.host()},
        options);
    // With -b, sftp stops at a failed get or put and exits with a non-zero status, which is
    // checked after the time is taken.
    const int status = sftp.wait();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (status != 0) die("OpenSSH's sftp failed: " + qv::test::read_file(scratch / "sftp.err"));
    return seconds;
}

void check_copy(const fs::path& path) {
    std::error_code ec;
    // Compares the size, not the contents. A missing file fails too: with an error code, file_size
    // returns the largest value of its type.
    if (fs::file_size(path, ec) != kFileSize) die("the copy at " + path.string() + " is not whole");
}

// Milliseconds from typing one byte to its echo, `count` times.
std::vector<double> echo_times(Tab& tab, int count, const std::function<void()>& between = {}) {
    std::vector<double> out;
    for (int i = 0; i < count; ++i) {
        if (between) between();
        tab.poll();
        // The search for the echo starts here, after all output taken in so far. The letters
        // repeat every 26 keys, so without the offset key 26, an `a` again, would match the echo
        // of key 0.
        const std::size_t before = tab.output().size();
        const char c = static_cast<char>('a' + i % 26);
        const auto sent = Clock::now();
        tab.type(std::string(1, c));
        // Polls without sleeping, so that no sleep interval is added to a round trip that may be
        // well under a millisecond.
        while (tab.output().find(c, before) == std::string::npos) {
            if (!tab.poll()) die("the shell ended");
            if (Clock::now() - sent > 10s) die("no echo");
        }
        out.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        std::this_thread::sleep_for(5ms);
    }
    return out;
}

// Needs at least one value. Of 300 sorted times it takes index 297, the third slowest; of 100,
// index 99, the slowest.
double p99(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(static_cast<double>(v.size()) * 0.99))];
}

}  // namespace

int main() {
    qv::test::TempDir home("qv-bench-home");
    // Set before known_hosts_path() is asked for, so that the fixture's host key is written under
    // the temporary home.
    setenv("HOME", home.path().c_str(), 1);
    qv::test::SshdFixture sshd;
    fs::create_directories(qv::known_hosts_path().parent_path());
    qv::test::write_file(qv::known_hosts_path(), sshd.known_hosts_line(qv::test::KeyType::Ed25519) + "\n");

    // The remote side is the test user's: it reads the source and writes the uploads.
    qv::test::TempDir remote_dir("qv-bench-sftp-remote");
    const passwd* pw = ::getpwnam(sshd.user().c_str());
    // Giving the folder to another user takes root; if sshd's user is the one running the bench,
    // the chown succeeds without it.
    if (!pw || ::chown(remote_dir.path().c_str(), pw->pw_uid, pw->pw_gid) != 0) die("cannot hand the folder over");
    const fs::path source = remote_dir / "200MB.bin";
    write_random_file(source);
    ::chmod(source.c_str(), 0644);
    qv::test::TempDir local_dir("qv-bench-sftp-local");
    const fs::path upload_source = local_dir / "upload.bin";
    write_random_file(upload_source);

    for (bool upload : {false, true}) {
        const char* name = upload ? "sftp-upload" : "sftp-download";
        double best_ours = 1e9, best_peer = 1e9;
        for (int round = 0; round < kRounds; ++round) {
            const fs::path local = upload ? upload_source : local_dir / "download.bin";
            const fs::path target_ours = upload ? remote_dir / "upload.bin" : local;  // under its own name
            // A download has one target for both clients, so it is removed between them. Uploads
            // get a name each.
            const fs::path target_peer = upload ? remote_dir / "peer.bin" : local;
            std::error_code ec;
            // A copy left from the run before would pass check_copy even if nothing had been
            // transferred.
            if (!upload) fs::remove(local, ec);
            const double o = ours(sshd, upload, local, upload ? target_ours : source);
            check_copy(target_ours);
            if (!upload) fs::remove(local, ec);
            const double p = openssh(sshd, upload, local, upload ? target_peer : source, local_dir.path());
            check_copy(target_peer);
            fs::remove(target_ours, ec);
            fs::remove(target_peer, ec);
            std::printf("%s round %d: ours %.2f s, OpenSSH %.2f s\n", name, round + 1, o, p);
            best_ours = std::min(best_ours, o);
            best_peer = std::min(best_peer, p);
        }
        // The fastest round of each client is compared, so one slow round does not move the
        // result.
        const double mb = static_cast<double>(kFileSize) / 1e6;
        qv::bench::print_compare(name, mb / best_ours, mb / best_peer, "MB/s", qv::bench::Better::Higher);
    }

    // The shell echoes what it is sent while `cat` waits for a line.
    {
        Tab tab(sshd);
        tab.wait_ready();
        tab.type("exec cat\n");
        const auto started = Clock::now();
        // Seeing the text is not enough: the terminal can echo the command before the shell has
        // run it. If it shows after 30 ms, the loop still goes on to 500 ms.
        while (tab.output().find("exec cat") == std::string::npos || Clock::now() - started < 500ms) {
            if (!tab.poll()) die("the shell ended");
            std::this_thread::sleep_for(1ms);
        }
        const std::vector<double> idle = echo_times(tab, kEchoes);
        std::uint64_t id = 0;
        // Runs before each timed byte: it returns while a download is under way and starts the
        // next under a new id once poll() has recorded the last as finished. Id 0 means none was
        // started.
        auto keep_downloading = [&] {
            if (id != 0 && !tab.finished(id)) return;
            ++id;
            std::error_code ec;
            fs::remove(local_dir / "echo.bin", ec);
            tab.send(qv::SftpCommand::Download{id, source.string(), (local_dir / "echo.bin").string()});
        };
        keep_downloading();
        // The download is under way before the first byte is typed.
        while (tab.progress_events() == 0) {
            if (!tab.poll()) die("the session ended");
            std::this_thread::sleep_for(1ms);
        }
        const std::vector<double> busy = echo_times(tab, kEchoes, keep_downloading);
        std::printf("echo during download: %llu downloads started\n", static_cast<unsigned long long>(id));
        // The idle round trip of the same tab takes the place of the peer's figure here.
        qv::bench::print_compare("sftp-echo-during-download", p99(busy), p99(idle), "ms p99", qv::bench::Better::Lower);
    }
    return 0;
}
