#include "TWProvisionEditor.h"

#include <wx/listbox.h>
#include <wx/translation.h>
#include <wx/xrc/xmlres.h>

#include <utility>
#include <vector>

#include "TWAppConfig.h"
#include "TWAppController.h"
#include "TWMessageBox.h"

wxBEGIN_EVENT_TABLE(TWProvisionEditor, wxDialog)
    EVT_BUTTON(XRCID("ID_ADD"), TWProvisionEditor::OnAdd)
    EVT_BUTTON(XRCID("ID_DELETE"), TWProvisionEditor::OnDelete)
    EVT_BUTTON(XRCID("ID_OK"), TWProvisionEditor::OnOK)
    EVT_UPDATE_UI(XRCID("ID_DELETE"), TWProvisionEditor::OnUpdateUI)
wxEND_EVENT_TABLE()

TWProvisionEditor::TWProvisionEditor(wxWindow* parent, ProvisioningTarget target)
    : target(target)
{
    wxXmlResource::Get()->LoadDialog(this, parent, "ID_PROVISIONEDITOR");
    // Escape reaches the layout's own closing button only through this.
    SetEscapeId(XRCID("ID_OK"));
    SetTitle(wxGetTranslation(target == PROVISION_ADHOC      ? "ProvisionEditor_TitleAdHoc"
                              : target == PROVISION_APPSTORE ? "ProvisionEditor_TitleAppStore"
                                                             : "ProvisionEditor_TitleAll"));
    provision = XRCCTRL(*this, "ID_LIST", wxListBox);
    wxASSERT_MSG(provision, "ID_PROVISIONEDITOR lacks ID_LIST");
    UpdateProvision();
    Layout();
    CentreOnParent();
}

void TWProvisionEditor::UpdateProvision()
{
    if (!provision)
        return;
    provision->Clear();
    const int count = TWAppConfig::GetProvisionCount(target);
    for (int i = 0; i < count; ++i)
        provision->Append(TWAppConfig::GetProvisionName(target, i));
}

void TWProvisionEditor::OnAdd(wxCommandEvent&)
{
    TWAppController::Get()->AddProvision(target);
    UpdateProvision();
}

void TWProvisionEditor::OnDelete(wxCommandEvent&)
{
    wxArrayInt selections;
    if (!provision || provision->GetSelections(selections) == 0)
        return;
    if (wxYesNoMsgBox(this, wxGetTranslation("PromptDeleteProvision"), TWReturnAnswers::No) != wxID_YES)
        return;

    // Each line is deleted from the list it was shown from: with both lists
    // shown, one name can stand in each, and only the line's position says
    // which profile the user meant.  Names are taken before the first
    // deletion shifts the positions.
    std::vector<std::pair<ProvisioningTarget, wxString>> chosen;
    const int adhocCount = target == PROVISION_ALL ? TWAppConfig::GetProvisionCount(PROVISION_ADHOC) : 0;
    for (int index : selections) {
        if (target != PROVISION_ALL)
            chosen.emplace_back(target, TWAppConfig::GetProvisionName(target, index));
        else if (index < adhocCount)
            chosen.emplace_back(PROVISION_ADHOC, TWAppConfig::GetProvisionName(PROVISION_ADHOC, index));
        else
            chosen.emplace_back(PROVISION_APPSTORE,
                                TWAppConfig::GetProvisionName(PROVISION_APPSTORE, index - adhocCount));
    }
    for (const auto& [list, name] : chosen)
        if (!name.empty())
            TWAppConfig::DeleteProvisionFile(list, name);
    UpdateProvision();
}

// Not through Close(): closing clicks the escape button, which is this one.
void TWProvisionEditor::OnOK(wxCommandEvent&)
{
    EndDialog(wxID_CANCEL);
}

void TWProvisionEditor::OnUpdateUI(wxUpdateUIEvent& event)
{
    // A multi-selection list has no single selection on GTK: ask for the
    // selections.
    wxArrayInt selections;
    event.Enable(provision && provision->GetSelections(selections) > 0);
}
