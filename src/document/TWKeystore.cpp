// The single Android keystore that signs every app: its file, its alias and
// its password.
#include "TWAppConfig.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>

#include "CredentialStore.h"
#include "TWConfig.h"

namespace {

// Keystores made by earlier versions of the program were created with this
// password, so it stays the default of the setting.
const char kKeystorePassDefault[] = "tw4720ks";
const char kKeystoreCredentialKind[] = "keystore";

// The keystore password for this run, once looked up.
struct KeystorePass
{
    bool known = false;
    wxString value;
};
KeystorePass g_KeystorePass;

} // namespace

wxString TWAppConfig::GetDefaultKeystoreFile()
{
    const wxString folder = TWConfig::GetDocumentPath() + "/android";
    if (!wxDirExists(folder))
        wxFileName::Mkdir(folder, 0777, wxPATH_MKDIR_FULL);
    return folder + "/Tomewright.keystore";
}

wxString TWAppConfig::GetDefaultKeystoreAlias()
{
    return "Tomewright";
}

wxString TWAppConfig::GetDefaultKeystorePass()
{
    if (!g_KeystorePass.known) {
        wxString stored;
        CredentialStore* store = CredentialStore::Get();
        if (store && store->Lookup(kKeystoreCredentialKind, GetDefaultKeystoreFile(),
                                   GetDefaultKeystoreAlias(), stored) &&
            !stored.empty())
            g_KeystorePass.value = stored;
        else
            g_KeystorePass.value = kKeystorePassDefault;
        g_KeystorePass.known = true;
    }
    return g_KeystorePass.value;
}

bool TWAppConfig::SetDefaultKeystorePass(const wxString& password)
{
    CredentialStore* store = CredentialStore::Get();
    const wxString file = GetDefaultKeystoreFile();
    bool kept;
    if (password.empty() || password == kKeystorePassDefault) {
        kept = !store || store->Clear(kKeystoreCredentialKind, file, GetDefaultKeystoreAlias());
        g_KeystorePass.value = kKeystorePassDefault;
    } else {
        kept = store && store->Store(kKeystoreCredentialKind, file, GetDefaultKeystoreAlias(), password);
        g_KeystorePass.value = password;
    }
    g_KeystorePass.known = true;
    if (!kept)
        wxLogMessage("The keystore password could not be kept in the credential store; "
                     "it is used for this run only");
    return kept;
}

