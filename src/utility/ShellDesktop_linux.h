// The desktop hand-offs: a file shown in the file manager, an address
// opened, a mail handed to the mail program, an application started.  Each
// hands its request to a freedesktop tool (gdbus, xdg-open, xdg-email) on a
// thread of its own, so that the window that asks never waits, and reports
// a request no program took.
#pragma once

#include <wx/filename.h>
#include <wx/string.h>

namespace tw::shell {

void DesktopOpenFile(const wxString& path);
void DesktopOpenURL(const wxString& url);
// One mail at a time: a request while one is handed off, or once a mail
// program took one, is let go.
void DesktopSendMail(const wxString& to, const wxString& subject, const wxFileName& attachment);
void DesktopOpenApplication(const wxString& nameOrPath);

} // namespace tw::shell
