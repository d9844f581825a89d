// The two dialogs that close the publishing road: the report of what was
// written, and the failure dialog with the exporter's message and the log.
#pragma once

#include <wx/dialog.h>
#include <wx/filename.h>

class TWApp;
class wxStaticText;

// Window ids of the package links in the report.
enum
{
    REPORT_LINK_IOSTEST = 1, // or the re-signed IPA
    REPORT_LINK_APPSTORE = 2,
    REPORT_LINK_ANDROID = 3,
};

class TWAppPublishReport : public wxDialog
{
public:
    TWAppPublishReport(wxWindow* parent, TWApp* app);          // a finished export
    // A re-signed IPA; appStore: it was signed with an App Store profile,
    // so that it can be submitted.
    TWAppPublishReport(wxWindow* parent, const wxFileName& ipa, bool appStore);

    // The height the report of app takes (800 wide), from its switches and
    // signing flags.
    static int ReportHeight(const TWApp& app);
    // True when one of the packages the export wrote was left unsigned (an
    // iOS package the exporter could not sign).
    static bool HasUnsignedPackage(const TWApp& app);

private:
    void FocusOK();
    void BuildHead(wxWindow* parent, const wxString& headlineKey);
    void AddHeading(const wxString& key);
    void AddLink(int id, const wxString& path);
    void AddNote(const wxString& key);
    wxButton* AddHelpButton(const wxString& key);
    wxString LinkPath(int id) const;

    void OnSelectOutputFile(int link); // by the link's window id
    void OnOpenFolder(wxCommandEvent& event);
    void OnOK(wxCommandEvent& event);
    void OnSubmitAppStore(wxCommandEvent& event);
    void OnSubmitGooglePlay(wxCommandEvent& event);
    void OnTestIOSDevice(wxCommandEvent& event);
    void OnTestAndroidDevice(wxCommandEvent& event);

    TWApp* app = nullptr;
    wxFileName ipaFile;
    wxWindow* infoPanel = nullptr;
    int notePoints = 0;

    wxDECLARE_EVENT_TABLE();
};

class TWAppPublishFailed : public wxDialog
{
public:
    TWAppPublishFailed(wxWindow* parent, TWApp* app); // app may be null
    // A failure of no app's (re-signing a package), with its own title and
    // headline (empty: the layout's, which speak of publishing an app), its
    // coded text (empty for none), and the reason: what the system or the
    // failing step said.
    TWAppPublishFailed(wxWindow* parent, const wxString& title, const wxString& headline,
                       const wxString& error, const wxString& reason);

private:
    void OnSendLog(wxCommandEvent& event);
    void OnViewLog(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};
