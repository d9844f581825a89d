// The remote folder picker: lists a folder of an FTP server, goes down by
// double-click and up by Back, makes folders; the caller takes GetFolder()
// after wxID_OK.  When its first listing fails, the user has had the
// message and the picker is never shown: there is no folder to pick from.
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

    // wxID_CANCEL at once, without showing anything, when the first listing
    // failed.
    int ShowModal() override;
    // Whether a listing has succeeded: false after ShowModal when the first
    // one failed and its message was shown.
    bool Listed() const { return listed; }
    // Whether the last listing failed because its folder holds too many
    // names: the folder is at fault then, not the server's settings.
    bool FolderHasTooManyNames() const { return ftp.tooManyNames; }

private:
    // Lists path, unless it breaks the rule of a host's folder: that is
    // refused in the program's words before anything reaches the server.
    void List(const wxString& path);
    // Puts path into the folder field as the picker's own choice.
    void ShowPath(const wxString& path);
    // True, after saying so, when path breaks the rule of a host's folder:
    // the user typed none of it, so the box says that the folder's name
    // is at fault, not what was typed.
    bool RefusePickedFolder(const wxString& path);
    void OnSelect(wxCommandEvent& event);
    void OnOpen(wxCommandEvent& event);
    void Open();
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
    bool listed = false; // a listing has succeeded
    wxString shownPath;  // what the picker itself last put into the field

    wxDECLARE_EVENT_TABLE();
};
