#include "platform/secret_store.h"

namespace qv {

SecretStore::~SecretStore() = default;

SecretStore& system_secret_store() {
    static const std::unique_ptr<SecretStore> store = make_system_secret_store(std::chrono::seconds(5));
    return *store;
}

}  // namespace qv
