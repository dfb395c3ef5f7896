/*
 * Drives a session with the SFTP worker from a test: commands go in through the session link, and
 * what comes back is sorted into SFTP events, terminal output and other session events. Nothing is
 * collected in the background; events are gathered only when a call drains the link, which
 * wait_until does about every 2 ms. SFTP events are kept for the life of the tab, so a search also
 * finds old ones unless it filters by id or starts at an index. Dropping the link ends the
 * session, and the destructor waits for that. Around the tab stand helpers for remote folders,
 * large files and special sftp servers.
 */
#pragma once
// SFTP tabs for the engine tests: a session task with the real SFTP worker
// against the sshd fixture, the tab's SftpCommand sender, and the SftpEvents
// received so far. Remote folders are made for the test user (the server
// side runs as that user).

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../ssh/engine_harness.h"
#include "sftp/worker.h"

namespace qv::test {

namespace fs = std::filesystem;

// Meant for use from one thread: the gathered events and output have no lock. Only the ended_ flag
// is shared with the session task, and it is atomic.
class SftpTab {
public:
    SftpTab(Runtime& runtime, Session session, std::optional<std::string> password) {
        // The callback is empty because the tab polls for events and has no event loop to wake.
        auto channels = make_session_channels([] {});
        link_.emplace(std::move(channels.link));
        SessionTask task{
            .sink = std::move(channels.sink),
            .session = std::move(session),
            .password = std::move(password),
            .commands = std::move(channels.commands),
            .sftp_commands = std::move(channels.sftp_commands),
            .start_sftp_worker = sftp_worker_starter(),
        };
        // The callback holds its own reference to the flag, so it can still set it when the task
        // ends after the tab is gone, as can happen once the destructor has given up waiting.
        spawn_ssh_session_task(runtime.executor(), std::move(task), [ended = ended_] { ended->store(true); });
    }
    SftpTab(const SftpTab&) = delete;
    SftpTab& operator=(const SftpTab&) = delete;
    ~SftpTab() {
        // This must come before the wait: letting go of the link is what makes the task end, so
        // the other order would only run into the 30 second limit.
        drop_link();
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!ended_->load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(ended_->load()) << "the session task did not end after its tab let go";
    }

    // Precondition for this and type(): the link has not been dropped yet.
    void send(SftpCommand command) { link_->sftp_commands.send(std::move(command)); }
    void type(const std::string& text) {
        link_->commands.send(SessionCommand::Input{std::vector<std::uint8_t>(text.begin(), text.end())});
    }
    void drop_link() { link_.reset(); }
    bool ended() const { return ended_->load(); }

