/*
 * Gives the test process a session bus and a keyring daemon of its own by pointing its environment
 * at a temporary folder. The constructor sets the variables, starts the bus, starts the keyring
 * and brings the login keyring into the wanted state, polling with gdbus before it goes on. The
 * old values wait in saved_env_ until the destructor or fail_with_logs() puts them back. The
 * environment belongs to the whole process, so other threads must not use it during these changes.
 */
#include "secret_service.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace qv::test {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char* const kPassword = "qv-test-keyring";
const char* const kLogin = "/org/freedesktop/secrets/collection/login";

// No prompt window may appear on a developer's screen, whatever the keyring asks for.
ChildOptions quiet_options(const fs::path& dir, const std::string& name) {
    ChildOptions o;
    o.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
    o.stdout_file = dir / (name + ".out");
    o.stderr_file = dir / (name + ".log");
    return o;
}

}  // namespace

SecretServiceFixture::SecretServiceFixture(Keyring keyring) {
    const fs::path data = dir_ / ".local/share";
    const fs::path runtime = dir_ / "run";
    fs::create_directories(data);
    fs::create_directories(runtime);
    // create_directories() leaves the mode to the umask, while a runtime folder must be open to
    // its owner alone.
    for (const auto& d : {dir_.path(), dir_ / ".local", data, runtime}) chmod(d.c_str(), 0700);

    bus_address_ = "unix:path=" + (dir_ / "bus").string();
    const std::pair<const char*, std::string> env[] = {
        {"HOME", dir_.path().string()},
        {"XDG_DATA_HOME", data.string()},
        {"XDG_RUNTIME_DIR", runtime.string()},
        {"DBUS_SESSION_BUS_ADDRESS", bus_address_},
    };
    for (const auto& [name, value] : env) {
        const char* old = std::getenv(name);
        // The old value is copied before setenv() may invalidate the pointer. nullopt records a
        // variable that was not set, which is later unset again and not left empty.
        saved_env_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name, value.c_str(), 1);
    }

    try {
        // --nofork keeps the daemon in the process we started, so bus_ can stop it.
        bus_ = ChildProcess::start({"dbus-daemon", "--session", "--nofork", "--address=" + bus_address_},
                                   quiet_options(dir_.path(), "dbus"));
    } catch (const std::exception& e) {
        fail_with_logs(std::string("starting dbus-daemon: ") + e.what());
    }
    // The id in the answer is not known beforehand, so the empty expectation accepts any
    // successful call.
    if (!wait_for_call({"--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method",
                        "org.freedesktop.DBus.GetId"},
                       "")) {
        fail_with_logs("the private session bus did not answer");
    }

    // For Missing the daemon runs as well, only without --unlock, so the service is on the bus but
    // no login keyring is made for it.
    start_keyring(keyring != Keyring::Missing);
    // NameHasOwner does not activate anything, unlike a call to the service itself.
    if (!wait_for_call({"--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method",
                        "org.freedesktop.DBus.NameHasOwner", "org.freedesktop.secrets"},
                       "(true,)")) {
        fail_with_logs("gnome-keyring-daemon did not take org.freedesktop.secrets");
    }
    if (keyring == Keyring::Missing) return;

    const std::vector<std::string> locked_property{"--dest",        "org.freedesktop.secrets",
                                                   "--object-path", kLogin,
                                                   "--method",      "org.freedesktop.DBus.Properties.Get",
                                                   "org.freedesktop.Secret.Collection", "Locked"};
    // Locked passes through here too: the keyring has to exist, which --unlock brings about,
    // before it can be locked. gdbus prints the boolean property as "(<false>,)".
    if (!wait_for_call(locked_property, "(<false>,)")) fail_with_logs("the login keyring was not unlocked");
    if (keyring == Keyring::Locked) {
        // Lock takes an array of object paths, here with one entry. A successful call is not taken
        // as proof, so the property is read again until it says true.
        if (!wait_for_call({"--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets",
                            "--method", "org.freedesktop.Secret.Service.Lock", std::string("['") + kLogin + "']"},
                           "") ||
            !wait_for_call(locked_property, "(<true>,)")) {
            fail_with_logs("the login keyring could not be locked");
        }
    }
}

// The check for a positive pid matters because kill() with 0 would signal our whole process group.
SecretServiceFixture::~SecretServiceFixture() {
    // A test may have stopped it; a stopped process does not act on SIGTERM.
    if (keyring_.pid() > 0) kill(keyring_.pid(), SIGCONT);
    // The keyring goes first, while the bus it is connected to still runs.
    keyring_.stop(2s);
    bus_.stop(2s);
    for (const auto& [name, value] : saved_env_) {
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
    }
}

void SecretServiceFixture::start_keyring(bool unlock) {
    // --foreground keeps it our child, so it ends with the fixture; --unlock
    // reads the password from stdin and creates the login keyring with it.
    std::vector<std::string> argv{"gnome-keyring-daemon", "--foreground", "--components=secrets"};
    ChildOptions o = quiet_options(dir_.path(), "keyring");
    if (unlock) {
        argv.push_back("--unlock");
        // The password goes in through stdin, so it does not show up in the argument list.
        o.stdin_text = kPassword;
    }
    try {
        keyring_ = ChildProcess::start(argv, o);
    } catch (const std::exception& e) {
        fail_with_logs(std::string("starting gnome-keyring-daemon: ") + e.what());
    }
}

// Repeats the call until it succeeds and its output contains expected_output. The 15 seconds are
// checked only before a call, so one begun just in time can add up to its own 5 seconds.
bool SecretServiceFixture::wait_for_call(const std::vector<std::string>& gdbus_args,
                                         const std::string& expected_output) {
    std::vector<std::string> argv{"gdbus", "call", "--session"};
    argv.insert(argv.end(), gdbus_args.begin(), gdbus_args.end());
    auto end = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < end) {
        auto r = run(argv, {}, 5s);
        if (r.status == 0 && (expected_output.empty() || r.out.find(expected_output) != std::string::npos)) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Always throws, and the constructor relies on that to go no further after a failed step. A
// constructor that throws gets no destructor call, so the children are stopped and the environment
// is restored here.
void SecretServiceFixture::fail_with_logs(const std::string& what) {
    std::string text = what;
    // Collected before the temporary folder goes away with the failed fixture; empty logs are left
    // out.
    for (const char* log : {"dbus.log", "keyring.log", "keyring.out"}) {
        std::string content = read_file(dir_ / log);
        if (!content.empty()) text += "\n--- " + std::string(log) + ":\n" + content;
    }
    keyring_.stop(1s);
    bus_.stop(1s);
    for (const auto& [name, value] : saved_env_) {
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
    }
    saved_env_.clear();
    throw std::runtime_error(text);
}

}  // namespace qv::test
