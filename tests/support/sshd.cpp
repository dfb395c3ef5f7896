/*
 * Starts a real sshd for each fixture from a generated config, and supplies the keys, the account
 * and the cleanup around it. Host keys, client keys per passphrase and the test user are set up
 * once per process and shared, while each fixture copies the client keys into its own folder. The
 * constructor depends on its order: account and keys, then a port, the config that names this
 * port, the daemon, and a wait on its log. stop() freezes the daemon before it walks /proc, so
 * that connection children outside its process group end too.
 */
#include "sshd.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace qv::test {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr KeyType kAllTypes[] = {KeyType::Ed25519, KeyType::Ecdsa, KeyType::Rsa};

// Joins the first count words with single spaces, or fewer when the text runs out. With 2,
// "ssh-ed25519 AAAA host" gives "ssh-ed25519 AAAA", which drops the key's comment.
std::string first_tokens(const std::string& text, int count) {
    std::istringstream in(text);
    std::string out, tok;
    for (int i = 0; i < count && in >> tok; ++i) out += (i ? " " : "") + tok;
    return out;
}

// Host keys take a moment to make; every fixture of a test process shares one set.
const fs::path& host_key_dir() {
    // A local static is initialised once even when threads race for it. If a key cannot be
    // generated, the exception leaves it unset and the next call tries again.
    static const std::unique_ptr<TempDir> dir = [] {
        auto d = std::make_unique<TempDir>("qv-sshd-hostkeys");
        for (auto t : kAllTypes) generate_key(d->path() / ("host_" + key_type_name(t)), t, "", "qv-test-host");
        return d;
    }();
    return dir->path();
}

// Client key pairs, one set per passphrase, copied into each fixture.
fs::path client_key_cache(const std::string& passphrase) {
    static std::mutex mu;
    static std::map<std::string, std::unique_ptr<TempDir>> cache;
    // Held while the keys are generated, so a second thread with the same passphrase waits for the
    // set instead of making its own.
    std::lock_guard lock(mu);
    // A new passphrase gets a null slot here. It is filled only after all three key types exist,
    // so a failed generation leaves it null and the next call starts over.
    auto& d = cache[passphrase];
    if (!d) {
        auto dir = std::make_unique<TempDir>("qv-sshd-clientkeys");
        for (auto t : kAllTypes) generate_key(dir->path() / ("id_" + key_type_name(t)), t, passphrase, "qv-test-client");
        d = std::move(dir);
    }
    return d->path();
}

fs::path setup_script() {
    return fs::path(QV_SUPPORT_DIR).parent_path().parent_path() / "scripts" / "setup-test-user";
}

