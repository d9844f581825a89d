// The Secret Service (libsecret): the user's keyring on Linux desktops.
#include "CredentialStore.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <libsecret/secret.h>

#include <unistd.h>

namespace {

const SecretSchema* Schema()
{
    static const SecretSchema schema = {
        "org.tomewright.Password",
        SECRET_SCHEMA_NONE,
        {
            {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"address", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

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
public:
    bool Store(const wxString& kind, const wxString& address, const wxString& user,
               const wxString& password) override
    {
        if (!HasSessionBus())
            return false;
        const wxString label = wxString::Format("Tomewright %s password for %s@%s", kind, user,
                                                address);
        GError* error = nullptr;
        const gboolean stored = secret_password_store_sync(
            Schema(), SECRET_COLLECTION_DEFAULT, label.utf8_str(), password.utf8_str(), nullptr,
            &error, "kind", (const char*)kind.utf8_str(), "address",
            (const char*)address.utf8_str(), "user", (const char*)user.utf8_str(), nullptr);
        return !Failed(error, "store") && stored;
    }

    bool Lookup(const wxString& kind, const wxString& address, const wxString& user,
                wxString& password) override
    {
        if (!HasSessionBus())
            return false;
        GError* error = nullptr;
        gchar* found = secret_password_lookup_sync(
            Schema(), nullptr, &error, "kind", (const char*)kind.utf8_str(), "address",
            (const char*)address.utf8_str(), "user", (const char*)user.utf8_str(), nullptr);
        if (Failed(error, "lookup") || !found)
            return false;
        password = wxString::FromUTF8(found);
        secret_password_free(found);
        return true;
    }

    bool Clear(const wxString& kind, const wxString& address, const wxString& user) override
    {
        if (!HasSessionBus())
            return false;
        GError* error = nullptr;
        const gboolean cleared = secret_password_clear_sync(
            Schema(), nullptr, &error, "kind", (const char*)kind.utf8_str(), "address",
            (const char*)address.utf8_str(), "user", (const char*)user.utf8_str(), nullptr);
        return !Failed(error, "clear") && cleared;
    }
};

} // namespace

std::unique_ptr<CredentialStore> CredentialStore::CreatePlatformStore()
{
    return std::make_unique<SecretServiceStore>();
}