    void drain() {
        // After drop_link() nothing new can arrive, but the events gathered earlier stay readable.
        if (!link_) return;
        for (auto& e : link_->events.drain()) {
            if (auto* s = e.get_if<SessionEvent::Sftp>()) {
                sftp_.push_back(std::move(s->event));
            } else {
                if (auto* o = e.get_if<SessionEvent::Output>()) output_.append(o->bytes.begin(), o->bytes.end());
                if (e.get_if<SessionEvent::Error>() || e.get_if<SessionEvent::Closed>()) session_over_ = true;
                // Moved last, because the checks above still read the event.
                other_.push_back(std::move(e));
            }
        }
    }
    // Drains, tests, then looks at the clock, so the condition is tried at least once however
    // short the timeout is. The condition may read the gathered events without draining them
    // itself.
    bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            drain();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(2ms);
        }
    }

    // Every SftpEvent so far, in arrival order.
    const std::vector<SftpEvent>& events() { return sftp_; }
    // Copies the events of one kind, after a drain. The result does not change when more events
    // arrive, unlike the reference that events() returns.
    template <class T>
    std::vector<T> all() {
        drain();
        std::vector<T> out;
        for (const auto& e : sftp_)
            if (auto* v = e.get_if<T>()) out.push_back(*v);
        return out;
    }
    // The first event of that kind that matches, waiting for it.
    template <class T>
    std::optional<T> wait_for(const std::function<bool(const T&)>& match = {}, std::chrono::milliseconds timeout = 60s) {
        std::optional<T> found;
        // Each round searches again from the first event, so one that came before the call matches
        // at once. The result is a copy, because sftp_ may be reallocated as it grows; it is empty
        // after a timeout.
        wait_until(
            [&] {
                for (const auto& e : sftp_)
                    if (auto* v = e.get_if<T>(); v && (!match || match(*v))) {
                        found = *v;
                        return true;
                    }
                return false;
            },
            timeout);
        return found;
    }
    // The Listing or ListingFailed of that path that came after `after` events.
    std::optional<SftpEvent> wait_listing(const std::string& path, std::size_t after = 0) {
        std::optional<SftpEvent> found;
        wait_until([&] {
            // `after` is a count of events and so also the index of the first new one: with 5, the
            // search starts at the sixth event. This keeps an older listing of the same path from
            // being taken for the answer.
            for (std::size_t i = after; i < sftp_.size(); ++i) {
                if (auto* l = sftp_[i].get_if<SftpEvent::Listing>(); l && l->path == path) found = sftp_[i];
                if (auto* f = sftp_[i].get_if<SftpEvent::ListingFailed>(); f && f->path == path) found = sftp_[i];
                if (found) return true;
            }
            return false;
        });
        return found;
    }
    std::vector<RemoteEntry> list(const std::string& path) {
        // The comma operator drains first and reads the size second, so events already waiting in
        // the link are not counted as coming after the request.
        const std::size_t before = (drain(), sftp_.size());
        send(SftpCommand::List{path});
        auto got = wait_listing(path, before);
        // A failed listing and a timeout both end here. The caller gets an empty vector, as for an
        // empty folder, but the test is marked as failed.
        if (!got || !got->get_if<SftpEvent::Listing>()) {
            ADD_FAILURE() << "no listing of " << path << ": " << describe();
            return {};
        }
        return got->get_if<SftpEvent::Listing>()->entries;
    }
    // Returns a text that is no path when Ready does not come in time, so that callers can test
    // for it and print it.
    std::string ready_folder() {
        auto ready = wait_for<SftpEvent::Ready>();
        return ready ? ready->start_folder : std::string("(no Ready)");
    }
    // The transfer's end, waiting for it.
    std::optional<SftpEvent::TransferFinished> finished(std::uint64_t id, std::chrono::milliseconds timeout = 120s) {
        return wait_for<SftpEvent::TransferFinished>([id](const auto& f) { return f.id == id; }, timeout);
    }
    std::vector<SftpEvent::Progress> progress_of(std::uint64_t id) {
        std::vector<SftpEvent::Progress> out;
        for (const auto& p : all<SftpEvent::Progress>())
            if (p.id == id) out.push_back(p);
        return out;
    }
    // Checks the order of one transfer's events: Progress only, never
    // falling, then one TransferFinished; the last Progress carries the
    // final count when it succeeded.
    void check_transfer_order(std::uint64_t id, std::optional<std::uint64_t> final_count) {
        // Does not wait for the transfer, so it is meant to be called after finished(): a transfer
        // still under way has no TransferFinished and fails the count below.
        drain();
        int finishes = 0;
        std::optional<SftpEvent::Progress> last;
        for (const auto& e : sftp_) {
            if (auto* p = e.get_if<SftpEvent::Progress>(); p && p->id == id) {
                EXPECT_EQ(finishes, 0) << "Progress after TransferFinished";
                if (last) {
                    // Equal values are allowed, as the same count may be reported twice.
                    EXPECT_GE(p->done, last->done);
                }
                last = *p;
            }
            if (auto* f = e.get_if<SftpEvent::TransferFinished>(); f && f->id == id) ++finishes;
        }
        EXPECT_EQ(finishes, 1);
        // Without a final count, as for a transfer that failed, the last Progress is not checked.
        // With 10 given, a last report of 10 of 10 passes and 9 of 10 fails.
        if (final_count) {
            ASSERT_TRUE(last.has_value());
            EXPECT_EQ(last->done, *final_count);
            EXPECT_EQ(last->total, *final_count);
        }
    }
    bool session_over() {
        drain();
        return session_over_;
    }
    std::string output() {
        drain();
        return output_;
    }

    // One line for each event, meant for failure messages.
    std::string describe() {
        drain();
        std::string out;
        for (const auto& e : sftp_) {
            // The visitor is instantiated for each event type, and `if constexpr` drops the
            // branches whose fields that type does not have.
            std::visit(
                [&](const auto& v) {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, SftpEvent::Ready>) out += "Ready " + v.start_folder;
                    if constexpr (std::is_same_v<T, SftpEvent::Unavailable>) out += "Unavailable " + v.text;
                    if constexpr (std::is_same_v<T, SftpEvent::Listing>)
                        out += "Listing " + v.path + " (" + std::to_string(v.entries.size()) + ")";
                    if constexpr (std::is_same_v<T, SftpEvent::ListingFailed>) out += "ListingFailed " + v.text;
                    if constexpr (std::is_same_v<T, SftpEvent::Progress>)
                        out += "Progress " + std::to_string(v.id) + " " + std::to_string(v.done) + "/" +
                               std::to_string(v.total);
                    if constexpr (std::is_same_v<T, SftpEvent::TransferFinished>)
                        out += "TransferFinished " + std::to_string(v.id) + " " + v.error.value_or("ok");
                    if constexpr (std::is_same_v<T, SftpEvent::Done>) out += "Done " + v.folder + " " + v.text;
                    if constexpr (std::is_same_v<T, SftpEvent::Error>) out += "Error " + v.text;
                    if constexpr (std::is_same_v<T, SftpEvent::EditOpened>) out += "EditOpened " + std::to_string(v.id);
                    if constexpr (std::is_same_v<T, SftpEvent::EditUploaded>)
                        out += "EditUploaded " + std::to_string(v.id) + " " + v.error.value_or("ok");
                    if constexpr (std::is_same_v<T, SftpEvent::EditFailed>)
                        out += "EditFailed " + std::to_string(v.id) + " " + v.text;
                },
                e.value);
            out += "\n";
        }
        // These come after all SFTP events whatever the order of arrival, because the two kinds
        // are kept in separate lists.
        for (const auto& e : other_) {
            if (auto* err = e.get_if<SessionEvent::Error>()) out += "session Error " + err->text + "\n";
            if (e.get_if<SessionEvent::Closed>()) out += "session Closed\n";
        }
        return out;
    }

