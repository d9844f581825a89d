// config.xml: the program's global settings.
#include "TWConfig.h"
#include "TWFTP.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/translation.h>
#include <wx/xml/xml.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "CredentialStore.h"
#include "TWInputFile.h"
#include "TWKeepAside.h"
#include "TWPath.h"
#include "TWXmlFile.h"

namespace {

TWConfig* config = nullptr;

// The credential-store entry of the remembered FTP host's password: the
// same kind the FTP host list uses, so one host keeps one password.
const char kFTPPasswordKind[] = "ftp";

// The C library's atoi, without its undefined behaviour on overflow: leading
// blanks, an optional sign, leading decimal digits; 0 when there are none.
int ToInt(const wxString& text)
{
    errno = 0;
    const long value = strtol(text.utf8_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return int(value);
}

void ReadInt(const wxXmlNode* root, const char* name, int& field)
{
    wxString value;
    if (root->GetAttribute(name, &value))
        field = ToInt(value);
}

void ReadText(const wxXmlNode* node, const char* name, wxString& field)
{
    wxString value;
    if (node->GetAttribute(name, &value))
        field = value;
}

} // namespace

TWConfig* TWConfig::Get()
{
    if (!config) {
        config = new TWConfig();
        config->Load();
    }
    return config;
}

wxFileName TWConfig::GetConfigFile()
{
    return wxFileName(GetDocumentPath() + "/config.xml");
}

void TWConfig::Load()
{
    mainWindowX = 0;
    mainWindowY = 0;
    mainWindowWidth = -1;
    mainWindowHeight = -1;

    // Judged afresh at each load: a file that reads now may be saved over.
    saveRefused = false;
    passwordOfFile = TWFTPHost();
    unreadPassword = false;
    const wxString path = GetConfigFile().GetFullPath();
    // A file out of reach (TWIsAbsent) is told as a damaged file is.
    if (TWIsAbsent(path))
        return;
    wxXmlDocument doc;
    std::string bytes;
    TWInputFile file(path, TWLinks::Follow);
    if (!file.ReadAll(bytes, kMaxDataFileSize)) {
        SetAside(path, file.Reason());
        return;
    }
    if (!wxLoadXmlBounded(doc, bytes) || !doc.GetRoot()) {
        SetAside(path, "its contents are not a well-formed settings file");
        return;
    }
    const wxXmlNode* root = doc.GetRoot();
    settings.clear();

    ReadInt(root, "mainWindowX", mainWindowX);
    ReadInt(root, "mainWindowY", mainWindowY);
    ReadInt(root, "mainWindowWidth", mainWindowWidth);
    ReadInt(root, "mainWindowHeight", mainWindowHeight);
    launchMode = LAUNCH_AUTOSCALE;
    ReadInt(root, "AppLaunchImageMode", launchMode);
    ReadInt(root, "currentFTPHost", currentFTPHost);
    publicationLocal = root->GetAttribute("defaultPublicationType", "Local") == "Local" ? 1 : 0;

    for (const wxXmlNode* child = root->GetChildren(); child; child = child->GetNext()) {
        if (child->GetType() != wxXML_ELEMENT_NODE)
            continue;
        if (child->GetName() == "FTPHostInfo") {
            ReadText(child, "label", defaultHost.label);
            ReadText(child, "address", defaultHost.address);
            ReadText(child, "httpAddress", defaultHost.httpAddress);
            ReadText(child, "username", defaultHost.username);
            // A clear-text password of an older file: moved into the
            // credential store right after the load, and written back
            // into the file only while no store keeps it.
            ReadText(child, "password", defaultHost.password);
            ReadText(child, "folder", defaultHost.folder);
        } else if (child->GetName() == "Setting") {
            const wxString name = child->GetAttribute("name");
            if (!name.empty() && !IsSecretSetting(name))
                settings[name] = child->GetAttribute("value");
        }
    }

    const bool heldSecret = TWTakeUserOutOfAddress(defaultHost) || !defaultHost.password.empty();
    if (!defaultHost.password.empty())
        passwordOfFile = defaultHost;
    CredentialStore* store = CredentialStore::Get();
    const bool keeps = store->KeepsPasswords();
    wxString password;
    if (store->Lookup(kFTPPasswordKind, defaultHost.address, defaultHost.username, password))
        defaultHost.password = password;
    unreadPassword = !keeps && defaultHost.password.empty() && !defaultHost.address.empty();
    passwordUnread = defaultHost;
    // The file is cleaned of the password now, not at a save that may never
    // come; it holds the only copy, so only once the store keeps it.
    if (heldSecret &&
        (defaultHost.password.empty() ||
         store->Store(kFTPPasswordKind, defaultHost.address, defaultHost.username,
                      defaultHost.password)) &&
        keeps && store->KeepsPasswords()) {
        passwordOfFile = TWFTPHost();
        Save();
    }
}

void TWConfig::SetAside(const wxString& path, const wxString& reason)
{
    // The file may hold hosts and settings the user still wants: it is
    // moved out of the way before anything is saved, never overwritten.
    wxString aside = wxAsideName(path);
    if (wxKeepAside(path, aside)) {
        wxLogError("The settings file %s could not be read (%s). It was kept as %s; the program "
                   "starts with the default settings.",
                   path, reason, aside);
        // The file's name is not part of the translated text: it shows even
        // when the texts are missing.
        startupNotice = wxGetTranslation("Config_ResetKeptAs") + "\n" + aside;
    } else {
        saveRefused = true;
        // Only a file's rename was tried: anything else is left where it
        // stands on purpose, and what brings the settings back is said.
        const TWLeftInPlace why = TWWhyLeftInPlace(path);
        const bool tried = why == TWLeftInPlace::RenameFailed;
        wxLogError("The settings file %s could not be read (%s), %s; it is left as it is, and "
                   "settings are not saved while it is there.",
                   path, reason, tried ? "nor moved aside" : "and is no file to move aside");
        if (tried)
            startupNotice = wxGetTranslation("Config_ResetNotSaved") + "\n" + path;
        else
            startupNotice = wxGetTranslation("Config_ResetLeftOnPurpose") + " " +
                            wxGetTranslation(why == TWLeftInPlace::LinkLeadsNowhere ? "Config_BackOnceTheLinkLeadsToIt"
                                                                                    : "Config_BackOnceAFileIsThere") +
                            "\n" + path;
    }
    startupNotice += "\n(" + reason + ")";
}

wxString TWConfig::TakeStartupNotice()
{
    wxString notice;
    notice.swap(startupNotice);
    return notice;
}

namespace {

// The remembered host's password goes to the store after config.xml is
// written, so that the file and the store agree.  Only once it is stored do
// the entries it replaces go: those of hosts that were once the remembered
// one, which no host of the list reads either.  True when a store that
// keeps passwords holds the host's password now.
bool KeepRememberedPassword(const TWFTPHost& remembered)
{
    CredentialStore* store = CredentialStore::Get();
    if (!remembered.password.empty() &&
        !store->Store(kFTPPasswordKind, remembered.address, remembered.username,
                      remembered.password))
        return false;
    TWFTP list;
    list.ClearUnusedAddressEntries(remembered);
    return !remembered.password.empty() && store->KeepsPasswords();
}

} // namespace

void TWConfig::Save()
{
    if (saveRefused) {
        wxLogError("The settings are not saved: %s could not be read and is left as it is.",
                   GetConfigFile().GetFullPath());
        return;
    }
    // The dialogs keep what was typed as the server: a password in it goes
    // into the store, never into the file.
    TWTakeUserOutOfAddress(defaultHost);
    // Losing the settings for want of a folder helps nobody: the folder is
    // made here too, not only by the start-up.
    wxFileName::Mkdir(GetDocumentPath(), 0777, wxPATH_MKDIR_FULL);
    if (!WriteFile())
        return;
    // A password that could not be read is not stored as empty, nor are
    // the entries it would replace removed.
    if (!ReadRememberedPasswordAgain())
        return;
    // When no store keeps passwords, what was typed stays in memory for
    // this session; the file keeps only the password it held, for the
    // host it held it for, until a store keeps that host's password.
    if (KeepRememberedPassword(defaultHost) && !passwordOfFile.password.empty()) {
        passwordOfFile = TWFTPHost();
        WriteFile();
    }
}

bool TWConfig::ReadRememberedPasswordAgain()
{
    if (!unreadPassword)
        return true;
    if (!defaultHost.password.empty() || defaultHost.address != passwordUnread.address ||
        defaultHost.username != passwordUnread.username) {
        unreadPassword = false; // typed, or another host
        return true;
    }
    wxString password;
    if (!CredentialStore::Get()->Lookup(kFTPPasswordKind, defaultHost.address,
                                        defaultHost.username, password))
        return false;
    defaultHost.password = password;
    unreadPassword = false;
    return true;
}

bool TWConfig::WriteFile() const
{
    wxXmlDocument doc;
    auto* root = new wxXmlNode(wxXML_ELEMENT_NODE, "TomewrightConfig");
    doc.SetRoot(root);
    root->AddAttribute("mainWindowX", wxString::Format("%d", mainWindowX));
    root->AddAttribute("mainWindowY", wxString::Format("%d", mainWindowY));
    root->AddAttribute("mainWindowWidth", wxString::Format("%d", mainWindowWidth));
    root->AddAttribute("mainWindowHeight", wxString::Format("%d", mainWindowHeight));
    root->AddAttribute("AppLaunchImageMode", wxString::Format("%d", launchMode));
    root->AddAttribute("currentFTPHost", wxString::Format("%d", currentFTPHost));
    root->AddAttribute("defaultPublicationType", publicationLocal ? "Local" : "URL");

    TWXmlAppender append(root);
    wxXmlNode* host = append.AppendElement("FTPHostInfo");
    host->AddAttribute("label", defaultHost.label);
    host->AddAttribute("address", defaultHost.address);
    host->AddAttribute("httpAddress", defaultHost.httpAddress);
    host->AddAttribute("username", defaultHost.username);
    // Only while it is still the host's password: once another one is
    // typed, the file's older one would replace it at the next start.
    if (!passwordOfFile.password.empty() && passwordOfFile.address == defaultHost.address &&
        passwordOfFile.username == defaultHost.username &&
        passwordOfFile.password == defaultHost.password)
        host->AddAttribute("password", passwordOfFile.password);
    host->AddAttribute("folder", defaultHost.folder);

    for (const auto& [name, value] : settings) {
        wxXmlNode* setting = append.AppendElement("Setting");
        setting->AddAttribute("name", name);
        setting->AddAttribute("value", value);
    }

    return wxSaveXmlAtomically(doc, GetConfigFile().GetFullPath(), 2);
}
