// One app project of the user: name, branding, books, subscription offer,
// publishing state and build settings.  Owned by TWAppManager.
#pragma once

#include <wx/bitmap.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/string.h>

#include <vector>

#include "TWAppConfig.h"
#include "TWBookInfo.h"

class wxXmlNode;
struct TWBookReach;

class TWApp
{
public:
    // A new app: a fresh id from the app list, its folder, the default
    // settings and the default icon and launch image.
    TWApp();
    // An app about to be filled by Load: folder and default settings only.
    explicit TWApp(long id);
    // The same with the default settings already read and the work folder
    // already found, so that a list of many apps looks them up once.
    TWApp(long id, const TWAppConfig& defaults, const wxString& workPath);

    long GetID() const { return id; }
    const wxString& GetName() const { return name; }
    const wxString& GetCopyright() const { return copyright; }
    const wxString& GetAppFolder() const { return appFolder; }

    // --- Icon and launch image
    // Import a PNG file into the app folder with a 128 x 128 preview.
    // False (logged) when path is null or missing, the file is not a PNG, or
    // the copy or the preview fails; the former image then stays.  Safe on
    // the export thread (no bitmaps are made).  SetAppIcon posts
    // EVENT_APP_ICON_CHANGED with the app.  why, when given, gets the file
    // and the reason when it could not be read (too large, unreadable).
    bool SetAppIcon(const wchar_t* path, wxString* why = nullptr);
    bool SetStartupImage(const wchar_t* path, wxString* why = nullptr);
    // The previews: the app folder's, else the program's default image
    // scaled to 128 x 128.  The Image forms run on any thread; the bitmap
    // forms only on the GUI thread.
    wxImage GetAppIconPreviewImage() const;
    wxImage GetStartupPreviewImage() const;
    wxBitmap GetAppIconPreview() const;
    wxBitmap GetStartupPreview() const;
    // appFolder/appIcon and appFolder/startupImage; each imports the
    // default image first when the app has none (an app list of an older
    // version, or written by hand, may name none).  Empty when there is
    // still none: never the app folder itself.
    wxString GetAppIconFullPath();
    wxString GetAppStartupImageFullPath();

    // --- Books
    // Appends the e-book in folder when the e-book loader accepts it; else
    // false, and why (when given) says why, as the user is told.  notice
    // (when given) gets what the user is told of the book added
    // (AndroidBookNotice).
    bool AddBook(const wchar_t* folder, wxString* why = nullptr, wxString* notice = nullptr);
    // Appends a copy of book unchanged; the caller gives it nextBookID++.
    bool AddBook(TWBookInfo* book);
    void RemoveBook(TWBookInfo* book); // by id
    void RemoveBook(const wchar_t* folder); // by exact path
    void RemoveBook(int index);
    void ClearAllBooks();
    void SwapBook(int first, int second);
    // Whether a book's path names the place folder names (TWSamePlace),
    // whatever the book's kind.
    bool FoundEBook(const wchar_t* folder) const;
    // What the user is told when the local book at path, measured as reach
    // (TWEBookLoader::reach), joins this app: when the app builds for
    // Android and the book's links would make its Android package hold more
    // than twice the book, that the Android export will refuse it and what
    // to do; else empty.
    wxString AndroidBookNotice(const wxString& path, const TWBookReach& reach) const;

    // --- Names that become files
    // True when the app's name may become part of a path (TWIsSafeAppName);
    // otherwise *why says what is wrong with it.
    bool HasUsableFileName(wxString* why = nullptr) const;
    // "<output>/<name>/IOSTest/<name>.ipa", ".../AppStore/<name>.ipa",
    // ".../Android/<name>.apk".  An empty file name (IsOk() false, logged)
    // when the name may not become a path.  They create nothing.
    wxFileName GetIOSTestFile() const;
    wxFileName GetAppStoreFile() const;
    wxFileName GetAndroidFile() const;
    // A file named after the app in a work folder (TWWorkFolder),
    // "<folder>/<name><extension>" (the uploaded library index uses
    // ".xml").  Empty when the name may not become a path or there is no
    // folder.
    wxString GetTempFile(const wxString& folder, const wxString& extension) const;

    // --- State
    void SetPublished(bool published); // then saves the app list
    void SetUploaded(bool uploaded);   // then saves the app list
    wxString GetExportError() const { return exportError; }
    void SetExportError(const wxString& text) { exportError = text; }
    // What the system said when the failing step gave up, as the step
    // logged it ("can't open file '...' (error 1: Operation not
    // permitted)"); empty when it logged no system error.
    wxString GetExportReason() const { return exportReason; }
    void SetExportReason(const wxString& text) { exportReason = text; }

    // --- Persistence
    // Adds the app's attributes, Books and Config to the App element that
    // the app list made (and gave its ID).
    bool Save(wxXmlNode* element) const;
    // Reads attributes, books and settings; false only when the settings
    // cannot be read.  Meant for a freshly made TWApp(long id).
    bool Load(wxXmlNode* element);
    // Writes the library index (online books, copyright, update URL),
    // atomically.  False when the file could not be written.
    bool SaveServerList(const wxString& path, const wxString& updateURL) const;

    // Fields, in the order of the stored form's description.  The editing
    // pages and the exporters read and assign them directly.
    long id = 0;
    wxString name;
    wxString appIcon;      // "appIcon.png" once an icon was imported
    wxString startupImage; // "appStartup.png" once a launch image was imported
    wxString appFolder;    // work folder + "/" + id; never saved
    wxString copyright;
    wxString sourceStartupImage; // where the launch image came from; empty for the default
    std::vector<TWBookInfo> books;
    bool testCodesignPassed = false;     // memory only, set by the iOS export
    bool appStoreCodesignPassed = false; // memory only, set by the iOS export
    bool subscribeQuarter = false;
    bool subscribeHalfYearly = false;
    bool subscribeYear = false;
    bool isPublished = false;
    bool isUploaded = false;
    wxString serverURL; // the library index's address, written into the built apps
    long nextBookID = 0; // memory only
    wxString exportError; // memory only
    wxString exportReason; // memory only
    wxString subscribeIAPYear;
    wxString subscribeIAPHalfYearly;
    wxString subscribeIAPQuarter;
    TWAppConfig config;

private:
    void InitializeResource();
    void InitializeResource(const TWAppConfig& defaults, const wxString& workPath);
    // The preview of file in the app folder, else fallback from the
    // resources folder scaled to 128 x 128.
    wxImage LoadPreview(const wxString& file, const wxString& fallback) const;
    wxFileName PackagePath(const wxString& folder, const wxString& extension) const;
};
