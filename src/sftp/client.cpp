/*
 * Runs many SFTP requests at once over one SSH channel and matches the replies, which may come in
 * any order, to their requests by id. SftpClient is a thin handle over Core, which keeps the table
 * of pending requests and the outgoing packets and is used on the connection's strand without
 * locks. A request takes an id from next_id, goes out through submit and is collected with reply;
 * the calls for single operations wrap these three steps. Core's reader and writer coroutines run
 * while there is work and are started again by a later submit. SftpFileReader and SftpFileWriter
 * use the same steps to keep several READs or WRITEs under way.
 */
#include "sftp/client.h"


#include <libssh/libssh.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <system_error>
#include <unordered_map>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/dispatch.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/use_awaitable.hpp>

#include "core/panic.h"
#include "core/text.h"

namespace qv {

namespace {

using ReplyHandler = std::move_only_function<void(std::error_code, Result<SftpReplyPacket>)>;

// For a reply that is well formed but of a type the request cannot have.
Error unexpected_reply() {
    return Error(std::string(tr("the SFTP server gave an unexpected answer", "server SFTP memberi jawaban yang tidak terduga")));
}

// OPEN and MKDIR must carry an attributes field. A flags word of 0 says that no attribute follows,
// which leaves the permissions to the server.
void put_empty_attributes(SftpPacketWriter& w) { w.u32(0); }

}  // namespace

// The span points into this packet's payload and lives no longer than it. A reply of another type
// gives an empty span, just like a data reply of length 0, so callers that must tell them apart
// look at the body first.
std::span<const std::uint8_t> SftpReplyPacket::data() const {
    auto* d = std::get_if<SftpDataReply>(&reply.body);
    if (!d) return {};
    return std::span<const std::uint8_t>(packet.payload).subspan(d->offset, d->length);
}

// An Eof status counts as an error here too; the read loops, for which it is the normal end, test
// for it themselves.
Result<> expect_sftp_ok(const SftpReplyPacket& reply) {
    auto* status = std::get_if<SftpStatus>(&reply.reply.body);
    if (!status) return fail(unexpected_reply());
    if (status->code != SftpStatusCode::Ok) return fail(sftp_status_error(*status));
    return {};
}

// Everything of one client, used only on the strand. The handle (SftpClient)
// holds it, and so do the reader and the writer while they run.
class SftpClient::Core : public std::enable_shared_from_this<Core> {
public:
    // The strand is read from the member session_, because the parameter has been moved from by
    // then. This relies on session_ being declared before strand_.
    explicit Core(SftpSession session)
        : session_(std::move(session)), strand_(session_.channel().connection().strand()) {}

    const SshStrand& strand() const { return strand_; }
    SftpSession& session() { return session_; }

    // Both sizes start at the client's own request size, and learn_limits can lower them.
    std::uint32_t read_size = kSftpRequestSize;
    std::uint32_t write_size = kSftpRequestSize;

    // An id is not reserved until submit enters it in pending_. The first id is 1, and 0 comes up
    // after the counter wraps.
    std::uint32_t next_id() {
        // Ids wrap after four billion requests; one still awaited is skipped.
        do {
            ++last_id_;
        } while (pending_.contains(last_id_));
        return last_id_;
    }

    void submit(std::uint32_t id, std::vector<std::uint8_t> packet) {
        // The entry must exist before anything is sent: settle ignores ids it does not find, and
        // run_reader treats a reply to an unknown id as a broken session.
        pending_[id];
        ++unanswered_;
        // After a failure nothing is sent any more. The stored error becomes the reply of this
        // request, so the caller meets it in reply() like any other failure.
        if (broken_) {
            settle(id, std::unexpected(*broken_));
            return;
        }
        outbox_.push_back(Outgoing{std::move(packet), 0});
        // A running writer may be in the middle of the front packet, so new packets just queue
        // behind it. Otherwise as much as possible goes out at once, and a writer is started for
        // what is left.
        if (!writing_) write_now();
        if (!outbox_.empty() && !writing_) start_writer();
        // write_now may have failed and settled every request, in which case there is no reply to
        // read for.
        if (!reading_ && unanswered_ > 0) start_reader();
    }

