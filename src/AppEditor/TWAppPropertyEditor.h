// The property sheet of an app (base information, publication, iOS,
// Android), or with no app the settings sheet (general settings and the
// iOS and Android settings every new app starts from).
#pragma once

#include <wx/propdlg.h>

#include <vector>

class TWApp;
class TWAppPage;

class TWAppPropertyEditor : public wxPropertySheetDialog
{
public:
    // Builds "ID_APPPROPERTY" over the top window; app may be null.
    explicit TWAppPropertyEditor(TWApp* app);

    // OK checks every page in page order; at the first failing page the
    // sheet stays open on it and nothing is committed but the program's
    // settings of a page before it (the launch mode of the general page,
    // TWAppPage::CommitsOnItsOwn).  When all pass, all
    // commit and the sheet ends with wxID_OK.  Cancel ends with wxID_CANCEL
    // and commits nothing (what pages did at once stays).
    bool AcceptPages();

    // The views in page order.
    const std::vector<TWAppPage*>& GetPages() const { return pages; }

private:
    void OnOK(wxCommandEvent& event);

    TWApp* app = nullptr;
    std::vector<TWAppPage*> pages;
};
