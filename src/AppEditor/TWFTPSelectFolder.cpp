#include "TWFTPSelectFolder.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/log.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>
#include <wx/xrc/xmlres.h>

#include "TWFTPHostEditor.h"
#include "TWFTPWaitBox.h"
#include "TWGtk.h"
#include "TWLibraryIndexRules.h"
#include "TWMessageBox.h"
#include "TWTextValidator.h"

namespace {

// The list's keyboard cursor on its first row, with nothing selected: the
// toolkit selects the row of the cursor when the list gains the focus
// without a cursor (when the wait box ends, or Tab), which would choose a
// folder the user did not.
void ClearSelectionKeepingCursor(wxListBox* list)
{
    TWGtkPutCursorOnFirstRow(list);
}

} // namespace

wxBEGIN_EVENT_TABLE(TWFTPSelectFolder, wxDialog)
    EVT_LISTBOX(XRCID("ID_LIST"), TWFTPSelectFolder::OnSelect)
    EVT_LISTBOX_DCLICK(XRCID("ID_LIST"), TWFTPSelectFolder::OnOpen)
    EVT_BUTTON(XRCID("ID_BACK"), TWFTPSelectFolder::OnBack)
    EVT_BUTTON(XRCID("ID_NEW"), TWFTPSelectFolder::OnNew)
    EVT_UPDATE_UI(XRCID("ID_BACK"), TWFTPSelectFolder::OnUpdateBack)
    EVT_BUTTON(XRCID("ID_OK"), TWFTPSelectFolder::OnOK)
    EVT_CLOSE(TWFTPSelectFolder::OnClose)
wxEND_EVENT_TABLE()

TWFTPSelectFolder::TWFTPSelectFolder(wxWindow* parent, TWFTPHost host, wxString start)
    : startFolder(std::move(start)), host(std::move(host))
{
    wxXmlResource::Get()->LoadDialog(this, parent, "ID_FTPSELECTFOLDER");
    Layout();
    Fit();
    folder = XRCCTRL(*this, "ID_FOLDER", wxTextCtrl);
    // The folder picked becomes a host's folder: typed under the rule of
    // the host editor's folder field.
    folder->SetValidator(TWFTPHostEditor::FolderValidator(nullptr));
    folderList = XRCCTRL(*this, "ID_LIST", wxListBox);
    waitDialog = TWLoadFTPWaitBox(this);
    TWEvent::Get()->AddHandler(this);
    List(startFolder);
}

TWFTPSelectFolder::~TWFTPSelectFolder()
{
    TWEvent::Get()->RemoveHandler(this);
}

wxString TWFTPSelectFolder::GetFolder() const
{
    return folder ? folder->GetValue() : wxString();
}

int TWFTPSelectFolder::ShowModal()
{
    if (!listed)
        return wxID_CANCEL;
    return wxDialog::ShowModal();
}

void TWFTPSelectFolder::List(const wxString& path)
{
    // A folder picked from the server's listing, or given by the caller,
    // has not been typed.
    if (RefusePickedFolder(path))
        return;
    ftp.GetDirList(host, path, this);
    TWShowFTPWaitBox(waitDialog);
}

void TWFTPSelectFolder::ShowPath(const wxString& path)
{
    folder->ChangeValue(path);
    shownPath = path;
}

bool TWFTPSelectFolder::RefusePickedFolder(const wxString& path)
{
    const long rule = TWFTPHostEditor::FolderValidator(nullptr).GetStyle();
    if (TWTextValidator::Refusal(rule, path).empty())
        return false;
    ShowPath(path);
    // The focus first: the window gives it back to the control that had it
    // when the box took it.
    folder->SetFocus();
    wxShowUserMsgBox(this, wxTranslationWith("FTP_FOLDERNAMEREFUSED",
                                             TWTextValidator::RefusedCharacters(rule, path)));
    return true;
}

void TWFTPSelectFolder::OnDirList()
{
    listed = true;
    folderList->Clear();
    for (const wxString& name : ftp.dirList)
        if (IsListedAsFolder(name))
            folderList->Append(name);
    ClearSelectionKeepingCursor(folderList);
    ShowPath(ftp.currentDir);
    wxLogMessage("Folder: %s", folder->GetValue());
}

void TWFTPSelectFolder::UpdateSelect()
{
    const wxString name = folderList->GetStringSelection();
    const wxString text = folder->GetValue();
    wxLogMessage("Selected: %s, %s", name, text);
    if (!text.empty() && !ftp.currentDir.empty())
        wxLogMessage("FTP root: %s", ftp.currentDir);
    ShowPath(SelectedFolderPath(ftp.currentDir, text, name));
}

