#pragma once
// The system's secret store: the Keychain on macOS, the Secret Service
// (gnome-keyring, KWallet) on Linux. An item is found by a service and an
// account name; its secret is bytes, usually UTF-8 text. There is no other
// place for secrets: when the store cannot be used, that is an error.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace qv {

class SecretStore {
public:
    virtual ~SecretStore();
    // Adds the item, or replaces the secret of the one with the same names.
    virtual Result<void> set(std::string_view service, std::string_view account, std::string_view secret) = 0;
    // None when there is no such item. The bytes come back as stored, even
    // when they are not valid UTF-8: the caller checks.
    virtual Result<std::optional<std::string>> get(std::string_view service, std::string_view account) = 0;
    // True when an item was removed, false when there was none.
    virtual Result<bool> remove(std::string_view service, std::string_view account) = 0;
};

// The process-wide store. On Linux: the default collection of the Secret
// Service on the session bus. A missing, locked or unreachable store is an
// error carrying the service's message; it never asks the user to unlock,
// and no operation takes longer than a few seconds.
SecretStore& system_secret_store();

// A store like the process-wide one with another time limit per operation.
std::unique_ptr<SecretStore> make_system_secret_store(std::chrono::milliseconds time_limit);

}  // namespace qv
