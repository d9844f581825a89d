/*
 * Builds help-site addresses from the "helpSiteBase" setting, or its built-in value when empty,
 * and opens a page in the browser.
 */
#include "TWHelpSite.h"

#include "ShellCommand.h"
#include "TWConfig.h"

wxString TWHelpSiteBase()
{
    wxString base = TWConfig::Get()->GetSetting("helpSiteBase");
    if (base.empty())
        base = TWConfig::GetDefaultSetting("helpSiteBase");
    // The slash is added, so a base saved as ".../help" and "intro" still give ".../help/intro".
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
