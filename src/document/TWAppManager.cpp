#include "TWAppManager.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/xml/xml.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <system_error>

#include <sys/stat.h>

#include "TWApp.h"
#include "TWAtomicSave.h"
#include "TWConfig.h"
#include "TWInputFile.h"
#include "TWKeepAside.h"
#include "TWPath.h"
#include "TWRemoveTree.h"
#include "TWXmlFile.h"

namespace {

TWAppManager* appManager = nullptr;

// The Android package name of lists older than version 2 is padded to this
// length: the compiled-manifest patcher writes the new name into the
// template's string of the same length.
const size_t kAndroidPackageLength = 33;

// New apps get the IDs above the largest stored one, so a stored ID this
// near the top of the range is refused like one that is no number: the IDs
// handed out after it could not be counted up without overflowing.
const long kNewAppIDRoom = 1L << 30;

// The app list file read into doc: false when it cannot be read or is not
// well-formed XML; why says which when it cannot be read.
bool ReadListFile(const wxString& file, wxXmlDocument& doc, wxString& why)
{
    std::string bytes;
    return wxReadFileBytes(file, bytes, kMaxDataFileSize, &why) && wxLoadXmlBounded(doc, bytes);
}

// What a file looked like when it was read: a list read ahead is used only
// while the file still looks so.
struct FileStamp
{
    // Something stands at the name: a file, or a link, FIFO or device that
    // cannot be read as one (a link into a synced folder not mounted yet).
    bool exists = false;
    std::filesystem::file_time_type modified;
    std::uintmax_t size = 0;

    static FileStamp Of(const wxString& path)
    {
        FileStamp stamp;
        std::error_code error;
        const std::filesystem::path file(path.utf8_string());
        stamp.exists = !TWIsAbsent(path);
        stamp.modified = std::filesystem::last_write_time(file, error);
        if (!error && std::filesystem::is_regular_file(file, error) && !error)
            stamp.size = std::filesystem::file_size(file, error);
        return stamp;
    }

    bool operator==(const FileStamp& other) const
    {
        return exists == other.exists && (!exists || (modified == other.modified && size == other.size));
    }
};

// An app list file as read from disk, before any app is made of it.
struct ListFile
{
    wxString path;
    FileStamp stamp; // taken before the read
    bool parsed = false; // well-formed, with a root element
    wxString why;        // of a file that could not be read
    wxXmlDocument doc;
};

std::unique_ptr<ListFile> ReadList(const wxString& path)
{
    auto list = std::make_unique<ListFile>();
    list->path = path;
    list->stamp = FileStamp::Of(path);
    list->parsed = list->stamp.exists && ReadListFile(path, list->doc, list->why) && list->doc.GetRoot();
    return list;
}

// The list being read by Prefetch's worker, until Load takes it.
std::future<std::unique_ptr<ListFile>> prefetched;

// The list read ahead when it is of that file and the file has not changed
// since; otherwise (none, another work folder, a newer file) the file is
// read now.
std::unique_ptr<ListFile> TakeList(const wxString& path)
{
    if (prefetched.valid()) {
        std::unique_ptr<ListFile> list = prefetched.get();
        if (list->path == path && list->stamp == FileStamp::Of(path))
            return list;
    }
    return ReadList(path);
}

// What brings back a list that could not be read and stays where it is, by
// what stands at its name.
const char* WhatBringsItBack(TWLeftInPlace why)
{
    switch (why) {
    case TWLeftInPlace::LinkLeadsNowhere:
        return "AppList_BackOnceTheLinkLeadsToIt";
    case TWLeftInPlace::NoFile:
        return "AppList_BackOnceAFileIsThere";
    case TWLeftInPlace::RenameFailed:
        break;
    }
    return "AppList_BackOnceItCanBeRead";
}

} // namespace

void TWAppManager::Prefetch()
{
    if (appManager || prefetched.valid())
        return;
    // Reading and parsing touch nothing but the file and the new tree, so
    // they can run beside the toolkit; the apps are made on this thread.
    // A data root that cannot be used ends the start-up before the list is
    // taken.
    if (TWConfig::GetWorkPath().empty())
        return;
    const wxString path = TWConfig::GetWorkPath() + "/app.xml";
    prefetched = std::async(std::launch::async, ReadList, path);
}