    template <class Handler>
    void wait_reply(std::uint32_t id, Handler handler) {
        // Tracked work keeps the waiter's execution context from running out of work while the
        // reply is still on its way. The handler is always posted, so a waiting coroutine is not
        // resumed from inside its own call.
        asio::any_io_executor ex =
            asio::prefer(asio::get_associated_executor(handler, strand_), asio::execution::outstanding_work.tracked);
        auto it = pending_.find(id);
        // The id was not submitted, or its reply has already been collected or given up.
        if (it == pending_.end()) {
            asio::post(ex, [h = std::move(handler)]() mutable {
                std::move(h)(std::error_code(), fail(std::string(tr("no such SFTP request", "tidak ada permintaan SFTP itu"))));
            });
            return;
        }
        // The reply came before anyone asked for it. Erasing the entry means that a reply can be
        // collected once.
        if (it->second.arrived) {
            Result<SftpReplyPacket> r = std::move(*it->second.arrived);
            pending_.erase(it);
            asio::post(ex, [h = std::move(handler), r = std::move(r)]() mutable { std::move(h)(std::error_code(), std::move(r)); });
            return;
        }
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) {
            // The slot holds the core weakly, so a wait that is still open does not keep it alive.
            // The cancellation may be emitted from another executor, hence the dispatch to the
            // strand; if the reply wins that race, cancel_wait finds no waiter and does nothing.
            slot.assign([weak = weak_from_this(), id](asio::cancellation_type type) {
                if (type == asio::cancellation_type::none) return;
                auto core = weak.lock();
                if (!core) return;
                asio::dispatch(core->strand_, [core, id] { core->cancel_wait(id); });
            });
        }
        // An entry has room for one waiter, so a request must not be waited for twice at the same
        // time.
        it->second.waiter.emplace(Waiter{std::move(ex), ReplyHandler(std::move(handler))});
    }

    // The server still answers a request that nobody wants. Its entry therefore stays, marked,
    // until that reply arrives: without it run_reader would take the reply for one never asked for
    // and fail the whole session. The request also stays in unanswered_, so the reader keeps
    // running for it.
    void abandon(std::uint32_t id) {
        auto it = pending_.find(id);
        if (it == pending_.end()) return;
        if (it->second.arrived) {
            pending_.erase(it);
        } else {
            it->second.waiter.reset();
            it->second.abandoned = true;
        }
    }

    // The last handle is gone: nobody waits for anything any more.
    void shutdown() {
        // Set before the signals, so that both loops also end if they are resumed in the normal
        // way.
        closing_ = true;
        if (reader_stop_) reader_stop_->emit(asio::cancellation_type::terminal);
        if (writer_stop_) writer_stop_->emit(asio::cancellation_type::terminal);
        // Whoever still waits gets this error, unless an earlier failure is already stored in
        // broken_, which is then the one they see.
        fail_all(Error(std::string(tr("the SFTP session was closed", "sesi SFTP sudah ditutup"))));
    }

private:
    struct Waiter {
        asio::any_io_executor executor;
        ReplyHandler handler;
    };
    // A fresh entry has neither arrived nor waiter. Whichever comes first is kept here until the
    // other turns up, and then the entry is erased; abandoned means that the reply is to be
    // dropped.
    struct Pending {
        std::optional<Result<SftpReplyPacket>> arrived;
        std::optional<Waiter> waiter;
        bool abandoned = false;
    };
    // done counts the bytes the channel has already taken, so a packet cut short by a full window
    // goes on where it stopped.
    struct Outgoing {
        std::vector<std::uint8_t> bytes;
        std::size_t done;
    };

    void cancel_wait(std::uint32_t id) {
        auto it = pending_.find(id);
        if (it == pending_.end() || !it->second.waiter) return;
        Waiter w = std::move(*it->second.waiter);
        it->second.waiter.reset();
        // Ending the wait does not recall the request. Its late reply is still expected and is
        // dropped by settle.
        it->second.abandoned = true;
        if (it->second.arrived) pending_.erase(it);
        asio::post(w.executor, [h = std::move(w.handler)]() mutable {
            // The error code is what the waiter sees; the value is never read.
            std::move(h)(asio::error::operation_aborted, fail(std::string()));
        });
    }

