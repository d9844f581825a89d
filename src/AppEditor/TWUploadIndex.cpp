#include "TWUploadIndex.h"

#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/log.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <utility>

#include "TWAddress.h"
#include "TWApp.h"
#include "TWConfig.h"
#include "TWFTPHostEditor.h"
#include "TWFTPSelectFolder.h"
#include "TWFTPWaitBox.h"
#include "TWLibraryIndexRules.h"
#include "TWMessageBox.h"
#include "TWUtils.h"

wxBEGIN_EVENT_TABLE(TWUploadIndex, wxDialog)
    EVT_BUTTON(XRCID("ID_ADD"), TWUploadIndex::OnAdd)
    EVT_BUTTON(XRCID("ID_EDIT"), TWUploadIndex::OnEdit)
    EVT_BUTTON(XRCID("ID_REMOVE"), TWUploadIndex::OnRemove)
    EVT_BUTTON(XRCID("ID_SELECT_FOLDER"), TWUploadIndex::OnSelectFolder)
    EVT_BUTTON(XRCID("ID_UPLOAD"), TWUploadIndex::OnUpload)
    EVT_COMBOBOX(XRCID("ID_FTPLIST"), TWUploadIndex::OnSelectChange)
    EVT_UPDATE_UI(XRCID("ID_EDIT"), TWUploadIndex::OnUpdateUI)
    EVT_UPDATE_UI(XRCID("ID_REMOVE"), TWUploadIndex::OnUpdateUI)
    EVT_CLOSE(TWUploadIndex::OnClose)
    EVT_BUTTON(XRCID("ID_OK"), TWUploadIndex::OnOK)
    EVT_TIMER(wxID_ANY, TWUploadIndex::OnTimer)
wxEND_EVENT_TABLE()

TWUploadIndex::TWUploadIndex(wxWindow* parent, TWApp* app) : app(app), timer(this)
{
    wxXmlResource::Get()->LoadDialog(this, parent, "ID_UPLOADINDEX");
    // Escape is the Close button (nothing stored), reached only through this.
    SetEscapeId(XRCID("ID_OK"));
    hostList = XRCCTRL(*this, "ID_FTPLIST", wxComboBox);
    address = XRCCTRL(*this, "ID_HOSTADDR", wxTextCtrl);
    httpAddress = XRCCTRL(*this, "ID_HTTPADDR", wxTextCtrl);
    username = XRCCTRL(*this, "ID_USERNAME", wxTextCtrl);
    password = XRCCTRL(*this, "ID_PASSWORD", wxTextCtrl);
    folder = XRCCTRL(*this, "ID_FOLDER", wxTextCtrl);
    wxASSERT_MSG(hostList && address && httpAddress && username && password && folder,
                 "ID_UPLOADINDEX lacks a control");
    // What is typed here becomes the host's folder: the host editor's rule.
    folder->SetValidator(TWFTPHostEditor::FolderValidator(nullptr));
    // The host list takes the width the other rows give the dialog, and
    // keeps it: a host's name that is longer is shortened in the list, and
    // whole in its tool tip.
    hostList->SetMinSize(wxSize(hostList->FromDIP(160), -1));
    Layout();
    Fit();
    listWidth = hostList->GetSize().x;
    // The names are shortened to the width the list has on screen: when
    // the window is laid out wider (shown, or widened by the user), they
    // are measured again.
    hostList->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        event.Skip();
        const int width = event.GetSize().x;
        if (width <= 0 || width == listWidth)
            return;
        listWidth = width;
        const int chosen = hostList->GetSelection();
        FillHostList(HostNameWidth());
        if (chosen != wxNOT_FOUND && unsigned(chosen) < hostList->GetCount())
            hostList->SetSelection(chosen);
    });
    waitDialog = TWLoadFTPWaitBox(this);
    TWEvent::Get()->AddHandler(this);
    LoadHostList();
    LoadHostInfo();
    TWShowPasswordNote(this);
}

TWUploadIndex::~TWUploadIndex()
{
    TWEvent::Get()->RemoveHandler(this);
}

long TWUploadIndex::IdAt(int position) const
{
    if (position < 0 || unsigned(position) >= hostList->GetCount())
        return -1;
    return long(reinterpret_cast<wxIntPtr>(hostList->GetClientData(unsigned(position))));
}

