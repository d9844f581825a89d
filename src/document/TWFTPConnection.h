// One FTP connection of a worker: connect and log on, enter a folder, and
// the data transfers the program needs, each bounded by the connection's
// time-out.  Built inside the worker thread that uses it.
//
// wxFTP itself sends its arguments as they are and does not judge the
// reply that follows a transfer; this class refuses any text holding CR, LF
// or NUL before anything is sent, and reads the listing and the upload's
// data connection in its own code, checking every reply.
#pragma once

#include <wx/arrstr.h>
#include <wx/protocol/ftp.h>
#include <wx/string.h>

#include <mutex>

#include "TWFTPHost.h"

class TWFTPConnection : public wxFTP
{
public:
    TWFTPConnection();
    ~TWFTPConnection() override; // QUIT and close, whatever happened

    // A text that can go into one FTP command line.
    static bool IsSafeArgument(const wxString& text);

    // Held by a worker for its whole session: wx's sockets crash when two
    // threads of one process drive FTP sessions at the same time.
    static std::mutex& SessionLock();

    // Connects to removeFTPPrefix(address) on TWFTP::GetPort() and logs in
    // as the host's user.  False (with a log line saying why, never the
    // password) on a refused argument, no connection, or a refused log-in.
    bool Open(const TWFTPHost& host);

    // One CWD with the folder as it is.
    bool EnterFolder(const wxString& folder);

    enum class ListResult
    {
        Listed,    // the server sent the listing and ended it with 2xx
        NoFiles,   // 450 or 550 to NLST: an empty folder on many servers
        Failed     // no data connection, a time-out, an error reply
    };
    // NLST in the current folder; names in the server's order.
    ListResult ListNames(wxArrayString& names);

    // MKD with the name as it is.
    bool MakeFolder(const wxString& name);

    // STOR of a local file under remoteName, in image type.  True only when
    // every byte of the file was written and the server's final reply is
    // 2xx; otherwise why names the failing step ("source", "dest", "data",
    // "reply").
    bool StoreFile(const wxString& localPath, const wxString& remoteName, wxString& why);

private:
    // A data connection (passive) bounded by the time-out, or null.
    wxSocketBase* OpenDataConnection();
    bool opened = false;
};