    // Hands a reply to its request (or keeps it until it is asked for).
    void settle(std::uint32_t id, Result<SftpReplyPacket> r) {
        auto it = pending_.find(id);
        // A second result for the same id is ignored, which keeps the count below at one decrement
        // per request.
        if (it == pending_.end() || it->second.arrived) return;
        --unanswered_;
        if (it->second.abandoned) {
            pending_.erase(it);
        } else if (it->second.waiter) {
            // Moved out before the erase, which would destroy the handler with its entry.
            Waiter w = std::move(*it->second.waiter);
            pending_.erase(it);
            asio::post(w.executor, [h = std::move(w.handler), r = std::move(r)]() mutable {
                std::move(h)(std::error_code(), std::move(r));
            });
        } else {
            // Nobody has asked yet; wait_reply picks the result up from here.
            it->second.arrived = std::move(r);
        }
    }

    void fail_all(const Error& error) {
        // The first error is kept and never cleared, so a client that has failed once fails all
        // later requests with the same cause.
        if (!broken_) broken_ = error;
        outbox_.clear();
        // settle can erase entries, which would upset a loop over pending_, so the ids are
        // gathered first. Replies that had already arrived are left out and can still be
        // collected.
        std::vector<std::uint32_t> ids;
        for (auto& [id, p] : pending_)
            if (!p.arrived) ids.push_back(id);
        for (auto id : ids) settle(id, std::unexpected(*broken_));
    }

    // Writes what the window takes right now; the writer does the rest.
    void write_now() {
        SshConnection& connection = session_.channel().connection();
        ssh_channel ch = session_.channel().get();
        // An empty result means that the step could not finish now. The rest is still in outbox_,
        // and submit starts the writer for it.
        auto r = connection.now([&]() -> Attempt<void> { return write_step(connection, ch); });
        if (r && !*r) fail_all(r->error());
    }

    // Can be repeated until it is done, because all progress is kept in outbox_. An error ends it,
    // nullopt means that it must be tried again later, and a plain result means that the outbox is
    // empty. If the channel takes 20000 bytes of a 32800-byte packet, done becomes 20000 and the
    // next step offers the remaining 12800.
    Attempt<void> write_step(SshConnection& connection, ssh_channel ch) {
        while (!outbox_.empty()) {
            Outgoing& front = outbox_.front();
            while (front.done < front.bytes.size()) {
                int n = ssh_channel_write(ch, front.bytes.data() + front.done,
                                          static_cast<std::uint32_t>(front.bytes.size() - front.done));
                if (n == SSH_ERROR) return std::unexpected(connection.library_error());
                if (n <= 0) return std::nullopt;  // the server's window is full
                front.done += static_cast<std::size_t>(n);
            }
            // A packet leaves the queue once all its bytes are out, so the bytes of two packets
            // are never mixed.
            outbox_.pop_front();
        }
        return Result<>{};
    }

    void start_writer() {
        // Set before the coroutine is spawned, so that another submit cannot start a second writer
        // on the same outbox.
        writing_ = true;
        writer_stop_ = std::make_shared<asio::cancellation_signal>();
        // The coroutine holds the core through its argument. The completion handler holds the
        // signal as well, because Ended drops writer_stop_ while the coroutine is still bound to
        // the signal's slot.
        asio::co_spawn(strand_, run_writer(shared_from_this()),
                       asio::bind_cancellation_slot(writer_stop_->slot(), [stop = writer_stop_](std::exception_ptr e) {
                           if (e) report_exception(e, std::source_location::current());
                       }));
    }

    // Built like start_writer, with its own flag and signal; submit calls it when no reader is
    // running.
    void start_reader() {
        reading_ = true;
        reader_stop_ = std::make_shared<asio::cancellation_signal>();
        asio::co_spawn(strand_, run_reader(shared_from_this()),
                       asio::bind_cancellation_slot(reader_stop_->slot(), [stop = reader_stop_](std::exception_ptr e) {
                           if (e) report_exception(e, std::source_location::current());
                       }));
    }

