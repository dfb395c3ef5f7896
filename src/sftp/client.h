#pragma once
// The SFTP client of one connection, shared (std::shared_ptr) by the tab's
// worker, its transfers and its edits, so their requests travel side by
// side over the one SFTP channel.
//
// Every call is made on the connection's strand. Requests carry ids: a
// request is queued for sending and its caller waits for the reply with its
// id. One writer sends the queue in order, so a packet that a full SSH
// window cuts short is finished before the next one starts; one reader takes
// the server's packets and hands each reply to the request that waits for
// it. Both run only while there is something to send or to wait for, and a
// reply whose caller stopped waiting is read and dropped.
//
// A broken channel or a reply that makes no sense fails every waiting
// request and every later one with that reason. When the last holder lets
// go, the reader and writer stop and the SFTP session (with its channel and
// its hold on the connection) is released.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "ssh/connection.h"
#include "ssh/sftp_packet.h"

namespace qv {

// Requests of one transfer in flight at a time, and the size of each.
inline constexpr std::size_t kSftpRequestsInFlight = 8;
inline constexpr std::uint32_t kSftpRequestSize = 32 * 1024;
// OpenSSH's server takes no message larger than this (unless it says more).
inline constexpr std::uint64_t kSftpDefaultMaxMessage = 256 * 1024;

// A reply with the packet it lies in (DATA bytes are read in place).
struct SftpReplyPacket {
    SftpPacket packet;
    SftpReply reply;

    std::span<const std::uint8_t> data() const;
};

class SftpClient {
public:
    class Core;

    // Takes over a started session; call on the connection's strand.
    static std::shared_ptr<SftpClient> create(SftpSession session);
    SftpClient(const SftpClient&) = delete;
    SftpClient& operator=(const SftpClient&) = delete;
    // Stops the reader and writer and lets the session go (on the strand).
    ~SftpClient();

    const SshStrand& strand() const;
    const std::vector<std::pair<std::string, std::string>>& extensions() const;
    // The size of one READ and of the data of one WRITE.
    std::uint32_t read_size() const;
    std::uint32_t write_size() const;

    // Asks the server for its limits when it offers limits@openssh.com.
    asio::awaitable<void> learn_limits();

    // -- requests (each awaited; a refusal is the server's reason) -------------
    // The names REALPATH gives for `path`.
    asio::awaitable<Result<std::vector<SftpName>>> realpath(std::string path);
    // Attributes with links followed (SSH_FXP_STAT).
    asio::awaitable<Result<SftpAttributes>> stat(std::string path);
    // OPENDIR, READDIR until the end, CLOSE: every name in the server's order.
    asio::awaitable<Result<std::vector<SftpName>>> read_folder(std::string path);
    asio::awaitable<Result<>> make_folder(std::string path);
    asio::awaitable<Result<>> remove_folder(std::string path);
    asio::awaitable<Result<>> remove_file(std::string path);
    asio::awaitable<Result<>> rename(std::string from, std::string to);
    // OPEN with SSH_FXF_* flags and no attributes; the handle.
    asio::awaitable<Result<std::string>> open(std::string path, std::uint32_t flags);
    asio::awaitable<Result<>> close(std::string handle);

    // -- pipelining -----------------------------------------------------------
    // Queues a packet built with `id` (from next_id()); its reply is then
    // awaited with reply(id), or given up with abandon(id).
    std::uint32_t next_id();
    void submit(std::uint32_t id, std::vector<std::uint8_t> packet);
    // The reply; cancelling the wait abandons it.
    asio::awaitable<Result<SftpReplyPacket>> reply(std::uint32_t id);
    void abandon(std::uint32_t id);

private:
    explicit SftpClient(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    asio::awaitable<Result<SftpReplyPacket>> exchange(std::vector<std::uint8_t> packet, std::uint32_t id);
    asio::awaitable<Result<>> status_request(std::vector<std::uint8_t> packet, std::uint32_t id);

    std::shared_ptr<Core> core_;
};

// A STATUS reply: success for OK, else the server's reason.
Result<> expect_sftp_ok(const SftpReplyPacket& reply);

// Reads a remote file in order, keeping several READs in flight.
class SftpFileReader {
public:
    SftpFileReader(SftpClient& client, std::string handle) : client_(client), handle_(std::move(handle)) {}
    SftpFileReader(const SftpFileReader&) = delete;
    SftpFileReader& operator=(const SftpFileReader&) = delete;
    // Gives up the READs still in flight.
    ~SftpFileReader();

    // Fills `buffer` from the current offset as far as the file goes; fewer
    // bytes only at its end (0: nothing more).
    asio::awaitable<Result<std::size_t>> read(std::span<std::uint8_t> buffer);

private:
    struct InFlight {
        std::uint32_t id;
        std::uint64_t offset;
        std::uint32_t length;
    };
    void request_more();
    void give_up_in_flight();

    SftpClient& client_;
    std::string handle_;
    std::vector<InFlight> in_flight_;  // oldest first
    std::uint64_t next_offset_ = 0;    // of the next READ to send
    std::uint64_t offset_ = 0;         // just past the last byte received
    // A reply that went past the end of the last buffer, and how far it is used.
    std::optional<SftpReplyPacket> carry_;
    std::size_t carry_pos_ = 0;
    std::uint32_t size_ = 0;  // of each READ; 0: the client's read size
    bool at_end_ = false;
};

// Writes a remote file in order, keeping several WRITEs in flight.
class SftpFileWriter {
public:
    SftpFileWriter(SftpClient& client, std::string handle) : client_(client), handle_(std::move(handle)) {}
    SftpFileWriter(const SftpFileWriter&) = delete;
    SftpFileWriter& operator=(const SftpFileWriter&) = delete;
    ~SftpFileWriter();

    // Sends the bytes as WRITEs at the current offset; returns once they are
    // queued, waiting only while too many are unanswered. A refused write
    // fails this or a later call.
    asio::awaitable<Result<>> write(std::span<const std::uint8_t> bytes);
    // Waits until the server has answered every write.
    asio::awaitable<Result<>> finish();

private:
    asio::awaitable<Result<>> settle_oldest();

    SftpClient& client_;
    std::string handle_;
    std::vector<std::uint32_t> in_flight_;  // oldest first
    std::uint64_t offset_ = 0;
};

}  // namespace qv
