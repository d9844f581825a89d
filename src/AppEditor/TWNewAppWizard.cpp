// The base of the new-app wizard that the app-editing work completes with
// its pages; until then the wizard has no pages and finishes at once.
#include "TWNewAppWizard.h"

#include <wx/app.h>
#include <wx/xrc/xmlres.h>

TWNewAppWizard::TWNewAppWizard(TWApp* app) : app(app)
{
    wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    if (!wxXmlResource::Get()->LoadObject(this, top, "ID_NEWAPPWIZARD", "wxWizard"))
        Create(top, wxID_ANY, "New App");
    for (wxWindow* child : GetChildren())
        if (auto* page = dynamic_cast<wxWizardPage*>(child)) {
            firstPage = page;
            break;
        }
}

bool TWNewAppWizard::RunModel()
{
    if (!firstPage)
        return true;
    return RunWizard(firstPage);
}
