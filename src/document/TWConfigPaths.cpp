// The folder layout of the program: the files and folders of the data root,
// on the folders TWPaths finds.
#include "TWConfig.h"

#include "TWPaths.h"

#include <wx/filefn.h>

namespace {

// Empty until SetWorkPath gets a non-empty path; while empty, the work folder is the document
// folder.
wxString g_WorkPath;

// Creates path with all its missing parents, but only when it is not already a folder.
void MakeFolderTree(const wxString& path)
{
    if (!wxDirExists(path))
        wxFileName::Mkdir(path, 0777, wxPATH_MKDIR_FULL);
}

} // namespace

wxString TWConfig::GetDocumentPath()
{
    return TWDocumentPath();
}

// Only TWDocumentPath's reason is kept and the path itself is dropped; an empty result means the
// folder can be used.
wxString TWConfig::GetDocumentPathProblem()
{
    wxString problem;
    TWDocumentPath(&problem);
    return problem;
}

wxString TWConfig::GetWorkPath()
{
    if (!g_WorkPath.empty())
        return g_WorkPath;
    return GetDocumentPath();
}

// A null or empty path clears the override, so GetWorkPath falls back to the document folder; a
// non-empty one is created at once.
void TWConfig::SetWorkPath(const wchar_t* path)
{
    g_WorkPath = path ? wxString(path) : wxString();
    if (!g_WorkPath.empty())
        MakeFolderTree(g_WorkPath);
}

// The folder is checked and made on every call, so it comes back if it is removed while the
// program runs.
wxString TWConfig::GetLogPath()
{
    wxString path = GetDocumentPath() + "/Log";
    MakeFolderTree(path);
    return path;
}

wxString TWConfig::GetProvisionPath()
{
    wxString path = GetDocumentPath() + "/Provision";
    MakeFolderTree(path);
    return path;
}

wxFileName TWConfig::GetFTPHostFile()
{
    return wxFileName(GetDocumentPath() + "/ftp.cfg");
}

wxFileName TWConfig::GetDefaultAppConfigFile()
{
    return wxFileName(GetDocumentPath() + "/DefaultAppConfig.xml");
}

wxFileName TWConfig::GetResourceFile()
{
    return TWResourceFile();
}

wxFileName TWConfig::GetDefaultAppIcon()
{
    return wxFileName(GetResourcesPath() + "/DefaultAppIcon.png");
}

wxFileName TWConfig::GetOutputTempPath()
{
    return TWOutputTempPath();
}

wxString TWConfig::GetResourcesPath()
{
    return TWResourcesPath();
}

wxString TWConfig::GetTempPath(wxString* why)
{
    return TWTempPath(why);
}

wxString TWConfig::GetFullVersionDescribe()
{
    return wxString::Format("%d.%d.%d", 2, 0, 4720);
}
