// The store of imported provisioning profiles: the static part of
// TWAppConfig.  Profiles lie as "<name>.mobileprovision" in
// <profile folder>/adhoc and <profile folder>/appstore.
#include "TWAppConfig.h"

#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/log.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "IOSTools.h"
#include "TWAtomicSave.h"
#include "TWConfig.h"
#include "TWRemoveTree.h"

namespace {

const wxString kExtension = "mobileprovision";

std::vector<wxString> g_AdHocList;
std::vector<wxString> g_AppStoreList;

TWAppConfig::ProvisionTargetReader g_TargetReader;

// Every target but ad hoc means the App Store list where one list is meant.
bool IsAdHoc(ProvisioningTarget target)
{
    return target == PROVISION_ADHOC;
}

std::vector<wxString>& ListOf(ProvisioningTarget target)
{
    return IsAdHoc(target) ? g_AdHocList : g_AppStoreList;
}

wxString FolderOf(ProvisioningTarget target)
{
    return IsAdHoc(target) ? TWAppConfig::GetAdHocProvisionPath()
                           : TWAppConfig::GetAppStoreProvisionPath();
}

// Splits a file name at its last dot; true when the part after it is
// exactly the profile extension (case-sensitive).
bool IsProfileName(const wxString& fileName, wxString* baseName)
{
    const int dot = fileName.Find('.', true);
    if (dot == wxNOT_FOUND || fileName.Mid(dot + 1) != kExtension)
        return false;
    if (baseName)
        *baseName = fileName.Left(dot);
    return true;
}

bool ReadTarget(const wxString& profile, ProvisioningTarget& target)
{
    if (g_TargetReader)
        return g_TargetReader(profile, target);
    return IOS_CheckProvisioningTarget(profile, target);
}

void MakeFolder(const wxString& folder)
{
    if (!wxDirExists(folder))
        wxFileName::Mkdir(folder, 0777);
}

// Byte copy through the atomic save: a profile of that name is either the
// old file or the new one, never half of each.
bool CopyProfile(const wxString& source, const wxString& target)
{
    std::string bytes;
    return IOS_ReadProfile(source, bytes) && wxSaveFileAtomically(target, bytes);
}

// Every entry of folder (files, folders and hidden entries) in the order the
// file system gives them.  False when the folder cannot be opened.
bool ListEntries(const wxString& folder, std::vector<wxString>& names)
{
    if (!wxDirExists(folder))
        return false;
    wxLogNull quiet;
    wxDir dir(folder);
    if (!dir.IsOpened())
        return false;
    wxString entry;
    for (bool more = dir.GetFirst(&entry, wxEmptyString, wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN);
         more; more = dir.GetNext(&entry))
        names.push_back(entry);
    return true;
}

} // namespace

wxString TWAppConfig::GetAdHocProvisionPath()
{
    return TWConfig::GetProvisionPath() + "/adhoc";
}

wxString TWAppConfig::GetAppStoreProvisionPath()
{
    return TWConfig::GetProvisionPath() + "/appstore";
}

bool TWAppConfig::AddProvisionFile(ProvisioningTarget target, const wxString& path)
{
    wxLogMessage("AddProvision add %s", path);
    if (!wxFileExists(path)) {
        wxLogMessage("AddProvision file is not exist");
        return false;
    }
    const wxFileName file(path);
    wxString baseName;
    if (!IsProfileName(file.GetFullName(), &baseName)) {
        wxLogMessage("AddProvision file is not .mobileprovision");
        return false;
    }
    // Profiles of the old flat layout move into their folders before a
    // first import can create the ad hoc folder, which marks the move done.
    UpgradeProvision();

    const wxString folder = FolderOf(target);
    MakeFolder(folder);
    const wxString destination = folder + "/" + file.GetFullName();
    if (!CopyProfile(path, destination)) {
        wxLogMessage("AddProvision copy file error, %s, %s", path, destination);
        return false;
    }
    std::vector<wxString>& list = ListOf(target);
    if (std::find(list.begin(), list.end(), baseName) == list.end())
        list.push_back(baseName);
    return true;
}

void TWAppConfig::LoadProvision(ProvisioningTarget target)
{
    UpgradeProvision();
    wxLogMessage("LoadProvision %s", TWConfig::GetProvisionPath());
    std::vector<wxString>& list = ListOf(target);
    list.clear();
    std::vector<wxString> entries;
    if (!ListEntries(FolderOf(target), entries)) {
        wxLogMessage("LoadProvision can't open Provision folder");
        return;
    }
    for (const wxString& entry : entries) {
        wxString baseName;
        if (IsProfileName(entry, &baseName))
            list.push_back(baseName);
    }
}

