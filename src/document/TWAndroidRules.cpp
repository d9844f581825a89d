#include "TWAndroidRules.h"

#include <wx/arrstr.h>
#include <wx/intl.h>

#include <algorithm>

namespace {

bool IsAsciiLetter(wxUniChar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsPackagePart(const wxString& part)
{
    if (part.empty() || !IsAsciiLetter(part[0]))
        return false;
    for (wxUniChar c : part)
        if (!IsAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '_')
            return false;
    return true;
}

} // namespace

bool TWIsAndroidPackageName(const wxString& name, wxString* why)
{
    // Empty parts stay in the split: they are the stray and doubled dots.
    const wxArrayString parts = wxSplit(name, '.', '\0');
    if (parts.size() >= 2 && std::all_of(parts.begin(), parts.end(), IsPackagePart))
        return true;
    if (why)
        *why = _("The package name must be two or more parts separated by single dots, such as "
                 "com.example.books: each part begins with a letter and holds only letters, "
                 "digits and underscores.");
    return false;
}

bool TWIsKeystorePassword(const wxString& password, wxString* why)
{
    wxString reason;
    for (wxUniChar c : password)
        if (c.GetValue() == 0 || c.GetValue() > 0x7F) {
            reason = _("The keystore password can hold only ASCII characters (no accented "
                       "letters, other scripts or symbols): Java keystores accept no others.");
            break;
        }
    if (reason.empty() && password.length() < 6)
        reason = _("The keystore password must be at least 6 characters long: Java keystores "
                   "accept no shorter one.");
    if (reason.empty())
        return true;
    if (why)
        *why = reason;
    return false;
}