    static asio::awaitable<void> run_writer(std::shared_ptr<Core> self) {
        // However it ends, a later send starts a writer again.
        struct Ended {
            Core& core;
            ~Ended() {
                core.writing_ = false;
                core.writer_stop_.reset();
            }
        } ended{*self};
        try {
            SshConnection& connection = self->session_.channel().connection();
            ssh_channel ch = self->session_.channel().get();
            // Packets submitted during the await land in the same outbox, so it is looked at again
            // after each round. After an error fail_all has emptied it, which ends the loop.
            while (!self->outbox_.empty() && !self->closing_) {
                auto written = co_await connection.call([&]() -> Attempt<void> { return self->write_step(connection, ch); });
                if (!written) self->fail_all(written.error());
            }
        } catch (const std::system_error& e) {
            // The abort asked for by shutdown is a normal end. Anything else goes on to the
            // completion handler, which reports it.
            if (e.code() != asio::error::operation_aborted) throw;
        }
    }

    static asio::awaitable<void> run_reader(std::shared_ptr<Core> self) {
        // However it ends, a later request starts a reader again.
        struct Ended {
            Core& core;
            ~Ended() {
                core.reading_ = false;
                core.reader_stop_.reset();
            }
        } ended{*self};
        try {
            // Abandoned requests count here too, so their replies are taken off the channel. With
            // nothing unanswered the reader ends instead of waiting for a packet that nobody asked
            // for.
            while (self->unanswered_ > 0 && !self->closing_) {
                auto packet = co_await self->session_.receive();
                if (!packet) {
                    self->fail_all(packet.error());
                    break;
                }
                auto reply = parse_sftp_reply(*packet);
                // Without a readable reply there is no id to pin the error on, so every open
                // request fails.
                if (!reply) {
                    self->fail_all(reply.error());
                    break;
                }
                const std::uint32_t id = reply->id;
                auto it = self->pending_.find(id);
                // An unknown id or a second answer means that requests and replies can no longer
                // be matched, so the whole session is given up.
                if (it == self->pending_.end() || it->second.arrived) {
                    self->fail_all(Error(trf("the SFTP server answered a request that was not made (id {})",
                                             "server SFTP menjawab permintaan yang tidak pernah dibuat (id {})", id)));
                    break;
                }
                // A data reply is an offset and a length within the payload, so the packet must
                // travel together with the parsed reply.
                self->settle(id, SftpReplyPacket{std::move(*packet), std::move(*reply)});
            }
        } catch (const std::system_error& e) {
            if (e.code() != asio::error::operation_aborted) throw;
        }
    }

    SftpSession session_;
    SshStrand strand_;
    std::unordered_map<std::uint32_t, Pending> pending_;
    std::size_t unanswered_ = 0;  // pending without a reply yet
    std::deque<Outgoing> outbox_;
    std::uint32_t last_id_ = 0;
    bool writing_ = false;
    bool reading_ = false;
    bool closing_ = false;
    std::optional<Error> broken_;
    std::shared_ptr<asio::cancellation_signal> reader_stop_;
    std::shared_ptr<asio::cancellation_signal> writer_stop_;
};

// -- SftpClient ----------------------------------------------------------------

std::shared_ptr<SftpClient> SftpClient::create(SftpSession session) {
    return std::shared_ptr<SftpClient>(new SftpClient(std::make_shared<Core>(std::move(session))));
}

SftpClient::~SftpClient() {
    auto core = std::move(core_);
    // The strand is copied out because core is moved into the lambda of the same call. The handle
    // may die off the strand; the lambda keeps the core alive until shutdown has run there.
    SshStrand strand = core->strand();
    asio::dispatch(strand, [core = std::move(core)] { core->shutdown(); });
}

