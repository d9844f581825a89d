// Uploading one file: CWD into the host's folder (unless it is empty),
// TYPE I, STOR under the file's own name.
#include "TWFTPThreads.h"

#include <wx/log.h>

#include "TWAddress.h"
#include "TWEvent.h"
#include "TWFTPConnection.h"

TWFTPUploadThread::TWFTPUploadThread(const TWFTPHost& host, const wxFileName& file,
                                     std::weak_ptr<TWFTP::Requester> requester)
    : wxThread(wxTHREAD_DETACHED), host(host), file(file), requester(std::move(requester))
{
}

bool TWFTPUploadThread::Upload(const TWFTPHost& host, const wxFileName& file,
                               TWFTPFailure& failure)
{
    wxLogMessage("FTP Upload %s to %s/%s", file.GetFullPath(), host.folder, file.GetFullName());
    wxLogMessage("FTP connect to: %s ", TWMaskedAddress(host.address));
    if (!TWFTPConnection::IsSafeArgument(host.folder) ||
        !TWFTPConnection::IsSafeArgument(file.GetFullName())) {
        failure.cause = "FTP refused a folder or file name holding a line break";
        wxLogMessage("%s", failure.cause);
        return false;
    }
    TWFTPConnection ftp;
    if (!ftp.Open(host)) {
        wxLogMessage("FTP connect failed");
        failure = ftp.Failure();
        return false;
    }
    if (!host.folder.empty() && !ftp.EnterFolder(host.folder)) {
        wxLogMessage("FTP Change dir failed, %s", host.folder);
        failure = ftp.Failure();
        return false;
    }
    wxString why;
    if (ftp.StoreFile(file.GetFullPath(), file.GetFullName(), why))
        return true;
    failure = ftp.Failure();
    if (why == "source")
        wxLogMessage("Can't open source file");
    else if (why == "dest")
        wxLogMessage("Can't open dest file");
    else if (why == "data")
        wxLogMessage("FTP upload of %s was cut short", file.GetFullName());
    else
        wxLogMessage("FTP server did not keep %s: %s", file.GetFullName(), ftp.GetRefusal());
    return false;
}

void TWFTPUploadThread::Report(std::weak_ptr<TWFTP::Requester> requester, bool ok,
                               const wxFileName& file, const TWFTPFailure& failure)
{
    TWEvent::Get()->CallAfter([requester, ok, file, failure] {
        if (auto alive = requester.lock(); alive && alive->owner)
            alive->owner->OnUploadFile(ok, file, failure);
    });
}

wxThread::ExitCode TWFTPUploadThread::Entry()
{
    TWFTPFailure failure;
    const bool ok = Upload(host, file, failure);
    Report(requester, ok, file, failure);
    return nullptr;
}
