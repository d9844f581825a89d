// Making a remote folder: CWD into the parent (unless it is the log-in
// folder), MKD.
#include "TWFTPThreads.h"

#include <wx/log.h>

#include "TWAddress.h"
#include "TWEvent.h"
#include "TWFTPConnection.h"

// The requester is held weakly, so once the TWFTP that owns it is gone, Report has nothing to
// call.
TWFTPNewDirThread::TWFTPNewDirThread(const TWFTPHost& host, const wxString& parent,
                                     const wxString& name,
                                     std::weak_ptr<TWFTP::Requester> requester)
    : host(host), parent(parent), name(name),
      requester(std::move(requester))
{
}

// Runs on the worker. At the first step that fails, it fills failure from the connection, so the
// cause names that step.
bool TWFTPNewDirThread::MakeFolder(const TWFTPHost& host, const wxString& parent,
                                   const wxString& name, TWFTPFailure& failure)
{
    wxLogMessage("FTP Create Folder %s", name);
    wxLogMessage("FTP connect to: %s ", TWMaskedAddress(host.address));
    // Both names go to the server as command arguments, so they are checked before any connection
    // opens.
    if (!TWFTPConnection::IsSafeArgument(name) || !TWFTPConnection::IsSafeArgument(parent)) {
        failure.cause = "FTP refused a folder name holding a line break";
        wxLogMessage("%s", failure.cause);
        return false;
    }
    TWFTPConnection ftp;
    if (!ftp.Open(host)) {
        wxLogMessage("FTP connect failed");
        failure = ftp.Failure();
        return false;
    }
    // An empty parent means the log-in folder, so no CWD is sent.
    if (!parent.empty() && !ftp.EnterFolder(parent)) {
        wxLogMessage("FTP Change dir failed, %s", parent);
        failure = ftp.Failure();
        return false;
    }
    if (!ftp.MakeFolder(name)) {
        wxLogMessage("FTP create folder error, %s", name);
        failure = ftp.Failure();
        return false;
    }
    return true;
}

// The lambda runs on the GUI thread and checks owner there, so a result arriving after the TWFTP
// destructor cleared it is dropped.
void TWFTPNewDirThread::Report(std::weak_ptr<TWFTP::Requester> requester, bool ok,
                               const wxString& name, const TWFTPFailure& failure)
{
    TWEvent::Get()->CallAfter([requester, ok, name, failure] {
        if (auto alive = requester.lock(); alive && alive->owner)
            alive->owner->OnNewDir(ok, name, failure);
    });
}

wxThread::ExitCode TWFTPNewDirThread::Entry()
{
    TWFTPFailure failure;
    const bool ok = MakeFolder(host, parent, name, failure);
    Report(requester, ok, name, failure);
    return nullptr;
}