void TWFTPSelectFolder::OnSelect(wxCommandEvent&)
{
    UpdateSelect();
}

void TWFTPSelectFolder::OnOpen(wxCommandEvent&)
{
    Open();
    // Return on a row opens its folder (the toolkit's activation of the
    // row), and the toolkit then presses the default button as well, in the
    // same key press: that press is not the user's choice of the folder, and
    // after a refusal, which gave the focus to the field, it would refuse
    // the folder again.
    TWGtkNoDefaultButtonForThisEvent(this, wxDynamicCast(FindWindow(XRCID("ID_OK")), wxButton));
}

// The folder of the row chosen, or, without one, the path in the field.
void TWFTPSelectFolder::Open()
{
    if (folderList->GetSelection() != wxNOT_FOUND)
        UpdateSelect();
    wxLogMessage("Current Folder: %s", folder->GetValue());
    List(folder->GetValue());
}

void TWFTPSelectFolder::OnBack(wxCommandEvent&)
{
    if (ftp.currentDir.empty())
        return;
    const wxString parent = ParentFolderPath(ftp.currentDir);
    ShowPath(parent);
    List(parent);
}

void TWFTPSelectFolder::OnNew(wxCommandEvent&)
{
    wxTextEntryDialog ask(this, wxGetTranslation("PleaseInputNewFolder"),
                          wxGetTranslation("Tomewrihgt"), wxString(),
                          wxOK | wxCANCEL | wxCENTRE);
    // The folder becomes a host's upload folder: the entry takes its name
    // under the rule of the host editor's folder field, and its OK, by a
    // click or by Enter, refuses a name that breaks it before anything
    // reaches the server.
    ask.SetTextValidator(TWFTPHostEditor::FolderValidator(nullptr));
    if (ask.ShowModal() != wxID_OK)
        return;
    newFolderName = ask.GetValue();
    ftp.CreateFolder(host, ftp.currentDir, newFolderName);
    TWShowFTPWaitBox(waitDialog);
}

void TWFTPSelectFolder::OnUpdateBack(wxUpdateUIEvent& event)
{
    event.Enable(folder && !folder->GetValue().empty());
}

void TWFTPSelectFolder::OnOK(wxCommandEvent&)
{
    if (folder->GetValue() == shownPath && RefusePickedFolder(shownPath))
        return;
    if (!Validate())
        return;
    EndModal(wxID_OK);
}

void TWFTPSelectFolder::OnClose(wxCloseEvent& event)
{
    wxWindow* ok = FindWindow(XRCID("ID_OK"));
    if (ok && !ok->IsEnabled()) {
        event.Veto();
        return;
    }
    EndModal(wxID_NO);
}

void TWFTPSelectFolder::OnTWEvent(int id, void* data)
{
    if (id < EVENT_FTP_DIRLIST_FAILED || id > EVENT_FTP_UPLOAD_DONE)
        return;
    // A result ends the wait box, which can only happen from its own loop.
    TWActOnWorkerEnd(waitDialog, [this, id, data] { OnFTPResult(id, data); });
}

void TWFTPSelectFolder::OnFTPResult(int id, void* data)
{
    switch (id) {
    case EVENT_FTP_DIRLIST_FAILED:
        if (data != this)
            return; // another window's listing
        TWEndFTPWaitBox(waitDialog);
        wxLogUserMsgBox(this, "%s", ftp.FailureMessage("FTP_GETDIRFAILED"));
        ShowPath(ftp.currentDir);
        break;
    case EVENT_FTP_DIRLIST_DONE:
        if (data != this)
            return;
        OnDirList();
        if (!newFolderName.empty()) {
            for (unsigned i = 0; i < folderList->GetCount(); ++i) {
                if (folderList->GetString(i).CmpNoCase(newFolderName) != 0)
                    continue;
                folderList->SetSelection(int(i));
                folderList->EnsureVisible(int(i));
                folderList->SetFocus();
                UpdateSelect();
                break;
            }
            newFolderName.clear();
        }
        TWEndFTPWaitBox(waitDialog);
        break;
    case EVENT_FTP_NEWDIR_FAILED:
        TWEndFTPWaitBox(waitDialog);
        wxLogUserMsgBox(this, "%s", ftp.FailureMessage("FTP_CREATEFOLDERFAILED"));
        break;
    case EVENT_FTP_NEWDIR_DONE:
        ftp.GetDirList(host, ftp.currentDir, this);
        break;
    default:
        break;
    }
}
