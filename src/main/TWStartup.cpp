#include "TWStartup.h"

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/snglinst.h>
#include <wx/translation.h>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace {

const wxCmdLineEntryDesc g_cmdLineDesc[] = {
    {wxCMD_LINE_OPTION, "n", "name", "app name", wxCMD_LINE_VAL_STRING, 0},
    {wxCMD_LINE_PARAM, nullptr, nullptr, "ebook path", wxCMD_LINE_VAL_STRING,
     wxCMD_LINE_PARAM_OPTIONAL | wxCMD_LINE_PARAM_MULTIPLE},
    wxCMD_LINE_DESC_END,
};

} // namespace

void TWSetupCommandLine(wxCmdLineParser& parser)
{
    parser.SetDesc(g_cmdLineDesc);
    parser.SetSwitchChars("-");
}

TWCommandLine TWReadCommandLine(const wxCmdLineParser& parser)
{
    TWCommandLine line;
    if (parser.GetParamCount() == 0)
        return line;
    line.isCmdLineRun = true;
    for (size_t i = 0; i < parser.GetParamCount(); ++i)
        line.bookPaths.push_back(parser.GetParam(i));
    parser.Found("n", &line.appName);
    return line;
}

bool TWLoadCatalogs(const wxString& resourcesFolder)
{
    wxFileTranslationsLoader::AddCatalogLookupPathPrefix(resourcesFolder);
    auto* translations = new wxTranslations;
    wxTranslations::Set(translations);
    translations->SetLanguage(wxLANGUAGE_ENGLISH);
    // The program's keys are not English text: both catalogs are needed
    // even though English is the language of the toolkit's own texts.
    bool loaded = translations->AddCatalog("lang");
    loaded = translations->AddCatalog("en") && loaded;
    return loaded;
}

namespace {

const char kCannotStart[] = "Tomewright cannot start: ";
const char kRemedy[] = "Install the program again, or set TOMEWRIGHT_RESOURCES to the folder "
                       "of its resources.";

} // namespace

wxString TWCheckResources(const wxString& folder)
{
    const wxString start = kCannotStart + wxString("its resources folder ") + folder;
    if (!wxFileName::DirExists(folder)) {
        if (wxFileName::Exists(folder))
            return start + " is not a folder. " + kRemedy;
        return start + " does not exist. " + kRemedy;
    }
    std::vector<wxString> missing;
    for (const char* file : {"res.zip", "en/lang.mo", "en/en.mo"}) {
        if (!wxFileName::FileExists(folder + "/" + file) ||
            !wxFileName::IsFileReadable(folder + "/" + file))
            missing.push_back(file);
    }
    if (missing.empty())
        return wxString();
    wxString named;
    for (size_t i = 0; i < missing.size(); ++i)
        named << (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") << missing[i];
    return start + " lacks " + named + ", or cannot read " +
           (missing.size() == 1 ? "it" : "them") + ". " + kRemedy;
}

wxString TWResourcesUnreadable(const wxString& what, const wxString& where)
{
    return kCannotStart + what + " " + where + " could not be loaded. " + kRemedy;
}

namespace {

const char* const kInstanceLockName = ".instance.lock";

// Whether a process holds the lock on the file, as the checker of a running
// instance does: the system drops it when that process ends, however it
// ends.  Not for a file this process has locked: closing any descriptor of
// it would drop the process's own lock.
bool LockIsHeld(const wxString& path)
{
    const int fd = ::open(path.fn_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

} // namespace

std::unique_ptr<wxSingleInstanceChecker> TWTakeInstanceLock(const wxString& dataFolder)
{
    // The checker reports a stale lock it removes, or one it cannot make,
    // through the log; no log target of ours exists yet, and the toolkit's
    // own would show a box for it.
    wxLogNull quiet;
    if (!wxFileName::DirExists(dataFolder))
        wxFileName::Mkdir(dataFolder, 0777, wxPATH_MKDIR_FULL);
    auto checker = std::make_unique<wxSingleInstanceChecker>(kInstanceLockName, dataFolder);
    if (!checker->IsAnotherRunning())
        return checker;
    // The checker judges the other instance by the process id the file
    // names, which stays alive as a zombie for a while or comes back as
    // another process; the lock itself says whether that instance runs.
    const wxString path = dataFolder + "/" + kInstanceLockName;
    if (LockIsHeld(path))
        return nullptr;
    ::unlink(path.fn_str());
    checker = std::make_unique<wxSingleInstanceChecker>(kInstanceLockName, dataFolder);
    if (checker->IsAnotherRunning())
        return nullptr;
    return checker;
}
