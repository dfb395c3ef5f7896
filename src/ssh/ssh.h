#pragma once
// The SSH connection engine.
//
// Who owns what. One SSH connection per tab (SshConnection, shared): it
// carries the shell channel, the SFTP session on a second channel and, later,
// one direct-tcpip channel per tunnel connection. The session task holds it
// while it runs; the SFTP worker and the tunnels hold it too, so it lives
// until the last of them lets go, and it is then freed on its strand. Every
// channel (SshChannel) holds its connection, so a session never goes before
// its channels.
//
// Which thread runs what. All tabs share the runtime's two threads. Each
// connection has a strand of the runtime; the session task, the SFTP worker
// and the tunnel connections of that connection are coroutines spawned on
// that strand, and every libssh call for the connection is made there, so
// libssh never sees two threads at once. Nothing blocks a thread: the
// session is non-blocking, a host-key question waits on a one-shot channel,
// names are looked up apart from the waiting coroutine, and file access is
// limited to the small known_hosts and key files. (libssh's agent client
// waits for the local agent's answer inside its call; AgentRelay bounds that
// wait to 30 seconds per signature.)
//
// How a call waits. SshConnection::call runs a step of non-blocking libssh
// calls; while libssh says "not yet", the coroutine waits until the
// connection may have moved on, then tries again. The owner watches the
// socket (read always, write while libssh holds unsent data; libssh's poll
// flags say which), and when it is readable lets libssh read what arrived,
// which puts each channel's data into that channel's buffer, and wakes every
// waiter. A call that took packets off the socket wakes every other waiter
// too: one channel's read can take another channel's data. A fallback timer
// wakes waiters that no socket event reaches, and carries per-call time
// limits (the 20-second connect deadline, the 15-second SFTP start).
// Channel data is read as the consumer asks for it, so a slow consumer is
// held back by the SSH window, not by buffers without bound. The owner also
// sends the keepalive requests (libssh has none) and fails every call once
// the server has left too many unanswered.
//
// The SFTP client protocol (version 3) is ours (sftp_packet.h): libssh 0.10's
// SFTP calls block and cannot run on a non-blocking session.

#include "ssh/auth.h"
#include "ssh/connection.h"
#include "ssh/host_key_check.h"
#include "ssh/known_hosts.h"
#include "ssh/messages.h"
#include "ssh/session_task.h"
#include "ssh/sftp_event.h"
#include "ssh/sftp_packet.h"
