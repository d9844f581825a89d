// The modal editor of one FTP host; it stores nothing itself: the caller
// reads host after wxID_OK.
#pragma once

#include <wx/dialog.h>

#include "TWFTPHost.h"
#include "TWTextValidator.h"

class TWFTPHostEditor : public wxDialog
{
public:
    // host null: a new host, the fields empty.
    TWFTPHostEditor(wxWindow* parent, TWFTPHost* host);

    bool Validate() override;

    // The rule of a host's upload folder, for its field here and for the
    // name of a folder the picker makes there.  folder null: the rule only.
    static TWTextValidator FolderValidator(wxString* folder);

    TWFTPHost host;

private:
    void OnOK(wxCommandEvent& event);
    void OnSelectFolder(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};
