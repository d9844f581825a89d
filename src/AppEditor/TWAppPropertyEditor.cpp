/*
 * Builds the property sheet from its layout resource and places a view into each placeholder page.
 * Base information and publication appear only for an app, general settings only without one, and
 * Android and iOS in both. Pages that get no view are taken out of the book. The views are
 * gathered in book order, and OK runs AcceptPages, which checks each in that order and commits
 * only when all of them pass.
 */
#include "TWAppPropertyEditor.h"

#include <wx/app.h>
#include <wx/bookctrl.h>
#include <wx/sizer.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>

#include "TWAppAndroidInfoView.h"
#include "TWAppBaseInfoView.h"
#include "TWAppGeneralSettings.h"
#include "TWAppIOSInfoView.h"
#include "TWAppPublicationView.h"

namespace {

// Gives the placeholder a vertical sizer if it has none; proportion 1 lets the view take the
// page's spare height.
void AddView(wxWindow* page, wxWindow* view)
{
    if (!page->GetSizer())
        page->SetSizer(new wxBoxSizer(wxVERTICAL));
    page->GetSizer()->Add(view, 1, 0, 0);
    page->Layout();
}

// Removes page from the book's list; the window stays, hidden.
void RemoveBookPage(wxBookCtrlBase* book, wxWindow* page)
{
    const int index = book->FindPage(page);
    if (index == wxNOT_FOUND)
        return;
    book->RemovePage(index);
    page->Hide();
}

} // namespace

TWAppPropertyEditor::TWAppPropertyEditor(TWApp* app) : app(app)
{
    // Without the layout resource, a plain sheet with OK and Cancel is created. It has no
    // placeholder pages, so every lookup below finds nothing and no view is made.
    if (!wxXmlResource::Get()->LoadObject(this, nullptr, "ID_APPPROPERTY",
                                          "wxPropertySheetDialog")) {
        Create(nullptr, wxID_ANY, app ? "App Properties" : "Settings");
        CreateButtons(wxOK | wxCANCEL);
    }
    // The layout's title is an app's sheet's.
    if (!app)
        SetTitle("Settings");
    wxBookCtrlBase* book = GetBookCtrl();
    if (book)
        book->SetExtraStyle(book->GetExtraStyle() | wxWS_EX_VALIDATE_RECURSIVELY);

    auto find = [this](const char* name) { return FindWindow(XRCID(name)); };
    if (wxWindow* page = find("ID_BASEINFOPAGE")) {
        if (app)
            AddView(page, new TWAppBaseInfoView(page, app));
        else if (book)
            RemoveBookPage(book, page);
    }
    if (wxWindow* page = find("ID_GENERALSETTINGS")) {
        if (!app)
            AddView(page, new TWAppGeneralSettings(page));
        else if (book)
            RemoveBookPage(book, page);
    }
    if (wxWindow* page = find("ID_PUBLICATION")) {
        if (app)
            AddView(page, new TWAppPublicationView(page, app));
        else if (book)
            RemoveBookPage(book, page);
    }
    if (wxWindow* page = find("ID_ANDROIDINFOPAGE"))
        AddView(page, new TWAppAndroidInfoView(page, app));
    if (wxWindow* page = find("ID_IOSINFOPAGE"))
        AddView(page, new TWAppIOSInfoView(page, app));

    // Page order is the book's order, not the order the views were made.
    if (book) {
        // Only direct children of each book page that are TWAppPage views are collected, one list
        // for AcceptPages and GetPages.
        for (size_t i = 0; i < book->GetPageCount(); ++i)
            for (wxWindow* child : book->GetPage(i)->GetChildren())
                if (auto* view = dynamic_cast<TWAppPage*>(child))
                    pages.push_back(view);
        book->SetSelection(0);
    }

    Bind(wxEVT_BUTTON, &TWAppPropertyEditor::OnOK, this, wxID_OK);
    // The toolkit gives a shown dialog's focus to its first control, the
    // tabs, where typing changes nothing: an app's sheet opens with it in
    // the app's name.
    if (app)
        Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
            // Skip lets other handlers see the show event. CallAfter waits until the toolkit has
            // set its own focus, then moves it to the name field if that field is visible.
            event.Skip();
            if (event.IsShown())
                CallAfter([this] {
                    wxWindow* name = FindWindow(XRCID("ID_APPNAME"));
                    if (name && name->IsShownOnScreen())
                        name->SetFocus();
                });
        });
    LayoutDialog();
    Fit();
    Centre();
}

// A page that commits on its own does so right after its check. Example: general settings passes
// and saves the launch mode, then the iOS page fails; the mode stays saved and nothing else is
// committed.
bool TWAppPropertyEditor::AcceptPages()
{
    for (TWAppPage* page : pages) {
        if (!page->CheckPage())
            return false;
        if (page->CommitsOnItsOwn())
            page->CommitPage();
    }
    for (TWAppPage* page : pages)
        if (!page->CommitsOnItsOwn())
            page->CommitPage();
    return true;
}

void TWAppPropertyEditor::OnOK(wxCommandEvent&)
{
    if (!AcceptPages())
        return;
    // A sheet shown without ShowModal only records the result and stays open.
    if (IsModal())
        EndModal(wxID_OK);
    else
        SetReturnCode(wxID_OK);
}
