// The modal editor of one FTP host; it stores nothing itself: the caller
// reads host after wxID_OK.
#pragma once

#include <wx/dialog.h>

#include "TWFTPHost.h"

class TWFTPHostEditor : public wxDialog
{
public:
    // host null: a new host, the fields empty.
    TWFTPHostEditor(wxWindow* parent, TWFTPHost* host);

    bool Validate() override;

    TWFTPHost host;

private:
    void OnOK(wxCommandEvent& event);
    void OnSelectFolder(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};
