// The Secret Service through libsecret's object API. Not secret_password_*:
// those ask the user to unlock a locked keyring (a prompt that waits for
// someone who may not be there) and may pick libsecret's local-file backend.
// Here a locked or missing default collection is an error at once.
#if !defined(__APPLE__)

#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/secret_store.h"
#include "platform/shared_library.h"

namespace qv {
namespace {

// libsecret, with GLib, GIO and what they pull in, is loaded when a password
// is first stored or read rather than at exec: the window's start does not
// wait for it.
#define QV_SECRET_FUNCTIONS(X)                                                                              \
    X(g_object_unref) X(g_hash_table_unref) X(g_list_free_full) X(g_clear_error) X(g_cancellable_new)       \
    X(g_cancellable_cancel) X(g_utf8_validate) X(g_dbus_proxy_get_connection)                              \
    X(g_dbus_connection_set_exit_on_close) X(secret_value_new) X(secret_value_unref) X(secret_value_get)    \
    X(secret_item_create_sync) X(secret_item_get_secret) X(secret_item_get_locked) X(secret_item_delete_sync) \
    X(secret_collection_search_sync) X(secret_collection_for_alias_sync) X(secret_collection_get_locked)  \
    X(secret_service_get_sync) X(secret_attributes_build)

struct SecretApi {
#define QV_SECRET_MEMBER(name) decltype(&::name) name = nullptr;
    QV_SECRET_FUNCTIONS(QV_SECRET_MEMBER)
#undef QV_SECRET_MEMBER
};

struct LoadedSecret {
    SecretApi api;
    std::string error;  // empty when loaded
};

const LoadedSecret& loaded_secret() {
    static const LoadedSecret loaded = [] {
        LoadedSecret l;
        SharedLibrary library("libsecret-1.so.0", "libsecret");
        // GLib's and GIO's functions are found through libsecret's own dependencies.
#define QV_SECRET_BIND(name) library.bind(#name, l.api.name);
        QV_SECRET_FUNCTIONS(QV_SECRET_BIND)
#undef QV_SECRET_BIND
        l.error = library.error();
        return l;
    }();
    return loaded;
}

// The loaded functions; only called once loaded_secret() reported no error.
const SecretApi& lib() { return loaded_secret().api; }

struct GObjectUnref {
    void operator()(gpointer p) const { lib().g_object_unref(p); }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

struct HashUnref {
    void operator()(GHashTable* h) const { lib().g_hash_table_unref(h); }
};
struct ValueUnref {
    void operator()(SecretValue* v) const { lib().secret_value_unref(v); }
};
struct ItemListFree {
    void operator()(GList* l) const { lib().g_list_free_full(l, lib().g_object_unref); }
};

const SecretSchema* schema() {
    static const SecretSchema s = [] {
        SecretSchema x{};
        x.name = "org.quorvane.Secret";
        x.flags = SECRET_SCHEMA_NONE;
        x.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        x.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return x;
    }();
    return &s;
}

Error take(GError*& e, const char* fallback) {
    Error out(e && e->message ? e->message : fallback);
    lib().g_clear_error(&e);
    return out;
}

std::string limit_text(std::chrono::milliseconds limit) {
    auto ms = limit.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// Cancels the operation when it runs past the limit: a service that does not
// answer would otherwise hold it for D-Bus's 25 seconds or, waiting on a
// prompt, for ever.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds limit) : cancellable_(lib().g_cancellable_new()) {
        watcher_ = std::thread([this, limit] {
            std::unique_lock lock(mutex_);
            if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
                expired_ = true;
                lib().g_cancellable_cancel(cancellable_.get());
            }
        });
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_all();
        watcher_.join();
    }
    GCancellable* cancellable() const { return cancellable_.get(); }
    bool expired() {
        std::lock_guard lock(mutex_);
        return expired_;
    }

private:
    GPtr<GCancellable> cancellable_;
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    bool expired_ = false;
    std::thread watcher_;
};

bool valid_name(std::string_view s) {
    return s.empty() || lib().g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr);
}

class LibsecretStore final : public SecretStore {
public:
    explicit LibsecretStore(std::chrono::milliseconds limit) : limit_(limit) {}

