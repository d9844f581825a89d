#include "TWFTPConnection.h"

#include <wx/log.h>
#include <wx/regex.h>
#include <wx/socket.h>

#include <chrono>

#include <fcntl.h>

#include "TWFTP.h"

namespace {
// No reply line of a server the program speaks to comes near this; more is
// a runaway, not a reply.
const size_t kMaxReply = 64 * 1024;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

using Clock = std::chrono::steady_clock;

// The end of a step that begins now.
Clock::time_point StepDeadline()
{
    return Clock::now() + std::chrono::seconds(TWFTP::GetTimeout());
}

// What is left of a step.  Each wait inside a step gets only that, so a
// server that sends a byte now and then cannot stretch the step.
long MillisecondsLeft(Clock::time_point deadline)
{
    return long(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
}

bool WaitToRead(wxSocketBase& socket, Clock::time_point deadline)
{
    const long left = MillisecondsLeft(deadline);
    return left > 0 && socket.WaitForRead(left / 1000, left % 1000);
}

bool WaitToWrite(wxSocketBase& socket, Clock::time_point deadline)
{
    const long left = MillisecondsLeft(deadline);
    return left > 0 && socket.WaitForWrite(left / 1000, left % 1000);
}
} // namespace

TWFTPConnection::TWFTPConnection() : control(std::make_unique<wxSocketClient>(wxSOCKET_BLOCK))
{
    control->SetTimeout(TWFTP::GetTimeout());
}

TWFTPConnection::~TWFTPConnection()
{
    // After a time-out the server is out of step: a QUIT would only wait
    // for it once more.
    if (opened && !timedOut)
        Command("QUIT");
    control->Close();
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
    wxIPV4address address;
    if (server.empty() || !address.Hostname(server) ||
        !address.Service(static_cast<unsigned short>(TWFTP::GetPort()))) {
        wxLogMessage("FTP host %s not found", server);
        return false;
    }
    if (!control->Connect(address, true))
        return false;
    opened = true;
    if (ReadReply() != '2')
        return false;
    // The dialogs never start an operation without a user name; an empty
    // one logs in as anonymous.
    char reply = Command("USER " + (host.username.empty() ? wxString("anonymous") : host.username));
    if (reply == '3')
        reply = Command("PASS " + host.password);
    return reply == '2';
}

bool TWFTPConnection::EnterFolder(const wxString& folder)
{
    if (!IsSafeArgument(folder)) {
        wxLogMessage("FTP refused a folder name holding a line break");
        return false;
    }
    return Command("CWD " + folder) == '2';
}

bool TWFTPConnection::Send(const wxString& command)
{
    if (!opened)
        return false;
    const std::string line = command.utf8_string() + "\r\n";
    size_t sent = 0;
    while (sent < line.size()) {
        control->Write(line.data() + sent, static_cast<unsigned int>(line.size() - sent));
        const size_t count = control->LastCount();
        if (count == 0)
            return false; // an error or the time-out
        sent += count;
    }
    return true;
}

bool TWFTPConnection::ReadLine(std::string& line, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        const size_t end = received.find('\n');
        if (end != std::string::npos) {
            line.assign(received, 0, end);
            received.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return true;
        }
        if (received.size() > kMaxReply)
            return false;
        if (!WaitToRead(*control, deadline)) {
            timedOut = true;
            return false;
        }
        char buffer[4096];
        control->Read(buffer, sizeof buffer);
        const size_t count = control->LastCount();
        if (count == 0)
            return false; // the server closed the connection
        received.append(buffer, count);
    }
}

char TWFTPConnection::ReadReply()
{
    lastReply.clear();
    // The whole reply, every line of a multi-line one, within one bound.
    const auto deadline = StepDeadline();
    char code = ReadReplyBefore(deadline);
    if (code == 0 && timedOut)
        wxLogMessage("FTP server sent no complete reply within %d s", TWFTP::GetTimeout());
    return code;
}

char TWFTPConnection::ReadReplyBefore(std::chrono::steady_clock::time_point deadline)
{
    std::string line;
    if (!ReadLine(line, deadline))
        return 0;
    if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]) ||
        (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
        return 0;
    std::string text = line;
    if (line.size() > 3 && line[3] == '-') {
        // A multi-line reply ends with the line that has its code and a blank.
        const std::string last = line.substr(0, 3) + ' ';
        do {
            if (!ReadLine(line, deadline) || text.size() > kMaxReply)
                return 0;
            text += '\n';
            text += line;
        } while (line.compare(0, 4, last) != 0 && line != last.substr(0, 3));
    }
    lastReply = wxString::FromUTF8(text);
    if (lastReply.empty())
        lastReply = wxString(text.data(), wxConvISO8859_1, text.size());
    return text[0];
}

