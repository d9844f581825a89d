/*
 * Builds the two dialogs shown at the end of publishing. The report loads the "ID_PUBLISHREPORT"
 * layout, then appends rows to the "ID_INFO" panel's sizer for each enabled platform: a heading, a
 * clickable package path, and either a note on failed signing or a button that opens a help page.
 * BuildHead must run first, because every Add helper uses the infoPanel and notePoints it sets.
 * Each link keeps only its window id, and a click asks LinkPath for the path again, taken from the
 * app or, when the report describes a re-signed IPA, from ipaFile. The failure dialog shows the
 * error and reason texts, hides whichever is empty, and offers to mail or open the log.
 */
#include "TWAppPublishReport.h"

#include <wx/button.h>
#include <wx/dir.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include "ShellCommand.h"
#include "TWApp.h"
#include "TWHelpSite.h"
#include "TWLink.h"
#include "TWLog.h"
#include "TWUtils.h"

wxBEGIN_EVENT_TABLE(TWAppPublishReport, wxDialog)
    EVT_BUTTON(XRCID("ID_OPEN"), TWAppPublishReport::OnOpenFolder)
    EVT_BUTTON(XRCID("ID_OK"), TWAppPublishReport::OnOK)
    EVT_BUTTON(XRCID("ID_SUBMIT_APPSTORE"), TWAppPublishReport::OnSubmitAppStore)
    EVT_BUTTON(XRCID("ID_SUBMIT_GOOGLEPLAY"), TWAppPublishReport::OnSubmitGooglePlay)
wxEND_EVENT_TABLE()

namespace {
constexpr int kReportWidth = 800;
constexpr int kLinkWidth = 500;
} // namespace

// Derives the dialog height from the same flags that choose the rows. For example, iOS with signed
// test output (320), an unsigned App Store package (+40 +100) and Android (+120) gives 580.
int TWAppPublishReport::ReportHeight(const TWApp& app)
{
    int height = 200;
    const TWAppConfig& config = app.config;
    if (config.enableIOSExport) {
        if (config.iosInfo.enableTestOutput)
            height = app.testCodesignPassed ? 320 : 340;
        if (config.iosInfo.enableAppStoreOutput) {
            if (!app.appStoreCodesignPassed)
                height += 40;
            height += 100;
        }
    }
    // Android alone gives 200 + 120 = 320.
    if (config.enableAndroidExport)
        height += 120;
    return height;
}

// Only iOS packages count, so Android output never makes this true.
bool TWAppPublishReport::HasUnsignedPackage(const TWApp& app)
{
    const TWAppConfig& config = app.config;
    // With iOS export off, the signing flags are ignored even if they are stale.
    if (!config.enableIOSExport)
        return false;
    return (config.iosInfo.enableTestOutput && !app.testCodesignPassed) ||
           (config.iosInfo.enableAppStoreOutput && !app.appStoreCodesignPassed);
}

void TWAppPublishReport::BuildHead(wxWindow* parent, const wxString& headlineKey)
{
    // Creates this dialog from the layout; every later FindWindow and XRCCTRL lookup depends on
    // it.
    wxXmlResource::Get()->LoadDialog(this, parent, "ID_PUBLISHREPORT");
    // The layout's buttons carry the program's own ids: Escape reaches the
    // closing one only through this.
    SetEscapeId(XRCID("ID_OK"));
    Layout();
    if (auto* result = XRCCTRL(*this, "ID_RESULT", wxStaticText)) {
        result->SetLabelText(wxGetTranslation(headlineKey));
        // Truncated to an int, e.g. a 10-point headline gives 12; AddNote reuses it. If
        // "ID_RESULT" is missing it stays 0.
        notePoints = static_cast<int>(result->GetFont().GetPointSize() * 1.2);
        wxSetStaticTextBold(result, notePoints);
    }
    // Every Add helper dereferences this panel and its sizer; the assert only checks it in debug
    // builds.
    infoPanel = FindWindow(XRCID("ID_INFO"));
    wxASSERT_MSG(infoPanel && infoPanel->GetSizer(), "ID_PUBLISHREPORT lacks the ID_INFO panel");
}