TWFTPHost TWUploadIndex::TypedHost() const
{
    TWFTPHost typed;
    typed.id = -1;
    typed.address = address->GetValue();
    typed.httpAddress = httpAddress->GetValue();
    typed.username = username->GetValue();
    typed.password = password->GetValue();
    typed.folder = folder->GetValue();
    return typed;
}

void TWUploadIndex::FillHostList(int labelWidth)
{
    hostList->Clear();
    hostList->SetValue(wxString());
    wxClientDC dc(hostList);
    dc.SetFont(hostList->GetFont());
    // A list shows its texts as they are: an "&" there is no mnemonic, and
    // the name is measured as it is shown.
    for (const TWFTPHost& listed : ftp.hosts)
        hostList->Append(wxControl::Ellipsize(listed.label, dc, wxELLIPSIZE_END, labelWidth,
                                              wxELLIPSIZE_FLAGS_EXPAND_TABS),
                         reinterpret_cast<void*>(wxIntPtr(listed.id)));
    hostList->InvalidateBestSize();
}

int TWUploadIndex::HostNameWidth() const
{
    // The list's own parts (its button, its margins) take what the names
    // leave of its width; a few pixels more spare what the measure of a
    // text and its drawing may differ by.
    const int parts = hostList->GetSizeFromTextSize(100).x - 100 + hostList->FromDIP(8);
    return std::max(hostList->FromDIP(40), listWidth - parts);
}

void TWUploadIndex::LoadHostList()
{
    FillHostList(HostNameWidth());
    if (hostList->IsListEmpty())
        return;
    const int current = TWConfig::Get()->currentFTPHost;
    hostList->SetSelection(current >= 0 && unsigned(current) < hostList->GetCount() ? current : 0);
    selection = hostList->GetSelection();
}

void TWUploadIndex::LoadHostInfo()
{
    for (wxTextCtrl* field : {address, httpAddress, username, password, folder})
        field->ChangeValue(wxString());
    hostList->UnsetToolTip();
    TWFTPHost shown;
    if (!hostList->IsListEmpty()) {
        if (!ftp.GetHost(IdAt(hostList->GetSelection()), shown))
            return;
        hostList->SetToolTip(shown.label);
    } else {
        // The keyring may have been unlocked since the start read it.
        TWConfig::Get()->ReadRememberedPasswordAgain();
        shown = TWConfig::Get()->defaultHost;
    }
    address->ChangeValue(shown.address);
    httpAddress->ChangeValue(shown.httpAddress);
    username->ChangeValue(shown.username);
    password->ChangeValue(shown.password);
    folder->ChangeValue(shown.folder);
    if (!hostList->IsListEmpty())
        folder->SelectAll();
}

void TWUploadIndex::SaveHostInfo()
{
    TWConfig* config = TWConfig::Get();
    if (hostList->IsListEmpty()) {
        config->defaultHost = TypedHost();
        config->Save();
        TWShowPasswordNote(this);
        return;
    }
    TWFTPHost shown;
    if (!ftp.GetHost(IdAt(selection), shown))
        return;
    const TWFTPHost typed = TypedHost();
    shown.address = typed.address;
    shown.httpAddress = typed.httpAddress;
    shown.username = typed.username;
    shown.password = typed.password;
    shown.folder = typed.folder;
    ftp.Update(shown.id, shown);
    config->currentFTPHost = hostList->GetSelection();
    config->Save();
    TWShowPasswordNote(this);
}

TWFTPHost TWUploadIndex::GetHostInfo()
{
    TWFTPHost listed;
    if (!hostList->IsListEmpty() && ftp.GetHost(IdAt(selection), listed))
        return listed;
    return TypedHost();
}

void TWUploadIndex::UpdateHostInfo()
{
    if (!Validate())
        return;
    TWConfig* config = TWConfig::Get();
    TWFTPHost used = GetHostInfo();
    if (used.id >= 0) {
        const TWFTPHost typed = TypedHost();
        used.address = typed.address;
        used.httpAddress = typed.httpAddress;
        used.username = typed.username;
        used.password = typed.password;
        used.folder = typed.folder;
        ftp.Update(used.id, used);
        config->currentFTPHost = selection;
    } else {
        config->currentFTPHost = -1;
    }
    config->defaultHost = used;
    config->Save();
    TWShowPasswordNote(this);
}

bool TWUploadIndex::FolderKeepsTheRule()
{
    return folder->GetValidator()->Validate(this);
}

