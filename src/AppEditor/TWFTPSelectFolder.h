// The remote folder picker: lists a folder of an FTP server, goes down by
// double-click and up by Back, makes folders; the caller takes GetFolder()
// after wxID_OK.
#pragma once

#include <wx/dialog.h>

#include "TWEvent.h"
#include "TWFTP.h"

class wxListBox;
class wxTextCtrl;

class TWFTPSelectFolder : public wxDialog, public TWEventHandler
{
public:
    // Lists folder under the wait box before it returns.
    TWFTPSelectFolder(wxWindow* parent, TWFTPHost host, wxString folder);
    ~TWFTPSelectFolder() override;

    void OnTWEvent(int id, void* data) override;
    void OnFTPResult(int id, void* data);
    void OnDirList();
    void UpdateSelect();

    wxString GetFolder() const;

private:
    void List(const wxString& path);
    void OnSelect(wxCommandEvent& event);
    void OnOpen(wxCommandEvent& event);
    void OnBack(wxCommandEvent& event);
    void OnNew(wxCommandEvent& event);
    void OnUpdateBack(wxUpdateUIEvent& event);
    void OnOK(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

    TWFTP ftp;
    wxTextCtrl* folder = nullptr;
    wxString startFolder;
    wxListBox* folderList = nullptr;
    TWFTPHost host;
    wxString newFolderName;
    wxDialog* waitDialog = nullptr;

    wxDECLARE_EVENT_TABLE();
};
