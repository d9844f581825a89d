// The program's global settings (config.xml) and the folders it works in.
#pragma once

#include <wx/filename.h>
#include <wx/string.h>

#include <map>

#include "TWFTPHost.h"

enum AppLaunchImageMode
{
    LAUNCH_AUTOSCALE = 0,
    LAUNCH_CUTESCALE = 1,
};

class TWConfig
{
public:
    static TWConfig* Get();

    // A config.xml that cannot be read is moved aside as
    // config.xml.bad-<time> (and logged with both names) before anything
    // is saved; the settings start from their defaults.  When it cannot be
    // moved, Save leaves it alone for the rest of the run.
    void Load();
    void Save();
    // What the user is to be told once at start-up about the last Load (the
    // settings were reset, and where the old file is); empty when nothing.
    // The text is handed out once.
    wxString TakeStartupNotice();

    int mainWindowX = 0;
    int mainWindowY = 0;
    int mainWindowWidth = -1;
    int mainWindowHeight = -1;
    int launchMode = LAUNCH_AUTOSCALE;
    int publicationLocal = 1;
    bool autoCreateFirstApp = true;
    TWFTPHost defaultHost;
    int currentFTPHost = -1;

    // Values the program has built in and a user may change ("settings"):
    // each has a built-in default in one table (TWConfigSettings.cpp); a
    // value set here overrides it and is saved in config.xml, except for a
    // secret setting, which lives in the credential store and never in a
    // file.  An unknown name is a programming error and gives an empty text.
    wxString GetSetting(const wxString& name) const;
    void SetSetting(const wxString& name, const wxString& value);
    // Back to the built-in default.
    void ResetSetting(const wxString& name);
    static bool IsKnownSetting(const wxString& name);
    static bool IsSecretSetting(const wxString& name);
    static wxString GetDefaultSetting(const wxString& name);

    // doc + "/config.xml".
    static wxFileName GetConfigFile();

    // Folders and fixed files.  The document and work folders share one
    // data root (TWDocumentPath); the program does not start while
    // GetDocumentPathProblem says why it cannot be used.
    static wxString GetDocumentPath();
    static wxString GetDocumentPathProblem();
    static wxString GetWorkPath();
    static void SetWorkPath(const wchar_t* path);
    static wxString GetLogPath();       // created when missing
    static wxString GetProvisionPath(); // created when missing
    static wxFileName GetFTPHostFile();
    static wxFileName GetDefaultAppConfigFile();
    static wxFileName GetResourceFile();
    static wxFileName GetDefaultAppIcon();
    // The folders TWPaths finds: TWOutputTempPath, TWResourcesPath and
    // TWTempPath.
    static wxFileName GetOutputTempPath();
    static wxString GetResourcesPath();
    static wxString GetTempPath(wxString* why = nullptr);

    static wxString GetFullVersionDescribe();

    // When the load could not read the remembered host's password (a locked
    // keyring), reads it again; true when the host's password is known now.
    bool ReadRememberedPasswordAgain();

private:
    TWConfig() = default;
    // reason: why the file could not be read, for the notice.
    void SetAside(const wxString& path, const wxString& reason);
    // config.xml as the fields are now; false (logged) when it could not be
    // written.
    bool WriteFile() const;

    wxString startupNotice;
    bool saveRefused = false;
    // The remembered host's password as config.xml holds it (address, user
    // name and password as read), while no store that keeps passwords
    // holds one for that host: every save writes it back unchanged for as
    // long as the remembered host is that host, so that a run without a
    // keyring never erases it.  Empty password: none.
    TWFTPHost passwordOfFile;
    // The remembered host (address and user name) whose password the store
    // could not give at the load because it kept none then (a locked
    // keyring): an empty password of it is unknown, not empty, and never
    // replaces or removes the store's entry.
    TWFTPHost passwordUnread;
    bool unreadPassword = false;

    // Overrides of non-secret settings, as config.xml holds them.
    std::map<wxString, wxString> settings;
};
