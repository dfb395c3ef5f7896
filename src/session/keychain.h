#pragma once
// Session passwords in the system's secret store (the Keychain; on Linux the
// Secret Service keyring), one item per session: service "quorvane", account
// = the session's id. Passwords never go into sessions.json or the export
// file.

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace qv {

inline constexpr std::string_view keychain_service = "quorvane";

struct KeychainEntry {
    std::string service;
    std::string account;
};

// The entry of a session's password. Fails (context "opening " and the
// store's name, secret_store_name) on an account the store cannot name: an
// empty one or one that is not UTF-8 text.
Result<KeychainEntry> open_keychain_entry(std::string_view account);

// Sets the password, creating the item or replacing its secret; an empty
// password removes the item instead. Errors: the opening error, or the
// store's error with the context "saving to " and the store's name.
Result<void> store_session_password(std::string_view account, std::string_view password);

// Removes the item; none stored counts as success. Errors: the opening error,
// or the store's error with the context "removing from " and the store's name.
Result<void> delete_session_password(std::string_view account);

// The stored password, or none: no item, an unusable store and a secret that
// is not valid UTF-8 all give none, without a message.
std::optional<std::string> load_session_password(std::string_view account);

}  // namespace qv