const SshStrand& SftpClient::strand() const { return core_->strand(); }
const std::vector<std::pair<std::string, std::string>>& SftpClient::extensions() const {
    return core_->session().extensions();
}
std::uint32_t SftpClient::read_size() const { return core_->read_size; }
std::uint32_t SftpClient::write_size() const { return core_->write_size; }
// This call and the ones around it go straight to the core, which has no lock, so they must be
// made on the strand.
std::uint32_t SftpClient::next_id() { return core_->next_id(); }
void SftpClient::submit(std::uint32_t id, std::vector<std::uint8_t> packet) { core_->submit(id, std::move(packet)); }
void SftpClient::abandon(std::uint32_t id) { core_->abandon(id); }

// Failures of the session or the server come back in the Result. A cancelled wait comes as an
// error code instead, which use_awaitable turns into a thrown std::system_error.
asio::awaitable<Result<SftpReplyPacket>> SftpClient::reply(std::uint32_t id) {
    // The core goes in as an argument: GCC 12 destroys a closure temporary
    // with non-trivial captures twice inside a co_await expression.
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable),
                                            void(std::error_code, Result<SftpReplyPacket>)>(
        [](auto handler, std::shared_ptr<Core> core, std::uint32_t wanted) { core->wait_reply(wanted, std::move(handler)); },
        asio::use_awaitable, core_, id);
}

// id must be the one written into the packet, since the reply is matched by it alone.
asio::awaitable<Result<SftpReplyPacket>> SftpClient::exchange(std::vector<std::uint8_t> packet, std::uint32_t id) {
    submit(id, std::move(packet));
    co_return co_await reply(id);
}

asio::awaitable<Result<>> SftpClient::status_request(std::vector<std::uint8_t> packet, std::uint32_t id) {
    auto r = co_await exchange(std::move(packet), id);
    if (!r) co_return std::unexpected(std::move(r.error()));
    co_return expect_sftp_ok(*r);
}

// Every way out before the sizes are set leaves the defaults in place, so a server without this
// extension, or one that answers it badly, is no error.
asio::awaitable<void> SftpClient::learn_limits() {
    const auto& ext = extensions();
    const bool offered = std::any_of(ext.begin(), ext.end(), [](const auto& e) { return e.first == "limits@openssh.com"; });
    if (!offered) co_return;
    const std::uint32_t id = next_id();
    auto packet = SftpPacketWriter(SftpPacketType::Extended).u32(id).string("limits@openssh.com").finish();
    auto r = co_await exchange(std::move(packet), id);
    if (!r) co_return;
    auto* ext_reply = std::get_if<SftpExtendedReply>(&r->reply.body);
    if (!ext_reply) co_return;
    auto limits = parse_sftp_limits(ext_reply->data);
    if (!limits) co_return;
    // A limit of 0 is taken as none given. The server's value can lower the request size but not
    // raise it.
    if (limits->max_read > 0) core_->read_size = static_cast<std::uint32_t>(std::min<std::uint64_t>(kSftpRequestSize, limits->max_read));
    std::uint64_t write = kSftpRequestSize;
    if (limits->max_write > 0) write = std::min(write, limits->max_write);
    // The WRITE's own fields and handle (at most 256 bytes) ride along.
    if (limits->max_packet > 0) write = std::min(write, limits->max_packet > 1024 ? limits->max_packet - 1024 : 1);
    // A max_packet of 34000 leaves at most 32976 bytes for the data, and one of 1024 or less
    // leaves 1. The size must not be 0, or SftpFileWriter::write would loop without getting any
    // further.
    core_->write_size = static_cast<std::uint32_t>(std::max<std::uint64_t>(write, 1));
}

// Packets are built into named variables before they are awaited on: GCC 12
// destroys some temporaries of a co_await expression twice.

asio::awaitable<Result<std::vector<SftpName>>> SftpClient::realpath(std::string path) {
    const std::uint32_t id = next_id();
    auto packet = SftpPacketWriter(SftpPacketType::Realpath).u32(id).string(path).finish();
    auto r = co_await exchange(std::move(packet), id);
    if (!r) co_return std::unexpected(std::move(r.error()));
    // A status in place of the names is an error whatever its code, since no name came with it.
    if (auto* names = std::get_if<SftpNameReply>(&r->reply.body)) co_return std::move(names->names);
    if (auto* status = std::get_if<SftpStatus>(&r->reply.body)) co_return fail(sftp_status_error(*status));
    co_return fail(unexpected_reply());
}

