// The book editor: a local e-book folder or an online book by address,
// free or sold under a product id, with a publish date.  An online book is
// checked on a worker thread (its description and first page fetched, the
// page stored in the image cache) before the editor accepts it.
#pragma once

#include <wx/dialog.h>

#include <atomic>

#include "TWBookInfo.h"
#include "TWWorkerThread.h"

class TWApp;
class wxSizer;

wxDECLARE_EVENT(TWURLCheckSuccessedEvent, wxCommandEvent);
wxDECLARE_EVENT(TWURLCheckFailedEvent, wxCommandEvent);

class TWPublicationEditor : public wxDialog
{
public:
    // book null: a new book, of the type the configuration proposes.  app:
    // the app the book is for, which tells of a local book it cannot
    // build with (TWApp::AndroidBookNotice) when the book is accepted.
    TWPublicationEditor(wxWindow* parent, TWBookInfo* book, const TWApp* app = nullptr);

    TWBookInfo* GetBook() { return &book; }

    bool ProcessEvent(wxEvent& event) override;
    bool Validate() override;

    // Runs the online check behind the wait box; true when it passed.
    bool CheckURL();
    // The check itself, on the worker thread.
    bool DoCheckURL();
    void EndCheckURL(bool ok);
    void updateUI();

    // The deadline of each address the check fetches, in seconds: from the
    // first connection to the last byte, its retries included.
    static void SetFetchDeadline(int seconds);

    wxDialog* GetWaitDialog() const { return waitDialog; }

private:
    void OnOK(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnSelectPath(wxCommandEvent& event);
    void OnDateSelect(wxCommandEvent& event);
    void OnURLType(wxCommandEvent& event);
    void OnLocalType(wxCommandEvent& event);
    void OnPriceFree(wxCommandEvent& event);
    void OnPricePay(wxCommandEvent& event);
    bool Fail(const char* key, const char* focus);

    TWBookInfo* sourceBook;
    const TWApp* app;
    TWBookInfo book;
    wxSizer* localPathSizer = nullptr;
    wxSizer* urlSizer = nullptr;
    wxString publishDateText;
    wxDialog* waitDialog = nullptr;
    wxSizer* iapSizer = nullptr;
    bool isFree = true;
    bool checking = false;
    // Raised when the wait box has ended: the worker then stops.
    std::atomic<bool> stopCheck{false};

    wxDECLARE_EVENT_TABLE();
};

class TWCheckPublicationURLThread : public TWWorkerThread
{
public:
    explicit TWCheckPublicationURLThread(TWPublicationEditor* editor)
        : TWWorkerThread(wxTHREAD_JOINABLE), editor(editor)
    {
    }

protected:
    ExitCode Entry() override;

private:
    TWPublicationEditor* editor;
};
