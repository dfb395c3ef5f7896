#pragma once
// A private Secret Service for the test process: its own session bus
// (dbus-daemon) and gnome-keyring-daemon, both our children, with HOME,
// XDG_DATA_HOME, XDG_RUNTIME_DIR and DBUS_SESSION_BUS_ADDRESS of this process
// pointed at them until the fixture ends.
//
// libsecret keeps the first session bus it meets for the life of the process,
// so one test executable gets one fixture (or one mode) for its whole run:
// make it a global environment or start it in SetUpTestSuite.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"

namespace qv::test {

class SecretServiceFixture {
public:
    enum class Keyring {
        Unlocked,  // a login keyring, unlocked: the default collection works
        Locked,    // the login keyring exists but is locked
        Missing,   // the daemon runs without any keyring
    };

    // Throws std::runtime_error (with the daemons' logs) when the service does not come up.
    explicit SecretServiceFixture(Keyring keyring = Keyring::Unlocked);
    SecretServiceFixture(const SecretServiceFixture&) = delete;
    SecretServiceFixture& operator=(const SecretServiceFixture&) = delete;
    // Stops both daemons and restores the environment.
    ~SecretServiceFixture();

    const std::filesystem::path& home() const { return dir_.path(); }
    const std::string& bus_address() const { return bus_address_; }
    // The keyring daemon, for tests that make it stop answering (SIGSTOP).
    pid_t keyring_pid() const { return keyring_.pid(); }

private:
    void start_keyring(bool unlock);
    bool wait_for_call(const std::vector<std::string>& gdbus_args, const std::string& expected_output);
    [[noreturn]] void fail_with_logs(const std::string& what);

    TempDir dir_{"qv-secret"};
    std::string bus_address_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
    ChildProcess bus_;
    ChildProcess keyring_;
};

// The fixture as a GoogleTest global environment:
//   ::testing::AddGlobalTestEnvironment(new SecretServiceEnvironment());
class SecretServiceEnvironment : public ::testing::Environment {
public:
    explicit SecretServiceEnvironment(SecretServiceFixture::Keyring keyring = SecretServiceFixture::Keyring::Unlocked)
        : keyring_(keyring) {}
    void SetUp() override { fixture_ = std::make_unique<SecretServiceFixture>(keyring_); }
    void TearDown() override { fixture_.reset(); }
    SecretServiceFixture* fixture() const { return fixture_.get(); }

private:
    SecretServiceFixture::Keyring keyring_;
    std::unique_ptr<SecretServiceFixture> fixture_;
};

}  // namespace qv::test
