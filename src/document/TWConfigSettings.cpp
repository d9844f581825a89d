// The program's settings: values it has built in that a user may change.
// Add a setting by adding a row to the table.
#include "TWConfig.h"

#include <wx/debug.h>

#include "CredentialStore.h"

namespace {

struct SettingDefinition
{
    const char* name;
    const char* defaultValue;
    // A secret lives in the credential store (kind "setting", the name as
    // address), never in config.xml.
    bool secret;
};

const SettingDefinition kSettings[] = {
    // The help site's base address; every help page is a path below it.
    {"helpSiteBase", "https://www.tomewright.example/", false},
    // The host of the store page that offers the developer tools.
    {"appStoreHost", "apps.apple.com", false},
    // The password of the Android keystore and its key.  Keystores made by
    // earlier versions carry this default, so an unchanged setting still
    // opens them.
    {"keystorePassword", "tw4720ks", true},
    // The built-in "For testing" entry of the FTP host list: a server the
    // user can try uploads with.  It carries no password of its own.
    {"testFTPHostAddress", "", false},
    {"testFTPHostHttpAddress", "", false},
    {"testFTPHostUsername", "", false},
};

const char kSecretSettingKind[] = "setting";

const SettingDefinition* Find(const wxString& name)
{
    for (const SettingDefinition& setting : kSettings)
        if (name == setting.name)
            return &setting;
    return nullptr;
}

const SettingDefinition* FindKnown(const wxString& name)
{
    const SettingDefinition* setting = Find(name);
    wxASSERT_MSG(setting, "unknown setting " + name);
    return setting;
}

} // namespace

bool TWConfig::IsKnownSetting(const wxString& name)
{
    return Find(name) != nullptr;
}

bool TWConfig::IsSecretSetting(const wxString& name)
{
    const SettingDefinition* setting = Find(name);
    return setting && setting->secret;
}

wxString TWConfig::GetDefaultSetting(const wxString& name)
{
    const SettingDefinition* setting = FindKnown(name);
    return setting ? wxString::FromUTF8(setting->defaultValue) : wxString();
}

wxString TWConfig::GetSetting(const wxString& name) const
{
    const SettingDefinition* setting = FindKnown(name);
    if (!setting)
        return wxString();
    if (setting->secret) {
        wxString value;
        if (CredentialStore::Get()->Lookup(kSecretSettingKind, name, wxString(), value))
            return value;
    } else {
        auto it = settings.find(name);
        if (it != settings.end())
            return it->second;
    }
    return wxString::FromUTF8(setting->defaultValue);
}

void TWConfig::SetSetting(const wxString& name, const wxString& value)
{
    const SettingDefinition* setting = FindKnown(name);
    if (!setting)
        return;
    if (value == wxString::FromUTF8(setting->defaultValue)) {
        ResetSetting(name);
        return;
    }
    if (setting->secret)
        CredentialStore::Get()->Store(kSecretSettingKind, name, wxString(), value);
    else
        settings[name] = value;
}

void TWConfig::ResetSetting(const wxString& name)
{
    const SettingDefinition* setting = FindKnown(name);
    if (!setting)
        return;
    if (setting->secret)
        CredentialStore::Get()->Clear(kSecretSettingKind, name, wxString());
    else
        settings.erase(name);
}
