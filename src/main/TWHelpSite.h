// Addresses of the program's help site.  The site's base address is the
// setting "helpSiteBase" (its built-in value when the setting is empty).
#pragma once

#include <wx/string.h>

wxString TWHelpSiteBase();            // ends with "/"
wxString TWHelpPage(const wxString& page); // base + page
// Opens base + page in the browser through the desktop services.
void TWOpenHelpPage(const wxString& page);
