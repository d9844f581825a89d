#include "TWAppPage.h"

#include <wx/bookctrl.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <vector>

#include "TWMessageBox.h"
#include "TWUtils.h"

bool TWAppPage::Validate()
{
    if (!CheckPage())
        return false;
    CommitPage();
    return true;
}

bool TWAppPage::FailAt(const wxString& message, const char* control)
{
    ShowPage();
    wxLogUserMsgBox(this, "%s", message);
    TWFocusFieldAtFault(this, control);
    return false;
}

void TWAppPage::ShowPage()
{
    wxWindow* page = this;
    for (wxWindow* parent = GetParent(); parent; page = parent, parent = parent->GetParent()) {
        auto* book = wxDynamicCast(parent, wxBookCtrlBase);
        if (!book)
            continue;
        const int index = book->FindPage(page);
        if (index != wxNOT_FOUND && book->GetSelection() != index)
            book->SetSelection(index);
        return;
    }
}

bool TWAppPage::LoadLayout(wxWindow* parent, const char* resource)
{
    if (wxXmlResource::Get()->LoadPanel(this, parent, resource))
        return true;
    wxLogError("The layout %s is missing from the resources.", resource);
    Create(parent);
    return false;
}

void TWAppPage::RelayoutAround()
{
    wxWindow* top = wxGetTopLevelParent(this);
    if (!top || top == this) {
        Layout();
        return;
    }
    // The label's new best size has reached every parent's best size.  The
    // window grows only when the area that holds this page lacks room for
    // it: a window's own best size counts parts that give way (a wizard's
    // page area), and a window that grows for nothing may leave the screen.
    const wxSize need = GetBestSize();
    const wxSize room = GetParent() ? GetParent()->GetClientSize() : GetSize();
    if (need.x > room.x || need.y > room.y)
        wxGrowWithinDisplay(top, top->GetBestSize());
    // A parent that keeps its size is not laid out by the toolkit again:
    // every window from the top down to this page is.
    std::vector<wxWindow*> chain;
    for (wxWindow* window = this; window && window != top; window = window->GetParent())
        chain.push_back(window);
    top->Layout();
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        (*it)->Layout();
}

namespace {
TWChooserSeam& Seam()
{
    static TWChooserSeam seam;
    return seam;
}
} // namespace

void TWSetChooserSeam(TWChooserSeam seam)
{
    Seam() = std::move(seam);
}

wxString TWChooseFile(wxWindow* parent, const wxString& message, const wxString& wildcard)
{
    if (Seam())
        return Seam()(message);
    wxFileDialog dialog(parent, message, "", "", wildcard, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    return dialog.ShowModal() == wxID_OK ? dialog.GetPath() : wxString();
}

wxString TWChooseFolder(wxWindow* parent, const wxString& message)
{
    if (Seam())
        return Seam()(message);
    wxDirDialog dialog(parent, message, "", wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    return dialog.ShowModal() == wxID_OK ? dialog.GetPath() : wxString();
}
