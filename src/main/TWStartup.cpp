#include "TWStartup.h"

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/translation.h>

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
    wxString missing;
    for (const char* file : {"res.zip", "en/lang.mo", "en/en.mo"}) {
        if (!wxFileName::FileExists(folder + "/" + file) ||
            !wxFileName::IsFileReadable(folder + "/" + file))
            missing << (missing.empty() ? "" : ", ") << file;
    }
    if (missing.empty())
        return wxString();
    return start + " lacks " + missing + " (or cannot read them). " + kRemedy;
}

wxString TWResourcesUnreadable(const wxString& what, const wxString& where)
{
    return kCannotStart + what + " " + where + " could not be loaded. " + kRemedy;
}
