// The new-app wizard: base information, publications, Android, iOS, in the
// order of the layout "ID_NEWAPPWIZARD".  Next checks and commits the
// current page into the app; Back goes back without checking.
#pragma once

#include <wx/wizard.h>

class TWApp;

class TWNewAppWizard : public wxWizard
{
public:
    // Builds the wizard "ID_NEWAPPWIZARD" over the top window for app, a
    // new app that nobody else holds yet.
    explicit TWNewAppWizard(TWApp* app);

    // Runs it modally from its first page; true when finished (the app then
    // holds what was entered), false when cancelled: the app's folder, made
    // for the new app, is then removed.  A wizard without pages returns
    // true without showing anything.
    bool RunModel();

    wxWizardPage* GetFirstPage() const { return firstPage; }

    // The least size of the wizard on a display of that (client) size:
    // 1200 x 800, or the display where it is smaller.
    static wxSize MinimumSize(const wxSize& display);

protected:
    void DoWizardLayout() override;

private:
    void KeepMinimumSize();
    void OnPageChanged(wxWizardEvent& event);
    void OnBack(wxCommandEvent& event);
    void OnNext(wxCommandEvent& event);
    void OnCancel(wxWizardEvent& event);

    TWApp* app = nullptr;
    wxWizardPage* firstPage = nullptr;
};
