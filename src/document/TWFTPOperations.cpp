// Starting the FTP operations and handing their results to the bus.
#include "TWFTP.h"

#include <wx/log.h>
#include <wx/socket.h>
#include <wx/translation.h>

#include <atomic>

#include "TWEvent.h"
#include "TWFTPThreads.h"

namespace {

std::atomic<int> connectionPort{21};
std::atomic<int> connectionTimeout{10};

// Starts a detached worker; false (the thread deleted) when it cannot run.
bool Start(wxThread* thread)
{
    if (thread->Create() != wxTHREAD_NO_ERROR) {
        delete thread;
        return false;
    }
    thread->SetPriority(100);
    if (thread->Run() != wxTHREAD_NO_ERROR) {
        delete thread;
        return false;
    }
    return true;
}

void Deliver(int id, void* data)
{
    // Already on the GUI thread, inside the loop that waits for the result:
    // the listeners get it now, while this requester is known to live.
    TWCommonEvent event(id, data);
    TWEvent::Get()->ProcessEvent(static_cast<wxEvent&>(event));
}

// The text of an upload the server did not confirm: what readers of the
// index's name meet depends on what was there before.
const char* UnconfirmedKey(TWFTPFailure::Before before)
{
    switch (before) {
    case TWFTPFailure::Before::File:
        return "FTP_UPLOAD_UNCONFIRMED_OLDKEPT";
    case TWFTPFailure::Before::NoFile:
        return "FTP_UPLOAD_UNCONFIRMED_NONEBEFORE";
    case TWFTPFailure::Before::Unknown:
        break;
    }
    return "FTP_UPLOAD_UNCONFIRMED_UNKNOWN";
}

void InitialiseSockets()
{
    // Sockets used only from worker threads need this on the main thread.
    if (!wxSocketBase::IsInitialized())
        wxSocketBase::Initialize();
}

} // namespace

void TWFTP::SetConnectionSettings(int port, int timeoutSeconds)
{
    connectionPort = port;
    connectionTimeout = timeoutSeconds;
}

int TWFTP::GetPort()
{
    return connectionPort;
}

int TWFTP::GetTimeout()
{
    return connectionTimeout;
}

void TWFTP::GetDirList(const TWFTPHost& host, const wxString& folder, void* tag)
{
    InitialiseSockets();
    if (!Start(new TWFTPGetDirThread(host, folder, requester, tag))) {
        wxLogMessage("FTP cannot start the listing worker");
        TWFTPGetDirThread::Report(requester, false, folder, wxArrayString(), tag);
    }
}

void TWFTP::CreateFolder(const TWFTPHost& host, const wxString& parent, const wxString& name)
{
    InitialiseSockets();
    currentDir = parent;
    if (!Start(new TWFTPNewDirThread(host, parent, name, requester))) {
        wxLogMessage("FTP cannot start the folder worker");
        TWFTPNewDirThread::Report(requester, false, name);
    }
}

void TWFTP::UploadFile(const TWFTPHost& host, const wxFileName& file)
{
    InitialiseSockets();
    if (!Start(new TWFTPUploadThread(host, file, requester))) {
        wxLogMessage("FTP cannot start the upload worker");
        TWFTPUploadThread::Report(requester, false, file);
    }
}

void TWFTP::OnGetDir(bool ok, const wxString& folder, const wxArrayString& names, void* tag,
                    const TWFTPFailure& failure)
{
    currentDir = folder;
    Remember(ok, failure);
    if (ok)
        dirList = names;
    else
        dirList.clear();
    Deliver(ok ? EVENT_FTP_DIRLIST_DONE : EVENT_FTP_DIRLIST_FAILED, tag);
}

void TWFTP::OnNewDir(bool ok, const wxString& /*name*/, const TWFTPFailure& failure)
{
    Remember(ok, failure);
    Deliver(ok ? EVENT_FTP_NEWDIR_DONE : EVENT_FTP_NEWDIR_FAILED, nullptr);
}

void TWFTP::OnUploadFile(bool ok, wxFileName /*file*/, const TWFTPFailure& failure,
                        bool direct)
{
    Remember(ok, failure);
    storedDirectly = ok && direct;
    Deliver(ok ? EVENT_FTP_UPLOAD_DONE : EVENT_FTP_UPLOAD_FAILED, nullptr);
}

void TWFTP::Remember(bool ok, const TWFTPFailure& failure)
{
    serverReply = ok ? wxString() : failure.serverReply;
    noAnswer = !ok && failure.noAnswer;
    noConnection = noAnswer && failure.noConnection;
    tooManyNames = !ok && failure.tooManyNames;
    failureCause = ok ? wxString() : failure.cause;
    uploadUnconfirmed = !ok && failure.unconfirmed;
    uploadBefore = ok ? TWFTPFailure::Before::Unknown : failure.before;
    leftBehind = ok ? wxString() : failure.leftBehind;
}

wxString TWFTP::FailureMessage(const char* key) const
{
    wxString message;
    if (tooManyNames) {
        // Nothing the host's settings hold is at fault: the folder is.
        message = wxGetTranslation("FTP_TOOMANYNAMES");
    } else if (noAnswer) {
        const bool one = GetTimeout() == 1;
        const char* text = noConnection ? (one ? "FTP_NOCONNECTION_ONESECOND" : "FTP_NOCONNECTION")
                                        : (one ? "FTP_NOANSWER_ONESECOND" : "FTP_NOANSWER");
        message = wxString::Format(wxGetTranslation(text), GetTimeout());
        if (uploadUnconfirmed)
            message << "\n\n" << wxGetTranslation(UnconfirmedKey(uploadBefore));
    } else {
        // All the data went: the address, user name and password were
        // right, and what is not known is whether the server kept it.
        message = wxGetTranslation(uploadUnconfirmed ? UnconfirmedKey(uploadBefore) : key);
        if (!serverReply.empty())
            message << "\n\n" << wxGetTranslation("FTP_SERVERSAID") << " " << serverReply;
        else if (!failureCause.empty())
            message << "\n\n" << wxGetTranslation("FTP_FAILURECAUSE") << " " << failureCause;
    }
    // The name is not part of the translated text: it shows even when the
    // texts are missing.
    if (!leftBehind.empty())
        message << "\n\n" << wxGetTranslation("FTP_UPLOAD_LEFTBEHIND") << "\n" << leftBehind;
    return message;
}
