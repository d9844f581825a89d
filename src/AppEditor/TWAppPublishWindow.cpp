#include "TWAppPublishWindow.h"

#include <wx/dirdlg.h>
#include <wx/filename.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/stdpaths.h>
#include <wx/tglbtn.h>
#include <wx/xrc/xmlres.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include <sys/stat.h>

#include "TWApp.h"
#include "TWAppManager.h"
#include "TWAtomicSave.h"
#include "TWMessageBox.h"
#include "TWUtils.h"

wxDEFINE_EVENT(TWPUBLISH_OK, wxCommandEvent);
wxDEFINE_EVENT(TWPUBLISH_ERROR, wxCommandEvent);
wxDEFINE_EVENT(TWPUBLISH_PROGRESS, wxCommandEvent);

wxIMPLEMENT_DYNAMIC_CLASS(TWAppPublishWindow, wxDialog);

wxBEGIN_EVENT_TABLE(TWAppPublishWindow, wxDialog)
    EVT_TOGGLEBUTTON(XRCID("ID_PUBLISH"), TWAppPublishWindow::OnExportClick)
    EVT_BUTTON(XRCID("ID_ABORT"), TWAppPublishWindow::OnAbort)
    EVT_BUTTON(XRCID("ID_SELECT_OUTPUTPATH"), TWAppPublishWindow::OnSelectOutputPath)
    EVT_UPDATE_UI(XRCID("ID_SELECT_OUTPUTPATH"), TWAppPublishWindow::OnUpdateSelectOutputPath)
    EVT_CLOSE(TWAppPublishWindow::OnClose)
wxEND_EVENT_TABLE()

namespace {

TWAppPublishWindow::ExportFiller g_exportFiller;
TWAppPublishWindow::FolderChooser g_folderChooser;

// The question before publishing over what stands under the app's name in
// the output folder, which says what it is: only a folder (or a link to
// one) takes the packages; anything else makes the copy fail at the end.
// Null when the name is free.
const char* AppFolderQuestion(const wxString& appFolder)
{
    struct stat entry;
    if (::lstat(appFolder.fn_str(), &entry) != 0)
        return nullptr;
    if (S_ISDIR(entry.st_mode))
        return "VLD_OutputPathIsExist";
    if (S_ISREG(entry.st_mode))
        return "VLD_OutputPathIsFile";
    if (S_ISLNK(entry.st_mode))
        return wxFileName::DirExists(appFolder) ? "VLD_OutputPathIsLinkToFolder"
                                                : "VLD_OutputPathIsLink";
    return "VLD_OutputPathIsOther";
}

// The form in which two folder names can be compared: absolute, "." and
// ".." resolved, links followed where the folder exists, no trailing "/".
wxString NormalisedFolder(const wxString& folder)
{
    wxFileName name = wxFileName::DirName(folder);
    name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_TILDE);
    wxString path = name.GetPath(wxPATH_GET_VOLUME);
    char resolved[PATH_MAX];
    if (realpath(path.fn_str(), resolved))
        path = wxString(resolved, wxConvFile);
    while (path.length() > 1 && path.EndsWith("/"))
        path.RemoveLast();
    return path;
}

wxStaticText* Label(wxWindow* window, const char* id)
{
    return dynamic_cast<wxStaticText*>(window->FindWindow(XRCID(id)));
}

} // namespace

void TWAppPublishWindow::SetExportFiller(ExportFiller filler)
{
    g_exportFiller = std::move(filler);
}

void TWAppPublishWindow::SetFolderChooser(FolderChooser chooser)
{
    g_folderChooser = std::move(chooser);
}

TWAppPublishWindow::TWAppPublishWindow() = default;

