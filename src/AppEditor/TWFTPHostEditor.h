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

// The refusal of a server's address that holds a user name or password
// (TWFTPAddressHoldsUser), for every window where one is typed: true, after
// the box that says where they go, with the focus on the window's
// "ID_HOSTADDR" field.
bool TWRefuseUserInHostAddress(wxWindow* window, const wxString& address);

// Under a window's password field, its static text "ID_PASSWORDNOTE" says
// that a password typed there is kept for this session only, and why (no
// keyring, a locked one, the data folder's id file, a data folder that
// cannot be written): shown while no store that keeps passwords can be
// used, hidden otherwise.  Called when the window is built and after each
// save of what was typed; the window is laid out again when the note comes,
// goes or changes.
void TWShowPasswordNote(wxWindow* window);
// The note's text; empty while passwords are kept.
wxString TWPasswordNote();