void TWAppPublishReport::AddHeading(const wxString& key)
{
    auto* heading = new wxStaticText(infoPanel, wxID_ANY, wxGetTranslation(key));
    infoPanel->GetSizer()->Add(heading, 1, wxTOP, 20);
}

void TWAppPublishReport::AddLink(int id, const wxString& path)
{
    // A fixed 500-pixel width with end ellipsis and no auto-resize, so a long path is cut with an
    // ellipsis while the tooltip keeps the whole path.
    auto* link = new wxStaticText(infoPanel, id, wxEmptyString, wxDefaultPosition,
                                  wxSize(kLinkWidth, 30), wxST_ELLIPSIZE_END | wxST_NO_AUTORESIZE);
    link->SetLabelText(path);
    link->SetToolTip(path);
    infoPanel->GetSizer()->Add(link, 1, wxEXPAND | wxTOP | wxRIGHT, 5);
    // Captures the id rather than the path, so a click resolves the path again through LinkPath.
    TWMakeLink(link, [this, id] { OnSelectOutputFile(id); });
    wxLogMessage("Publish report: %s", path);
}

void TWAppPublishReport::AddNote(const wxString& key)
{
    auto* note = new wxStaticText(infoPanel, wxID_ANY, wxGetTranslation(key), wxDefaultPosition,
                                  wxSize(kLinkWidth, 40));
    wxSetStaticTextBold(note, notePoints);
    // Breaks the translated note at the same 500 pixels the links use.
    note->Wrap(kLinkWidth);
    infoPanel->GetSizer()->Add(note, 1, wxTOP | wxBOTTOM, 10);
}

wxButton* TWAppPublishReport::AddHelpButton(const wxString& key)
{
    auto* button = new wxButton(infoPanel, wxID_ANY, wxGetTranslation(key));
    infoPanel->GetSizer()->Add(button, 0, wxBOTTOM, 10);
    // Returned so the caller can bind the button's own help handler.
    return button;
}

TWAppPublishReport::TWAppPublishReport(wxWindow* parent, TWApp* app) : app(app)
{
    // The headline depends on signing results only; whether any package was written is not
    // checked.
    BuildHead(parent, HasUnsignedPackage(*app) ? "AppPublishReport_PublishedUnsigned"
                                               : "AppPublishReport_Published");
    const TWAppConfig& config = app->config;
    // Each submit button is hidden when its platform is off, so it never points at a package that
    // was not built.
    if (!config.enableIOSExport) {
        if (wxWindow* submit = FindWindow(XRCID("ID_SUBMIT_APPSTORE")))
            submit->Hide();
    } else {
        if (config.iosInfo.enableTestOutput) {
            AddHeading("AppPublishReport_IOSTestOutput");
            AddLink(REPORT_LINK_IOSTEST, app->GetIOSTestFile().GetFullPath());
            if (!app->testCodesignPassed) {
                AddNote("AppPublishReport_IOSTestCodesignFailed");
            } else {
                AddHelpButton("AppPublishReport_TestoniOSdevice")
                    ->Bind(wxEVT_BUTTON, &TWAppPublishReport::OnTestIOSDevice, this);
            }
        }
        if (config.iosInfo.enableAppStoreOutput) {
            AddHeading("AppPublishReport_IOSReleaseOutput");
            AddLink(REPORT_LINK_APPSTORE, app->GetAppStoreFile().GetFullPath());
            if (!app->appStoreCodesignPassed)
                AddNote("AppPublishReport_AppStoreCodesignFailed");
        }
    }
    if (!config.enableAndroidExport) {
        if (wxWindow* submit = FindWindow(XRCID("ID_SUBMIT_GOOGLEPLAY")))
            submit->Hide();
    } else {
        AddHeading("AppPublishReport_AndroidOutput");
        AddLink(REPORT_LINK_ANDROID, app->GetAndroidFile().GetFullPath());
        AddHelpButton("AppPublishReport_TestonAndroidDevice")
            ->Bind(wxEVT_BUTTON, &TWAppPublishReport::OnTestAndroidDevice, this);
    }
    // ReportHeight must stay in step with the rows added above, or the rows are clipped or leave
    // empty space.
    SetSize(kReportWidth, ReportHeight(*app));
    Layout();
    // On the screen: centred on the main window it covered that window's
    // top left, and its headline sat on the app tiles.
    CentreOnScreen(wxBOTH);
    FocusOK();
}

