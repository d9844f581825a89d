// The base of the property sheet that the app-editing work completes with
// its pages; until then the sheet shows no pages, only OK and Cancel.
#include "TWAppPropertyEditor.h"

#include <wx/app.h>

TWAppPropertyEditor::TWAppPropertyEditor(TWApp* app) : app(app)
{
    wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    Create(top, wxID_ANY, app ? "App Properties" : "Settings", wxDefaultPosition,
           wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "ID_APPPROPERTY");
    CreateButtons(wxOK | wxCANCEL);
    LayoutDialog();
}

int TWAppPropertyEditor::ShowModal()
{
    return wxPropertySheetDialog::ShowModal();
}