std::map<std::string, std::string> read_env_file(const fs::path& p) {
    std::map<std::string, std::string> vars;
    std::istringstream in(read_file(p));
    std::string line;
    while (std::getline(in, line)) {
        // Splits at the first '=', so a value may contain more of them: "A=b=c" stores "b=c" under
        // A. Lines without '=' are skipped.
        auto eq = line.find('=');
        if (eq != std::string::npos) vars[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return vars;
}

// Nanoseconds decide only when the seconds are equal. Identical times count as fresh, so a file
// written in the same clock tick as the other is still accepted.
bool newer_or_same(const struct stat& a, const struct stat& b) {
    if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
    return a.st_mtim.tv_nsec >= b.st_mtim.tv_nsec;
}

TestUser load_test_user() {
    const char* name = std::getenv("QV_TEST_USER");
    const char* pass = std::getenv("QV_TEST_PASSWORD");
    // Both variables must be set and non-empty; one alone is ignored and the account comes from
    // the script.
    if (name && *name && pass && *pass) return {name, pass};
    if (geteuid() != 0) {
        throw std::runtime_error(
            "QV_TEST_USER and QV_TEST_PASSWORD are not set: run the tests through scripts/run-tests, "
            "or as root so the fixture can run scripts/setup-test-user");
    }
    // Parallel test processes share one password: each running the script
    // would change it under the others. The file is reused while no later
    // password change (a newer /etc/shadow) has made it stale.
    fs::path tmp = fs::temp_directory_path();
    fs::path env = tmp / "qv-test-user.env";
    int lock = open((tmp / "qv-test-user.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) throw std::runtime_error("cannot open the test user lock file");
    // Blocks until no other process holds the lock, and covers the check, the script and the read,
    // so no process reads the file while another rewrites it. Closing the descriptor releases it,
    // which is why the failure path closes it before throwing.
    flock(lock, LOCK_EX);
    struct stat es {}, ss {};
    // Reuse needs a file owned by root with no access for group or others: mode 0600 & 077 is 0
    // and passes, 0640 & 077 is 040 and does not. A failing stat also leads to a new run of the
    // script.
    bool fresh = stat(env.c_str(), &es) == 0 && es.st_uid == 0 && (es.st_mode & 077) == 0 &&
                 stat("/etc/shadow", &ss) == 0 && newer_or_same(es, ss);
    if (!fresh) {
        auto r = run({"/bin/sh", setup_script().string(), env.string()});
        if (r.status != 0) {
            close(lock);
            throw std::runtime_error("scripts/setup-test-user failed (" + std::to_string(r.status) +
                                     "): " + r.out + r.err);
        }
    }
    auto vars = read_env_file(env);
    close(lock);
    // operator[] adds an empty value for a name that is not there, so missing and empty entries
    // fail the same test.
    if (vars["QV_TEST_USER"].empty() || vars["QV_TEST_PASSWORD"].empty())
        throw std::runtime_error("no test user in " + env.string());
    return {vars["QV_TEST_USER"], vars["QV_TEST_PASSWORD"]};
}

// Parent pid of every process, from /proc.
std::multimap<pid_t, pid_t> children_by_parent() {
    std::multimap<pid_t, pid_t> out;
    DIR* d = opendir("/proc");
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        // Skips entries that are not process folders: "self" parses as 0, and a name with a number
        // followed by other characters leaves *end non-zero.
        if (pid <= 0 || *end) continue;
        std::string stat = read_file(fs::path("/proc") / e->d_name / "stat");
        // The command name stands in parentheses and may itself hold spaces or ')', so parsing
        // starts after the last one: "12 (a) b) S 7" gives state S and parent 7.
        auto paren = stat.rfind(')');
        if (paren == std::string::npos) continue;
        std::istringstream rest(stat.substr(paren + 1));
        std::string state;
        long ppid = 0;
        rest >> state >> ppid;
        out.emplace(static_cast<pid_t>(ppid), static_cast<pid_t>(pid));
    }
    closedir(d);
    return out;
}

// Connection children of sshd call setsid(), so killing sshd's process group
// misses them. They are frozen first (so none forks away), then killed.
void kill_descendants(pid_t root) {
    std::set<pid_t> found;
    // Each round reads /proc afresh, because a process can fork between the snapshot and its
    // SIGSTOP. The loop ends with the first round that finds nothing new, and after five rounds at
    // the latest.
    for (int round = 0; round < 5; ++round) {
        auto tree = children_by_parent();
        std::vector<pid_t> todo{root};
        bool added = false;
        while (!todo.empty()) {
            pid_t p = todo.back();
            todo.pop_back();
            auto [b, e] = tree.equal_range(p);
            for (auto it = b; it != e; ++it) {
                if (found.insert(it->second).second) {
                    kill(it->second, SIGSTOP);
                    added = true;
                }
                // Pushed even when it was found in an earlier round, so that the walk still passes
                // through it to children that are new.
                todo.push_back(it->second);
            }
        }
        if (!added) break;
    }
    // SIGKILL also ends stopped processes, so no SIGCONT is needed. The root is not in the set;
    // stop() kills it itself.
    for (pid_t p : found) kill(p, SIGKILL);
}

}  // namespace

std::string key_type_name(KeyType type) {
    switch (type) {
        case KeyType::Ed25519: return "ed25519";
        case KeyType::Ecdsa: return "ecdsa";
        case KeyType::Rsa: return "rsa";
    }
    return "?";
}

std::ostream& operator<<(std::ostream& os, KeyType type) { return os << key_type_name(type); }

void generate_key(const fs::path& path, KeyType type, const std::string& passphrase, const std::string& comment) {
    std::error_code ec;
    // ssh-keygen asks before it overwrites a key, and a test run has nobody to answer, so an old
    // pair goes first. With the error code a missing file is no failure.
    fs::remove(path, ec);
    fs::remove(path.string() + ".pub", ec);
    auto r = run({"ssh-keygen", "-q", "-t", key_type_name(type), "-N", passphrase, "-C", comment, "-f", path.string()});
    if (r.status != 0) throw std::runtime_error("ssh-keygen -t " + key_type_name(type) + " failed: " + r.err);
}

std::string key_fingerprint(const fs::path& public_key_file) {
    auto r = run({"ssh-keygen", "-l", "-E", "sha256", "-f", public_key_file.string()});
    if (r.status != 0) throw std::runtime_error("ssh-keygen -lf " + public_key_file.string() + " failed: " + r.err);
    // "256 SHA256:... comment (ED25519)"
    std::istringstream in(r.out);
    std::string bits, fp;
    in >> bits >> fp;
    return fp;
}

const TestUser& test_user() {
    // Loaded on first use and kept for the life of the process. A throw leaves it unset, so the
    // next caller tries again.
    static const TestUser user = load_test_user();
    return user;
}

SshdOptions SshdOptions::keyboard_interactive_only() {
    SshdOptions o;
    o.password_auth = false;
    o.keyboard_interactive = true;
    return o;
}

SshdFixture::SshdFixture(SshdOptions options) : options_(std::move(options)), dir_("qv-sshd") {
    const std::string sshd = "/usr/sbin/sshd";
    if (access(sshd.c_str(), X_OK) != 0) throw std::runtime_error("sshd is not installed (openssh-server)");
    // Called for its effect: a missing account throws here, before any key is copied or a daemon
    // started.
    test_user();
    // The test user reads authorized_keys and runs the silent subsystem from
    // here; the private keys in it stay 0600.
    chmod(dir_.path().c_str(), 0755);
    // sshd refuses to start without its privilege separation folder.
    std::error_code ec;
    fs::create_directories("/run/sshd", ec);

    fs::path keys = client_key_cache(options_.client_key_passphrase);
    std::string authorized;
    for (auto t : kAllTypes) {
        fs::copy_file(keys / ("id_" + key_type_name(t)), client_key_path(t), fs::copy_options::overwrite_existing);
        fs::copy_file(keys / ("id_" + key_type_name(t) + ".pub"), client_public_key_path(t),
                      fs::copy_options::overwrite_existing);
        // ssh-keygen ends each .pub file with a newline, so plain appending gives one key per
        // line.
        authorized += read_file(client_public_key_path(t));
    }
    write_file(dir_ / "authorized_keys", authorized, 0644);
    // Takes every request and never answers. No exec: the shell keeps stdout
    // open, so the client sees no end of file either.
    write_file(dir_ / "silent-sftp", "#!/bin/sh\ncat >/dev/null\n", 0755);
    // Makes the host keys before a port is picked. Left to config_text(), the first generation
    // would fall between picking the port and binding it, and give others more time to take it.
    host_key_dir();

    std::string last_log;
    for (int attempt = 0; attempt < 10; ++attempt) {
        // The free port can be taken by another test before sshd binds it;
        // then sshd exits and we try another one.
        port_ = free_tcp_port();
        // Written again for each attempt because it contains the port.
        write_file(config_path(), config_text(), 0600);
        ChildOptions co;
        co.stderr_file = dir_ / "sshd.log";
        co.stdout_file = dir_ / "sshd.log.out";
        sshd_ = ChildProcess::start({sshd, "-D", "-e", "-f", config_path().string()}, co);
        if (wait_until_listening(last_log)) return;
    }
    throw std::runtime_error("sshd could not bind a free port:\n" + last_log);
}

bool SshdFixture::wait_until_listening(std::string& last_log) {
    // The log line proves that sshd itself holds the port, not another
    // process that took it meanwhile.
    std::string ready = "Server listening on 127.0.0.1 port " + std::to_string(port_) + ".";
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (true) {
        if (!sshd_.running()) {
            last_log = log();
            // Only a lost port is worth another attempt. Any other exit, such as one over a bad
            // config line, would repeat itself, so it throws with the log.
            if (last_log.find("Address already in use") != std::string::npos) return false;
            int st = sshd_.wait();
            throw std::runtime_error("sshd exited with status " + std::to_string(st) + ":\n" + last_log);
        }
        // The full stop that ends the expected text keeps port 4000 from matching a line about
        // 40001. running() is asked again at the end, as sshd may have exited during the probe.
        if (log().find(ready) != std::string::npos && wait_for_tcp(port_, 2s) && sshd_.running()) return true;
        if (std::chrono::steady_clock::now() > deadline) {
            last_log = log();
            sshd_.stop();
            throw std::runtime_error("sshd did not start listening on port " + std::to_string(port_) + ":\n" +
                                     last_log);
        }
        std::this_thread::sleep_for(10ms);
    }
}

SshdFixture::~SshdFixture() { stop(); }

void SshdFixture::stop() {
    pid_t pid = sshd_.pid();
    // kill() with 0 or a negative pid addresses whole groups of processes, so nothing may be
    // signalled without a real child pid.
    if (pid <= 0) return;
    if (sshd_.running()) {
        kill(pid, SIGSTOP);  // no new connection children while we look
        // Must come before the daemon's own SIGKILL: once it is dead its children get another
        // parent, and the walk by parent pid no longer finds them.
        kill_descendants(pid);
        kill(pid, SIGKILL);
    }
    sshd_.stop(2s);
}

const std::string& SshdFixture::user() const { return test_user().name; }
const std::string& SshdFixture::password() const { return test_user().password; }

fs::path SshdFixture::client_key_path(KeyType type) const { return dir_ / ("id_" + key_type_name(type)); }

fs::path SshdFixture::client_public_key_path(KeyType type) const {
    return dir_ / ("id_" + key_type_name(type) + ".pub");
}

void SshdFixture::authorize_key(const std::string& public_key_line) {
    std::ofstream f(dir_ / "authorized_keys", std::ios::app);
    f << public_key_line;
    // Completes the line when needed, so that the next appended key starts on its own. sshd reads
    // the file at each login attempt, so no restart is needed.
    if (public_key_line.empty() || public_key_line.back() != '\n') f << '\n';
    if (!f) throw std::runtime_error("cannot append to authorized_keys");
}

std::string SshdFixture::host_key_line(KeyType type) const {
    return first_tokens(read_file(host_key_dir() / ("host_" + key_type_name(type) + ".pub")), 2);
}

std::string SshdFixture::known_hosts_line(KeyType type) const {
    return "[" + host() + "]:" + std::to_string(port_) + " " + host_key_line(type);
}

std::string SshdFixture::host_key_fingerprint(KeyType type) const {
    return key_fingerprint(host_key_dir() / ("host_" + key_type_name(type) + ".pub"));
}

std::string SshdFixture::log() const { return read_file(dir_ / "sshd.log"); }

std::string SshdFixture::config_text() const {
    const auto& o = options_;
    auto yn = [](bool b) { return b ? "yes" : "no"; };
    std::ostringstream c;
    c << "# Written by the test fixture; sshd keeps the first value of a keyword.\n";
    for (const auto& l : o.extra_config) c << l << "\n";
    c << "ListenAddress 127.0.0.1:" << port_ << "\n"
      << "AddressFamily inet\n";
    for (auto t : kAllTypes) c << "HostKey " << (host_key_dir() / ("host_" + key_type_name(t))).string() << "\n";
    // StrictModes is off because authorized_keys lies in a temporary folder, whose parents can
    // fail sshd's ownership and mode checks. MaxStartups is raised so that many simultaneous
    // logins are not dropped.
    c << "PidFile " << (dir_ / "sshd.pid").string() << "\n"
      << "UsePAM " << yn(o.keyboard_interactive) << "\n"
      << "PasswordAuthentication " << yn(o.password_auth) << "\n"
      << "KbdInteractiveAuthentication " << yn(o.keyboard_interactive) << "\n"
      << "PubkeyAuthentication " << yn(o.pubkey_auth) << "\n"
      << "PermitEmptyPasswords no\n"
      << "AuthorizedKeysFile " << (dir_ / "authorized_keys").string() << "\n"
      << "StrictModes no\n"
      << "AllowUsers " << user() << "\n"
      << "PermitRootLogin no\n"
      << "AllowTcpForwarding " << yn(o.tcp_forwarding) << "\n"
      << "PermitOpen any\n"
      << "X11Forwarding no\n"
      << "PrintMotd no\n"
      << "UseDNS no\n"
      << "LogLevel VERBOSE\n"
      << "MaxStartups 200\n"
      << "MaxSessions 64\n"
      << "LoginGraceTime 60\n"
      << "ClientAliveInterval 0\n";
    switch (o.sftp) {
        case SftpMode::Server:
            // internal-sftp runs inside sshd and needs no separate program, so it serves when this
            // path is absent.
            if (access("/usr/lib/openssh/sftp-server", X_OK) == 0)
                c << "Subsystem sftp /usr/lib/openssh/sftp-server\n";
            else
                c << "Subsystem sftp internal-sftp\n";
            break;
        case SftpMode::Silent: c << "Subsystem sftp " << (dir_ / "silent-sftp").string() << "\n"; break;
        case SftpMode::Absent: break;
    }
    // These go last because a Match block reaches to the next Match or the end of the file, and
    // would take in any setting written after it.
    for (const auto& l : o.trailing_config) c << l << "\n";
    return c.str();
}

}  // namespace qv::test
