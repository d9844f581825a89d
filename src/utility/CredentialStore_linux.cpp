// The Secret Service (libsecret): the user's keyring on Linux desktops.
#include "CredentialStore.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <libsecret/secret.h>

#include <unistd.h>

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

class SecretServiceStore : public CredentialStore
{
protected:
    bool StoreEntry(const Key& key, const wxString& label, const wxString& password) override
    {
        if (!HasSessionBus())
            return false;
        Attributes attributes(key);
        GError* error = nullptr;
        const gboolean stored =
            secret_password_storev_sync(Schema(), attributes.table, SECRET_COLLECTION_DEFAULT,
                                        label.utf8_str(), password.utf8_str(), nullptr, &error);
        return !Failed(error, "store") && stored;
    }

    bool LookupEntry(const Key& key, wxString& password) override
    {
        bool found = false;
        ForEach(key, SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS,
                [&](SecretRetrievable* entry) {
                    if (found)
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
