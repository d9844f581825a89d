/*
 * Runs a list of app exporters one after another on a joinable worker thread, and turns each
 * exporter's step reports into a percentage for the whole run. The manager owns the exporters and
 * the thread. The thread lends one work folder to every exporter, resets their step counts and
 * adds up their planned steps, then calls each DoExport in list order. It also acts as every
 * exporter's handler: an update becomes a run percentage, and an error marks the run aborted. The
 * run ends at the first failure, abort or stop request, and OnExportFinish is sent only after
 * every exporter succeeds.
 */
#include "TWAppExport.h"

#include <wx/intl.h>
#include <wx/log.h>

#include "ShellCommand.h"
#include "TWAndroidAppExport.h"
#include "TWAddress.h"
#include "TWApp.h"
#include "TWEBookLoader.h"
#include "TWSystemError.h"
#include "TWStop.h"
#include "TWIOSAppExport.h"
#include "TWWorkFolder.h"


wxString TWBookCopyError(const wxString& bookPath, const wxString& outsideLink)
{
    // An empty outsideLink means no link left the book's folder, so the failure reads as a missing
    // book.
    if (outsideLink.empty())
        return wxString::Format("The eBook does not exist: %s.", bookPath);
    return TWBookOutsideLinkText(bookPath, outsideLink);
}

wxString TWOnlineBookImageError(const TWBookInfo& book, int code)
{
    return wxString::Format("Could not create eBook: \"%s\" (%s), whose first page's image is not "
                            "in the program's cache. Error Code: %d",
                            book.title, TWMaskedAddress(book.url), code);
}

// --- TWAppExport ---------------------------------------------------------------

TWAppExport::TWAppExport(TWApp* app, TWAppExportHandler* handler)
    : app(app), handler(handler)
{
}

TWAppExport::~TWAppExport() = default;

bool TWAppExport::DoExport()
{
    return false;
}

void TWAppExport::ReportStep(const char* key)
{
    // Without a handler, step stays unchanged, so an exporter run on its own counts nothing.
    if (!handler)
        return;
    ++step;
    handler->OnExportUpdate(this, step, wxGetTranslation(wxString::FromUTF8(key)));
}

wxString TWAppExport::TakeWorkFolder(wxString& why)
{
    // During a thread run the lent folder is used, and ownFolder is left as it is.
    if (!workFolder.empty())
        return workFolder;
    ownFolder.reset(); // an earlier run's files go first
    ownFolder = std::make_unique<TWWorkFolder>(TWJob::Export);
    // Callers must test for an empty result; why then holds the user's text.
    if (!ownFolder->IsOk()) {
        why = ownFolder->Why();
        return wxString();
    }
    return ownFolder->Path();
}

bool TWAppExport::StopRequested()
{
    return TWStopRequested();
}

// --- TWExportThread ------------------------------------------------------------

TWExportThread::TWExportThread(std::vector<TWAppExport*>* exports, TWAppExportHandler* ui)
    : TWWorkerThread(wxTHREAD_JOINABLE), exports(exports), ui(ui)
{
}

long TWExportThread::Percentage(long stepSum, long maxStep)
{
    // This guard prevents a division by zero. Example: Percentage(3, 8) gives 3/8 = 0.375, times
    // 100 is 37.5, which is truncated to 37.
    if (maxStep <= 0)
        return 0;
    const float share = static_cast<float>(stepSum) / static_cast<float>(maxStep);
    const float percent = share * 100.0f;
    return static_cast<long>(percent);
}

wxThread::ExitCode TWExportThread::Entry()
{
    TWSystemReasonLog log;
    // reasons points at this stack log only while RunExports runs, and it is cleared before the
    // log is destroyed.
    reasons = &log;
    RunExports();
    reasons = nullptr;
    return 0;
}

