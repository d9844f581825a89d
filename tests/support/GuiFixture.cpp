/*
 * Loads the program's XRC layouts once per process. It also drives the X server's keyboard by
 * running xdotool and setxkbmap as child processes.
 */
#include "GuiFixture.h"

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/fs_arc.h>
#include <wx/image.h>
#include <wx/xrc/xmlres.h>

#include "TestSupport.h"

namespace tw::test {

bool LoadProgramResources()
{
    // -1 means not tried yet, 1 means loaded and 0 means failed. The result is cached, so handlers
    // are registered only once even when every test's SetUp calls this.
    static int loaded = -1;
    if (loaded != -1)
        return loaded == 1;
    wxXmlResource::Get()->InitAllHandlers();
    wxFileSystem::AddHandler(new wxArchiveFSHandler);
    wxInitAllImageHandlers();

    const wxString archive = wxString::FromUTF8(ResourcesDir()) + "/res.zip";
    bool ok = false;
    if (wxFileName::FileExists(archive)) {
        ok = wxXmlResource::Get()->Load(wxFileSystem::FileNameToURL(wxFileName(archive)));
    } else {
        const wxString folder = wxString::FromUTF8(SourceDir()) + "/resources/xrc";
        wxArrayString files;
        wxDir::GetAllFiles(folder, &files, "*.xrc", wxDIR_FILES);
        // A folder with no layout files counts as a failure.
        ok = !files.empty();
        for (const wxString& file : files)
            ok = wxXmlResource::Get()->Load(file) && ok;
    }
    loaded = ok ? 1 : 0;
    return ok;
}

bool PressKeys(const std::vector<std::string>& keys)
{
    std::vector<std::string> argv = {"xdotool", "key", "--clearmodifiers"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    // Success means the tool exited with status 0.
    return RunProcess(argv, nullptr, 30) == 0;
}

bool UseKeyboardWithAccents()
{
    return RunProcess({"setxkbmap", "-layout", "us", "-variant", "altgr-intl"}, nullptr, 30) == 0;
}

} // namespace tw::test
