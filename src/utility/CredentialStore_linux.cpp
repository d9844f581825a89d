// The Secret Service (libsecret): the user's keyring on Linux desktops.
#include "CredentialStore.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <libsecret/secret.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace {

// One schema for both forms of entry: "kind" with "address" and "user", or
// "kind" with "id" (and "itemAddress" and "itemUser" since this version),
// each with "folder" when a version that knew data folders wrote it.  The
// Secret Service matches every entry that has the attributes asked for, an
// older entry's key is a part of a newer one's: lookups and clears pick the
// entries whose attributes are the key, exactly.
const SecretSchema* Schema()
{
    static const SecretSchema schema = {
        "org.tomewright.Password",
        SECRET_SCHEMA_NONE,
        {
            {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"address", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"id", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"itemAddress", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"itemUser", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"folder", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// The attributes of key, as libsecret takes them; the table owns its texts.
struct Attributes
{
    explicit Attributes(const CredentialStore::Key& key)
        : table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free))
    {
        for (const auto& [name, value] : key)
            g_hash_table_insert(table, g_strdup(name.c_str()),
                                g_strdup(value.utf8_str().data()));
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;

    GHashTable* table;
};

// Without a session bus, libsecret would try to start one through X11
// auto-launch; a desktop session always has one, so none means no keyring.
bool HasSessionBus()
{
    wxString address;
    if (wxGetEnv("DBUS_SESSION_BUS_ADDRESS", &address) && !address.empty())
        return true;
    wxString runtime;
    return wxGetEnv("XDG_RUNTIME_DIR", &runtime) && !runtime.empty() &&
           wxFileName::Exists(runtime + "/bus");
}

const char* const kNames[] = {"kind", "address", "user", "id", "itemAddress", "itemUser", "folder"};

// The schema's attributes of an entry.
CredentialStore::Key KeyOf(SecretRetrievable* entry)
{
    CredentialStore::Key key;
    GHashTable* table = secret_retrievable_get_attributes(entry);
    if (!table)
        return key;
    for (const char* name : kNames)
        if (const auto* value = static_cast<const char*>(g_hash_table_lookup(table, name)))
            key[name] = wxString::FromUTF8(value);
    g_hash_table_unref(table);
    return key;
}

bool Failed(GError* error, const char* what)
{
    if (!error)
        return false;
    wxLogDebug("Keyring %s failed: %s", what, wxString::FromUTF8(error->message));
    g_error_free(error);
    return true;
}

// Every call to the service waits this long at most.
const int kCallMs = 5000;

// The service's default collection, where entries are stored, as its object
// path; empty when the service does not answer, "/" when it has none.
std::string DefaultCollection(GDBusConnection* bus, const char* name)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, name, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias",
        g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallMs,
        nullptr, &error);
    if (Failed(error, "alias") || !reply)
        return std::string();
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    std::string result = path ? path : "/";
    g_variant_unref(reply);
    return result;
}

// Ends a wait of libsecret's (a prompt nobody answers) after boundMs, or
// once *stop is true, through its cancellable.
class Deadline
{
public:
    Deadline(int boundMs, const std::atomic<bool>* stop = nullptr)
        : cancellable(g_cancellable_new()), watcher([this, boundMs, stop] {
              std::unique_lock<std::mutex> lock(mutex);
              const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
              while (!done && std::chrono::steady_clock::now() < end && !(stop && *stop))
                  wake.wait_for(lock, std::chrono::milliseconds(50));
              if (!done)
                  g_cancellable_cancel(cancellable);
          })
    {
    }
    ~Deadline()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        wake.notify_all();
        watcher.join();
        g_object_unref(cancellable);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable;

private:
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    std::thread watcher;
};

class SecretServiceStore : public CredentialStore
{
protected:
    // Read from the service at each call: the collection's Locked property
    // as the service holds it now, not as a proxy last heard it.
    Reach Reachability() override
    {
        if (!HasSessionBus())
            return Reach::Unreachable;
        GError* error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        if (Failed(error, "connect") || !service)
            return Reach::Unreachable;
        GDBusConnection* bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(service));
        const char* name = g_dbus_proxy_get_name(G_DBUS_PROXY(service));
        const std::string collection = DefaultCollection(bus, name);
        Reach reach = Reach::Unreachable;
        if (collection == "/") {
            reach = Reach::Locked; // a store would ask the user to make one first
        } else if (!collection.empty()) {
            GVariant* reply = g_dbus_connection_call_sync(
                bus, name, collection.c_str(), "org.freedesktop.DBus.Properties", "Get",
                g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"),
                G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr, &error);
            if (!Failed(error, "lock state") && reply) {
                GVariant* value = nullptr;
                g_variant_get(reply, "(v)", &value);
                const bool locked =
                    g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
                reach = locked ? Reach::Locked : Reach::Open;
                g_variant_unref(value);
                g_variant_unref(reply);
            }
        }
        g_object_unref(service);
        return reach;
    }

    void Unlock(int boundMs, const std::atomic<bool>& stop) override
    {
        if (!HasSessionBus())
            return;
        GError* error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
        if (Failed(error, "connect") || !service)
            return;
        Deadline deadline(boundMs, &stop);
        SecretCollection* collection = secret_collection_for_alias_sync(
            service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.cancellable, &error);
        if (!Failed(error, "collection") && collection) {
            GList* objects = g_list_append(nullptr, collection);
            GList* unlocked = nullptr;
            const gint count =
                secret_service_unlock_sync(service, objects, deadline.cancellable, &unlocked, &error);
            if (!Failed(error, "unlock"))
                wxLogMessage(count > 0 ? "The system keyring was unlocked."
                                       : "The system keyring stays locked.");
            g_list_free_full(unlocked, g_object_unref);
            g_list_free(objects);
            g_object_unref(collection);
        }
        g_object_unref(service);
    }

    bool StoreEntry(const Key& key, const wxString& label, const wxString& password) override
    {
        // A store into a locked collection would wait for the keyring's
        // prompt, on whichever thread asked.
        if (Reachability() != Reach::Open)
            return false;
        Attributes attributes(key);
        GError* error = nullptr;
        // Locked between the look and the store, it would prompt: bounded.
        Deadline deadline(kCallMs);
        const gboolean stored = secret_password_storev_sync(
            Schema(), attributes.table, SECRET_COLLECTION_DEFAULT, label.utf8_str(),
            password.utf8_str(), deadline.cancellable, &error);
        return !Failed(error, "store") && stored;
    }

    bool LookupEntry(const Key& key, wxString& password) override
    {
        bool found = false;
        // Never asked to unlock: that waits for the keyring's prompt.  A
        // locked entry gives no password.
        ForEach(key, SECRET_SEARCH_ALL,
                [&](SecretRetrievable* entry) {
                    if (found || (SECRET_IS_ITEM(entry) && secret_item_get_locked(SECRET_ITEM(entry))))
                        return;
                    GError* error = nullptr;
                    SecretValue* value =
                        secret_retrievable_retrieve_secret_sync(entry, nullptr, &error);
                    if (Failed(error, "lookup") || !value)
                        return;
                    if (const gchar* text = secret_value_get_text(value)) {
                        password = wxString::FromUTF8(text);
                        found = true;
                    }
                    secret_value_unref(value);
                });
        return found;
    }

    bool ClearEntry(const Key& key) override
    {
        // What a locked keyring holds stays, as its passwords stay unread.
        if (Reachability() != Reach::Open)
            return false;
        bool cleared = false;
        ForEach(key, SECRET_SEARCH_ALL, [&](SecretRetrievable* entry) {
            if (!SECRET_IS_ITEM(entry))
                return;
            GError* error = nullptr;
            const gboolean deleted = secret_item_delete_sync(SECRET_ITEM(entry), nullptr, &error);
            if (!Failed(error, "clear") && deleted)
                cleared = true;
        });
        return cleared;
    }

    bool ListEntries(const Key& pattern, std::vector<Key>& keys) override
    {
        // Locked entries are listed too: their attributes can be read, and
        // a clear reaches them.
        return Search(pattern, SECRET_SEARCH_ALL,
                      [&](SecretRetrievable* entry) { keys.push_back(KeyOf(entry)); });
    }

private:
    template <typename Visit>
    bool Search(const Key& pattern, int flags, Visit visit)
    {
        if (!HasSessionBus())
            return false;
        Attributes attributes(pattern);
        GError* error = nullptr;
        GList* found = secret_password_searchv_sync(
            Schema(), attributes.table, SecretSearchFlags(flags), nullptr, &error);
        if (Failed(error, "search"))
            return false;
        for (GList* item = found; item; item = item->next)
            visit(static_cast<SecretRetrievable*>(item->data));
        g_list_free_full(found, g_object_unref);
        return true;
    }

    // Visits the entries whose attributes are key's, no more.
    template <typename Visit>
    void ForEach(const Key& key, int flags, Visit visit)
    {
        Search(key, flags, [&](SecretRetrievable* entry) {
            if (KeyOf(entry) == key)
                visit(entry);
        });
    }
};

} // namespace

std::unique_ptr<CredentialStore> CredentialStore::CreatePlatformStore()
{
    return std::make_unique<SecretServiceStore>();
}