// STAT follows links, so for a link these are the attributes of its target.
asio::awaitable<Result<SftpAttributes>> SftpClient::stat(std::string path) {
    const std::uint32_t id = next_id();
    auto packet = SftpPacketWriter(SftpPacketType::Stat).u32(id).string(path).finish();
    auto r = co_await exchange(std::move(packet), id);
    if (!r) co_return std::unexpected(std::move(r.error()));
    if (auto* attributes = std::get_if<SftpAttributes>(&r->reply.body)) co_return *attributes;
    if (auto* status = std::get_if<SftpStatus>(&r->reply.body)) co_return fail(sftp_status_error(*status));
    co_return fail(unexpected_reply());
}

// The handle is an opaque string of the server's; the caller has to give it back with close.
asio::awaitable<Result<std::string>> SftpClient::open(std::string path, std::uint32_t flags) {
    const std::uint32_t id = next_id();
    SftpPacketWriter w(SftpPacketType::Open);
    w.u32(id).string(path).u32(flags);
    put_empty_attributes(w);
    auto packet = w.finish();
    auto r = co_await exchange(std::move(packet), id);
    if (!r) co_return std::unexpected(std::move(r.error()));
    if (auto* handle = std::get_if<SftpHandleReply>(&r->reply.body)) co_return std::move(handle->handle);
    if (auto* status = std::get_if<SftpStatus>(&r->reply.body)) co_return fail(sftp_status_error(*status));
    co_return fail(unexpected_reply());
}

asio::awaitable<Result<>> SftpClient::close(std::string handle) {
    const std::uint32_t id = next_id();
    auto packet = SftpPacketWriter(SftpPacketType::Close).u32(id).string(handle).finish();
    co_return co_await status_request(std::move(packet), id);
}

asio::awaitable<Result<std::vector<SftpName>>> SftpClient::read_folder(std::string path) {
    std::uint32_t id = next_id();
    auto open_packet = SftpPacketWriter(SftpPacketType::Opendir).u32(id).string(path).finish();
    auto opened = co_await exchange(std::move(open_packet), id);
    if (!opened) co_return std::unexpected(std::move(opened.error()));
    if (auto* status = std::get_if<SftpStatus>(&opened->reply.body)) co_return fail(sftp_status_error(*status));
    auto* handle_reply = std::get_if<SftpHandleReply>(&opened->reply.body);
    if (!handle_reply) co_return fail(unexpected_reply());
    const std::string handle = handle_reply->handle;

    std::vector<SftpName> names;
    Result<> outcome;
    // READDIR gives the folder in batches of the server's choosing, so it is asked again until a
    // status comes. Each request waits for the one before it.
    for (;;) {
        id = next_id();
        auto packet = SftpPacketWriter(SftpPacketType::Readdir).u32(id).string(handle).finish();
        auto r = co_await exchange(std::move(packet), id);
        if (!r) {
            outcome = std::unexpected(std::move(r.error()));
            break;
        }
        if (auto* batch = std::get_if<SftpNameReply>(&r->reply.body)) {
            for (auto& n : batch->names) names.push_back(std::move(n));
            continue;
        }
        if (auto* status = std::get_if<SftpStatus>(&r->reply.body)) {
            // Eof is how a complete listing ends, so outcome stays good.
            if (status->code != SftpStatusCode::Eof) outcome = fail(sftp_status_error(*status));
        } else {
            outcome = fail(unexpected_reply());
        }
        break;
    }
    // The handle goes back whatever happened; its own failure changes nothing read.
    auto closed = co_await close(handle);
    (void)closed;
    // A listing that failed half way is reported as an error, and the names read so far are
    // dropped rather than passed off as the whole folder.
    if (!outcome) co_return std::unexpected(std::move(outcome.error()));
    co_return names;
}

