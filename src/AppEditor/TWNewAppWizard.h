// The new-app wizard: base information, publications, Android, iOS.
//
// The pages are completed by the app-editing work; this is the interface
// the app controller opens it through.
#pragma once

#include <wx/wizard.h>

class TWApp;

class TWNewAppWizard : public wxWizard
{
public:
    // Builds the wizard "ID_NEWAPPWIZARD" over the top window for app.
    explicit TWNewAppWizard(TWApp* app);

    // Runs it modally from its first page; true when finished (the app then
    // holds what was entered), false when cancelled.  A wizard without
    // pages returns true without showing anything.
    bool RunModel();

protected:
    TWApp* app = nullptr;
    wxWizardPage* firstPage = nullptr;
};
