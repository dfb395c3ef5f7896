#pragma once
// The SSH connection engine.
//
// Who owns what. One SSH connection per tab (SshConnection, shared): it
// carries the shell channel, the SFTP session on a second channel and one
// direct-tcpip channel per tunnel connection. The session task holds it
// while it runs; the SFTP worker and the tunnels hold it too, so it lives
// until the last of them lets go. Every channel (SshChannel) holds its
// connection, so a session never goes before its channels; nothing the
// connection owns holds it back (its socket watches and timers hold only
// its inner state). When a tab closes, the session task ends (also while
// its SFTP start still waits) and stops its tunnel listeners with their
// connections, and the SFTP worker ends once the tab's command sender is
// gone; the last release then disconnects on the strand: the disconnect
// message, ssh_free, and the socket closed with the duplicate Asio watched
// (libssh 0.10 leaves a socket it was given open).
//
// Which thread runs what. All tabs share the runtime's two workers, each one
// thread with an io_context of its own. Each connection has a strand made
// on one worker (the workers taken in turn), so its packets and turns of
// output never cross to another thread; the session task, the SFTP worker
// and the tunnel connections of that connection are coroutines spawned on
// that strand, and every libssh call for the connection is made there, so
// libssh never sees two threads at once. One exception: a typed key is
// written from the thread that read it (TypedInput, SshConnection::
// write_now) when the strand is between turns and the write cannot wait,
// so the key does not wait for a worker to wake; every turn of the strand
// holds the connection's lock, which that write only tries. Nothing the
// tab sends overtakes what it sent before: while a command of it waits in
// the queue, keys join the queue. Nothing blocks a worker, since the
// other connections on it would wait too: the session is non-blocking, a
// host-key question waits on a one-shot channel, and the key file and
// known_hosts are read, decoded and saved on the blocking-call pool
// (core/blocking_io.h). Two calls that would block run on threads of their
// own: name lookups (name_lookup.h: a bounded pool, so a hung lookup holds up
// no other tab's and the deadline can leave it behind), and libssh's agent client,
// which waits for the agent's signature inside ssh_userauth_agent (up to
// AgentRelay's 30 seconds per signature, when the agent asks its user to
// confirm): those tries go through SshConnection::call_blocking, which
// lends the whole session to its thread until the try is over.
//
// How a call waits. SshConnection::call runs a step of non-blocking libssh
// calls; while libssh says "not yet", the coroutine waits until the
// connection may have moved on, then tries again. The owner watches the
// socket (read always; write while libssh waits to hear the socket takes
// more, which it asks after every write; libssh's poll flags say which)
// through a one-shot watch that is armed again after each turn, so
// packets that arrive while the strand is busy wake no thread;
// when the socket is readable it lets libssh read what arrived,
// which puts each channel's data into that channel's buffer, and wakes every
// waiter. A call that took packets off the socket wakes every other waiter
// too: one channel's read can take another channel's data. While a stream
// comes faster than it is taken (64 KiB since the last wake-up), the
// socket's low-water mark is raised to 128 KiB whenever no call runs, so
// the reader is woken once a batch, not once a packet (each wake-up costs
// the sender as well); a 1 ms timer reports a tail that stays below it,
// and for 250 ms after typed input it is not raised, so the echo is read
// as it comes.
// Every libssh call lowers it first: libssh reads its socket in blocking
// mode once a poll said it may, and a raised mark would make that read
// wait for more than the poll promised. A fallback timer
// wakes waiters that no socket event reaches, and carries per-call time
// limits (the 20-second connect deadline, the 15-second SFTP start).
// Channel data is read as the consumer asks for it, so a slow consumer is
// held back by the SSH window, not by buffers without bound. The owner also
// sends the keepalive requests (libssh has none) and fails every call once
// the server has left too many unanswered.
//
// The SFTP client protocol (version 3) is ours: libssh 0.10's SFTP calls
// block and cannot run on a non-blocking session. sftp_wire.h is its wire
// form, sftp_packet.h moves packets over the channel; the client with its
// requests, the worker, the transfers and the remote edits are src/sftp.

#include "ssh/auth.h"
#include "ssh/connection.h"
#include "ssh/host_key_check.h"
#include "ssh/known_hosts.h"
#include "ssh/messages.h"
#include "ssh/name_lookup.h"
#include "ssh/session_task.h"
#include "ssh/sftp_event.h"
#include "ssh/sftp_packet.h"
#include "ssh/sftp_wire.h"