asio::awaitable<Result<>> SftpClient::make_folder(std::string path) {
    const std::uint32_t id = next_id();
    SftpPacketWriter w(SftpPacketType::Mkdir);
    w.u32(id).string(path);
    put_empty_attributes(w);
    auto packet = w.finish();
    co_return co_await status_request(std::move(packet), id);
}

// Sends one RMDIR and does not go through the folder, so its contents have to be removed
// beforehand.
asio::awaitable<Result<>> SftpClient::remove_folder(std::string path) {
    const std::uint32_t id = next_id();
    auto packet = SftpPacketWriter(SftpPacketType::Rmdir).u32(id).string(path).finish();
    co_return co_await status_request(std::move(packet), id);
}

asio::awaitable<Result<>> SftpClient::remove_file(std::string path) {
    const std::uint32_t id = next_id();
    auto packet = SftpPacketWriter(SftpPacketType::Remove).u32(id).string(path).finish();
    co_return co_await status_request(std::move(packet), id);
}

// Sends the plain RENAME and nothing more; a server may refuse it when the target exists.
asio::awaitable<Result<>> SftpClient::rename(std::string from, std::string to) {
    const std::uint32_t id = next_id();
    auto packet = SftpPacketWriter(SftpPacketType::Rename).u32(id).string(from).string(to).finish();
    co_return co_await status_request(std::move(packet), id);
}

// -- SftpFileReader --------------------------------------------------------------

SftpFileReader::~SftpFileReader() { give_up_in_flight(); }

void SftpFileReader::give_up_in_flight() {
    // The replies may still come; abandon makes the core drop them when they do.
    for (const auto& r : in_flight_) client_.abandon(r.id);
    in_flight_.clear();
}

// Keeps the pipeline full by asking ahead, on the assumption that each READ comes back whole: with
// a size of 32768 the READs go out for offsets 0, 32768, 65536 and so on. size_ stays 0 until a
// short read sets it.
void SftpFileReader::request_more() {
    const std::uint32_t size = size_ != 0 ? size_ : client_.read_size();
    while (!at_end_ && in_flight_.size() < kSftpRequestsInFlight) {
        const std::uint32_t id = client_.next_id();
        client_.submit(id, SftpPacketWriter(SftpPacketType::Read).u32(id).string(handle_).u64(next_offset_).u32(size).finish());
        in_flight_.push_back(InFlight{id, next_offset_, size});
        next_offset_ += size;
    }
}

