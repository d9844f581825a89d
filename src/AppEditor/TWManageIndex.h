// The library-index dialog (the app's index address, saving the index to a
// file, uploading it) and the report shown after the index was saved.
#pragma once

#include <wx/dialog.h>

#include <functional>

class TWApp;
class wxTextCtrl;

class TWManageIndex : public wxDialog
{
public:
    TWManageIndex(wxWindow* parent, TWApp* app);

    // Checks the address and stores it in the app (in memory).
    bool Validate() override;

    // Opens the dialog modally for app (the publication page's opener).
    static void Open(wxWindow* parent, TWApp* app);

    // Tests answer the save chooser here (GTK's native chooser cannot be
    // driven): given the proposed file name, the chosen path or "" for
    // cancelled.  Empty: the toolkit's chooser.
    using SaveChooser = std::function<wxString(const wxString& proposedName)>;
    static void SetSaveChooser(SaveChooser chooser);

private:
    void OnUpload(wxCommandEvent& event);
    void OnGenerate(wxCommandEvent& event);
    void OnOK(wxCommandEvent& event);

    wxTextCtrl* serverURLText = nullptr;
    wxString fileName;
    TWApp* app;

    wxDECLARE_EVENT_TABLE();
};

class ServerListGenerateReport : public wxDialog
{
public:
    ServerListGenerateReport(wxWindow* parent, const wxString& path);

private:
    void OnOpen(wxCommandEvent& event);
    void OnClose(wxCommandEvent& event);
    void OnSelectOutputFile();

    wxString filePath;

    wxDECLARE_EVENT_TABLE();
};
