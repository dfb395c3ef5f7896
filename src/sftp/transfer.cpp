/*
 * Copies files between the server and the local disk, alternating between awaited SFTP calls on
 * the strand and file work on the blocking pool. download_file and upload_file do the copying; the
 * two task bodies wrap them and turn the Result into the closing TransferFinished. RemoteHandle,
 * PendingTarget and PendingSource own what a copy has open, so their destructors clean up when the
 * coroutine is aborted at a co_await. On an orderly end the remote handle is closed explicitly,
 * after the last data has gone through.
 */
#include "sftp/transfer.h"

#include <filesystem>
#include <optional>
#include <vector>

#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/blocking_io.h"
#include "core/text.h"
#include "core/utf8.h"
#include "sftp/local_file.h"

namespace qv {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Buffers copied before the copy lets the strand's other handlers run (the
// tab's shell among them): replies that are already there would otherwise
// keep the copy going without a pause.
constexpr unsigned kBuffersPerYield = 4;

// Posting to the coroutine's own executor queues it behind the handlers already waiting there.
asio::awaitable<void> yield_to_strand() {
    auto executor = co_await asio::this_coro::executor;
    co_await asio::post(executor, asio::use_awaitable);
}

// Progress at most once per interval; the final one always.
class ProgressClock {
public:
    explicit ProgressClock(const TransferReport& report) : report_(report) {}

    void add(std::uint64_t bytes, std::uint64_t total) {
        done_ += bytes;
        const auto now = Clock::now();
        // The interval first counts from construction, so a copy that takes less than 150 ms sends
        // no intermediate report. done_ is raised before this check, so the bytes of a skipped
        // report show up in the next one.
        if (now - started_ < kProgressInterval) return;
        report_.send(SftpEvent::Progress{report_.id, done_, total});
        started_ = now;
    }
    void final(std::uint64_t total) const {
        // The size learned beforehand may be unknown (0) or outdated. With 1200 bytes copied, a
        // total of 0 or of 1000 is raised to 1200, so the count does not exceed the total.
        report_.send(SftpEvent::Progress{report_.id, done_, std::max(total, done_)});
    }

private:
    const TransferReport& report_;
    Clock::time_point started_ = Clock::now();
    std::uint64_t done_ = 0;
};

// A remote handle that goes back to the server however the copy ends: an
// orderly end closes it and waits; an abort only sends the CLOSE.
class RemoteHandle {
public:
    RemoteHandle(std::shared_ptr<SftpClient> client, std::string handle)
        : client_(std::move(client)), handle_(std::move(handle)) {}
    RemoteHandle(const RemoteHandle&) = delete;
    RemoteHandle& operator=(const RemoteHandle&) = delete;
    // A destructor cannot co_await, so nobody waits for the reply and the id is abandoned at once.
    // The lambda holds the client and the handle itself, as it may run after this object is gone.
    ~RemoteHandle() {
        if (!handle_) return;
        asio::dispatch(client_->strand(), [client = client_, handle = std::move(*handle_)] {
            const std::uint32_t id = client->next_id();
            client->submit(id, SftpPacketWriter(SftpPacketType::Close).u32(id).string(handle).finish());
            client->abandon(id);
        });
    }
    const std::string& get() const { return *handle_; }
    // Empties handle_ before the wait, so an abort during it does not make the destructor send a
    // second CLOSE. get() must not be called afterwards.
    asio::awaitable<Result<>> close() {
        std::string handle = std::move(*handle_);
        handle_.reset();
        co_return co_await client_->close(std::move(handle));
    }

private:
    std::shared_ptr<SftpClient> client_;
    std::optional<std::string> handle_;
};

// The download's temporary file, held on the strand and used on the pool;
// dropped without a commit (a failure, an abort), it is removed there.
class PendingTarget {
public:
    explicit PendingTarget(asio::any_io_executor executor) : executor_(std::move(executor)) {}
    PendingTarget(const PendingTarget&) = delete;
    PendingTarget& operator=(const PendingTarget&) = delete;
    ~PendingTarget() {
        if (target_) post_blocking(executor_, [t = std::move(target_)] { t->discard(); });
    }
    // Shared ownership lets a write job carry its own reference, so the target is not destroyed
    // under it when the coroutine goes away.
    void set(DownloadTarget target) { target_ = std::make_shared<DownloadTarget>(std::move(target)); }
    std::shared_ptr<DownloadTarget> get() const { return target_; }
    // Hands the file over for good (committed or discarded by the caller).
    std::shared_ptr<DownloadTarget> take() { return std::move(target_); }

private:
    asio::any_io_executor executor_;
    std::shared_ptr<DownloadTarget> target_;
};

// The upload's local file, closed on the pool however the copy ends.
class PendingSource {
public:
    explicit PendingSource(asio::any_io_executor executor) : executor_(std::move(executor)) {}
    PendingSource(const PendingSource&) = delete;
    PendingSource& operator=(const PendingSource&) = delete;
    ~PendingSource() {
        // The reference is dropped inside the job, hence the mutable lambda. If a read still holds
        // another reference, the file closes when that one goes.
        if (source_) post_blocking(executor_, [s = std::move(source_)]() mutable { s.reset(); });
    }
    void set(UploadSource source) { source_ = std::make_shared<UploadSource>(std::move(source)); }
    std::shared_ptr<UploadSource> get() const { return source_; }

private:
    asio::any_io_executor executor_;
    std::shared_ptr<UploadSource> source_;
};

std::unexpected<Error> with_text(Error e, std::string context) { return std::unexpected(std::move(e).context(std::move(context))); }

}  // namespace

