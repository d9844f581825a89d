// The Secret Service (libsecret): the user's keyring on Linux desktops.
#include "CredentialStore.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <libsecret/secret.h>

#include <unistd.h>

namespace {

// One schema for both forms of entry: "kind" with "address" and "user", or
// "kind" with "id".  A lookup matches every entry that has the attributes
// asked for, so the two forms never stand for each other.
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
        if (!HasSessionBus())
            return false;
        Attributes attributes(key);
        GError* error = nullptr;
        gchar* found = secret_password_lookupv_sync(Schema(), attributes.table, nullptr, &error);
        if (Failed(error, "lookup") || !found)
            return false;
        password = wxString::FromUTF8(found);
        secret_password_free(found);
        return true;
    }

    bool ClearEntry(const Key& key) override
    {
        if (!HasSessionBus())
            return false;
        Attributes attributes(key);
        GError* error = nullptr;
        const gboolean cleared =
            secret_password_clearv_sync(Schema(), attributes.table, nullptr, &error);
        return !Failed(error, "clear") && cleared;
    }

    bool ListEntries(const Key& pattern, std::vector<Key>& keys) override
    {
        if (!HasSessionBus())
            return false;
        Attributes attributes(pattern);
        GError* error = nullptr;
        // Locked entries are listed too: their attributes can be read, and
        // a clear by attributes reaches them.
        GList* found = secret_password_searchv_sync(Schema(), attributes.table, SECRET_SEARCH_ALL,
                                                    nullptr, &error);
        if (Failed(error, "search"))
            return false;
        for (GList* item = found; item; item = item->next) {
            GHashTable* table =
                secret_retrievable_get_attributes(static_cast<SecretRetrievable*>(item->data));
            if (!table)
                continue;
            Key key;
            for (const char* name : {"kind", "address", "user", "id"})
                if (const auto* value = static_cast<const char*>(g_hash_table_lookup(table, name)))
                    key[name] = wxString::FromUTF8(value);
            g_hash_table_unref(table);
            keys.push_back(key);
        }
        g_list_free_full(found, g_object_unref);
        return true;
    }
};

} // namespace

std::unique_ptr<CredentialStore> CredentialStore::CreatePlatformStore()
{
    return std::make_unique<SecretServiceStore>();
}
