/*
 * Checks whether a name can stand as one path component and stops at the first broken rule; the
 * sentence for the user leaves only through why.
 */
#include "TWAppName.h"

#include <wx/intl.h>

bool TWIsSafeAppName(const wxString& name, wxString* why)
{
    wxString reason;
    if (name.empty())
        reason = _("The app has no name. Give it a name first.");
    else if (name == "." || name == "..")
        reason = wxString::Format(_("\"%s\" cannot be used as an app name. Choose another name."), name);
    else {
        for (wxUniChar c : name) {
            const wxUint32 code = c.GetValue();
            // Characters are tested in order, so the first bad character decides which sentence
            // the user sees.
            if (c == '/' || c == '\\') {
                reason = _("An app name cannot contain \"/\" or \"\\\". Remove them from the name.");
                break;
            }
            // C0 and C1 controls and DEL: invisible in every window and
            // meaningful to terminals and file managers.
            if (code < 0x20 || (code >= 0x7F && code < 0xA0)) {
                reason = _("The app name contains a control character. Type the name again.");
                break;
            }
        }
    }
    if (reason.empty())
        return true;
    // On success, or when why is null, *why is left untouched.
    if (why)
        *why = reason;
    return false;
}
