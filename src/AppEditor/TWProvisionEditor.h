// The stored provisioning profiles of one list (or of both), with import
// and deletion.  Every change goes to the profile store at once.
#pragma once

#include <wx/dialog.h>

#include "IOSTools.h"

class wxListBox;

class TWProvisionEditor : public wxDialog
{
public:
    TWProvisionEditor(wxWindow* parent, ProvisioningTarget target);

    void UpdateProvision();

private:
    void OnAdd(wxCommandEvent& event);
    void OnDelete(wxCommandEvent& event);
    void OnOK(wxCommandEvent& event);
    void OnUpdateUI(wxUpdateUIEvent& event);

    wxListBox* provision = nullptr;
    ProvisioningTarget target;

    wxDECLARE_EVENT_TABLE();
};