// Leaves app null; LinkPath and OnOpenFolder check for that to serve the re-signed IPA instead.
TWAppPublishReport::TWAppPublishReport(wxWindow* parent, const wxFileName& ipa, bool appStore)
    : ipaFile(ipa)
{
    BuildHead(parent, "AppPublishReport_Resigned");
    SetTitle(wxGetTranslation("AppPublishReport_ResignedTitle"));
    AddHeading("AppPublishReport_IPAOutput");
    // Reuses the iOS test id, which LinkPath maps to ipaFile whenever app is null.
    AddLink(REPORT_LINK_IOSTEST, ipaFile.GetFullPath());
    AddHelpButton("AppPublishReport_TestoniOSdevice")
        ->Bind(wxEVT_BUTTON, &TWAppPublishReport::OnTestIOSDevice, this);
    if (wxWindow* submit = FindWindow(XRCID("ID_SUBMIT_GOOGLEPLAY")))
        submit->Hide();
    // A package signed for devices cannot go to the store.
    if (!appStore)
        if (wxWindow* submit = FindWindow(XRCID("ID_SUBMIT_APPSTORE")))
            submit->Hide();
    // A fixed height for the single heading, link and button.
    SetSize(kReportWidth, 320);
    Layout();
    CentreOnScreen(wxBOTH);
    FocusOK();
}

void TWAppPublishReport::FocusOK()
{
    // The first control of the page is a help button, which Return would
    // press: the report starts on OK, so that Return closes it.
    if (wxWindow* ok = FindWindow(XRCID("ID_OK")))
        ok->SetFocus();
}

wxString TWAppPublishReport::LinkPath(int id) const
{
    // Without an app, every link id resolves to the IPA.
    if (!app)
        return ipaFile.GetFullPath();
    switch (id) {
    case REPORT_LINK_IOSTEST:
        return app->GetIOSTestFile().GetFullPath();
    case REPORT_LINK_APPSTORE:
        return app->GetAppStoreFile().GetFullPath();
    case REPORT_LINK_ANDROID:
        return app->GetAndroidFile().GetFullPath();
    default:
        // An unknown id yields an empty path, which OnSelectOutputFile ignores.
        return wxEmptyString;
    }
}

void TWAppPublishReport::OnSelectOutputFile(int link)
{
    const wxString path = LinkPath(link);
    if (!path.empty())
        ShellCommand::Get()->OpenFile(path);
}

void TWAppPublishReport::OnOpenFolder(wxCommandEvent&)
{
    if (!app) {
        ShellCommand::Get()->OpenFile(ipaFile.GetFullPath());
        return;
    }
    // The app's own subfolder under the output folder, where the packages were written.
    const wxString folder = app->config.outputPath + "/" + app->GetName() + "/";
    wxString entry;
    if (wxDir::Exists(folder)) {
        // Suppresses wx error messages while opening the folder; on failure the code falls through
        // to opening the folder itself.
        wxLogNull quiet; // an unreadable folder is revealed itself
        wxDir dir(folder);
        // Takes the first entry in wxDir's order, files, folders and hidden entries alike.
        if (dir.IsOpened() && dir.GetFirst(&entry, wxEmptyString,
                                           wxDIR_FILES | wxDIR_DIRS | wxDIR_HIDDEN)) {
            ShellCommand::Get()->OpenFile(folder + entry);
            return;
        }
    }
    // Reached when the folder is missing, unreadable or empty.
    ShellCommand::Get()->OpenFile(folder);
}

// Ends the report as its close box does, but not through Close(): closing
// clicks the escape button, which is this one.
void TWAppPublishReport::OnOK(wxCommandEvent&)
{
    // The same result code the escape key and close box give, so callers cannot tell OK apart from
    // closing.
    EndDialog(wxID_CANCEL);
}

void TWAppPublishReport::OnSubmitAppStore(wxCommandEvent&)
{
    // Each button only opens a help page; nothing is submitted from here.
    TWOpenHelpPage("tomewright/submit-to-appstore.html");
}

