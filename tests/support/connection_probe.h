#pragma once
// What is left of SSH connections after their tabs closed, seen from both
// ends: the server's processes below its sshd, and this process's TCP
// sockets to the server's port.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>

#include "waits.h"

namespace qv::test {

// A /proc file's text; empty when it cannot be read, as when its process
// exits while it is read (an ifstream throws then).
std::string read_proc(const std::string& path);

// Every process below `root` that has not exited (sshd's connection
// children call setsid(), so this follows parents, not sessions).
std::set<pid_t> descendants(pid_t root);
// The direct children of `root`: for sshd, one per connection it serves.
int children_of(pid_t root);

// Descriptors of this process that are TCP sockets from 127.0.0.1 to
// 127.0.0.1:port, in any state (established, CLOSE-WAIT, ...): a duplicate
// of a socket counts as well.
int descriptors_to(int port);
// The distinct connections behind those descriptors.
int connections_to(int port);

// Waits up to `limit` until no process is left below `server_pid` and no
// descriptor of ours reaches `port`; empty when so, otherwise what is left.
std::string leftovers_after(pid_t server_pid, int port, std::chrono::milliseconds limit);

}  // namespace qv::test
