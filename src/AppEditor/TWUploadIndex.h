// The library-index upload dialog: a host chosen from the host list or
// typed, the index written to a work folder of the upload, a check for a
// file of the same name on the server, the upload, and the report with the
// index's web address.
#pragma once

#include <wx/dialog.h>
#include <wx/filename.h>
#include <wx/timer.h>

#include <memory>

#include "TWEvent.h"
#include "TWFTP.h"
#include "TWWorkFolder.h"

class TWApp;
class wxComboBox;
class wxTextCtrl;

class TWUploadIndex : public wxDialog, public TWEventHandler
{
public:
    TWUploadIndex(wxWindow* parent, TWApp* app);
    ~TWUploadIndex() override;

    void LoadHostList();
    void LoadHostInfo();
    void SaveHostInfo();
    TWFTPHost GetHostInfo();
    void UpdateHostInfo();
    bool Validate() override;
    void OnTWEvent(int id, void* data) override;
    void OnFTPResult(int id, void* data);

    TWFTP ftp;
    wxString indexURL;

private:
    void OnAdd(wxCommandEvent& event);
    void OnEdit(wxCommandEvent& event);
    void OnRemove(wxCommandEvent& event);
    void OnSelectFolder(wxCommandEvent& event);
    void OnUpload(wxCommandEvent& event);
    void OnSelectChange(wxCommandEvent& event);
    void OnUpdateUI(wxUpdateUIEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnOK(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);

    void FillHostList(int labelWidth);
    // The width a host's name may take in the list as it is now.
    int HostNameWidth() const;
    long IdAt(int position) const;
    TWFTPHost TypedHost() const;
    // False, with the message and the focus on the field, when the folder
    // breaks the character rule of a host's folder (a value that reached
    // the field without being typed: a host stored so, a picked folder).
    bool FolderKeepsTheRule();

    wxComboBox* hostList = nullptr;
    wxTextCtrl* address = nullptr;
    wxTextCtrl* httpAddress = nullptr;
    wxTextCtrl* username = nullptr;
    wxTextCtrl* password = nullptr;
    wxTextCtrl* folder = nullptr;
    wxDialog* waitDialog = nullptr;
    TWApp* app;
    wxTimer timer;
    std::unique_ptr<TWWorkFolder> indexFolder; // holds indexFile
    wxFileName indexFile;
    TWFTPHost host;
    // The listing found a file of the index's name: the question comes once
    // the wait box is gone, over this dialog.
    bool askToReplace = false;
    int selection = 0;
    int listWidth = 0; // the host list's width as laid out, in pixels

    wxDECLARE_EVENT_TABLE();
};

class TWUploadLibraryIndexReport : public wxDialog
{
public:
    // note, when not empty, is shown under the address.
    TWUploadLibraryIndexReport(wxWindow* parent, const wxString& url,
                               const wxString& note = wxString());

private:
    void OnOk(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};