void TWAppPublishReport::OnSubmitGooglePlay(wxCommandEvent&)
{
    TWOpenHelpPage("tomewright/submit-to-googleplay.html");
}

void TWAppPublishReport::OnTestIOSDevice(wxCommandEvent&)
{
    TWOpenHelpPage("tomewright/test-on-ios.html");
}

void TWAppPublishReport::OnTestAndroidDevice(wxCommandEvent&)
{
    TWOpenHelpPage("tomewright/test-on-android.html");
}

// --- The failure dialog ------------------------------------------------------

wxBEGIN_EVENT_TABLE(TWAppPublishFailed, wxDialog)
    EVT_BUTTON(XRCID("ID_SENDLOG"), TWAppPublishFailed::OnSendLog)
    EVT_BUTTON(XRCID("ID_VIEWLOG"), TWAppPublishFailed::OnViewLog)
    EVT_BUTTON(XRCID("ID_CANCEL"), TWAppPublishFailed::OnCancel)
wxEND_EVENT_TABLE()

TWAppPublishFailed::TWAppPublishFailed(wxWindow* parent, TWApp* app)
    : TWAppPublishFailed(parent, wxString(), wxString(), app ? app->GetExportError() : wxString(),
                         app ? app->GetExportReason() : wxString())
{
}

// Empty title or headline keeps the layout's own wording, which speaks of publishing an app.
TWAppPublishFailed::TWAppPublishFailed(wxWindow* parent, const wxString& title,
                                       const wxString& headline, const wxString& error,
                                       const wxString& reason)
{
    wxXmlResource::Get()->LoadDialog(this, parent, "ID_PUBLISHFAILED");
    // Escape reaches the custom-id Close button only through this.
    SetEscapeId(XRCID("ID_CANCEL"));
    if (!title.empty())
        SetTitle(title);
    if (!headline.empty())
        if (auto* label = XRCCTRL(*this, "ID_FAILED_TITLE", wxStaticText))
            label->SetLabelText(headline);
    auto* message = XRCCTRL(*this, "ID_ERRORMSG", wxStaticText);
    wxASSERT_MSG(message, "ID_PUBLISHFAILED lacks ID_ERRORMSG");
    // The exporter's coded text, and under it what the system said when the
    // step failed ("Operation not permitted"), both unchanged.
    auto show = [](wxStaticText* label, const wxString& text) {
        if (!label)
            return;
        if (text.empty()) {
            // Collapsed to zero size as well as hidden, so the empty label takes no room in the
            // fitted dialog.
            label->SetSize(0, 0, 0, 0);
            label->Hide();
            return;
        }
        // A path has no blanks to break at: the wrapping breaks inside it.
        wxSetWrappedLabel(label, text, 400);
    };
    show(message, error);
    // The reason label is optional: show returns at once if the layout lacks it.
    show(XRCCTRL(*this, "ID_ERRORREASON", wxStaticText), reason);
    // Return closes the dialog: it opens on Close, not on Show Log.
    if (wxWindow* close = FindWindow(XRCID("ID_CANCEL")))
        close->SetFocus();
    // Size hints come from the sizer first, then Fit shrinks the dialog to the wrapped texts
    // before centring.
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Fit();
    Layout();
    Centre(wxBOTH);
}

void TWAppPublishFailed::OnSendLog(wxCommandEvent&)
{
    // Mails to the translated support address with a translated subject, no body, and the log file
    // passed along.
    ShellCommand::Get()->SendMail(wxGetTranslation("SupportEmail"),
                                  wxGetTranslation("Publish Failed"), wxEmptyString,
                                  wxFileName(TWLog::GetLogFile()));
}

void TWAppPublishFailed::OnViewLog(wxCommandEvent&)
{
    // Opens the same log file that Send Log uses.
    ShellCommand::Get()->OpenFile(wxFileName(TWLog::GetLogFile()).GetFullPath());
}

// Not through Close(): closing clicks the escape button, which is this one.
void TWAppPublishFailed::OnCancel(wxCommandEvent&)
{
    // Returns wxID_CANCEL, as OnOK in the report does.
    EndDialog(wxID_CANCEL);
}
