// The Secret Service (libsecret): the user's keyring on Linux desktops.
#include "CredentialStore.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <libsecret/secret.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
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

const char kServiceName[] = "org.freedesktop.secrets";

// Asks the service to unlock its default collection and answers its prompt's
// end, or dismisses the prompt once boundMs have passed or *stop is set.
// Runs in the calling thread's own main context.
void AskThroughPrompt(GDBusConnection* bus, int boundMs, const std::atomic<bool>& stop)
{
    const std::string collection = DefaultCollection(bus, kServiceName);
    if (collection.empty() || collection == "/")
        return;
    GError* error = nullptr;
    GVariantBuilder paths;
    g_variant_builder_init(&paths, G_VARIANT_TYPE("ao"));
    g_variant_builder_add(&paths, "o", collection.c_str());
    GVariant* reply = g_dbus_connection_call_sync(
        bus, kServiceName, "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Unlock",
        g_variant_new("(ao)", &paths), G_VARIANT_TYPE("(aoo)"), G_DBUS_CALL_FLAGS_NONE, kCallMs,
        nullptr, &error);
    if (Failed(error, "unlock") || !reply)
        return;
    const gchar* promptPath = nullptr;
    GVariant* unlocked = nullptr;
    g_variant_get(reply, "(@ao&o)", &unlocked, &promptPath);
    const std::string prompt = promptPath ? promptPath : "/";
    g_variant_unref(unlocked);
    g_variant_unref(reply);
    if (prompt == "/")
        return; // nothing to ask
    // The prompt's answer is handed to this thread alone, through a context
    // of its own that only this loop iterates: not to the GUI thread's
    // loop, and never after the wait below has ended.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    std::atomic<bool> completed{false};
    // Matched by the prompt's own path, which names this one request.
    const guint subscription = g_dbus_connection_signal_subscribe(
        bus, nullptr, "org.freedesktop.Secret.Prompt", "Completed", prompt.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           gpointer done) { *static_cast<std::atomic<bool>*>(done) = true; },
        &completed, nullptr);
    GVariant* shown = g_dbus_connection_call_sync(
        bus, kServiceName, prompt.c_str(), "org.freedesktop.Secret.Prompt", "Prompt",
        g_variant_new("(s)", ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr, &error);
    if (!Failed(error, "prompt") && shown) {
        g_variant_unref(shown);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        while (!completed && !stop && std::chrono::steady_clock::now() < end) {
            while (g_main_context_iteration(context, FALSE)) {
            }
            if (!completed)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!completed) {
            if (GVariant* dismissed = g_dbus_connection_call_sync(
                    bus, kServiceName, prompt.c_str(), "org.freedesktop.Secret.Prompt", "Dismiss",
                    nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, kCallMs, nullptr, nullptr))
                g_variant_unref(dismissed);
        }
    }
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    wxLogMessage(completed ? "The system keyring was asked to unlock itself."
                           : "The system keyring's prompt was not answered; it stays locked.");
}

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

    // Through the service's own calls, not libsecret's: a libsecret unlock
    // whose prompt nobody answers cannot be ended (its cancellation never
    // returns).  An unanswered prompt is dismissed at the bound.
    void Unlock(int boundMs, const std::atomic<bool>& stop) override
    {
        if (!HasSessionBus())
            return;
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!Failed(error, "connect") && bus) {
            AskThroughPrompt(bus, boundMs, stop);
            g_object_unref(bus);
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    bool StoreEntry(const Key& key, const wxString& label, const wxString& password) override
    {
        // A store into a locked collection would wait for the keyring's
        // prompt, on whichever thread asked.
        if (Reachability() != Reach::Open)
            return false;
        Attributes attributes(key);
        GError* error = nullptr;
        const gboolean stored = secret_password_storev_sync(
            Schema(), attributes.table, SECRET_COLLECTION_DEFAULT, label.utf8_str(),
            password.utf8_str(), nullptr, &error);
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
