// The property sheet of an app (base information, publication, iOS,
// Android), or with no app the settings sheet (general settings and the
// defaults of new apps).
//
// The pages are completed by the app-editing work; this is the interface
// the main window and the app controller open it through.
#pragma once

#include <wx/propdlg.h>

class TWApp;

class TWAppPropertyEditor : public wxPropertySheetDialog
{
public:
    // Builds "ID_APPPROPERTY" over the top window; app may be null.
    explicit TWAppPropertyEditor(TWApp* app);

    // wxID_OK after OK (the pages validated and stored their fields),
    // wxID_CANCEL after Cancel.
    int ShowModal() override;

protected:
    TWApp* app = nullptr;
};
