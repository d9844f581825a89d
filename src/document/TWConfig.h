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

    // Folders and fixed files.  On Linux the document and work folders share
    // one data root ($XDG_DATA_HOME/Tomewright, by default
    // ~/.local/share/Tomewright).  Empty when the environment names a root
    // that cannot be used; never another folder in its place.
    static wxString GetDocumentPath();
    // Why the data root cannot be used, as a sentence for the user that
    // names the variable and its value: XDG_DATA_HOME (or HOME, where that
    // is unset or empty) is not UTF-8 text or not an absolute path.  Empty
    // when it can be used.  The program does not start then.
    static wxString GetDocumentPathProblem();
    static wxString GetWorkPath();
    static void SetWorkPath(const wchar_t* path);
    static wxString GetLogPath();       // created when missing
    static wxString GetProvisionPath(); // created when missing
    static wxFileName GetFTPHostFile();
    static wxFileName GetDefaultAppConfigFile();
    static wxFileName GetResourceFile();
    static wxFileName GetDefaultAppIcon();
    // temp + "/TomewrightOutput": the folder that holds the work folder of
    // every job (TWWorkFolder), never a job's work folder itself.  Created
    // when missing; empty when there is no temporary root.
    static wxFileName GetOutputTempPath();

    // The resources folder: $TOMEWRIGHT_RESOURCES when set, else
    // share/Tomewright beside the executable's bin folder (the same layout
    // in the build tree and in an installed tree).
    static wxString GetResourcesPath();

    // The private per-user temporary root: a folder of mode 0700 owned by
    // this user in the system's temporary folder, or when none can be made
    // there (an unwritable TMPDIR), "Tomewright/tmp" in the user's cache
    // folder ($XDG_CACHE_HOME, by default ~/.cache).  Every temporary name
    // of the program (the jobs' work folders below TomewrightOutput) lives
    // below it, never directly in the shared /tmp.  Empty (and logged)
    // when neither can be made: the caller refuses its work then, and why
    // (when given) is the text for the user, naming the folders.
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