void TransferReport::send(SftpEvent event) const {
    // Looked up at each send, so a flag raised in the middle of a copy silences the rest of it.
    if (muted && *muted) return;
    sink(SessionEvent::Sftp{std::move(event)});
}

std::string join_remote_path(const std::string& folder, const std::string& name) {
    // "/srv/" and "a" give "/srv/a", and "/" and "a" give "/a" rather than "//a". An empty folder
    // also gives "/a".
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

asio::awaitable<Result<>> download_file(std::shared_ptr<SftpClient> client, std::string remote_path,
                                        std::string local_path, const TransferReport& report) {
    const fs::path local(local_path);
    auto executor = co_await asio::this_coro::executor;
    auto check = [local] { return DownloadTarget::check(local); };
    auto checked = co_await run_blocking(check);
    if (!checked) co_return with_text(std::move(checked.error()), trf("creating {}", "membuat {}", local_path));

    std::uint64_t total = 0;
    auto attributes = co_await client->stat(remote_path);
    // The size only feeds the progress reports. A failed stat or a missing size leaves total at 0
    // and the copy goes on.
    if (attributes) total = attributes->size.value_or(0);

    auto opened = co_await client->open(remote_path, kSftpOpenRead);
    if (!opened) co_return with_text(std::move(opened.error()), trf("opening {}", "membuka {}", remote_path));
    // The remote file is opened before the temporary file is created, so one that cannot be opened
    // leaves nothing on the disk.
    RemoteHandle handle(client, std::move(*opened));

    PendingTarget target(executor);
    auto create = [local] { return DownloadTarget::create(local); };
    auto created = co_await run_blocking(create);
    if (!created) co_return with_text(std::move(created.error()), trf("creating {}", "membuat {}", local_path));
    target.set(std::move(*created));

    std::vector<std::uint8_t> buffer(kTransferBuffer);
    ProgressClock progress(report);
    SftpFileReader reader(*client, handle.get());
    Result<> outcome;
    for (unsigned turn = 1;; ++turn) {
        auto got = co_await reader.read(buffer);
        if (!got) {
            outcome = with_text(std::move(got.error()), std::string(tr("reading from the server", "membaca dari server")));
            break;
        }
        // Zero bytes means the end of the file. outcome still holds its default, a success, which
        // leads to the commit; an empty remote file gets here on the first turn and becomes an
        // empty local file.
        if (*got == 0) break;
        auto file = target.get();
        const std::span<const std::uint8_t> bytes(buffer.data(), *got);
        auto write = [file, bytes] { return file->write(bytes); };
        // The write must be over before the next read, which fills the same buffer.
        auto written = co_await run_blocking(write);
        if (!written) {
            outcome = with_text(std::move(written.error()), std::string(tr("writing to disk", "menulis ke disk")));
            break;
        }
        progress.add(*got, total);
        // With 4 buffers of 256 KiB, at most 1 MiB is copied between two yields.
        if (turn % kBuffersPerYield == 0) co_await yield_to_strand();
    }
    if (outcome) {
        // take() empties the holder, so an abort while the commit is on the pool does not post a
        // discard of the same file as well.
        auto file = target.take();
        auto commit = [file] { return file->commit(); };
        outcome = co_await run_blocking(commit);
    } else {
        // The temporary file goes before the failure is told.
        auto file = target.take();
        auto discard = [file] {
            file->discard();
            return true;
        };
        co_await run_blocking(discard);
    }
    auto closed = co_await handle.close();
    (void)closed;  // the copy's outcome is what counts
    if (!outcome) co_return outcome;
    progress.final(total);
    co_return Result<>{};
}

asio::awaitable<Result<>> upload_file(std::shared_ptr<SftpClient> client, std::string local_path,
                                      std::string remote_path, const TransferReport& report) {
    const fs::path local(local_path);
    auto executor = co_await asio::this_coro::executor;
    auto stat = [local] { return local_info(local); };
    auto info = co_await run_blocking(stat);
    // A failed stat is passed over, since only the progress needs the size. A file that cannot be
    // read is refused by the open below.
    const std::uint64_t total = info ? info->size : 0;

    PendingSource source(executor);
    auto open = [local] { return UploadSource::open(local); };
    auto opened_local = co_await run_blocking(open);
    if (!opened_local) co_return std::unexpected(std::move(opened_local.error()));
    source.set(std::move(*opened_local));

    // This open empties an existing remote file, so the local file is opened first: one that
    // cannot be opened must not cost the remote file its contents. A failure after this point can
    // leave the remote file incomplete.
    auto opened = co_await client->open(remote_path, kSftpOpenWrite | kSftpOpenCreate | kSftpOpenTruncate);
    if (!opened) co_return with_text(std::move(opened.error()), trf("creating {}", "membuat {}", remote_path));
    RemoteHandle handle(client, std::move(*opened));

    std::vector<std::uint8_t> buffer(kTransferBuffer);
    ProgressClock progress(report);
    Result<> outcome;
    {
        // The writer is confined to this block because the handle it was given is gone once
        // close() has run.
        SftpFileWriter writer(*client, handle.get());
        for (unsigned turn = 1;; ++turn) {
            auto file = source.get();
            const std::span<std::uint8_t> room(buffer);
            auto read = [file, room] { return file->read(room); };
            auto got = co_await run_blocking(read);
            if (!got) {
                outcome = with_text(std::move(got.error()), std::string(tr("reading the local file", "membaca berkas lokal")));
                break;
            }
            if (*got == 0) break;
            auto sent = co_await writer.write(std::span<const std::uint8_t>(buffer.data(), *got));
            if (!sent) {
                outcome = with_text(std::move(sent.error()), std::string(tr("writing to the server", "menulis ke server")));
                break;
            }
            progress.add(*got, total);
            if (turn % kBuffersPerYield == 0) co_await yield_to_strand();
        }
        if (outcome) {
            // finish() can still bring up a refused write after the loop, so its result decides
            // too. After an earlier error it is skipped and that error is kept.
            auto finished = co_await writer.finish();
            if (!finished) {
                // A refused write counts as one; the closing's own failure below.
                outcome = with_text(std::move(finished.error()), std::string(tr("writing to the server", "menulis ke server")));
            }
        }
    }
    auto closed = co_await handle.close();
    // Unlike in a download, a failed close makes the copy fail, because the data's final place is
    // on the server. An earlier error takes precedence over it.
    if (outcome && !closed) outcome = std::unexpected(std::move(closed.error()));
    if (!outcome) co_return outcome;
    progress.final(total);
    co_return Result<>{};
}

// The sink is held by value in this frame and report refers to it, so it outlives the awaited
// copy. TransferFinished goes out after download_file has returned, hence behind the last
// Progress; without an error text it means success.
asio::awaitable<void> run_download_task(std::shared_ptr<SftpClient> client, EventSink sink, std::uint64_t id,
                                        std::string remote_path, std::string local_path) {
    const TransferReport report{sink, id};
    auto outcome = co_await download_file(std::move(client), std::move(remote_path), std::move(local_path), report);
    std::optional<std::string> error;
    if (!outcome) error = outcome.error().display();
    sink(SessionEvent::Sftp{SftpEvent::TransferFinished{id, std::move(error)}});
}

namespace {

asio::awaitable<Result<>> upload_steps(std::shared_ptr<SftpClient> client, const TransferReport& report,
                                       std::string local_path, std::string remote_folder) {
    const fs::path local(local_path);
    const std::string name = local.filename().string();
    // A path ending in "/" has an empty filename, and "." or ".." would point at a folder instead
    // of naming a file in it. The message decodes the path lossily because its bytes may not be
    // UTF-8.
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name))
        co_return fail(trf("invalid file name: {}", "nama berkas tidak valid: {}", decode_utf8_lossy(local_path)));
    auto stat = [local] { return local_info(local); };
    auto info = co_await run_blocking(stat);
    if (!info) co_return with_text(std::move(info.error()), trf("reading {}", "membaca {}", local_path));
    // The kind is settled before upload_file opens the remote file, so a folder or a device does
    // not create or empty anything there.
    if (info->kind == LocalKind::Folder) {
        co_return fail(trf("{} is a folder — uploading folders is not supported yet, upload its contents",
                           "{} adalah folder — unggah folder belum didukung, unggah isinya", name));
    }
    if (info->kind != LocalKind::File) co_return with_text(not_a_regular_file(), trf("reading {}", "membaca {}", local_path));
    std::string remote_path = join_remote_path(remote_folder, name);
    co_return co_await upload_file(std::move(client), std::move(local_path), std::move(remote_path), report);
}

}  // namespace

// A refusal by upload_steps ends in the same TransferFinished as a failed copy, so the receiver
// has one place to look for the outcome.
asio::awaitable<void> run_upload_task(std::shared_ptr<SftpClient> client, EventSink sink, std::uint64_t id,
                                      std::string local_path, std::string remote_folder) {
    const TransferReport report{sink, id};
    auto outcome = co_await upload_steps(std::move(client), report, std::move(local_path), std::move(remote_folder));
    std::optional<std::string> error;
    if (!outcome) error = outcome.error().display();
    sink(SessionEvent::Sftp{SftpEvent::TransferFinished{id, std::move(error)}});
}

}  // namespace qv