TWAppPublishWindow::TWAppPublishWindow(TWApp* app, wxWindow* parent) : app(app)
{
    exportManager = new TWAppExportManager(app, this);
    wxXmlResource::Get()->LoadDialog(this, parent, "ID_PUBLISHWINDOW");
    // Escape is the Close button, which closes as the close box does (and
    // asks first while an export runs).
    SetEscapeId(XRCID("ID_ABORT"));
    info = Label(this, "ID_INFO");
    wxStaticText* outputPath = Label(this, "ID_OUTPUTPATH");
    wxStaticText* appName = Label(this, "ID_APPNAME");
    wxASSERT_MSG(outputPath && info && appName, "ID_PUBLISHWINDOW lacks a label");
    ShowProgress(false);

    if (outputPath) {
        const wxString& stored = app->config.outputPath;
        outputPath->SetLabelText(!stored.empty() && wxFileName::DirExists(stored)
                                     ? stored
                                     : wxStandardPaths::Get().GetDocumentsDir());
        outputPath->SetToolTip(outputPath->GetLabelText());
    }
    if (appName)
        appName->SetLabelText(app->GetName());

    Bind(TWPUBLISH_OK, &TWAppPublishWindow::OnExportEnd, this);
    Bind(TWPUBLISH_ERROR, &TWAppPublishWindow::OnExportEnd, this);
    Bind(TWPUBLISH_PROGRESS, &TWAppPublishWindow::OnProgress, this);
    // Fitted to what it shows, laid out and centred on the window under it,
    // and fitted again should the manager's frame change its inside while
    // it opens.
    wxFitWithinDisplay(this, parent);
    Layout();
    if (wxWindow* publish = FindWindow(XRCID("ID_PUBLISH")))
        publish->SetFocus();
}

TWAppPublishWindow::~TWAppPublishWindow()
{
    // First: a running export is stopped and joined while every control
    // still exists; events it queued are discarded with the window.
    delete exportManager;
    exportManager = nullptr;
}

wxString TWAppPublishWindow::CheckOutputFolder(const TWApp& app, const wxString& folder)
{
    if (folder.empty())
        return "VLD_PublishDestPathNotFound";
    const wxString output = NormalisedFolder(folder);
    for (const TWBookInfo& book : app.books) {
        if (book.isURL || book.path.empty())
            continue;
        const wxString bookFolder = NormalisedFolder(book.path);
        if (output == bookFolder)
            return "VLD_PublishDestPathAndBookPathIsSame";
        if (output.StartsWith(bookFolder + "/") || bookFolder == "/")
            return "VLD_PublishDestPathInBookPath";
    }
    return wxEmptyString;
}

bool TWAppPublishWindow::Validate()
{
    TransferDataFromWindow();
    if (!app)
        return false;
    if (!app->config.enableIOSExport && !app->config.enableAndroidExport) {
        wxLogUserMsgBox(this, "%s", wxGetTranslation("VLD_PublishIOSOrAndroid"));
        return false;
    }
    wxString why;
    if (!app->HasUsableFileName(&why)) {
        wxLogUserMsgBox(this, "%s", why);
        return false;
    }
    wxStaticText* outputPath = Label(this, "ID_OUTPUTPATH");
    const wxString folder = outputPath ? outputPath->GetLabelText() : wxString();
    const wxString refusal = CheckOutputFolder(*app, folder);
    if (!refusal.empty()) {
        wxLogUserMsgBox(this, "%s", wxGetTranslation(refusal));
        return false;
    }
    // Found now, not after the whole Android build: the packages go into
    // the app's folder there, or into a new one.
    std::vector<wxString> targets = {folder};
    if (wxFileName::DirExists(folder + "/" + app->GetName()))
        targets.push_back(folder + "/" + app->GetName());
    for (const wxString& target : targets) {
        wxString reason;
        if (!wxCanWriteInFolder(target, &reason)) {
            wxShowUserMsgBox(this, wxTranslationWith("VLD_PublishDestPathNotWritable", target) +
                                       "\n(" + reason + ")");
            return false;
        }
    }
    app->config.outputPath = folder;
    return true;
}

void TWAppPublishWindow::ShowProgress(bool show)
{
    if (info && GetSizer()) {
        if (wxSizer* group = info->GetContainingSizer())
            GetSizer()->Show(group, show);
    }
    if (wxWindow* publish = FindWindow(XRCID("ID_PUBLISH")))
        publish->Show(!show);
    // The hidden Publish button had the keyboard's focus, and a window
    // whose focus is nowhere gets no keys: Escape would ask nothing.
    if (show)
        if (wxWindow* abort = FindWindow(XRCID("ID_ABORT")))
            abort->SetFocus();
    // The smallest size is the one fitted to what was shown before (the
    // layout's own, with the progress group): left, it keeps an empty band
    // under the buttons.  A fit that leaves the size as it was sends no
    // size event, so the controls are laid out here.
    SetMinSize(wxDefaultSize);
    Fit();
    SetMinSize(GetSize());
    Layout();
}

