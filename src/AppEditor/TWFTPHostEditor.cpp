/*
 * Edits a copy of one host: a table pairs each text control with the host member it edits and, for
 * required fields, the key of its message when left empty. The constructor binds validators from
 * that table, and Validate copies the fields back before it checks them in table order. The
 * password note is also used by other windows; it is chosen from the credential store's state and
 * laid out again only when it changes. The folder picker runs only after a full validation, so it
 * works with the host as typed.
 */
#include "TWFTPHostEditor.h"

#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>
#include <wx/xrc/xmlres.h>

#include "CredentialStore.h"
#include "TWFTPSelectFolder.h"
#include "TWMessageBox.h"
#include "TWTextValidator.h"
#include "TWUtils.h"

wxBEGIN_EVENT_TABLE(TWFTPHostEditor, wxDialog)
    EVT_BUTTON(XRCID("ID_OK"), TWFTPHostEditor::OnOK)
    EVT_BUTTON(XRCID("ID_SELECTFOLDER"), TWFTPHostEditor::OnSelectFolder)
wxEND_EVENT_TABLE()

namespace {

// One row per text control; a null emptyKey means the field may stay empty.
struct Field
{
    const char* control;
    wxString TWFTPHost::*member;
    const char* emptyKey; // required fields only
};

// Validate names the first empty required field in this order: with both label and address empty,
// the label's message is shown.
const Field kFields[] = {
    {"ID_LABEL", &TWFTPHost::label, "VLD_HostLabelEmpty"},
    {"ID_HOSTADDR", &TWFTPHost::address, "VLD_HostAddressEmpty"},
    {"ID_HTTPADDR", &TWFTPHost::httpAddress, "VLD_HostHttpAddressEmpty"},
    {"ID_USERNAME", &TWFTPHost::username, "VLD_HostUsernameEmpty"},
    {"ID_PASSWORD", &TWFTPHost::password, nullptr},
    {"ID_FOLDER", &TWFTPHost::folder, nullptr},
};

} // namespace

TWFTPHostEditor::TWFTPHostEditor(wxWindow* parent, TWFTPHost* source)
{
    wxXmlResource::Get()->LoadDialog(this, parent, "ID_HOSTEDITOR");
    Layout();
    Fit();
    if (source)
        host = *source;
    // The folder field takes FolderValidator, the rule the picker also uses; every other field
    // gets an ASCII filter bound to its own member of host.
    for (const Field& field : kFields)
        if (auto* text = XRCCTRL(*this, field.control, wxTextCtrl))
            text->SetValidator(field.member == &TWFTPHost::folder
                                   ? FolderValidator(&host.folder)
                                   : TWTextValidator(wxFILTER_ASCII, &(host.*field.member)));
    // Runs after the validators are bound, so the fields show the copied host.
    TransferDataToWindow();
    TWShowPasswordNote(this);
}

TWTextValidator TWFTPHostEditor::FolderValidator(wxString* folder)
{
    return TWTextValidator(wxFILTER_ASCII, folder);
}

bool TWFTPHostEditor::Validate()
{
    // The validators check the fields before TransferDataFromWindow writes them into host, so the
    // empty checks below see what was typed.
    if (!wxDialog::Validate() || !TransferDataFromWindow())
        return false;
    for (const Field& field : kFields) {
        if (!field.emptyKey || !(host.*field.member).empty())
            continue;
        // The focus first: the dialog gives it back to the control that had
        // it when the box took it.
        if (wxWindow* control = FindWindow(XRCID(field.control)))
            control->SetFocus();
        wxLogUserMsgBox(this, "%s", wxGetTranslation(field.emptyKey));
        return false;
    }
    // The helper returns true when it refused, hence the negation.
    return !TWRefuseUserInHostAddress(this, host.address);
}

bool TWRefuseUserInHostAddress(wxWindow* window, const wxString& address)
{
    if (!TWFTPAddressHoldsUser(address))
        return false;
    // The focus first: the dialog gives it back to the control that had it
    // when the box took it.
    TWFocusFieldAtFault(window, "ID_HOSTADDR");
    wxLogUserMsgBox(window, "%s", wxGetTranslation("VLD_HostAddressHoldsUser"));
    return true;
}

wxString TWPasswordNote()
{
    // Kept gives empty text, which hides the note; NoKeyring falls through to the general
    // session-only text after the switch.
    switch (CredentialStore::Get()->PasswordsKept()) {
    case CredentialStore::Keeping::Kept:
        return wxString();
    case CredentialStore::Keeping::Locked:
        return wxGetTranslation("FTP_PASSWORD_THISSESSION_LOCKED");
    case CredentialStore::Keeping::IdFileUnreadable:
        return wxGetTranslation("FTP_PASSWORD_THISSESSION_IDFILE");
    case CredentialStore::Keeping::FolderUnwritable:
        return wxGetTranslation("FTP_PASSWORD_THISSESSION_READONLY");
    case CredentialStore::Keeping::NoKeyring:
        break;
    }
    return wxGetTranslation("FTP_PASSWORD_THISSESSION");
}

void TWShowPasswordNote(wxWindow* window)
{
    auto* note = XRCCTRL(*window, "ID_PASSWORDNOTE", wxStaticText);
    if (!note)
        return;
    const wxString text = TWPasswordNote();
    const bool show = !text.empty();
    wxString shown = note->GetLabelText();
    // Wrap breaks the label into lines, so newlines are read as spaces before it is compared with
    // the unwrapped text.
    shown.Replace("\n", " ");
    // Unchanged in both visibility and text: no relayout.
    if (show == note->IsShown() && (!show || shown == text))
        return;
    if (show) {
        note->SetLabelText(text);
        // As wide as the fields above it, never wider.
        note->Wrap(window->GetClientSize().x - window->FromDIP(24));
    }
    note->Show(show);
    window->Layout();
    window->Fit();
}

void TWFTPHostEditor::OnOK(wxCommandEvent&)
{
    if (Validate())
        EndModal(wxID_OK);
}

void TWFTPHostEditor::OnSelectFolder(wxCommandEvent&)
{
    // Commits the fields into host first, so the picker lists with the address and user as typed.
    if (!Validate())
        return;
    TWFTPSelectFolder picker(this, host, host.folder);
    const int answer = picker.ShowModal();
    // The listing failed (the server refused, or did not answer): its
    // message named the server, the field to correct.
    if (!picker.Listed())
        TWFocusFieldAtFault(this, "ID_HOSTADDR");
    if (answer != wxID_OK)
        return;
    host.folder = picker.GetFolder();
    TransferDataToWindow();
}