TWAppManager* TWAppManager::Get()
{
    if (!appManager) {
        appManager = new TWAppManager;
        appManager->Load();
        appManager->Upgrade();
    }
    return appManager;
}

void TWAppManager::Reset()
{
    delete appManager;
    appManager = nullptr;
    if (prefetched.valid())
        prefetched.get();
}

TWAppManager::TWAppManager() : workPath(TWConfig::GetWorkPath()) {}

TWAppManager::~TWAppManager()
{
    ClearApp();
}

long TWAppManager::GetAppCount() const
{
    return static_cast<long>(apps.size());
}

TWApp* TWAppManager::GetAppAtIndex(long index) const
{
    if (index < 0 || index >= GetAppCount())
        return nullptr;
    return apps[static_cast<size_t>(index)];
}

bool TWAppManager::HasApp(const TWApp* app) const
{
    return app && std::find(apps.begin(), apps.end(), app) != apps.end();
}

TWApp* TWAppManager::FindAppByID(long id) const
{
    auto it = std::find_if(apps.begin(), apps.end(), [&](TWApp* a) { return a->GetID() == id; });
    return it == apps.end() ? nullptr : *it;
}

void TWAppManager::AddApp(TWApp* app)
{
    if (app && !HasApp(app))
        apps.push_back(app);
}

void TWAppManager::RemoveApp(TWApp* app)
{
    auto it = std::find(apps.begin(), apps.end(), app);
    if (it == apps.end())
        return;
    apps.erase(it);
    // The images lie in the app's own folder under the work folder; the
    // whole folder goes, links inside it removed without being followed.
    const wxString folder = app->GetAppFolder();
    if (!folder.empty() && !wxRemoveTree(folder))
        wxLogError("Cannot remove the folder %s of the removed app: %s", folder,
                   wxString::FromUTF8(std::strerror(errno)));
    delete app;
}

void TWAppManager::ClearApp()
{
    for (TWApp* app : apps)
        delete app;
    apps.clear();
    lastAppID = 0;
}

long TWAppManager::GetNewAppID()
{
    // A folder of the work folder that the list does not hold may still be
    // an app's: one of a list that could not be read and was kept aside, or
    // of an app whose addition was never saved.  A new app never moves into
    // it: it would write its images over the old ones, and a new app that
    // is given up takes its folder away with it.  Whatever stands at the
    // name (a file, a link) counts.
    for (;;) {
        const long id = ++lastAppID;
        const std::string folder = workPath.utf8_string() + "/" + std::to_string(id);
        struct stat entry;
        if (::lstat(folder.c_str(), &entry) != 0)
            return id;
    }
}

wxString TWAppManager::GetAppListFile() const
{
    return workPath + "/app.xml";
}

bool TWAppManager::Save()
{
    if (saveRefused) {
        wxLogError("The app list is not saved: %s could not be read and is left as it is.",
                   GetAppListFile());
        return false;
    }
    wxXmlDocument doc;
    doc.SetFileEncoding("UTF-8");
    wxXmlNode* root = new wxXmlNode(wxXML_ELEMENT_NODE, "Tomewright");
    root->AddAttribute("Version", wxString::Format("%d", 2));
    doc.SetRoot(root);
    TWXmlAppender append(TWXmlAppender(root).AppendElement("Apps"));
    for (TWApp* app : apps) {
        wxXmlNode* element = append.AppendElement("App");
        element->AddAttribute("ID", wxString::Format("%ld", app->GetID()));
        if (!app->Save(element))
            wxLogMessage("AppMan save error ");
    }
    if (!wxDirExists(workPath))
        wxFileName::Mkdir(workPath, 0777, wxPATH_MKDIR_FULL);
    const wxString file = GetAppListFile();
    if (!wxSaveXmlAtomically(doc, file, 2)) {
        wxLogError("The app list could not be saved to %s", file);
        return false;
    }
    return true;
}

