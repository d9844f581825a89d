#include "TWAppManager.h"

#include <wx/datetime.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/xml/xml.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>

#include "TWApp.h"
#include "TWConfig.h"
#include "TWFileUtil.h"

namespace {

TWAppManager* appManager = nullptr;

// The Android package name of lists older than version 2 is padded to this
// length: the compiled-manifest patcher writes the new name into the
// template's string of the same length.
const size_t kAndroidPackageLength = 33;

// A name beside path for a copy of a file that could not be used, so that
// the user's data is never lost to an empty list.
wxString AsideName(const wxString& path)
{
    const wxString stamp = wxDateTime::Now().Format("%Y%m%d-%H%M%S");
    wxString aside = path + ".bad-" + stamp;
    for (int n = 2; wxFileName::Exists(aside); ++n)
        aside = wxString::Format("%s.bad-%s-%d", path, stamp, n);
    return aside;
}

} // namespace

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
    if (!folder.empty() && wxFileName::Exists(folder, wxFILE_EXISTS_ANY | wxFILE_EXISTS_NO_FOLLOW)) {
        std::error_code error;
        std::filesystem::remove_all(std::filesystem::path(folder.utf8_string()), error);
        if (error)
            wxLogError("Cannot remove the folder %s of the removed app: %s", folder,
                       wxString::FromUTF8(error.message()));
    }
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
    return ++lastAppID;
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
    wxXmlNode* list = new wxXmlNode(wxXML_ELEMENT_NODE, "Apps");
    root->AddChild(list);
    for (TWApp* app : apps) {
        wxXmlNode* element = new wxXmlNode(wxXML_ELEMENT_NODE, "App");
        element->AddAttribute("ID", wxString::Format("%ld", app->GetID()));
        if (!app->Save(element))
            wxLogMessage("AppMan save error ");
        list->AddChild(element);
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
    const wxString file = GetAppListFile();
    if (!wxFileExists(file))
        return;

    wxXmlDocument doc;
    bool parsed;
    {
        wxLogNull quiet;
        parsed = doc.Load(file, "UTF-8") && doc.GetRoot();
    }
    if (!parsed) {
        // Never let the next save write an empty list over the user's apps:
        // the unreadable file is moved aside first.
        const wxString aside = AsideName(file);
        if (wxRenameFile(file, aside, false))
            wxLogError("The app list %s could not be read. It was kept as %s; "
                       "the program starts with an empty list.",
                       file, aside);
        else {
            saveRefused = true;
            wxLogError("The app list %s could not be read, nor moved aside to %s.", file, aside);
        }
        return;
    }

    wxXmlNode* root = doc.GetRoot();
    listVersion = std::atol(root->GetAttribute(wxS("Version"), wxS("1")).utf8_str());

    // Every app starts from the default settings: read them once for the
    // whole list, not once per app.
    std::unique_ptr<TWAppConfig> defaults;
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
            if (FindAppByID(id)) {
                wxLogMessage("AppMan app id %ld is used twice", id);
                skipped = true;
                continue;
            }
            if (!defaults)
                defaults.reset(TWAppConfig::LoadDefault());
            TWApp* app = new TWApp(id, *defaults);
            if (!app->Load(node))
                wxLogMessage("AppMan load app error, %ld", id);
            AddApp(app);
            if (lastAppID < id)
                lastAppID = id + 1;
        }
    }
    if (skipped) {
        // The next save drops the apps that could not be read: keep a copy
        // of the list as it was.
        const wxString aside = AsideName(file);
        std::string bytes;
        if (wxReadFileBytes(file, bytes) && wxSaveFileAtomically(aside, bytes))
            wxLogError("Some apps of %s had no usable ID and were left out; "
                       "the list as it was is kept as %s.",
                       file, aside);
    }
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
