#include "TWFTPConnection.h"

#include <wx/log.h>
#include <wx/socket.h>

#include "TWFTP.h"

TWFTPConnection::TWFTPConnection()
{
    SetPassive(true);
    SetTimeout(TWFTP::GetTimeout());
}

TWFTPConnection::~TWFTPConnection()
{
    if (opened)
        Close();
}

bool TWFTPConnection::IsSafeArgument(const wxString& text)
{
    for (wxUniChar c : text)
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    return true;
}

bool TWFTPConnection::Open(const TWFTPHost& host)
{
    const wxString server = removeFTPPrefix(host.address);
    if (!IsSafeArgument(server) || !IsSafeArgument(host.username) ||
        !IsSafeArgument(host.password)) {
        wxLogMessage("FTP refused a host address, user name or password holding a line break");
        return false;
    }
    // wxFTP sends "anonymous" for an empty user name; the dialogs never
    // start an operation without one.
    SetUser(host.username);
    SetPassword(host.password);
    opened = Connect(server, static_cast<unsigned short>(TWFTP::GetPort()));
    return opened;
}

bool TWFTPConnection::EnterFolder(const wxString& folder)
{
    if (!IsSafeArgument(folder)) {
        wxLogMessage("FTP refused a folder name holding a line break");
        return false;
    }
    return ChDir(folder);
}

wxSocketBase* TWFTPConnection::OpenDataConnection()
{
    wxSocketBase* data = GetPort();
    if (!data)
        return nullptr;
    data->SetTimeout(TWFTP::GetTimeout());
    return data;
}

TWFTPConnection::ListResult TWFTPConnection::ListNames(wxArrayString& names)
{
    wxSocketBase* data = OpenDataConnection();
    if (!data)
        return ListResult::Failed;

    const wxString reply = wxString(SendCommand("NLST"), 1);
    if (reply != "1") {
        delete data;
        const wxString code = GetLastResult().Left(3);
        return code == "450" || code == "550" ? ListResult::NoFiles : ListResult::Failed;
    }

    // A listing larger than this is no folder of books but a runaway.
    const size_t limit = 16 * 1024 * 1024;
    std::string bytes;
    char buffer[16 * 1024];
    bool complete = false;
    while (bytes.size() < limit) {
        if (!data->WaitForRead(TWFTP::GetTimeout()))
            break; // a time-out
        data->Read(buffer, sizeof buffer);
        const size_t count = data->LastCount();
        if (count == 0) {
            complete = true; // the server closed the data connection
            break;
        }
        bytes.append(buffer, count);
    }
    delete data;
    if (!complete || !CheckResult('2'))
        return ListResult::Failed;

    const wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
    wxString line;
    for (wxUniChar c : text) {
        if (c == '\n') {
            if (!line.empty())
                names.Add(line);
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    if (!line.empty())
        names.Add(line);
    return ListResult::Listed;
}

bool TWFTPConnection::MakeFolder(const wxString& name)
{
    if (!IsSafeArgument(name)) {
        wxLogMessage("FTP refused a folder name holding a line break");
        return false;
    }
    return MkDir(name);
}

bool TWFTPConnection::StoreFile(const wxString& localPath, const wxString& remoteName,
                                wxString& why)
{
    if (!IsSafeArgument(remoteName)) {
        wxLogMessage("FTP refused a file name holding a line break");
        why = "dest";
        return false;
    }
    wxFile file;
    {
        wxLogNull quiet; // the caller logs the failure in its own words
        if (!file.Open(localPath, wxFile::read)) {
            why = "source";
            return false;
        }
    }
    if (!SetBinary()) {
        why = "dest";
        return false;
    }
    wxSocketBase* data = OpenDataConnection();
    if (!data) {
        why = "dest";
        return false;
    }
    if (SendCommand("STOR " + remoteName) != '1') {
        delete data;
        why = "dest";
        return false;
    }

    data->SetFlags(wxSOCKET_WAITALL);
    char buffer[64 * 1024];
    bool written = true;
    for (;;) {
        const ssize_t count = file.Read(buffer, sizeof buffer);
        if (count < 0) {
            written = false; // the local file could not be read to its end
            break;
        }
        if (count == 0)
            break;
        data->Write(buffer, size_t(count));
        if (data->Error() || data->LastCount() != size_t(count)) {
            written = false;
            break;
        }
    }
    // Closing the data connection ends the file on the server; its reply
    // then says whether the server kept it.
    delete data;
    if (!written) {
        why = "data";
        // The server still answers the aborted transfer; read it so the
        // connection closes in order.
        GetResult();
        return false;
    }
    if (!CheckResult('2')) {
        why = "reply";
        return false;
    }
    return true;
}

std::mutex& TWFTPConnection::SessionLock()
{
    static std::mutex lock;
    return lock;
}