bool TWUploadIndex::Validate()
{
    const std::pair<wxTextCtrl*, const char*> required[] = {
        {address, "VLD_HostAddressEmpty"},
        {httpAddress, "VLD_HostHttpAddressEmpty"},
        {username, "VLD_HostUsernameEmpty"},
    };
    for (const auto& [field, key] : required) {
        if (!field->GetValue().empty())
            continue;
        wxLogUserMsgBox(this, "%s", wxGetTranslation(key));
        field->SetFocus();
        return false;
    }
    if (TWRefuseUserInHostAddress(this, address->GetValue()))
        return false;
    if (!FolderKeepsTheRule())
        return false;
    if (folder->GetValue().StartsWith("/"))
        folder->ChangeValue(folder->GetValue().Mid(1));
    return true;
}

void TWUploadIndex::OnSelectChange(wxCommandEvent&)
{
    SaveHostInfo();
    selection = hostList->GetSelection();
    app->SetUploaded(false);
    LoadHostInfo();
}

void TWUploadIndex::OnAdd(wxCommandEvent&)
{
    TWFTPHostEditor editor(this, nullptr);
    if (editor.ShowModal() != wxID_OK)
        return;
    SaveHostInfo();
    const long id = ftp.Add(editor.host);
    LoadHostList();
    const long order = ftp.GetHostOrder(id);
    if (order >= 0) {
        hostList->SetSelection(int(order));
        selection = int(order);
        LoadHostInfo();
    }
    app->SetUploaded(false);
}

void TWUploadIndex::OnEdit(wxCommandEvent&)
{
    const long id = IdAt(hostList->GetSelection());
    TWFTPHost listed;
    if (!ftp.GetHost(id, listed))
        return;
    TWFTPHostEditor editor(this, &listed);
    if (editor.ShowModal() != wxID_OK)
        return;
    ftp.Update(id, editor.host);
    const int position = hostList->GetSelection();
    LoadHostList();
    hostList->SetSelection(position);
    selection = hostList->GetSelection();
    LoadHostInfo();
    app->SetUploaded(false);
}

void TWUploadIndex::OnRemove(wxCommandEvent&)
{
    const int position = hostList->GetSelection();
    ftp.Remove(IdAt(position));
    LoadHostList();
    TWConfig* config = TWConfig::Get();
    config->defaultHost = TWFTPHost();
    config->Save();
    if (!hostList->IsListEmpty()) {
        const int before = position > 0 ? position - 1 : 0;
        hostList->SetSelection(before);
        selection = before;
    }
    LoadHostInfo();
    app->SetUploaded(false);
}

void TWUploadIndex::OnUpdateUI(wxUpdateUIEvent& event)
{
    event.Enable(!hostList->IsListEmpty());
}

void TWUploadIndex::OnSelectFolder(wxCommandEvent&)
{
    if (TWRefuseUserInHostAddress(this, address->GetValue()))
        return;
    if (!FolderKeepsTheRule())
        return;
    TWFTPHost browse;
    browse.address = address->GetValue();
    browse.username = username->GetValue();
    browse.password = password->GetValue();
    TWFTPSelectFolder picker(this, browse, folder->GetValue());
    const int answer = picker.ShowModal();
    // The listing failed (the server refused, or did not answer): its
    // message named the server, the field to correct, or the folder when
    // it holds too many names.
    if (!picker.Listed())
        TWFocusFieldAtFault(this, picker.FolderHasTooManyNames() ? "ID_FOLDER" : "ID_HOSTADDR");
    if (answer == wxID_OK)
        folder->ChangeValue(picker.GetFolder());
}

void TWUploadIndex::OnUpload(wxCommandEvent&)
{
    if (!Validate())
        return;
    UpdateHostInfo();
    const TWFTPHost used = GetHostInfo();
    indexURL = MakeIndexURL(used.httpAddress, used.folder, app->name);

    // The index is written in a work folder of this upload alone: another
    // instance may upload an app of the same name at the same time.
    indexFolder.reset();
    indexFolder = std::make_unique<TWWorkFolder>(TWJob::Index);
    if (!indexFolder->IsOk()) {
        wxLogUserMsgBox(this, "%s", indexFolder->Why());
        return;
    }
    const wxString path = app->GetTempFile(indexFolder->Path(), ".xml");
    if (path.empty() || !app->SaveServerList(path, indexURL)) {
        wxLogUserMsgBox(this, "%s", wxGetTranslation("VLD_GenerateServerURL_Failed"));
        return;
    }
    if (app->isUploaded) {
        ftp.UploadFile(used, wxFileName(path));
    } else {
        indexFile = wxFileName(path);
        host = used;
        ftp.GetDirList(used, used.folder, this);
    }
    askToReplace = false;
    TWShowFTPWaitBox(waitDialog);
    if (!std::exchange(askToReplace, false))
        return;
    if (wxYesNoMsgBox(this, wxGetTranslation("FTP_UPLOADLIBRARYLIST_OVERRIDE"), TWReturnAnswers::No) != wxID_YES)
        return;
    ftp.UploadFile(host, indexFile);
    TWShowFTPWaitBox(waitDialog);
}

