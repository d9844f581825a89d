/*
 * Checks two values the user types for an Android build: the app's package name and the keystore
 * password. Each check returns true, or returns false and, when why is not null, puts a translated
 * reason in it.
 */
#include "TWAndroidRules.h"

#include <wx/arrstr.h>
#include <wx/intl.h>

#include <algorithm>

namespace {

// Only the 52 ASCII letters count, so letters such as 'é' fail even where Unicode calls them
// letters.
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

// Example: "com.example.reader" gives three valid parts and passes. "com" has only one part.
// "com..reader" and "com.reader." each hold an empty part, and "1com.reader" starts a part with a
// digit, so all three fail.
bool TWIsAndroidPackageName(const wxString& name, wxString* why)
{
    // Empty parts stay in the split: they are the stray and doubled dots.
    const wxArrayString parts = wxSplit(name, '.', '\0');
    if (parts.size() >= 2 && std::all_of(parts.begin(), parts.end(), IsPackagePart))
        return true;
    if (why)
        *why = wxGetTranslation("VLD_AndroidBundleIDBad");
    return false;
}

bool TWIsKeystorePassword(const wxString& password, wxString* why)
{
    wxString reason;
    // NUL or anything above 0x7F ends the scan. A non-ASCII reason is chosen before length is
    // checked, so "é" fails as not ASCII rather than as too short.
    for (wxUniChar c : password)
        if (c.GetValue() == 0 || c.GetValue() > 0x7F) {
            reason = wxGetTranslation("VLD_AndroidKeystorePasswordNotASCII");
            break;
        }
    // Only reached for all-ASCII text, where length counts characters. For example "abc12" has 5
    // and fails, "abc123" has 6 and passes.
    if (reason.empty() && password.length() < 6)
        reason = wxGetTranslation("VLD_AndroidKeystorePasswordShort");
    if (reason.empty())
        return true;
    if (why)
        *why = reason;
    return false;
}