    Result<void> set(std::string_view service, std::string_view account, std::string_view secret) override {
        std::lock_guard lock(mutex_);
        if (const auto& l = loaded_secret(); !l.error.empty()) return fail(l.error);
        Deadline deadline(limit_);
        auto coll = default_collection(deadline);
        if (!coll) return fail(coll.error());
        auto attrs = attributes(service, account);
        if (!attrs) return fail(attrs.error());
        std::unique_ptr<SecretValue, ValueUnref> value(
            lib().secret_value_new(secret.empty() ? "" : secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
        std::string label = "Quorvane: " + std::string(account);
        GError* err = nullptr;
        GPtr<SecretItem> item(lib().secret_item_create_sync(coll->get(), schema(), attrs->get(), label.c_str(), value.get(),
                                                      SECRET_ITEM_CREATE_REPLACE, deadline.cancellable(), &err));
        if (!item) return fail(outcome(deadline, take(err, "the Secret Service did not store the item")));
        return {};
    }

    Result<std::optional<std::string>> get(std::string_view service, std::string_view account) override {
        std::lock_guard lock(mutex_);
        if (const auto& l = loaded_secret(); !l.error.empty()) return fail(l.error);
        Deadline deadline(limit_);
        auto coll = default_collection(deadline);
        if (!coll) return fail(coll.error());
        auto attrs = attributes(service, account);
        if (!attrs) return fail(attrs.error());
        GError* err = nullptr;
        std::unique_ptr<GList, ItemListFree> items(lib().secret_collection_search_sync(
            coll->get(), schema(), attrs->get(), SECRET_SEARCH_LOAD_SECRETS, deadline.cancellable(), &err));
        if (err) return fail(outcome(deadline, take(err, "the Secret Service failed")));
        if (!items) return std::optional<std::string>();
        auto* item = static_cast<SecretItem*>(items->data);
        std::unique_ptr<SecretValue, ValueUnref> value(lib().secret_item_get_secret(item));
        if (!value) {
            if (lib().secret_item_get_locked(item)) return fail("the item is locked");
            return fail(outcome(deadline, Error("the Secret Service returned no secret")));
        }
        gsize size = 0;
        const gchar* bytes = lib().secret_value_get(value.get(), &size);
        return std::optional<std::string>(std::string(bytes ? bytes : "", bytes ? size : 0));
    }

    Result<bool> remove(std::string_view service, std::string_view account) override {
        std::lock_guard lock(mutex_);
        if (const auto& l = loaded_secret(); !l.error.empty()) return fail(l.error);
        Deadline deadline(limit_);
        auto coll = default_collection(deadline);
        if (!coll) return fail(coll.error());
        auto attrs = attributes(service, account);
        if (!attrs) return fail(attrs.error());
        GError* err = nullptr;
        std::unique_ptr<GList, ItemListFree> items(lib().secret_collection_search_sync(
            coll->get(), schema(), attrs->get(), SECRET_SEARCH_ALL, deadline.cancellable(), &err));
        if (err) return fail(outcome(deadline, take(err, "the Secret Service failed")));
        bool removed = false;
        for (GList* l = items.get(); l; l = l->next) {
            if (!lib().secret_item_delete_sync(static_cast<SecretItem*>(l->data), deadline.cancellable(), &err)) {
                return fail(outcome(deadline, take(err, "the Secret Service did not remove the item")));
            }
            removed = true;
        }
        return removed;
    }

private:
    Error outcome(Deadline& d, Error e) const {
        if (d.expired()) return Error("the Secret Service did not answer within " + limit_text(limit_));
        return e;
    }

    Result<GPtr<SecretCollection>> default_collection(Deadline& d) {
        GError* err = nullptr;
        GPtr<SecretService> service(lib().secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, d.cancellable(), &err));
        if (!service) return fail(outcome(d, take(err, "the Secret Service is not available")));
        // libsecret shares the session bus connection: when the bus goes away
        // it must not end the program with SIGTERM (GDBus's default).
        // The proxy is the service's first member (G_DBUS_PROXY is a C cast).
        if (GDBusConnection* conn = lib().g_dbus_proxy_get_connection(&service.get()->parent)) {
            lib().g_dbus_connection_set_exit_on_close(conn, FALSE);
        }
        GPtr<SecretCollection> coll(lib().secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT,
                                                                     SECRET_COLLECTION_NONE, d.cancellable(), &err));
        if (!coll) {
            if (err) return fail(outcome(d, take(err, "the Secret Service failed")));
            return fail("the Secret Service has no default keyring");
        }
        // Unlocking would need a prompt.
        if (lib().secret_collection_get_locked(coll.get())) return fail("the default keyring is locked");
        return coll;
    }

    static Result<std::unique_ptr<GHashTable, HashUnref>> attributes(std::string_view service,
                                                                     std::string_view account) {
        if (!valid_name(service) || !valid_name(account)) {
            return fail("the service or account name is not valid UTF-8 text");
        }
        std::string s(service), a(account);
        std::unique_ptr<GHashTable, HashUnref> attrs(
            lib().secret_attributes_build(schema(), "service", s.c_str(), "account", a.c_str(), nullptr));
        if (!attrs) return fail("the service or account name was refused");
        return attrs;
    }

    const std::chrono::milliseconds limit_;
    std::mutex mutex_;
};

}  // namespace

std::unique_ptr<SecretStore> make_system_secret_store(std::chrono::milliseconds time_limit) {
    return std::make_unique<LibsecretStore>(time_limit);
}

}  // namespace qv

#endif
