// Uploading one file: CWD into the host's folder (unless it is empty), NLST
// to see whether a file of that name is there, TYPE I, STOR under a
// temporary name, then RNFR and RNTO to the file's own name.
#include "TWFTPThreads.h"

#include <wx/log.h>

#include <chrono>
#include <exception>
#include <memory>
#include <random>

#include "TWAddress.h"
#include "TWEvent.h"
#include "TWFTPConnection.h"

TWFTPUploadThread::TWFTPUploadThread(const TWFTPHost& host, const wxFileName& file,
                                     std::weak_ptr<TWFTP::Requester> requester)
    : host(host), file(file), requester(std::move(requester))
{
}

namespace {

// A name beside name for the upload under way: the file keeps its old
// contents under its own name until the new ones are all there.  Another
// instance, or another machine, may upload the same index at the same
// time, hence the random part; what is added is letters and digits only,
// which any server takes.
wxString TemporaryName(const wxString& name)
{
    unsigned number = 0;
    try {
        number = std::random_device()();
    } catch (const std::exception&) {
        // No source of randomness: the clock still tells two uploads apart.
        number = unsigned(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    return wxString::Format("%s.upload-%08x", name, number);
}

// Why a store failed, in the log's words; true when all the data went but
// no reply said that the server kept it.
bool LogStoreFailure(const wxString& why, const wxString& name, const TWFTPConnection& ftp)
{
    if (why == "source")
        wxLogMessage("Can't open source file");
    else if (why == "dest")
        wxLogMessage("Can't open dest file");
    else if (why == "data")
        wxLogMessage("FTP upload of %s was cut short", name);
    else if (!ftp.GetRefusal().empty())
        wxLogMessage("FTP server did not keep %s: %s", name, ftp.GetRefusal());
    else if (const TWFTPFailure failure = ftp.Failure(); !failure.cause.empty()) {
        // No reply came after the data: whether the server holds the file
        // is not known.
        wxLogMessage("FTP server did not confirm that it kept %s: %s", name, failure.cause);
        return true;
    } else {
        wxLogMessage("FTP server did not confirm within %d s that it kept %s", TWFTP::GetTimeout(),
                     name);
        return true;
    }
    return false;
}

// Takes away what a failed upload left under temporary, as long as the
// server still answers; one that went away keeps it: false then.
bool RemoveTemporary(TWFTPConnection& ftp, const wxString& temporary)
{
    if (ftp.IsAnswering() && ftp.DeleteFile(temporary))
        return true;
    wxLogMessage("FTP could not remove %s", temporary);
    return false;
}

// What the folder holds under name, by its listing: a failed upload
// leaves it as it was, and the user is told what readers of it meet.  The
// listing only informs that message: whatever becomes of it, the upload
// goes on.
TWFTPFailure::Before ListedBefore(TWFTPConnection& ftp, const wxString& name)
{
    wxArrayString names;
    switch (ftp.ListNames(names)) {
    case TWFTPConnection::ListResult::Listed:
        return names.Index(name, true) != wxNOT_FOUND ? TWFTPFailure::Before::File
                                                        : TWFTPFailure::Before::NoFile;
    case TWFTPConnection::ListResult::NoFiles:
        return TWFTPFailure::Before::NoFile;
    case TWFTPConnection::ListResult::TooLarge:
    case TWFTPConnection::ListResult::TimedOut:
    case TWFTPConnection::ListResult::Failed:
        break;
    }
    return TWFTPFailure::Before::Unknown;
}

// Connects, logs in and enters the host's folder; false (logged, the
// failure kept) when any of it fails.
bool OpenInFolder(TWFTPConnection& ftp, const TWFTPHost& host, TWFTPFailure& failure)
{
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
    return true;
}

} // namespace

bool TWFTPUploadThread::Upload(const TWFTPHost& host, const wxFileName& file,
                               TWFTPFailure& failure, bool& storedDirectly)
{
    storedDirectly = false;
    const wxString name = file.GetFullName();
    wxLogMessage("FTP Upload %s to %s/%s", file.GetFullPath(), host.folder, name);
    wxLogMessage("FTP connect to: %s ", TWMaskedAddress(host.address));
    if (!TWFTPConnection::IsSafeArgument(host.folder) || !TWFTPConnection::IsSafeArgument(name)) {
        failure.cause = "FTP refused a folder or file name holding a line break";
        wxLogMessage("%s", failure.cause);
        return false;
    }
    auto connection = std::make_unique<TWFTPConnection>();
    if (!OpenInFolder(*connection, host, failure))
        return false;
    const TWFTPFailure::Before before = ListedBefore(*connection, name);
    if (!connection->IsAnswering()) {
        // The listing's transfer was never answered, or the server closed
        // the connection over it: a further command there would read a
        // late answer as its own.  The upload takes a connection of its own.
        wxLogMessage("FTP connects again: the listing left the connection out of step");
        connection = std::make_unique<TWFTPConnection>();
        if (!OpenInFolder(*connection, host, failure))
            return false;
    }
    TWFTPConnection& ftp = *connection;
    // Apps read the file while it is being replaced, and an upload can
    // break off: the new file goes under a name of its own and takes the
    // old one's place only once the server holds all of it.
    const wxString temporary = TemporaryName(name);
    wxString why;
    if (!ftp.StoreFile(file.GetFullPath(), temporary, why)) {
        failure = ftp.Failure();
        failure.before = before;
        failure.unconfirmed = LogStoreFailure(why, name, ftp);
        if (why != "source" && why != "dest" && !RemoveTemporary(ftp, temporary))
            failure.leftBehind = temporary;
        return false;
    }
    if (ftp.RenameFile(temporary, name))
        return true;
    if (!ftp.IsAnswering() || ftp.GetRefusal().empty()) {
        failure = ftp.Failure();
        failure.leftBehind = temporary;
        wxLogMessage("FTP server did not rename %s to %s", temporary, name);
        return false;
    }
    // A server that renames nothing (or nothing over an existing file)
    // gets the file under its own name, as a plain upload does; the user
    // is told that the old file was written over in place.
    wxLogMessage("FTP server refused to rename %s to %s: storing %s directly", temporary, name,
                 name);
    RemoveTemporary(ftp, temporary);
    if (!ftp.StoreFile(file.GetFullPath(), name, why)) {
        failure = ftp.Failure();
        LogStoreFailure(why, name, ftp);
        return false;
    }
    storedDirectly = true;
    return true;
}

void TWFTPUploadThread::Report(std::weak_ptr<TWFTP::Requester> requester, bool ok,
                               const wxFileName& file, const TWFTPFailure& failure,
                               bool storedDirectly)
{
    TWEvent::Get()->CallAfter([requester, ok, file, failure, storedDirectly] {
        if (auto alive = requester.lock(); alive && alive->owner)
            alive->owner->OnUploadFile(ok, file, failure, storedDirectly);
    });
}

wxThread::ExitCode TWFTPUploadThread::Entry()
{
    TWFTPFailure failure;
    bool storedDirectly = false;
    const bool ok = Upload(host, file, failure, storedDirectly);
    Report(requester, ok, file, failure, storedDirectly);
    return nullptr;
}