bool TWFTPConnection::WriteData(wxSocketBase& data, const char* bytes, size_t size)
{
    // Like every socket of a worker, the data socket blocks from its
    // creation, and a blocking write to a server that reads nothing waits
    // in the kernel for good.  Writing without blocking, after a wait of
    // our own, lets a transfer run as long as it moves and ends it once it
    // has stood still for the bound.
    const int fd = int(data.GetSocket());
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ((flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0))
        return false;
    while (size > 0) {
        if (!WaitToWrite(data, StepDeadline())) {
            timedOut = true;
            wxLogMessage("FTP upload made no progress within %d s", TWFTP::GetTimeout());
            return false;
        }
        data.Write(bytes, static_cast<wxUint32>(size));
        const size_t count = data.LastCount();
        if (count == 0) {
            if (data.Error() && data.LastError() != wxSOCKET_WOULDBLOCK)
                return false; // the connection broke
            continue;
        }
        bytes += count;
        size -= count;
    }
    return true;
}

bool TWFTPConnection::ParsePassiveReply(const wxString& reply, unsigned short& port)
{
    // "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)": the six numbers are
    // found wherever the server puts them.
    static const wxRegEx numbers("([0-9]{1,3}),([0-9]{1,3}),([0-9]{1,3}),([0-9]{1,3}),"
                                 "([0-9]{1,3}),([0-9]{1,3})");
    if (!reply.StartsWith("227") || !numbers.Matches(reply))
        return false;
    unsigned long parts[6];
    for (size_t i = 0; i < 6; ++i)
        if (!numbers.GetMatch(reply, i + 1).ToULong(&parts[i]) || parts[i] > 255)
            return false;
    port = static_cast<unsigned short>(parts[4] * 256 + parts[5]);
    return port != 0;
}

wxSocketBase* TWFTPConnection::OpenDataConnection()
{
    // Blocking from the start, as the control connection.  It goes to the
    // host of the control connection: the address in the reply is not
    // followed, so a server cannot point the connection at a third machine.
    if (Command("PASV") != '2')
        return nullptr;
    unsigned short port = 0;
    if (!ParsePassiveReply(GetLastResult(), port)) {
        wxLogMessage("FTP passive reply not understood: %s", GetLastResult().Left(200));
        return nullptr;
    }
    wxIPV4address peer;
    if (!control->GetPeer(peer))
        return nullptr;
    wxIPV4address address;
    address.Hostname(peer.IPAddress());
    address.Service(port);
    auto* data = new wxSocketClient(wxSOCKET_BLOCK);
    data->SetTimeout(TWFTP::GetTimeout());
    if (!data->Connect(address, true)) {
        delete data;
        return nullptr;
    }
    return data;
}

TWFTPConnection::ListResult TWFTPConnection::ListNames(wxArrayString& names)
{
    wxSocketBase* data = OpenDataConnection();
    if (!data)
        return ListResult::Failed;

    if (Command("NLST") != '1') {
        delete data;
        const wxString code = GetLastResult().Left(3);
        return code == "450" || code == "550" ? ListResult::NoFiles : ListResult::Failed;
    }

    // A listing larger than this is no folder of books but a runaway.
    const size_t limit = 16 * 1024 * 1024;
    std::string bytes;
    char buffer[16 * 1024];
    bool complete = false;
    // The whole listing within one bound: a folder of books is a few
    // kilobytes of names.
    const auto deadline = StepDeadline();
    while (bytes.size() < limit) {
        if (!WaitToRead(*data, deadline)) {
            timedOut = true;
            wxLogMessage("FTP listing not complete within %d s", TWFTP::GetTimeout());
            break;
        }
        data->Read(buffer, sizeof buffer);
        const size_t count = data->LastCount();
        if (count == 0) {
            complete = true; // the server closed the data connection
            break;
        }
        bytes.append(buffer, count);
    }
    delete data;
    if (!complete || ReadReply() != '2')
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
    return Command("MKD " + name) == '2';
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
    if (Command("TYPE I") != '2') {
        why = "dest";
        return false;
    }
    wxSocketBase* data = OpenDataConnection();
    if (!data) {
        why = "dest";
        return false;
    }
    if (Command("STOR " + remoteName) != '1') {
        delete data;
        why = "dest";
        return false;
    }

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
        if (!WriteData(*data, buffer, size_t(count))) {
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
        // connection closes in order, unless it has stopped answering.
        if (!timedOut)
            ReadReply();
        return false;
    }
    if (ReadReply() != '2') {
        why = "reply";
        return false;
    }
    return true;
}