void TWAppManager::Load()
{
    wxLogMessage("AppMan load");
    ClearApp();
    lastAppID = 0;
    // Judged afresh at each load: a list that reads now may be saved over.
    saveRefused = false;
    const wxString file = GetAppListFile();
    std::unique_ptr<ListFile> list = TakeList(file);
    if (!list->stamp.exists)
        return;
    if (!list->parsed) {
        // Never let the next save write an empty list over the user's apps:
        // the unreadable file is moved aside first.
        // What cannot be moved (a link that leads nowhere, a FIFO) stays,
        // and no save writes over it: a synced folder mounted later
        // brings the list back at the next start.
        wxString reason;
        if (!list->why.StartsWith(file + ": ", &reason))
            reason = list->why;
        const wxString logged = reason.empty() ? wxString() : " (" + reason + ")";
        wxString aside = wxAsideName(file);
        if (wxKeepAside(file, aside)) {
            wxLogError("The app list %s could not be read%s. It was kept as %s; "
                       "the program starts with an empty list.",
                       file, logged, aside);
            // The file's name is not part of the translated text: it shows
            // even when the texts are missing.
            startupNotice = wxGetTranslation("AppList_ResetKeptAs") + "\n" + aside;
        } else {
            saveRefused = true;
            // Only a file's rename was tried: anything else is left where
            // it stands on purpose.
            const TWLeftInPlace why = TWWhyLeftInPlace(file);
            const bool tried = why == TWLeftInPlace::RenameFailed;
            wxLogError("The app list %s could not be read%s, %s; it is left as it is, and the "
                       "list is not saved while it is there.",
                       file, logged, tried ? "nor moved aside" : "and is no file to move aside");
            startupNotice = wxGetTranslation(tried ? "AppList_ResetLeftAsItIs" : "AppList_ResetLeftOnPurpose") +
                            " " + wxGetTranslation(WhatBringsItBack(why)) + "\n" + file;
        }
        startupNotice +=
            "\n(" + (reason.empty() ? wxString("its contents are not a well-formed app list") : reason) + ")";
        return;
    }

    wxXmlNode* root = list->doc.GetRoot();
    listVersion = std::atol(root->GetAttribute(wxS("Version"), wxS("1")).utf8_str());

    // Every app starts from the default settings: read them once for the
    // whole list, not once per app.
    std::unique_ptr<TWAppConfig> defaults;
    std::set<long> ids; // of the apps read so far: one look-up each, not a walk of the list
    bool skipped = false;
    for (wxXmlNode* child = root->GetChildren(); child; child = child->GetNext()) {
        if (child->GetType() != wxXML_ELEMENT_NODE || child->GetName() != wxS("Apps"))
            continue;
        for (wxXmlNode* node = child->GetChildren(); node; node = node->GetNext()) {
            if (node->GetType() != wxXML_ELEMENT_NODE)
                continue;
            wxString idText;
            if (!node->GetAttribute(wxS("ID"), &idText)) {
                wxLogMessage("AppMan app id is bad");
                skipped = true;
                continue;
            }
            long id = 0;
            if (!idText.ToLong(&id, 10)) {
                wxLogMessage("AppMan app id is not number %s", idText);
                skipped = true;
                continue;
            }
            if (id > LONG_MAX - kNewAppIDRoom) {
                wxLogMessage("AppMan app id %s is too large", idText);
                skipped = true;
                continue;
            }
            if (!ids.insert(id).second) {
                wxLogMessage("AppMan app id %ld is used twice", id);
                skipped = true;
                continue;
            }
            if (!defaults)
                defaults.reset(TWAppConfig::LoadDefault());
            TWApp* app = new TWApp(id, *defaults, workPath);
            if (!app->Load(node))
                wxLogMessage("AppMan load app error, %ld", id);
            apps.push_back(app); // a new object with an ID of its own
            if (lastAppID < id)
                lastAppID = id + 1;
        }
    }
    if (skipped) {
        // The next save drops the apps that could not be read: keep a copy
        // of the list as it was.
        const wxString aside = wxAsideName(file);
        std::string bytes;
        if (wxReadFileBytes(file, bytes, kMaxDataFileSize) && wxSaveFileAtomically(aside, bytes))
            wxLogError("Some apps of %s had no usable ID and were left out; "
                       "the list as it was is kept as %s.",
                       file, aside);
    }
}

wxString TWAppManager::TakeStartupNotice()
{
    wxString notice;
    notice.swap(startupNotice);
    return notice;
}

void TWAppManager::Upgrade()
{
    if (listVersion > 1)
        return;
    for (TWApp* app : apps) {
        wxString& package = app->config.androidInfo.bundleID;
        if (!package.empty() && package.length() < kAndroidPackageLength)
            package.Pad(kAndroidPackageLength - package.length(), 'x');
    }
    listVersion = 2;
    Save();
}
