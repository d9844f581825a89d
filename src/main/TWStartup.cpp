#include "TWStartup.h"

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
