// Listing a remote folder: CWD (unless the log-in folder is meant), NLST.
#include "TWFTPThreads.h"

#include <wx/log.h>

#include "TWAddress.h"
#include "TWEvent.h"
#include "TWFTPConnection.h"

TWFTPGetDirThread::TWFTPGetDirThread(const TWFTPHost& host, const wxString& folder,
                                     std::weak_ptr<TWFTP::Requester> requester, void* tag)
    : host(host), folder(folder),
      requester(std::move(requester)), tag(tag)
{
}

bool TWFTPGetDirThread::List(const TWFTPHost& host, const wxString& folder,
                             wxArrayString& names, TWFTPFailure& failure)
{
    wxLogMessage("FTP Get all files %s", folder);
    wxLogMessage("FTP connect to: %s, %s ", TWMaskedAddress(host.address), folder);
    if (!TWFTPConnection::IsSafeArgument(folder)) {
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
    if (!folder.empty() && !ftp.EnterFolder(folder)) {
        wxLogMessage("FTP Change dir failed");
        failure = ftp.Failure();
        return false;
    }
    const TWFTPConnection::ListResult listed = ftp.ListNames(names);
    switch (listed) {
    case TWFTPConnection::ListResult::Listed:
        return true;
    case TWFTPConnection::ListResult::NoFiles:
        wxLogMessage("FTP dir list is empty");
        names.clear();
        return true;
    case TWFTPConnection::ListResult::TooLarge:
    case TWFTPConnection::ListResult::TimedOut:
    case TWFTPConnection::ListResult::Failed:
        break;
    }
    // A listing cut short must not pass for a folder without the file the
    // upload would replace.
    wxLogMessage("FTP dir list failed");
    names.clear();
    failure = ftp.Failure();
    // A listing that did not come whole in time is a server that did not
    // answer in time, as at any other step; one too large is the folder's
    // doing, not the host's settings'.
    failure.noAnswer = failure.noAnswer || listed == TWFTPConnection::ListResult::TimedOut;
    failure.tooManyNames = listed == TWFTPConnection::ListResult::TooLarge;
    return false;
}

void TWFTPGetDirThread::Report(std::weak_ptr<TWFTP::Requester> requester, bool ok,
                               const wxString& folder, const wxArrayString& names, void* tag,
                               const TWFTPFailure& failure)
{
    TWEvent::Get()->CallAfter([requester, ok, folder, names, tag, failure] {
        if (auto alive = requester.lock(); alive && alive->owner)
            alive->owner->OnGetDir(ok, folder, names, tag, failure);
    });
}

wxThread::ExitCode TWFTPGetDirThread::Entry()
{
    wxArrayString names;
    TWFTPFailure failure;
    const bool ok = List(host, folder, names, failure);
    Report(requester, ok, folder, names, tag, failure);
    return nullptr;
}
