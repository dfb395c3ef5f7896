#include "session/keychain.h"

#include "core/text.h"
#include "core/utf8.h"
#include "platform/platform_names.h"
#include "platform/secret_store.h"

namespace qv {
namespace {

std::string opening_context() {
    return std::string(tr("opening ", "membuka ")) + std::string(secret_store_name().get());
}

}  // namespace

Result<KeychainEntry> open_keychain_entry(std::string_view account) {
    if (account.empty()) {
        return fail(Error(std::string(tr("the account name is empty", "nama akun kosong"))).context(opening_context()));
    }
    if (!is_valid_utf8(account)) {
        return fail(Error(std::string(tr("the account name is not valid UTF-8 text",
                                         "nama akun bukan teks UTF-8 yang sah")))
                        .context(opening_context()));
    }
    return KeychainEntry{std::string(keychain_service), std::string(account)};
}

Result<void> store_session_password(std::string_view account, std::string_view password) {
    if (password.empty()) return delete_session_password(account);
    auto entry = open_keychain_entry(account);
    if (!entry) return fail(std::move(entry.error()));
    if (auto r = system_secret_store().set(entry->service, entry->account, password); !r) {
        return fail(std::move(r.error()).context(std::string(tr("saving to ", "menyimpan ke ")) +
                                                 std::string(secret_store_name().get())));
    }
    return {};
}

Result<void> delete_session_password(std::string_view account) {
    auto entry = open_keychain_entry(account);
    if (!entry) return fail(std::move(entry.error()));
    if (auto r = system_secret_store().remove(entry->service, entry->account); !r) {
        return fail(std::move(r.error()).context(std::string(tr("removing from ", "menghapus dari ")) +
                                                 std::string(secret_store_name().get())));
    }
    return {};
}

std::optional<std::string> load_session_password(std::string_view account) {
    auto entry = open_keychain_entry(account);
    if (!entry) return std::nullopt;
    auto secret = system_secret_store().get(entry->service, entry->account);
    if (!secret || !*secret || !is_valid_utf8(**secret)) return std::nullopt;
    return std::move(**secret);
}

}  // namespace qv
