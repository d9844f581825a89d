#include "TWAppExport.h"

#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/time.h>

#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "ShellCommand.h"
#include "TWAndroidAppExport.h"
#include "TWApp.h"
#include "TWConfig.h"
#include "TWFileUtil.h"
#include "TWIOSAppExport.h"

namespace {

const char kOutputFolderName[] = "TomewrightOutput";
const char kStaleMark[] = ".stale-";

// Removes links without following them, and names that are no UTF-8 (which
// the toolkit's folder walk skips, leaving the folder in place).  Whoever
// needs the folder gone checks for it.
void RemoveTree(const wxString& folder)
{
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(folder.utf8_string()), error);
}

// The work folder of every exporter.  Emptied after a successful run; a
// failed or stopped run leaves it (for whoever wants to see what went wrong)
// until the next run starts.
void RemoveOutputTempFolder()
{
    const wxString temp = TWConfig::GetTempPath();
    if (!temp.empty())
        RemoveTree(temp + "/" + kOutputFolderName);
}

// Each run starts in a work folder of its own: nothing that an earlier run
// left (a run that failed, was stopped or was killed with its tools) is
// ever taken for this run's files.  A folder that cannot be removed whole is
// renamed aside and removed at a later run.  False, with the text for the
// user, when no fresh folder can be had.
bool MakeFreshOutputTempFolder(wxString& why)
{
    const wxString temp = TWConfig::GetTempPath(&why);
    if (temp.empty())
        return false;
    const wxString folder = temp + "/" + kOutputFolderName;

    // Folders set aside by earlier runs go first.
    wxArrayString stale;
    wxDir dir(temp);
    wxString name;
    const wxString pattern = wxString(kOutputFolderName) + kStaleMark + "*";
    for (bool more = dir.IsOpened() && dir.GetFirst(&name, pattern, wxDIR_DIRS | wxDIR_HIDDEN);
         more; more = dir.GetNext(&name))
        stale.Add(temp + "/" + name);
    for (const wxString& old : stale)
        RemoveTree(old);

    RemoveTree(folder);
    if (wxFileName::Exists(folder, wxFILE_EXISTS_ANY | wxFILE_EXISTS_NO_FOLLOW)) {
        const wxString aside = wxString::Format("%s%s%ld-%lld", folder, kStaleMark, long(::getpid()),
                                                static_cast<long long>(wxGetUTCTimeMillis().GetValue()));
        if (!wxRenameFile(folder, aside, false)) {
            why = wxString::Format("The work folder %s of an earlier export could not be removed. "
                                   "Remove it, then publish again.",
                                   folder);
            wxLogError("%s", why);
            return false;
        }
        wxLogMessage("AppExport moved the old work folder aside to %s", aside);
    }
    if (TWConfig::GetOutputTempPath().GetFullPath() != folder || !wxFileName::DirExists(folder)) {
        why = wxString::Format("The work folder %s could not be made. Make sure it can be "
                               "created, then publish again.",
                               folder);
        wxLogError("%s", why);
        return false;
    }
    return true;
}

} // namespace

wxString TWBookCopyError(const wxString& bookPath, const wxString& outsideLink)
{
    if (outsideLink.empty())
        return wxString::Format("The eBook does not exist: %s.", bookPath);
    return wxString::Format("The eBook %s holds a link that leads outside its folder: %s. "
                            "Only what is inside the book's folder can go into an app: remove "
                            "the link, or put what it leads to into the book.",
                            bookPath, outsideLink);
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
    if (!handler)
        return;
    ++step;
    handler->OnExportUpdate(this, step, wxGetTranslation(wxString::FromUTF8(key)));
}

bool TWAppExport::StopRequested()
{
    wxThread* current = wxThread::This();
    return current && current->TestDestroy();
}

// --- TWExportThread ------------------------------------------------------------

TWExportThread::TWExportThread(std::vector<TWAppExport*>* exports, TWAppExportHandler* ui)
    : wxThread(wxTHREAD_JOINABLE), exports(exports), ui(ui)
{
}

long TWExportThread::Percentage(long stepSum, long maxStep)
{
    if (maxStep <= 0)
        return 0;
    const float share = static_cast<float>(stepSum) / static_cast<float>(maxStep);
    const float percent = share * 100.0f;
    return static_cast<long>(percent);
}

wxThread::ExitCode TWExportThread::Entry()
{
    TWSystemReasonLog log;
    reasons = &log;
    RunExports();
    reasons = nullptr;
    return 0;
}

void TWExportThread::OnDelete()
{
    ShellCommand::EndToolsOfThread(GetId());
}

void TWExportThread::RunExports()
{
    for (TWAppExport* exporter : *exports)
        if (exporter->app)
            exporter->app->SetExportReason(wxString());
    wxString why;
    if (!MakeFreshOutputTempFolder(why)) {
        for (TWAppExport* exporter : *exports)
            if (exporter->app)
                exporter->app->SetExportError(why);
        if (ui)
            ui->OnExportError(wxString());
        return;
    }

    maxStep = 0;
    aborted = false;
    for (TWAppExport* exporter : *exports) {
        exporter->handler = this;
        // Counts left from an earlier run would count again in this run's
        // percentage until the exporter's own reset.
        exporter->step = 0;
        maxStep += exporter->maxStep;
    }
    if (maxStep <= 0) {
        if (ui)
            ui->OnExportError(wxString());
        return;
    }

    for (TWAppExport* exporter : *exports) {
        bool ok = false;
        try {
            ok = exporter->DoExport();
        } catch (const std::exception& e) {
            wxLogError("AppExport exporter failed: %s", wxString::FromUTF8(e.what()));
            ok = false;
        } catch (...) {
            wxLogError("AppExport exporter failed with an unknown error");
            ok = false;
        }
        if ((aborted || !ok) && exporter->app)
            exporter->app->SetExportReason(reasons ? reasons->Last() : wxString());
        if (aborted)
            return; // the exporter has reported its failure itself
        if (!ok) {
            if (ui)
                ui->OnExportError(wxString());
            return;
        }
        if (TestDestroy())
            return;
    }

    if (ui)
        ui->OnExportFinish();
    RemoveOutputTempFolder();
}

void TWExportThread::OnExportUpdate(TWAppExport* exporter, long value, const wxString& message)
{
    if (aborted)
        return;
    // A new step: what earlier steps logged is not its reason.
    if (reasons)
        reasons->Forget();
    long sum = 0;
    for (TWAppExport* e : *exports)
        sum += e->step;
    if (!ui)
        return;
    ui->OnExportUpdate(exporter, Percentage(sum, maxStep), message);
}

void TWExportThread::OnExportError(const wxString& message)
{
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

    StopExport();
    thread = new TWExportThread(&exports, handler);
    if (thread->Create() != wxTHREAD_NO_ERROR || thread->Run() != wxTHREAD_NO_ERROR) {
        wxLogError("AppExport cannot start the export thread");
        delete thread;
        thread = nullptr;
        if (handler)
            handler->OnExportError(wxString());
        return;
    }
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
    return thread && thread->IsAlive();
}
