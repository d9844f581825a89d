// The IPA re-signing tool: a chosen profile goes into an existing iOS
// package's app bundle, which is signed again with a chosen identity; the
// package is written back to the same file.
#pragma once

#include <wx/dialog.h>
#include <wx/filename.h>

#include <functional>
#include <memory>

#include "IOSTools.h" // ProvisioningTarget
#include "TWWorkerThread.h"

class wxChoice;

wxDECLARE_EVENT(TWCODESIGN_OK, wxCommandEvent);
wxDECLARE_EVENT(TWCODESIGN_ERROR, wxCommandEvent);

// The progress box shown while the worker runs; only the result ends it.
class TWCodesignIPAProgress : public wxDialog
{
public:
    explicit TWCodesignIPAProgress(wxWindow* parent);

private:
    void OnClose(wxCloseEvent& event);
};

// Where a worker's result goes.  The tool and the worker share it: the tool
// clears it when it goes, so a result that arrives later is dropped.
class TWCodesignResultSink
{
public:
    explicit TWCodesignResultSink(wxEvtHandler* handler) : handler(handler) {}
    // reason: what the system said when the run failed (the event's string).
    void Post(const wxEventType& type, const wxString& reason = wxString());
    void Detach();

private:
    wxMutex lock;
    wxEvtHandler* handler;
};

class TWCodesignIPAThread : public TWWorkerThread
{
public:
    // kind: the profile's own (IOS_CheckProvisioningTarget), which the
    // entitlements are made to fit.
    TWCodesignIPAThread(std::shared_ptr<TWCodesignResultSink> sink, const wxFileName& ipa,
                        const wxString& provisionFile, ProvisioningTarget kind,
                        const wxString& certSha1);

    // The whole job; true on success, else reason says why the failing step
    // failed, as its log lines do.  Entry() runs it and posts the result; on
    // another worker thread it works alike (the reasons are that thread's
    // log records).
    bool Resign(wxString& reason);

protected:
    ExitCode Entry() override;

private:
    std::shared_ptr<TWCodesignResultSink> sink;
    wxFileName ipaFile;
    wxString provisionFile;
    ProvisioningTarget kind;
    wxString certSha1;
};

class TWCodesignIPA : public wxDialog
{
public:
    explicit TWCodesignIPA(wxWindow* parent);
    ~TWCodesignIPA() override;

    bool Validate() override;
    void UpdateCA();
    void UpdateProvision();

    // The IPA to re-sign (what the source label shows).
    void SetSourceFile(const wxString& path);
    wxString GetSourceFile() const;

    // Chooser seam: the IPA the user picked; empty when cancelled.  By
    // default a wxFileDialog.
    using FileChooser = std::function<wxString(wxWindow* parent)>;
    static void SetFileChooser(FileChooser chooser);

private:
    void OnCodesign(wxCommandEvent& event);
    void OnSelectSourceFile(wxCommandEvent& event);
    void OnAddProvision(wxCommandEvent& event);
    void OnEditProvision(wxCommandEvent& event);
    void OnCodesignOK(wxCommandEvent& event);
    void OnCodesignError(wxCommandEvent& event);
    void OnHowtoCodesign();
    void OnHowtoCreateProvisioning();

    wxChoice* testCA = nullptr;
    wxChoice* testProvision = nullptr;
    TWCodesignIPAThread* thread = nullptr;
    TWCodesignIPAProgress* progress = nullptr;
    // The run's profile is an App Store profile, by the profile itself: the
    // report offers the store and the entitlements say so alike.
    bool appStoreProfile = false;
    std::shared_ptr<TWCodesignResultSink> sink;

    wxDECLARE_EVENT_TABLE();
};