private:
    // Optional so that drop_link() can destroy the link while the tab and its events live on.
    std::optional<SessionLink> link_;
    std::vector<SftpEvent> sftp_;
    std::vector<SessionEvent> other_;
    std::string output_;
    bool session_over_ = false;
    std::shared_ptr<std::atomic<bool>> ended_ = std::make_shared<std::atomic<bool>>(false);
};

// A folder that the test user (the server's side) owns and writes in.
class RemoteDir {
public:
    explicit RemoteDir(const std::string& user) : dir_("qv-sftp-remote") {
        // Gives null for an unknown user. The entry lies in storage that a later lookup may
        // overwrite, so the ids are copied at once.
        const passwd* pw = ::getpwnam(user.c_str());
        if (!pw) throw std::runtime_error("no user " + user);
        uid_ = pw->pw_uid;
        gid_ = pw->pw_gid;
        own(dir_.path());
    }
    const fs::path& path() const { return dir_.path(); }
    std::string str() const { return dir_.path().string(); }
    fs::path operator/(const std::string& name) const { return dir_.path() / name; }
    void own(const fs::path& p) const {
        // lchown changes a symbolic link itself and not its target. Giving files to another user
        // needs root rights, so without them this throws.
        if (::lchown(p.c_str(), uid_, gid_) != 0) throw std::runtime_error("chown " + p.string());
    }
    fs::path make_folder(const std::string& name) const {
        fs::create_directories(path() / name);
        own(path() / name);
        return path() / name;
    }
    // Written by the test process and then handed over; without the second step the server's user
    // might not be able to change the file.
    fs::path write(const std::string& name, const std::string& text) const {
        write_file(path() / name, text);
        own(path() / name);
        return path() / name;
    }

private:
    TempDir dir_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

// A file of `size` pseudo-random bytes (the same for the same seed).
inline void write_random_file(const fs::path& path, std::size_t size, unsigned seed = 1) {
    // The output of this generator is fixed by the C++ standard, so a seed gives the same values
    // with every standard library.
    std::mt19937_64 rng(seed);
    std::ofstream out(path, std::ios::binary);
    std::vector<std::uint64_t> block(8192);
    std::size_t written = 0;
    while (written < size) {
        for (auto& w : block) w = rng();
        // A block is 8192 values of 8 bytes, 65536 bytes, and the last one is cut to fit: 100000
        // bytes are written as 65536 and 34464. Size 0 leaves an empty file.
        const std::size_t n = std::min(size - written, block.size() * sizeof(std::uint64_t));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        written += n;
    }
}

// Byte for byte, without reading either file whole.
inline bool same_content(const fs::path& a, const fs::path& b) {
    std::error_code ea, eb;
    // The error codes must be looked at as well: file_size returns the same value for every
    // failure, so two missing files would otherwise compare as equal.
    if (fs::file_size(a, ea) != fs::file_size(b, eb) || ea || eb) return false;
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    std::vector<char> ba(1 << 20), bb(1 << 20);
    for (;;) {
        fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
        fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
        // The last read of a file usually comes up short and sets the stream's fail bit, so the
        // byte count is used instead of the stream state. Both counts at 0 mean that both files
        // ended together.
        if (fa.gcount() != fb.gcount()) return false;
        if (fa.gcount() == 0) return true;
        // Compares only the bytes just read, since the rest of the buffers still holds data from
        // the block before.
        if (!std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin())) return false;
    }
}

// Names in `folder` that a download left behind as temporary files.
inline std::vector<std::string> leftover_parts(const fs::path& folder) {
    std::vector<std::string> out;
    // Looks at this folder alone, not below it, and throws if the folder does not exist.
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with(".quorvane-")) out.push_back(name);
    }
    return out;
}

class SftpEngineTest : public EngineTest {
protected:
    // A server whose sftp-server gets extra arguments, or a scripted one.
    static SshdOptions subsystem(const std::string& command) {
        SshdOptions o;
        o.sftp = SftpMode::Absent;
        // The fixture's own sftp setting is Absent, so this line is what defines the subsystem.
        o.trailing_config.push_back("Subsystem sftp " + command);
        return o;
    }
    static std::string sftp_server() { return "/usr/lib/openssh/sftp-server"; }
    // Builds the command line for subsystem(). The behaviour is appended unquoted as the argument
    // of the script.
    static std::string scripted(const std::string& behaviour) {
        return "/usr/bin/python3 " + std::string(QV_TEST_DIR) + "/scripted_sftp_server.py " + behaviour;
    }
};

}  // namespace qv::test