void TWExportThread::RunExports()
{
    // Reasons left from an earlier run are cleared so they cannot show for this one.
    for (TWAppExport* exporter : *exports)
        if (exporter->app)
            exporter->app->SetExportReason(wxString());
    // The run's own folder, removed when the run ends however it ends:
    // another instance of the program may export at the same time.
    TWWorkFolder folder(TWJob::Export);
    if (!folder.IsOk()) {
        for (TWAppExport* exporter : *exports)
            if (exporter->app)
                exporter->app->SetExportError(folder.Why());
        if (ui)
            ui->OnExportError(wxString());
        return;
    }
    // Lend's destructor clears every exporter's workFolder on each return path. Because lent is
    // destroyed before folder, no exporter keeps the path of the removed folder.
    struct Lend
    {
        std::vector<TWAppExport*>& exports;
        Lend(std::vector<TWAppExport*>& exports, const wxString& path) : exports(exports)
        {
            for (TWAppExport* exporter : exports)
                exporter->workFolder = path;
        }
        ~Lend()
        {
            for (TWAppExport* exporter : exports)
                exporter->workFolder.clear();
        }
    } lent(*exports, folder.Path());

    maxStep = 0;
    aborted = false;
    stepUnderWay.clear();
    for (TWAppExport* exporter : *exports) {
        // The thread replaces any handler the exporter was built with; AddDefaultExport passes
        // null.
        exporter->handler = this;
        // Counts left from an earlier run would count again in this run's
        // percentage until the exporter's own reset.
        exporter->step = 0;
        maxStep += exporter->maxStep;
    }
    // With no planned steps there is no percentage to give, so the run fails before any exporter
    // starts.
    if (maxStep <= 0) {
        if (ui)
            ui->OnExportError(wxString());
        return;
    }

    for (TWAppExport* exporter : *exports) {
        bool ok = false;
        try {
            // Exceptions become an ordinary failure, so they never leave the thread's Entry.
            ok = exporter->DoExport();
        } catch (const std::exception& e) {
            wxLogError("AppExport exporter failed: %s", wxString::FromUTF8(e.what()));
            ok = false;
        } catch (...) {
            wxLogError("AppExport exporter failed with an unknown error");
            ok = false;
        }
        // The stop request is checked after each exporter. A stopped run logs one line and sends
        // neither an error nor a finish.
        const bool stopped = TWStopRequested();
        if (stopped)
            LogStop();
        else if ((aborted || !ok) && exporter->app)
            exporter->app->SetExportReason(reasons ? reasons->Last() : wxString());
        // The user has already heard this failure once, so no second OnExportError is sent.
        if (aborted)
            return; // the exporter has reported its failure itself
        if (!ok) {
            if (ui)
                ui->OnExportError(wxString());
            return;
        }
        if (stopped)
            return;
    }

    if (ui)
        ui->OnExportFinish();
}

void TWExportThread::LogStop()
{
    // The one line of a stopped run: no step under way failed.
    const wxString why = TWAllWorkStopped() ? ": the program is ending" : " on request";
    if (stepUnderWay.empty())
        wxLogMessage("AppExport stopped%s", why);
    else
        wxLogMessage("AppExport stopped%s, in the step \"%s\"", why, stepUnderWay);
}

void TWExportThread::OnExportUpdate(TWAppExport* exporter, long value, const wxString& message)
{
    // The label is kept even after an abort, so LogStop can name the step.
    stepUnderWay = message;
    if (aborted)
        return;
    // A new step: what earlier steps logged is not its reason.
    if (reasons)
        reasons->Forget();
    long sum = 0;
    // The sum covers every exporter. Example: the first finished 5 of 5 and the second is at 2 of
    // 3, so 7 of 8 gives 87.
    for (TWAppExport* e : *exports)
        sum += e->step;
    if (!ui)
        return;
    ui->OnExportUpdate(exporter, Percentage(sum, maxStep), message);
}

void TWExportThread::OnExportError(const wxString& message)
{
    // Only the first error reaches the window.
    if (aborted)
        return;
    aborted = true;
    if (ui)
        ui->OnExportError(message);
}

// --- TWAppExportManager --------------------------------------------------------

TWAppExportManager::TWAppExportManager(TWApp* app, TWAppExportHandler* handler)
    : app(app), handler(handler)
{
}

TWAppExportManager::~TWAppExportManager()
{
    // The thread reads the exporters through a pointer, so it must be joined before they are
    // deleted.
    StopExport();
    for (TWAppExport* exporter : exports)
        delete exporter;
    exports.clear();
}

void TWAppExportManager::AddExport(TWAppExport* exporter)
{
    if (IsExporting()) {
        // The export thread reads the list through a pointer.
        wxLogError("AppExport cannot add an exporter while exporting");
        // Ownership passes even on refusal, so the refused exporter is deleted here.
        delete exporter;
        return;
    }
    if (exporter)
        exports.push_back(exporter);
}

void TWAppExportManager::AddDefaultExport()
{
    AddExport(new TWAndroidAppExport(app, nullptr));
    AddExport(new TWIOSAppExport(app, nullptr));
}

void TWAppExportManager::DoExport(bool wait)
{
    if (IsExporting()) {
        wxLogMessage("AppExport export is runing");
        return;
    }
    if (exports.empty()) {
        wxLogMessage("AppExport export list is empty");
        return;
    }

    // The thread object of a run that ended by itself is joined and deleted before a new one is
    // made.
    StopExport();
    thread = new TWExportThread(&exports, handler);
    if (thread->Create() != wxTHREAD_NO_ERROR || thread->Run() != wxTHREAD_NO_ERROR) {
        wxLogError("AppExport cannot start the export thread");
        delete thread;
        thread = nullptr;
        // A thread that cannot start is reported like any failed run, with an empty text.
        if (handler)
            handler->OnExportError(wxString());
        return;
    }
    // The thread object stays after waiting, until the next DoExport or StopExport discards it.
    if (wait)
        thread->Wait(wxTHREAD_WAIT_BLOCK);
}

void TWAppExportManager::StopExport()
{
    if (!thread)
        return;
    if (thread->IsAlive())
        thread->Delete(nullptr, wxTHREAD_WAIT_BLOCK); // sets the stop request and joins
    // A thread that ended by itself still has to be joined.
    thread->Wait(wxTHREAD_WAIT_BLOCK);
    delete thread;
    thread = nullptr;
}

bool TWAppExportManager::IsExporting() const
{
    // A thread that has ended but not been joined counts as not exporting.
    return thread && thread->IsAlive();
}
