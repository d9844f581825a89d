#include "TWNewAppWizard.h"

#include <wx/app.h>
#include <wx/dir.h>
#include <wx/display.h>
#include <wx/filename.h>
#include <wx/sizer.h>
#include <wx/xrc/xmlres.h>

#include "TWApp.h"
#include "TWAppAndroidInfoView.h"
#include "TWAppBaseInfoView.h"
#include "TWAppIOSInfoView.h"
#include "TWAppPublicationView.h"
#include "TWMessageBox.h"
#include "TWRemoveTree.h"
#include "TWUtils.h"

namespace {

void AddView(wxWindow* page, wxWindow* view)
{
    if (!page->GetSizer())
        page->SetSizer(new wxBoxSizer(wxVERTICAL));
    page->GetSizer()->Add(view, 1, 0, 0);
    page->Layout();
}

} // namespace

TWNewAppWizard::TWNewAppWizard(TWApp* app) : app(app)
{
    wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    // The layout creates the wizard with its first side image (stock art of
    // the resources folder): only then does the toolkit make the image's
    // control, which SetBitmap draws into later.
    wxRegisterResourcesFolderArt();
    if (!wxXmlResource::Get()->LoadObject(this, top, "ID_NEWAPPWIZARD", "wxWizard"))
        Create(top, wxID_ANY, "New App");
    // The toolkit's wizard loader keeps the default window name; tests and
    // hooks know the wizard by its layout's name.
    SetName("ID_NEWAPPWIZARD");

    for (wxWindow* child : GetChildren()) {
        auto* page = dynamic_cast<wxWizardPage*>(child);
        if (!page)
            continue;
        if (!firstPage)
            firstPage = page;
        const int id = page->GetId();
        wxWindow* view = nullptr;
        if (id == XRCID("ID_BASEINFOPAGE")) {
            view = new TWAppBaseInfoView(page, app);
        } else if (id == XRCID("ID_PUBLICATION")) {
            auto* publication = new TWAppPublicationView(page, app);
            publication->wizardMode = true;
            view = publication;
        } else if (id == XRCID("ID_ANDROIDINFOPAGE")) {
            view = new TWAppAndroidInfoView(page, app);
        } else if (id == XRCID("ID_IOSINFOPAGE")) {
            view = new TWAppIOSInfoView(page, app);
        }
        if (!view)
            continue;
        GetPageAreaSizer()->Add(page, 0, 0, 0);
        AddView(page, view);
    }

    Bind(wxEVT_WIZARD_PAGE_CHANGED, &TWNewAppWizard::OnPageChanged, this);
    Bind(wxEVT_BUTTON, &TWNewAppWizard::OnBack, this, wxID_BACKWARD);
    Bind(wxEVT_BUTTON, &TWNewAppWizard::OnNext, this, wxID_FORWARD);
    Bind(wxEVT_WIZARD_CANCEL, &TWNewAppWizard::OnCancel, this);

    Fit();
    KeepMinimumSize();
}

wxSize TWNewAppWizard::MinimumSize(const wxSize& display)
{
    return wxSize(std::min(1200, display.x), std::min(800, display.y));
}

void TWNewAppWizard::KeepMinimumSize()
{
    const int index = wxDisplay::GetFromWindow(this);
    const wxDisplay display(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index));
    const wxSize minimum = MinimumSize(display.GetClientArea().GetSize());
    SetMinSize(minimum);
    const wxSize size = GetSize();
    if (size.x < minimum.x || size.y < minimum.y) {
        SetSize(wxSize(std::max(size.x, minimum.x), std::max(size.y, minimum.y)));
        CentreOnScreen();
    }
}

void TWNewAppWizard::DoWizardLayout()
{
    // The toolkit's start-up layout fits the wizard to its pages and makes
    // that its minimum, undoing the size set at construction.
    wxWizard::DoWizardLayout();
    KeepMinimumSize();
}

bool TWNewAppWizard::RunModel()
{
    if (!firstPage)
        return true;
    const bool finished = RunWizard(firstPage);
    // The caller destroys the wizard later (at idle time) but may drop the
    // app at once: the views, which hold the app and listen on the bus,
    // go now.
    for (wxWindow* child : GetChildren())
        if (dynamic_cast<wxWizardPage*>(child))
            for (wxWindow* view : wxWindowList(child->GetChildren()))
                if (dynamic_cast<TWAppPage*>(view))
                    view->Destroy();
    if (finished)
        return true;
    // The app was made for this wizard only; its caller drops it, and the
    // images the pages imported into its folder go with it.
    if (app && !app->appFolder.empty())
        wxRemoveTree(app->appFolder);
    return false;
}

void TWNewAppWizard::OnPageChanged(wxWizardEvent& event)
{
    wxWizardPage* page = event.GetPage();
    if (!page)
        return;
    wxString file;
    if (page->GetId() == XRCID("ID_BASEINFOPAGE"))
        file = "wizzard1.png";
    else if (page->GetId() == XRCID("ID_IOSINFOPAGE"))
        file = "wizzard2.png";
    else if (page->GetId() == XRCID("ID_ANDROIDINFOPAGE"))
        file = "wizzard3.png";
    if (file.empty())
        return;
    const wxBitmap image = wxLoadBitmapFromResourcesFolder(file);
    if (image.IsOk())
        SetBitmap(image);
}

void TWNewAppWizard::OnBack(wxCommandEvent&)
{
    // The toolkit validates the page recursively even on Back, which would
    // check (and commit) the page being left: go back by hand instead.
    wxWizardPage* page = GetCurrentPage();
    if (!page || !page->GetPrev())
        return;
    page->SetExtraStyle(page->GetExtraStyle() & ~wxWS_EX_VALIDATE_RECURSIVELY);
    ShowPage(page->GetPrev(), false);
}

void TWNewAppWizard::OnNext(wxCommandEvent& event)
{
    // The toolkit's own step: validate the page (down into its view, which
    // checks and commits), transfer, then the next page or the finish.
    if (wxWizardPage* page = GetCurrentPage())
        page->SetExtraStyle(page->GetExtraStyle() | wxWS_EX_VALIDATE_RECURSIVELY);
    event.Skip();
}

void TWNewAppWizard::OnCancel(wxWizardEvent& event)
{
    // Escape, Cancel and the frame's close button all come here.  Books are
    // added to the new app at once, and cancelling drops them with it: the
    // user is asked first, once there is one.  While the program closes,
    // nobody is left to answer.
    if (!app || app->books.empty() || TWIsClosing())
        return;
    const wxString question = wxTranslationWith("WizardDropBooksAsk", wxString::Format("%zu", app->books.size()));
    if (wxYesNoMsgBox(this, question, wxGetTranslation("WizardDropBooks"),
                      wxGetTranslation("WizardKeepEditing")) != wxID_YES)
        event.Veto();
}
