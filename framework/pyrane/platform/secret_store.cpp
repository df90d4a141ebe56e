/*
 * Turns libsecret's callback calls into awaitable tasks and moves secrets to a map in memory once
 * the keyring fails. Each keyring operation allocates a Call, takes the task from its completer,
 * passes the Call to libsecret as user data and awaits the Answer that the matching callback
 * completes. An Answer with an error calls fallBack, and the same operation then finishes on the
 * memory store. The move is one-way: fallback_ is never reset, so later operations skip the
 * keyring.
 */
#include "pyrane/platform/secret_store.hpp"

#include <libsecret/secret.h>

#include "pyrane/util/log.hpp"

namespace pyrane::platform {

namespace {

// The schema is static because libsecret gets a pointer to it on each request. The entry with the
// null name ends the attribute list, so a new attribute must go before it.
const SecretSchema* schema() {
    static const SecretSchema s = {kSecretSchemaName,
                                   SECRET_SCHEMA_NONE,
                                   {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SecretSchemaAttributeType(0)}},
                                   0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// What a keyring call answered: a value (lookups), or the error that makes us fall back.
struct Answer {
    // Both fields may be empty: a lookup that found nothing, or a store or clear that succeeded.
    std::optional<std::string> value;
    std::optional<std::string> error;
};

// Lives on the heap because the request outlasts the C call that starts it; the callback takes
// ownership and deletes it.
struct Call {
    core::Completer<Answer> completer;
};

// Takes over the error: the message is copied before the GError that holds it is freed.
Answer takeError(GError* error) {
    Answer a;
    a.error = error->message;
    g_error_free(error);
    return a;
}

void lookedUp(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_finish(result, &error);
    if (error) return call->completer.complete(takeError(error));
    Answer a;
    // A null secret without an error means there is no such entry. The value stays empty then,
    // which read returns as it is, without falling back.
    if (secret) {
        a.value = secret;
        secret_password_free(secret);
    }
    call->completer.complete(std::move(a));
}

void stored(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    GError* error = nullptr;
    secret_password_store_finish(result, &error);
    call->completer.complete(error ? takeError(error) : Answer{});
}

// Whether the default keyring takes a secret without asking the user anything: one that does not
// exist yet would have the desktop ask for a password for a new keyring, a locked one to unlock it.
void defaultFound(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    GError* error = nullptr;
    SecretCollection* collection = secret_collection_for_alias_finish(result, &error);
    if (error) return call->completer.complete(takeError(error));
    Answer a;
    // A null collection without an error means that no keyring has the default alias. It is
    // reported as an error so that write falls back instead of storing.
    if (!collection) {
        a.error = "there is no default keyring";
    } else {
        if (secret_collection_get_locked(collection)) a.error = "the default keyring is locked";
        g_object_unref(collection);
    }
    call->completer.complete(std::move(a));
}

void cleared(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    GError* error = nullptr;
    secret_password_clear_finish(result, &error);
    call->completer.complete(error ? takeError(error) : Answer{});
}

}  // namespace

core::Task<std::optional<std::string>> MemorySecureStorage::read(std::string key) {
    auto it = values_.find(key);
    co_return it == values_.end() ? std::nullopt : std::optional<std::string>(it->second);
}

core::Task<void> MemorySecureStorage::write(std::string key, std::string value) {
    values_[key] = std::move(value);
    co_return;
}

core::Task<void> MemorySecureStorage::remove(std::string key) {
    values_.erase(key);
    co_return;
}

// Only the first failure counts. Two overlapping operations can both fail, and a second switch
// would replace the map that may already hold the first one's secret.
void KeyringSecureStorage::fallBack(const std::string& why) {
    if (fallback_) return;
    fallback_ = std::make_shared<MemorySecureStorage>();
    // The reason names the bus or the service, never a secret.
    util::debugLog("The desktop's secret store is not available (" + why + "); secrets stay in memory for this run");
}

core::Task<std::optional<std::string>> KeyringSecureStorage::read(std::string key) {
    if (!fallback_) {
        auto* call = new Call{};
        // The task must be taken before the request starts, since from then on the callback owns
        // the Call and deletes it.
        auto answer = call->completer.task();
        secret_password_lookup(schema(), nullptr, lookedUp, call, "key", key.c_str(), nullptr);
        Answer a = co_await answer;
        if (!a.error) co_return a.value;
        fallBack(*a.error);
    }
    auto reading = fallback_->read(std::move(key));
    co_return co_await reading;
}

core::Task<void> KeyringSecureStorage::write(std::string key, std::string value) {
    if (!fallback_) {
        // The check comes before the store because storing into a missing or locked keyring could
        // open a prompt.
        auto* check = new Call{};
        auto checked = check->completer.task();
        secret_collection_for_alias(nullptr, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, defaultFound,
                                    check);
        Answer writable = co_await checked;
        if (writable.error) fallBack(*writable.error);
    }
    // Tested again because the check above may just have set fallback_.
    if (!fallback_) {
        auto* call = new Call{};
        auto answer = call->completer.task();
        auto label = std::string(kSecretSchemaName) + " " + key;
        secret_password_store(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr, stored, call,
                              "key", key.c_str(), nullptr);
        Answer a = co_await answer;
        if (!a.error) co_return;
        // The keyring was only lent the value's characters, so the value is still whole and goes
        // to the memory store below.
        fallBack(*a.error);
    }
    auto writing = fallback_->write(std::move(key), std::move(value));
    co_await writing;
}

core::Task<void> KeyringSecureStorage::remove(std::string key) {
    if (!fallback_) {
        auto* call = new Call{};
        auto answer = call->completer.task();
        secret_password_clear(schema(), nullptr, cleared, call, "key", key.c_str(), nullptr);
        Answer a = co_await answer;
        // Clearing a key that has no entry is not an error, so it ends here as well.
        if (!a.error) co_return;
        fallBack(*a.error);
    }
    auto removing = fallback_->remove(std::move(key));
    co_await removing;
}

// The plugin is looked up on each call, so one registered later takes over from then on. The
// static initialiser runs once, which gives all callers the same memory store and a single log
// line.
std::shared_ptr<SecureStorage> secureStorageOrMemory() {
    if (auto s = plugins().secureStorage) return s;
    static std::shared_ptr<SecureStorage> memory = [] {
        util::debugLog("No secret store is registered; secrets stay in memory for this run");
        return std::make_shared<MemorySecureStorage>();
    }();
    return memory;
}

}  // namespace pyrane::platform
