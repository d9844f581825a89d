// The rule every page of the app editors follows: check first, commit
// after.  Validate() is the toolkit's entry (reached by recursive
// validation in the wizard): it checks and, when the checks pass, commits.
// The property sheet calls CheckPage on every page before it commits any
// of them, so a page that fails leaves the others untouched; only a page
// of the program's own settings, checked before it, has committed
// (CommitsOnItsOwn).
#pragma once

#include <wx/panel.h>

#include <functional>

class TWApp;

class TWAppPage : public wxPanel
{
public:
    // Transfers the controls into the working copy and runs the page's
    // checks; at the first failure it brings the page to the front, says
    // why (or asks) and returns false.  Commits nothing.
    virtual bool CheckPage() = 0;
    // Stores the checked working copy into the app or the defaults.
    virtual void CommitPage() = 0;
    // A page that stores a setting of the program (not of the app or the
    // defaults) commits as soon as it has passed its check, so that a page
    // after it that fails does not undo it; the others commit together.
    virtual bool CommitsOnItsOwn() const { return false; }

    bool Validate() override;

    // Selects, in the property sheet holding this page, the book page that
    // holds it; nothing inside the wizard, whose current page it already is.
    void ShowPage();
    // A failed check: the page in front, the message, and the focus on the
    // control at fault (its layout id).  Returns false, for CheckPage.
    bool FailAt(const wxString& message, const char* control);

    // The toolkit's recursive validation would reach the page a second
    // time; containers call CheckPage/CommitPage themselves.
    bool TransferDataFromWindow() override { return true; }
    // The toolkit transfers into every window of a wizard page each time
    // the page is shown (its validation is always recursive), which would
    // put the working copy back over what the user typed before Back: a
    // page fills its controls itself, when it is made.
    bool TransferDataToWindow() override { return true; }

    // Lays the page out again after one of its labels changed, growing the
    // sheet or wizard around it when the page no longer fits in it.
    void RelayoutAround();

protected:
    // Loads the panel resource as this window, child of parent.
    bool LoadLayout(wxWindow* parent, const char* resource);
};

// The file and folder choosers of the editing windows.  Tests answer them
// through the seam (GTK's native chooser cannot be driven); an empty answer
// means cancelled.
wxString TWChooseFile(wxWindow* parent, const wxString& message, const wxString& wildcard);
wxString TWChooseFolder(wxWindow* parent, const wxString& message);
using TWChooserSeam = std::function<wxString(const wxString& message)>;
void TWSetChooserSeam(TWChooserSeam seam); // empty: the toolkit's dialogs