void TWAppPublishWindow::OnExportClick(wxCommandEvent&)
{
    if (!Validate())
        return;
    auto* publish = dynamic_cast<wxToggleButton*>(FindWindow(XRCID("ID_PUBLISH")));
    const wxString appFolder = app->config.outputPath + "/" + app->GetName();
    const char* question = AppFolderQuestion(appFolder);
    if (question && wxYesNoMsgBox(this, wxTranslationWith(question, appFolder), TWReturnAnswers::No) != wxID_YES) {
        if (publish)
            publish->SetValue(false);
        return;
    }
    ShowProgress(true);
    resultReported = false;
    if (auto* gauge = dynamic_cast<wxGauge*>(FindWindow(XRCID("ID_PROGRESSBAR"))))
        gauge->SetValue(0);
    if (g_exportFiller)
        g_exportFiller(exportManager, app);
    else
        exportManager->AddDefaultExport();
    exportManager->DoExport(false);
}

void TWAppPublishWindow::OnSelectOutputPath(wxCommandEvent&)
{
    // The exporters read the folder and save the app list on the export
    // thread: neither may change under them.
    if (!app || (exportManager && exportManager->IsExporting()))
        return;
    wxString folder;
    if (g_folderChooser) {
        folder = g_folderChooser(this);
    } else {
        wxDirDialog chooser(this, wxGetTranslation("SelectOutputPath"), wxEmptyString,
                            wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
        if (chooser.ShowModal() == wxID_OK)
            folder = chooser.GetPath();
    }
    if (folder.empty())
        return;
    app->config.outputPath = folder;
    TWAppManager::Get()->Save();
    if (wxStaticText* outputPath = Label(this, "ID_OUTPUTPATH")) {
        outputPath->SetLabelText(folder);
        outputPath->SetToolTip(folder);
    }
}

void TWAppPublishWindow::OnUpdateSelectOutputPath(wxUpdateUIEvent& event)
{
    event.Enable(!(exportManager && exportManager->IsExporting()));
}

void TWAppPublishWindow::OnExportUpdate(TWAppExport*, long percent, const wxString& message)
{
    auto* event = new wxCommandEvent(TWPUBLISH_PROGRESS, 0);
    event->SetInt(static_cast<int>(percent));
    event->SetString(message.Clone()); // the text crosses threads: no shared buffer
    wxQueueEvent(this, event);
}

void TWAppPublishWindow::OnExportError(const wxString&)
{
    resultReported = true;
    wxQueueEvent(this, new wxCommandEvent(TWPUBLISH_ERROR, 0));
}

void TWAppPublishWindow::OnExportFinish()
{
    resultReported = true;
    wxQueueEvent(this, new wxCommandEvent(TWPUBLISH_OK, 0));
}

void TWAppPublishWindow::OnProgress(wxCommandEvent& event)
{
    if (ended)
        return;
    if (auto* gauge = dynamic_cast<wxGauge*>(FindWindow(XRCID("ID_PROGRESSBAR"))))
        gauge->SetValue(std::max(0, std::min(100, event.GetInt())));
    if (info)
        info->SetLabelText(event.GetString());
}

void TWAppPublishWindow::OnExportEnd(wxCommandEvent& event)
{
    // Acted on once a box over the window (the stop question) has closed:
    // the window's loop can only be ended from its own.
    const bool finished = event.GetEventType() == TWPUBLISH_OK;
    TWActOnWorkerEnd(this, [this, finished] { EndExport(finished); });
}

void TWAppPublishWindow::EndExport(bool finished)
{
    // A result that arrives after the user abandoned the export belongs to
    // nobody: the app must not be marked published by it.
    if (ended || !IsModal())
        return;
    ended = true;
    if (finished)
        app->SetPublished(true);
    EndModal(finished ? wxID_OK : wxID_NO);
}

void TWAppPublishWindow::OnClose(wxCloseEvent& event)
{
    TransferDataFromWindow();
    if (exportManager && exportManager->IsExporting() && !ended) {
        const bool stop = wxYesNoMsgBox(this, wxGetTranslation("AskAbortExporting"), TWReturnAnswers::No) == wxID_YES;
        // An export that ended while the question was open has nothing left
        // to stop: its result, queued or kept, ends the window with the
        // report or the failure dialog, whatever the answer.  The thread
        // may still be tidying up after its report, so the report decides.
        if (!stop || resultReported || !exportManager->IsExporting()) {
            if (event.CanVeto())
                event.Veto();
            return;
        }
    }
    if (IsModal() && !ended) {
        ended = true;
        EndModal(wxID_CANCEL);
    }
}

void TWAppPublishWindow::OnAbort(wxCommandEvent&)
{
    Close(false);
}
