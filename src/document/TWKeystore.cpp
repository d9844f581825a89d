// The single Android keystore that signs every app: its file, its alias and
// its password.
#include "TWAppConfig.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>

#include "TWAndroidRules.h"
#include "TWConfig.h"
#include "TWKeepAside.h"

namespace {

// A secret setting: a value the user sets lives in the credential store,
// never in config.xml.
const char kKeystorePassSetting[] = "keystorePassword";

// The keystore holds the key every app is signed with: its folder and the
// file are the user's alone.
const int kKeystoreFolderMode = 0700;
const int kKeystoreFileMode = 0600;

wxString KeystoreFolder()
{
    return TWConfig::GetDocumentPath() + "/android";
}

} // namespace

wxString TWAppConfig::GetDefaultKeystoreFile()
{
    const wxString folder = KeystoreFolder();
    if (!wxDirExists(folder)) {
        wxFileName::Mkdir(TWConfig::GetDocumentPath(), 0777, wxPATH_MKDIR_FULL);
        wxFileName::Mkdir(folder, kKeystoreFolderMode);
    }
    return folder + "/Tomewright.keystore";
}

void TWAppConfig::ProtectKeystore()
{
    const wxString folder = KeystoreFolder();
    if (wxDirExists(folder))
        wxKeepPrivate(folder, kKeystoreFolderMode);
    const wxString keystore = folder + "/Tomewright.keystore";
    if (wxFileExists(keystore))
        wxKeepPrivate(keystore, kKeystoreFileMode);
}

wxString TWAppConfig::GetDefaultKeystoreAlias()
{
    return "Tomewright";
}

wxString TWAppConfig::GetDefaultKeystorePass()
{
    return TWConfig::Get()->GetSetting(kKeystorePassSetting);
}

bool TWAppConfig::SetDefaultKeystorePass(const wxString& password, wxString* why)
{
    if (password.empty()) {
        TWConfig::Get()->ResetSetting(kKeystorePassSetting);
        return true;
    }
    // Refused here, where the user can choose another, instead of inside
    // keytool at the next build.
    if (!TWIsKeystorePassword(password, why))
        return false;
    TWConfig::Get()->SetSetting(kKeystorePassSetting, password);
    const bool kept = TWConfig::Get()->GetSetting(kKeystorePassSetting) == password;
    if (!kept)
        wxLogMessage("The keystore password could not be kept in the credential store");
    return kept;
}
