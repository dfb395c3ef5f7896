/*
 * Runs a remote edit as one coroutine: download, watch the local copy, upload each settled save.
 * spawn_remote_edit starts run_remote_edit on the client's strand and ties it to the EditControl's
 * cancellation signal; edit_steps does the work and checks the control's flags between waits.
 * Those flags are plain bools shared by the worker and the task, so both must stay on that strand.
 * begin_upload and end_upload must bracket the upload, because stop() picks an immediate abort or
 * a grace period by them.
 */
#include "sftp/remote_edit.h"

#include <system_error>

#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/blocking_io.h"
#include "core/panic.h"
#include "core/text.h"
#include "sftp/edit_folder.h"
#include "sftp/transfer.h"

namespace qv {
namespace fs = std::filesystem;

// -- EditControl -----------------------------------------------------------------

void EditControl::stop() {
    if (stopped_ || finished_) return;
    stopped_ = true;
    if (!uploading_) {
        abort();
        return;
    }
    // Let the upload finish; a server that never answers it is not waited for.
    grace_.expires_after(kStopGrace);
    // The handler owns a reference, so the control lives on when the worker drops its own pointer.
    // A cancelled wait arrives with an error code and aborts nothing.
    grace_.async_wait([self = shared_from_this()](std::error_code ec) {
        if (!ec) self->abort();
    });
}

// edit_steps checks stopped() right after this, so an upload that ends within the grace period
// leads to a quiet return instead of the pending abort.
void EditControl::end_upload() {
    uploading_ = false;
    if (stopped_) grace_.cancel();
}

void EditControl::abort() {
    if (finished_) return;
    signal_.emit(asio::cancellation_type::terminal);
}

// Once this has run, stop() and abort() return at once. Cancelling the timer also releases the
// reference its handler holds.
void EditControl::finished() {
    finished_ = true;
    grace_.cancel();
    signal_.slot().clear();
}

// -- TempFolderGuard ---------------------------------------------------------------

void remove_temp_folder(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

void TempFolderGuard::release() {
    if (!folder_) return;
    post_blocking(executor_, [folder = std::move(*folder_)] { remove_temp_folder(folder); });
    // A moved-from path still leaves the optional engaged; without the reset, the destructor would
    // post a second removal after an explicit release().
    folder_.reset();
}

// -- the task ----------------------------------------------------------------------

namespace {

asio::awaitable<void> pause(std::chrono::milliseconds delay) {
    asio::steady_timer timer(co_await asio::this_coro::executor, delay);
    co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<std::optional<FileStamp>> stamp_of(fs::path path) {
    auto stamp = [path] { return local_file_stamp(path); };
    co_return co_await run_blocking(stamp);
}

// Sends while the edit has not been stopped.
struct EditReport {
    const EventSink& sink;
    const EditControl& control;
    void operator()(SftpEvent event) const {
        if (!control.stopped()) sink(SessionEvent::Sftp{std::move(event)});
    }
};

asio::awaitable<void> edit_steps(std::shared_ptr<SftpClient> client, const EventSink& sink, std::uint64_t id,
                                 const std::string& remote_path, const std::string& local_path, EditControl& control) {
    const EditReport report{sink, control};
    const fs::path local(local_path);
    const std::optional<fs::path> folder = edit_folder_of(local);
    auto executor = co_await asio::this_coro::executor;
    // Stands ahead of the checks and the download, so a return, an error or an abort from here on
    // removes the folder.
    TempFolderGuard guard(executor, folder);
    if (!folder) {
        report(SftpEvent::EditFailed{id, trf("{} is not in an edit folder of its own",
                                            "{} tidak berada di folder suntingan tersendiri", local_path)});
        co_return;
    }
    if (!is_safe_local_name(local.filename().string())) {
        report(SftpEvent::EditFailed{id, unsafe_name_error(local.filename().string()).display()});
        co_return;
    }

    const TransferReport progress{sink, id, control.stopped_flag()};
    auto downloaded = co_await download_file(client, remote_path, local_path, progress);
    if (control.stopped()) co_return;
    if (!downloaded) {
        report(SftpEvent::EditFailed{id, downloaded.error().display()});
        co_return;
    }
    report(SftpEvent::EditOpened{id});
    std::optional<FileStamp> baseline = co_await stamp_of(local);

    for (;;) {
        co_await pause(kEditPollInterval);
        const std::optional<FileStamp> current = co_await stamp_of(local);
        // An unreadable copy is looked at again after the next 700 ms. If the stamp after the
        // download could not be read, baseline is empty and the first readable stamp counts as a
        // save.
        if (!current || (baseline && *current == *baseline)) continue;
        co_await pause(kEditSettleDelay);
        const std::optional<FileStamp> settled = co_await stamp_of(local);
        // The baseline is left alone here, so the save stays pending for the next round. A save
        // made just after a poll waits about 700 + 400 ms before its upload starts.
        if (!settled || *settled != *current) continue;  // still being written
        control.begin_upload();
        auto uploaded = co_await upload_file(client, local_path, remote_path, progress);
        control.end_upload();
        // Uses the stamp from before the upload: a save made while it ran differs from that stamp
        // and is sent in a later round.
        baseline = current;  // a failed upload is tried again only after the next save
        if (control.stopped()) co_return;
        std::optional<std::string> error;
        if (!uploaded) error = uploaded.error().display();
        report(SftpEvent::EditUploaded{id, std::move(error)});
    }
}

}  // namespace

asio::awaitable<void> run_remote_edit(std::shared_ptr<SftpClient> client, EventSink sink, std::uint64_t id,
                                      std::string remote_path, std::string local_path,
                                      std::shared_ptr<EditControl> control) {
    try {
        co_await edit_steps(std::move(client), sink, id, remote_path, local_path, *control);
    } catch (const std::system_error& e) {
        // Stopped by the worker: not a failure, and nothing more is sent.
        if (e.code() != asio::error::operation_aborted) throw;
    }
}

std::shared_ptr<EditControl> spawn_remote_edit(std::shared_ptr<SftpClient> client, EventSink sink, std::uint64_t id,
                                               std::string remote_path, std::string local_path) {
    const SshStrand strand = client->strand();
    auto control = std::make_shared<EditControl>(strand);
    // The completion handler holds the control too, so the signal behind the slot lives as long as
    // the task.
    asio::co_spawn(strand,
                   run_remote_edit(std::move(client), std::move(sink), id, std::move(remote_path),
                                   std::move(local_path), control),
                   asio::bind_cancellation_slot(control->slot(), [control](std::exception_ptr error) {
                       control->finished();
                       if (error) report_exception(error, std::source_location::current());
                   }));
    return control;
}

}  // namespace qv
