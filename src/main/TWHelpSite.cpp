#include "TWHelpSite.h"

#include <wx/utils.h>

#include "ShellCommand.h"

wxString TWHelpSiteBase()
{
    wxString base;
    if (!wxGetEnv("TOMEWRIGHT_HELP_SITE", &base) || base.empty())
        base = "https://www.tomewright.example/";
    if (!base.EndsWith("/"))
        base += "/";
    return base;
}

wxString TWHelpPage(const wxString& page)
{
    return TWHelpSiteBase() + page;
}

void TWOpenHelpPage(const wxString& page)
{
    ShellCommand::Get()->OpenURL(TWHelpPage(page));
}