// Fills the buffer completely unless the file ends first, so a count below the buffer's size means
// the end, and 0 for a buffer that is not empty means nothing was left.
asio::awaitable<Result<std::size_t>> SftpFileReader::read(std::span<std::uint8_t> buffer) {
    std::size_t filled = 0;
    // What the last reply held beyond the previous buffer.
    if (carry_) {
        auto rest = carry_->data().subspan(carry_pos_);
        const std::size_t n = std::min(rest.size(), buffer.size());
        std::copy_n(rest.begin(), n, buffer.begin());
        filled = n;
        carry_pos_ += n;
        if (carry_pos_ >= carry_->data().size()) carry_.reset();
    }
    while (filled < buffer.size()) {
        request_more();
        if (in_flight_.empty()) break;  // at the end
        // Replies are used in file order, whatever order they arrive in; the core keeps the early
        // ones until their turn. The request leaves the list before the wait because from then on
        // the wait itself owns it.
        const InFlight front = in_flight_.front();
        in_flight_.erase(in_flight_.begin());
        auto r = co_await client_.reply(front.id);
        if (!r) {
            give_up_in_flight();
            co_return std::unexpected(std::move(r.error()));
        }
        if (auto* status = std::get_if<SftpStatus>(&r->reply.body)) {
            if (status->code != SftpStatusCode::Eof) {
                give_up_in_flight();
                co_return fail(sftp_status_error(*status));
            }
            // The READs still in flight lie further on in the file and can bring nothing either.
            at_end_ = true;
            give_up_in_flight();
            break;
        }
        if (!std::holds_alternative<SftpDataReply>(r->reply.body)) {
            give_up_in_flight();
            co_return fail(unexpected_reply());
        }
        auto data = r->data();
        // More bytes than asked for would overlap the range of the next READ, so the file would
        // come out wrong.
        if (data.size() > front.length) {
            give_up_in_flight();
            co_return fail(std::string(tr("the SFTP server sent more data than was asked for",
                                          "server SFTP mengirim data lebih banyak dari yang diminta")));
        }
        if (data.empty()) {
            // Nothing and no end of file: take it as the end, never as a loop.
            at_end_ = true;
            give_up_in_flight();
            break;
        }
        const std::size_t n = std::min(data.size(), buffer.size() - filled);
        std::copy_n(data.begin(), n, buffer.begin() + static_cast<std::ptrdiff_t>(filled));
        filled += n;
        // This is the file position after the whole reply, including the part about to be carried
        // over, not after what the caller has received.
        offset_ = front.offset + data.size();
        if (n < data.size()) {
            // If 300 bytes of the buffer are free and the reply holds 1000, 300 are copied and the
            // next call goes on at 300 for the other 700. No older carry can be lost here: the
            // loop is reached with room in the buffer only after it was used up.
            carry_pos_ = n;
            carry_.emplace(std::move(*r));
        }
        if (data.size() < front.length) {
            // A short read: the READs after it asked for the wrong places.
            // A server that reads less than asked keeps doing so: ask for
            // what it gives, so the READs in flight stay useful.
            give_up_in_flight();
            // If 1000 bytes were asked for at 4000 and 600 came, reading goes on at 4600 with
            // READs of 600. The floor of 512 keeps a tiny reply from shrinking all later requests
            // to its size.
            next_offset_ = offset_;
            size_ = static_cast<std::uint32_t>(std::max<std::size_t>(data.size(), 512));
        }
    }
    co_return filled;
}

// -- SftpFileWriter --------------------------------------------------------------

SftpFileWriter::~SftpFileWriter() {
    // The outcome of these WRITEs is lost, so a caller who needs to know that the data arrived
    // must call finish first.
    for (auto id : in_flight_) client_.abandon(id);
}

// Needs at least one WRITE in flight; both callers check that.
asio::awaitable<Result<>> SftpFileWriter::settle_oldest() {
    const std::uint32_t id = in_flight_.front();
    in_flight_.erase(in_flight_.begin());
    auto r = co_await client_.reply(id);
    if (!r) co_return std::unexpected(std::move(r.error()));
    co_return expect_sftp_ok(*r);
}

// Returns once the bytes are submitted, not once they are confirmed. The failure of a WRITE can
// therefore show up in a later write or in finish. The data is copied into the packets, so the
// caller may reuse its buffer afterwards.
asio::awaitable<Result<>> SftpFileWriter::write(std::span<const std::uint8_t> bytes) {
    const std::size_t size = client_.write_size();
    while (!bytes.empty()) {
        if (in_flight_.size() >= kSftpRequestsInFlight) {
            auto settled = co_await settle_oldest();
            if (!settled) co_return settled;
        }
        // With a size of 32768, 100000 bytes become three full WRITEs and one of 1696.
        const std::size_t n = std::min(bytes.size(), size);
        const std::uint32_t id = client_.next_id();
        SftpPacketWriter w(SftpPacketType::Write);
        // The space beyond the data is for the handle and the packet's small fixed fields, so the
        // packet need not grow while it is built.
        w.reserve(n + 32 + handle_.size()).u32(id).string(handle_).u64(offset_).bytes(bytes.first(n));
        client_.submit(id, w.finish());
        in_flight_.push_back(id);
        offset_ += n;
        bytes = bytes.subspan(n);
    }
    co_return Result<>{};
}

// Stops at the first failure and leaves the remaining WRITEs to the destructor. It does not close
// the handle.
asio::awaitable<Result<>> SftpFileWriter::finish() {
    while (!in_flight_.empty()) {
        auto settled = co_await settle_oldest();
        if (!settled) co_return settled;
    }
    co_return Result<>{};
}

}  // namespace qv
