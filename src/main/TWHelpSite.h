// Addresses of the program's help site.  The site's base address is a
// setting: $TOMEWRIGHT_HELP_SITE when set, else the built-in address.
#pragma once

#include <wx/string.h>

wxString TWHelpSiteBase();            // ends with "/"
wxString TWHelpPage(const wxString& page); // base + page
// Opens base + page in the browser through the desktop services.
void TWOpenHelpPage(const wxString& page);