int TWAppConfig::GetProvisionCount(ProvisioningTarget target)
{
    if (target == PROVISION_ALL) {
        if (g_AdHocList.empty())
            LoadProvision(PROVISION_ADHOC);
        if (g_AppStoreList.empty())
            LoadProvision(PROVISION_APPSTORE);
        return static_cast<int>(g_AdHocList.size() + g_AppStoreList.size());
    }
    std::vector<wxString>& list = ListOf(target);
    if (list.empty())
        LoadProvision(target);
    return static_cast<int>(list.size());
}

wxString TWAppConfig::GetProvisionName(ProvisioningTarget target, int index)
{
    if (index < 0)
        return wxString();
    size_t at = static_cast<size_t>(index);
    if (target == PROVISION_ALL) {
        if (at < g_AdHocList.size())
            return g_AdHocList[at];
        at -= g_AdHocList.size();
        return at < g_AppStoreList.size() ? g_AppStoreList[at] : wxString();
    }
    const std::vector<wxString>& list = ListOf(target);
    return at < list.size() ? list[at] : wxString();
}

wxString TWAppConfig::GetProvisionPath(ProvisioningTarget target, wxString name)
{
    if (target != PROVISION_ALL)
        return FolderOf(target) + "/" + name;
    if (std::find(g_AdHocList.begin(), g_AdHocList.end(), name) != g_AdHocList.end())
        return GetAdHocProvisionPath() + "/" + name;
    if (std::find(g_AppStoreList.begin(), g_AppStoreList.end(), name) != g_AppStoreList.end())
        return GetAppStoreProvisionPath() + "/" + name;
    return wxString();
}

void TWAppConfig::DeleteProvisionFile(ProvisioningTarget target, const wxString& name)
{
    wxLogMessage("Delete provision %s", name);
    const wxString base = GetProvisionPath(target, name);
    if (base.empty())
        return; // PROVISION_ALL and a name in neither list
    const wxString file = base + "." + kExtension;
    if (target == PROVISION_ALL) {
        ProvisioningTarget own = PROVISION_APPSTORE;
        if (wxFileExists(file) && ReadTarget(file, own))
            target = own;
        else // the file is gone: its list is the one that named it
            target = base.StartsWith(GetAdHocProvisionPath() + "/") ? PROVISION_ADHOC
                                                                      : PROVISION_APPSTORE;
    }
    if (wxFileExists(file))
        wxRemoveFile(file);
    std::vector<wxString>& list = ListOf(target);
    auto it = std::find(list.begin(), list.end(), name);
    if (it != list.end())
        list.erase(it);

    wxLogMessage("After delete provision, provision count is:%ld", static_cast<long>(list.size()));
    const int count = GetProvisionCount(target);
    for (int i = 0; i < count; ++i)
        wxLogMessage("%s", GetProvisionName(target, i));
}

int TWAppConfig::FindProvisionFile(ProvisioningTarget target, const wxString& name)
{
    const std::vector<wxString>& list = ListOf(target);
    auto it = std::find(list.begin(), list.end(), name);
    if (it == list.end()) {
        wxLogMessage("Can't find provision %s", name);
        return -1;
    }
    const wxString path = wxString::Format("%s/%s.%s", FolderOf(target), name, kExtension);
    if (!wxFileExists(path)) {
        wxLogMessage("Can't find provision file %s", path);
        return -1;
    }
    return static_cast<int>(it - list.begin());
}

void TWAppConfig::ClearProvision()
{
    const wxString folder = TWConfig::GetProvisionPath();
    wxLogMessage("ClearProvision %s", folder);
    if (!wxRemoveTree(folder))
        wxLogError("Cannot remove %s: %s", folder, wxString::FromUTF8(std::strerror(errno)));
}

void TWAppConfig::UpgradeProvision()
{
    // The ad hoc folder marks a finished upgrade.  It is made at the end of
    // every upgrade, also one that found no ad hoc profile, so that profiles
    // the user deletes later are not brought back from the old layout.
    const wxString adHocFolder = GetAdHocProvisionPath();
    if (wxDirExists(adHocFolder))
        return;
    const wxString root = TWConfig::GetProvisionPath();
    std::vector<wxString> entries;
    if (!ListEntries(root, entries)) {
        wxLogMessage("LoadProvision can't open Provision folder");
        return;
    }
    for (const wxString& entry : entries) {
        if (!IsProfileName(entry, nullptr))
            continue;
        const wxString source = root + "/" + entry;
        if (!wxFileExists(source))
            continue; // a folder named like a profile
        ProvisioningTarget target = PROVISION_APPSTORE;
        ReadTarget(source, target);
        const wxString folder = FolderOf(target);
        MakeFolder(folder);
        if (!CopyProfile(source, folder + "/" + entry))
            wxLogMessage("Fail to copy file");
    }
    MakeFolder(adHocFolder);
    MakeFolder(GetAppStoreProvisionPath());
}

void TWAppConfig::ForgetProvisionLists()
{
    g_AdHocList.clear();
    g_AppStoreList.clear();
}

void TWAppConfig::SetProvisionTargetReader(ProvisionTargetReader reader)
{
    g_TargetReader = std::move(reader);
}
