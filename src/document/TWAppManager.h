// The user's apps, in list order, stored as app.xml in the work folder.
#pragma once

#include <wx/string.h>

#include <vector>

class TWApp;

class TWAppManager
{
public:
    // The singleton; the first call loads app.xml and upgrades older lists.
    static TWAppManager* Get();
    // Drops the singleton and its apps without saving, so that the next
    // Get() reads app.xml again (tests; the program never calls it).
    static void Reset();
    // Starts reading app.xml of the current work folder on a worker thread,
    // so that the program's start parses the list while it builds its
    // window; the first Get() takes the result (or reads the file itself
    // when it is for another folder).  Does nothing once the list is loaded.
    static void Prefetch();

    long GetAppCount() const;
    TWApp* GetAppAtIndex(long index) const; // null out of range
    // Whether app is (still) one of the listed apps.  Anybody handed an app
    // pointer by a queued event checks this first: the app may have been
    // removed and deleted since the event was posted.
    bool HasApp(const TWApp* app) const;
    TWApp* FindAppByID(long id) const; // null when no listed app has it

    // Appends app unless it is listed already; the list owns it then.
    void AddApp(TWApp* app);
    // Takes a listed app out, deletes its image folder and the object.
    void RemoveApp(TWApp* app);
    // Deletes every app object; folders on disk stay.
    void ClearApp();
    // An id above every listed one whose folder does not exist yet.
    long GetNewAppID();

    // Writes app.xml atomically; false (logged) when it could not.
    bool Save();
    // Replaces the list with the contents of app.xml.  A file that does not
    // parse is moved aside as app.xml.bad-<time> and logged as an error.
    void Load();
    // What the user is to be told once at start-up about the last Load (the
    // list could not be read, why, and where the file is); empty when
    // nothing.  The text is handed out once.
    wxString TakeStartupNotice();
    // Brings a version-1 list to version 2 and saves it.
    void Upgrade();

    wxString GetAppListFile() const; // work folder + "/app.xml"
    long GetListVersion() const { return listVersion; }
    long GetLastAppID() const { return lastAppID; }

private:
    TWAppManager();
    ~TWAppManager();

    wxString workPath;
    std::vector<TWApp*> apps;
    long lastAppID = 1;
    long listVersion = 0;
    // Set when an unreadable app.xml could not be moved aside: saving would
    // put an empty list in its place.
    bool saveRefused = false;
    wxString startupNotice;
};
