// The publishing window: one app exported to its packages, with progress.
//
// The window owns the export manager and is its handler: the handler
// callbacks arrive on the export thread and only queue events to the
// window; everything that touches a window or the app list happens on the
// GUI thread.  ShowModal ends with wxID_OK after a finished export, wxID_NO
// after a failed one and wxID_CANCEL when the window was closed.
#pragma once

#include <wx/dialog.h>

#include <atomic>
#include <functional>
#include <memory>

#include "TWAppExport.h"

class TWApp;
class wxStaticText;

wxDECLARE_EVENT(TWPUBLISH_OK, wxCommandEvent);
wxDECLARE_EVENT(TWPUBLISH_ERROR, wxCommandEvent);
wxDECLARE_EVENT(TWPUBLISH_PROGRESS, wxCommandEvent); // int = percent, string = label

class TWAppPublishWindow : public wxDialog, public TWAppExportHandler
{
public:
    TWAppPublishWindow(); // for the class factory only
    TWAppPublishWindow(TWApp* app, wxWindow* parent);
    // Deletes the export manager first, which stops and joins a running
    // export, before any control goes.
    ~TWAppPublishWindow() override;

    bool Validate() override;
    void ShowProgress(bool show);

    // Export thread.
    void OnExportUpdate(TWAppExport* exporter, long percent, const wxString& message) override;
    void OnExportError(const wxString& message) override;
    void OnExportFinish() override;

    // Where the exporters come from when Publish is pressed; by default the
    // manager's AddDefaultExport.  Tests put their own exporters in.
    using ExportFiller = std::function<void(TWAppExportManager* manager, TWApp* app)>;
    static void SetExportFiller(ExportFiller filler); // empty: default
    // The folder the user picked in the output-folder chooser; empty when
    // cancelled.  By default a wxDirDialog (GTK's native chooser cannot be
    // answered by a test).
    using FolderChooser = std::function<wxString(wxWindow* parent)>;
    static void SetFolderChooser(FolderChooser chooser); // empty: default

    // The refusal text (a translation key) for an output folder, or empty
    // when it may be used.  Paths are compared after normalisation
    // (absolute, "." and ".." resolved, trailing separators dropped, links
    // followed where they exist); a folder equal to or inside a local book's
    // folder is refused, or every export would copy the packages into the
    // book and the next export would carry them along.
    static wxString CheckOutputFolder(const TWApp& app, const wxString& folder);

    TWAppExportManager* GetExportManager() const { return exportManager; }

private:
    void OnExportClick(wxCommandEvent& event);
    void OnAbort(wxCommandEvent& event);
    void OnSelectOutputPath(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnExportEnd(wxCommandEvent& event);
    void EndExport(bool finished);
    void OnProgress(wxCommandEvent& event);
    void OnUpdateSelectOutputPath(wxUpdateUIEvent& event);

    TWApp* app = nullptr;
    TWAppExportManager* exportManager = nullptr;
    wxStaticText* info = nullptr;
    bool ended = false; // the modal loop was ended; later results are stale
    // Set on the export thread as it reports its result, before the thread
    // itself has ended: from then on there is nothing left to stop.
    std::atomic<bool> resultReported{false};

    wxDECLARE_DYNAMIC_CLASS(TWAppPublishWindow);
    wxDECLARE_EVENT_TABLE();
};
