// The about box: version, licence text, help site and mail to support.
#pragma once

#include <wx/dialog.h>

class TWAbout : public wxDialog
{
public:
    explicit TWAbout(wxWindow* parent);

    // The licence viewer over the box; nothing when license.txt is missing
    // or unreadable.
    void ShowLicense();
    // license.txt's lines, each followed by "\n"; false when the file is
    // missing, cannot be read or holds more than 1 MiB.  Byte-order marks
    // are honoured, else UTF-8, else ISO-8859-1.
    static bool ReadLicense(const wxString& path, wxString& text);

private:
    void OnEvent(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};
