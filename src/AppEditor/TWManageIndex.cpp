/*
 * Runs the library-index dialog. It shows the app's index address, and Validate checks it and
 * stores it into the app before OK saves through the app manager or Generate writes the index
 * file. Generate writes the server list to a chosen path, then shows a report whose path label
 * becomes a link that opens the file. A static save chooser, once set, answers in place of the
 * file dialog. Upload runs the upload dialog and, on wxID_OK, puts its index address into the
 * field.
 */
#include "TWManageIndex.h"

#include <wx/filedlg.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include "ShellCommand.h"
#include "TWApp.h"
#include "TWAppManager.h"
#include "TWLibraryIndexRules.h"
#include "TWLink.h"
#include "TWMessageBox.h"
#include "TWUploadIndex.h"
#include "TWUtils.h"

wxBEGIN_EVENT_TABLE(TWManageIndex, wxDialog)
    EVT_BUTTON(XRCID("ID_UPLOAD"), TWManageIndex::OnUpload)
    EVT_BUTTON(XRCID("ID_GENERATE"), TWManageIndex::OnGenerate)
    EVT_BUTTON(XRCID("ID_OK"), TWManageIndex::OnOK)
wxEND_EVENT_TABLE()

namespace {

// The chooser lives in a function-local static, made on first use, so SetSaveChooser and
// OnGenerate share one instance whatever the order of static initialisation.
TWManageIndex::SaveChooser& Chooser()
{
    static TWManageIndex::SaveChooser chooser;
    return chooser;
}

// The question names what the apps already installed read: the address
// they were published with, or none at all.
wxString AddressChangeQuestion(const wxString& published)
{
    if (published.empty())
        return wxGetTranslation("VLD_URLChangeConfirmNoAddress");
    return wxTranslationWith("VLD_URLChangeConfirm", published);
}

} // namespace

void TWManageIndex::SetSaveChooser(SaveChooser chooser)
{
    Chooser() = std::move(chooser);
}

TWManageIndex::TWManageIndex(wxWindow* parent, TWApp* app) : app(app)
{
    wxXmlResource::Get()->LoadDialog(this, parent, "ID_MANAGEINDEX");
    serverURLText = XRCCTRL(*this, "ID_SERVERURL", wxTextCtrl);
    if (serverURLText)
        serverURLText->ChangeValue(app->serverURL);
    Layout();
    Fit();
}

void TWManageIndex::Open(wxWindow* parent, TWApp* app)
{
    TWManageIndex dialog(parent, app);
    dialog.ShowModal();
}

bool TWManageIndex::Validate()
{
    const wxString url = serverURLText->GetValue();
    const char* problem = nullptr;
    switch (CheckServerURL(url, fileName)) {
    case ServerURLCheck::Accepted:
        break;
    case ServerURLCheck::RequestServerURL:
        problem = "VLD_GenerateServerURL_RequestServerURL";
        break;
    case ServerURLCheck::Bad:
        problem = "VLD_GenerateServerURL_ServerURLIsBad";
        break;
    }
    if (problem) {
        wxLogUserMsgBox(this, "%s", wxGetTranslation(problem));
        serverURLText->SetFocus();
        return false;
    }
    // Only an app already published needs the user's yes for a changed address; any answer but Yes
    // returns false and leaves app->serverURL as it was.
    if (url != app->serverURL && app->isPublished &&
        wxYesNoMsgBox(this, AddressChangeQuestion(app->serverURL), TWReturnAnswers::No) != wxID_YES)
        return false;
    // Stored only in memory here: OnOK saves afterwards, while Generate writes the file without
    // saving the apps.
    app->serverURL = url;
    return true;
}

void TWManageIndex::OnOK(wxCommandEvent&)
{
    if (!Validate())
        return;
    TWAppManager::Get()->Save();
    EndModal(wxID_OK);
}

void TWManageIndex::OnGenerate(wxCommandEvent&)
{
    if (!Validate())
        return;
    wxString path;
    // A chooser set by tests gives the path, or an empty string for cancelled, just as path stays
    // empty when the file dialog is cancelled, so both end at the empty check below.
    if (Chooser()) {
        path = Chooser()(fileName);
    } else {
        wxFileDialog chooser(this, wxGetTranslation("SelectServerURLOutputPath"), wxString(),
                             fileName, "XML file (*.xml)|*.xml", wxFD_SAVE);
        if (chooser.ShowModal() == wxID_OK)
            path = chooser.GetPath();
    }
    if (path.empty())
        return;
    // The file is written with the field's text, which Validate has just copied into
    // app->serverURL.
    if (!app->SaveServerList(path, serverURLText->GetValue())) {
        wxLogUserMsgBox(this, "%s", wxGetTranslation("VLD_GenerateServerURL_Failed"));
        return;
    }
    ServerListGenerateReport report(this, path);
    report.ShowModal();
}

void TWManageIndex::OnUpload(wxCommandEvent&)
{
    TWUploadIndex upload(this, app);
    // Only an upload ended with wxID_OK changes the field; unlike the constructor's ChangeValue,
    // SetValue also sends a text event.
    if (upload.ShowModal() == wxID_OK)
        serverURLText->SetValue(upload.indexURL);
}

wxBEGIN_EVENT_TABLE(ServerListGenerateReport, wxDialog)
    EVT_BUTTON(XRCID("ID_CLOSE"), ServerListGenerateReport::OnClose)
    EVT_BUTTON(XRCID("ID_OPEN"), ServerListGenerateReport::OnOpen)
wxEND_EVENT_TABLE()

ServerListGenerateReport::ServerListGenerateReport(wxWindow* parent, const wxString& path)
    : filePath(path)
{
    wxXmlResource::Get()->LoadDialog(this, parent, "ID_SERVERLISTGENERATEREPORT");
    // Escape ends the report through the Close button's id, so it runs the same path as Close.
    SetEscapeId(XRCID("ID_CLOSE"));
    if (auto* info = XRCCTRL(*this, "ID_INFO", wxStaticText)) {
        // A long path (it has no blanks) is broken over lines, as the
        // message boxes break theirs, and scrolls where it would pass the
        // screen's height.
        wxSetWrappedLabel(info, path, FromDIP(440));
        TWScrollWhenTooTall(this, info);
        TWMakeLink(info, [this] { OnSelectOutputFile(); });
    }
    Layout();
    Fit();
}

void ServerListGenerateReport::OnOpen(wxCommandEvent&)
{
    ShellCommand::Get()->OpenFile(filePath);
}

void ServerListGenerateReport::OnSelectOutputFile()
{
    ShellCommand::Get()->OpenFile(filePath);
}

void ServerListGenerateReport::OnClose(wxCommandEvent&)
{
    EndModal(wxID_OK);
}