void TWUploadIndex::OnTWEvent(int id, void* data)
{
    if (id < EVENT_FTP_DIRLIST_FAILED || id > EVENT_FTP_UPLOAD_DONE)
        return;
    // A result ends the wait box, which can only happen from its own loop.
    TWActOnWorkerEnd(waitDialog, [this, id, data] { OnFTPResult(id, data); });
}

void TWUploadIndex::OnFTPResult(int id, void* data)
{
    switch (id) {
    case EVENT_FTP_DIRLIST_FAILED:
        if (data != this)
            return;
        wxLogMessage("Upload index error: can't obtain file list");
        wxLogUserMsgBox(this, "%s", ftp.FailureMessage("FTP_UPLOADLIBRARYLIST_FAILED"));
        TWEndFTPWaitBox(waitDialog);
        break;
    case EVENT_FTP_DIRLIST_DONE: {
        if (data != this)
            return;
        if (ftp.dirList.Index(indexFile.GetFullName(), true) != wxNOT_FOUND) {
            // A question over a wait box that stays up would stand before a
            // wait that is not going on: OnUpload asks once it has ended.
            askToReplace = true;
            TWEndFTPWaitBox(waitDialog);
            return;
        }
        ftp.UploadFile(host, indexFile);
        break;
    }
    case EVENT_FTP_UPLOAD_FAILED:
        TWEndFTPWaitBox(waitDialog);
        wxLogUserMsgBox(this, "%s", ftp.FailureMessage("FTP_UPLOADLIBRARYLIST_FAILED"));
        break;
    case EVENT_FTP_UPLOAD_DONE: {
        app->SetUploaded(true);
        TWEndFTPWaitBox(waitDialog);
        TWUploadLibraryIndexReport report(
            this, indexURL,
            ftp.storedDirectly ? wxGetTranslation("FTP_UPLOAD_STOREDDIRECTLY") : wxString());
        report.ShowModal();
        timer.StartOnce(300);
        break;
    }
    default:
        break;
    }
}

void TWUploadIndex::OnTimer(wxTimerEvent&)
{
    UpdateHostInfo();
    EndModal(wxID_OK);
}

void TWUploadIndex::OnClose(wxCloseEvent&)
{
    SaveHostInfo();
    EndModal(wxID_CANCEL);
}

void TWUploadIndex::OnOK(wxCommandEvent&)
{
    EndModal(wxID_CANCEL);
}

wxBEGIN_EVENT_TABLE(TWUploadLibraryIndexReport, wxDialog)
    EVT_BUTTON(XRCID("ID_OK"), TWUploadLibraryIndexReport::OnOk)
wxEND_EVENT_TABLE()

TWUploadLibraryIndexReport::TWUploadLibraryIndexReport(wxWindow* parent, const wxString& url,
                                                       const wxString& note)
{
    wxXmlResource::Get()->LoadDialog(this, parent, "ID_LIBRARYINDEXUPLOADREPORT");
    SetEscapeId(XRCID("ID_OK"));
    if (auto* text = XRCCTRL(*this, "ID_URL", wxStaticText)) {
        // An address has no blanks to break at: it is broken inside, as the
        // other reports break a path, so that all of it shows, down to the
        // file's name.
        wxSetWrappedLabel(text, TWMaskedAddress(url), FromDIP(440));
        TWScrollWhenTooTall(this, text);
    }
    if (auto* text = XRCCTRL(*this, "ID_NOTE", wxStaticText)) {
        text->SetLabelText(note);
        text->Wrap(440);
        text->Show(!note.empty());
    }
    Layout();
    Fit();
}

void TWUploadLibraryIndexReport::OnOk(wxCommandEvent&)
{
    EndModal(wxID_OK);
}
