#include "TWFTPConnection.h"

#include <wx/log.h>

#include <algorithm>
#include <atomic>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "TWAddress.h"
#include "TWFTP.h"
#include "TWFTPReply.h"
#include "TWShowableText.h"
#include "TWStop.h"

namespace {
// What a message box or a log line shows of a reply: a line or two of the
// server's words, not a runaway.
const size_t kShownReply = 300;
// How often a wait looks whether the work is to stop.
const long kStopCheckMs = 100;
// A listing larger than this is no folder of books but a runaway.
std::atomic<size_t> listingLimit{16 * 1024 * 1024};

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

// What became of the look-up of a host's address.
enum class Lookup
{
    Found,
    NotFound, // the name server knows no such name, or could not be asked
    TimedOut, // no answer before the connection's deadline
    Stopped   // the work was stopped (TWStopRequested) meanwhile
};

// The answer of one look-up, shared by the thread that asks the name server
// and the worker that waits for it: whichever lets go of it last frees it.
struct LookupAnswer
{
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
    int error = 0; // getaddrinfo's
    in_addr found = {};
};

// The address of host (a name or a dotted address) on port, by deadline.
// The system's look-up blocks until the name server answers or its own
// time-outs and retries have run out, and nothing can end that call: it
// runs on a thread of its own, which the worker stops waiting for at a stop
// or at the deadline; what it finds afterwards is dropped with the answer.
Lookup ResolveAddress(const wxString& host, unsigned short port, Clock::time_point deadline,
                      sockaddr_in& address, wxString& why)
{
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    const std::string name = host.utf8_string();
    if (name.empty())
        return Lookup::NotFound;
    // A dotted address is no question for a name server.
    if (::inet_pton(AF_INET, name.c_str(), &address.sin_addr) == 1)
        return Lookup::Found;

    auto answer = std::make_shared<LookupAnswer>();
    try {
        std::thread([answer, name] {
            addrinfo hints = {};
            hints.ai_family = AF_INET;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* list = nullptr;
            const int error = ::getaddrinfo(name.c_str(), nullptr, &hints, &list);
            std::lock_guard<std::mutex> lock(answer->mutex);
            answer->error = error;
            if (error == 0 && list && list->ai_addr)
                answer->found = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr;
            else if (error == 0)
                answer->error = EAI_NONAME;
            if (list)
                ::freeaddrinfo(list);
            answer->done = true;
            answer->ready.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        why = wxString::FromUTF8(e.what());
        return Lookup::NotFound;
    }
    std::unique_lock<std::mutex> lock(answer->mutex);
    for (;;) {
        if (answer->done) {
            if (answer->error != 0) {
                why = wxString::FromUTF8(::gai_strerror(answer->error));
                return Lookup::NotFound;
            }
            address.sin_addr = answer->found;
            return Lookup::Found;
        }
        if (TWStopRequested())
            return Lookup::Stopped;
        const long left = MillisecondsLeft(deadline);
        if (left <= 0)
            return Lookup::TimedOut;
        answer->ready.wait_for(lock, std::chrono::milliseconds(std::min(left, kStopCheckMs)));
    }
}
} // namespace

// A TCP connection over a plain socket that never blocks: each wait is a
// poll with what is left of a deadline.
class TWFTPSocket
{
public:
    enum class IO
    {
        Done,
        Closed,  // the other end closed the connection
        Failed,  // the system refused (errno says why)
        TimedOut
    };

    TWFTPSocket() = default;
    ~TWFTPSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    TWFTPSocket(const TWFTPSocket&) = delete;
    TWFTPSocket& operator=(const TWFTPSocket&) = delete;

    IO Connect(const sockaddr_in& address, Clock::time_point deadline)
    {
        peer = address;
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return IO::Failed;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return IO::Done;
        if (errno != EINPROGRESS)
            return IO::Failed;
        const IO waited = Wait(POLLOUT, deadline);
        if (waited != IO::Done)
            return waited;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return IO::Failed;
        errno = error;
        return error == 0 ? IO::Done : IO::Failed;
    }

    // Up to size bytes, once some have come before deadline.
    IO Receive(char* buffer, size_t size, size_t& count, Clock::time_point deadline)
    {
        for (;;) {
            const IO waited = Wait(POLLIN, deadline);
            if (waited != IO::Done)
                return waited;
            const ssize_t got = ::recv(fd, buffer, size, 0);
            if (got > 0) {
                count = size_t(got);
                return IO::Done;
            }
            if (got == 0)
                return IO::Closed;
            if (errno != EAGAIN && errno != EINTR)
                return IO::Failed;
        }
    }

    // All size bytes; it runs as long as they move, and times out once
    // they have stood still for the time-out.
    IO Send(const char* bytes, size_t size)
    {
        while (size > 0) {
            const IO waited = Wait(POLLOUT, StepDeadline());
            if (waited != IO::Done)
                return waited;
            const ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                return IO::Failed;
            }
            bytes += sent;
            size -= size_t(sent);
        }
        return IO::Done;
    }

    const sockaddr_in& Peer() const { return peer; }

private:
    // A stop (the program's end, TWStopRequested) ends the wait within a
    // tenth of a second, as a failure with ECANCELED.
    IO Wait(short events, Clock::time_point deadline)
    {
        for (;;) {
            if (TWStopRequested()) {
                errno = ECANCELED;
                return IO::Failed;
            }
            const long left = MillisecondsLeft(deadline);
            if (left <= 0)
                return IO::TimedOut;
            pollfd entry = {fd, events, 0};
            const int ready = ::poll(&entry, 1, int(std::min(left, kStopCheckMs)));
            if (ready > 0)
                return IO::Done; // errors and hang-ups show in the call that follows
            if (ready < 0 && errno != EINTR)
                return IO::Failed;
        }
    }

    int fd = -1;
    sockaddr_in peer = {};
};

TWFTPConnection::TWFTPConnection() = default;

TWFTPConnection::~TWFTPConnection()
{
    // After a time-out the server is out of step: a QUIT would only wait
    // for it once more.
    if (IsAnswering())
        Command("QUIT");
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
    secret = host.password;
    const wxString server = removeFTPPrefix(host.address);
    if (!IsSafeArgument(server) || !IsSafeArgument(host.username) ||
        !IsSafeArgument(host.password)) {
        NoteCause("FTP refused a host address, user name or password holding a line break");
        return false;
    }
    // The resolver is never asked for a name that holds a password.
    if (TWFTPAddressHoldsUser(server)) {
        NoteCause("FTP refused a host address holding a user name or password: they go into "
                  "the fields of their own");
        return false;
    }
    // One bound for the whole connection, the look-up of the name included.
    const auto deadline = StepDeadline();
    sockaddr_in address;
    wxString why;
    switch (ResolveAddress(server, static_cast<unsigned short>(TWFTP::GetPort()), deadline, address,
                           why)) {
    case Lookup::Found:
        break;
    case Lookup::NotFound:
        NoteCause(wxString::Format("FTP host %s not found", TWMaskedAddress(server)) +
                  (why.empty() ? wxString() : " (" + why + ")"));
        return false;
    case Lookup::TimedOut:
        // Nothing was reached: the user is told that no connection could
        // be made in time.
        timedOut = connectTimedOut = true;
        NoteCause(wxString::Format("FTP host %s was not found within %d s: the name server did "
                                   "not answer",
                                   TWMaskedAddress(server), TWFTP::GetTimeout()));
        return false;
    case Lookup::Stopped:
        NoteCause("FTP stopped: the program is ending");
        return false;
    }
    control = Connect(address, deadline);
    if (!control) {
        // No connection at all: the address was never reached, let alone
        // a server that could say no.
        connectTimedOut = timedOut;
        return false;
    }
    opened = true;
    // The greeting is the end of the connection: a server found at the
    // last moment that takes the connection and says nothing ends with it.
    if (ReadReply(Stop::AtFinal, deadline) != '2')
        return Refused(); // a busy server's 421, for one
    // The dialogs never start an operation without a user name; an empty
    // one logs in as anonymous.
    char reply = Command("USER " + (host.username.empty() ? wxString("anonymous") : host.username));
    if (reply == '3')
        reply = Command("PASS " + host.password);
    if (reply != '2')
        return Refused();
    return true;
}

bool TWFTPConnection::EnterFolder(const wxString& folder)
{
    if (!IsSafeArgument(folder)) {
        NoteCause("FTP refused a folder name holding a line break");
        return false;
    }
    if (Command("CWD " + folder) != '2')
        return Refused();
    return true;
}

bool TWFTPConnection::Send(const wxString& command)
{
    lastReply.clear();
    if (!IsAnswering())
        return false;
    const std::string line = command.utf8_string() + "\r\n";
    const TWFTPSocket::IO io = control->Send(line.data(), line.size());
    if (io == TWFTPSocket::IO::TimedOut) {
        timedOut = true;
        wxLogMessage("FTP server took no command within %d s", TWFTP::GetTimeout());
    } else if (io == TWFTPSocket::IO::Failed) {
        NoteSystemCause("FTP connection failed: ");
    }
    return io == TWFTPSocket::IO::Done;
}

bool TWFTPConnection::Receive(std::chrono::steady_clock::time_point deadline)
{
    char buffer[4096];
    size_t count = 0;
    const TWFTPSocket::IO io = control->Receive(buffer, sizeof buffer, count, deadline);
    if (io == TWFTPSocket::IO::TimedOut)
        timedOut = true;
    else if (io == TWFTPSocket::IO::Failed)
        NoteSystemCause("FTP connection failed: "); // a reset, for one
    if (io == TWFTPSocket::IO::Closed || io == TWFTPSocket::IO::Failed)
        lost = true;
    if (io != TWFTPSocket::IO::Done)
        return false; // the time-out, or the server closed the connection
    received.append(buffer, count);
    return true;
}

char TWFTPConnection::ReadReply(Stop stop)
{
    // The whole reply, every line of a multi-line one, within one bound.
    return ReadReply(stop, StepDeadline());
}

char TWFTPConnection::ReadReply(Stop stop, std::chrono::steady_clock::time_point deadline)
{
    lastReply.clear();
    char code = ReadReplyBefore(deadline);
    // A 1yz reply is preliminary (RFC 959, 4.2): a 120 "ready in nnn
    // minutes" before the greeting, a 110 restart mark before the end of a
    // transfer.  The final reply follows within the same bound, so a
    // server that keeps sending them cannot stretch the step.
    while (code == '1' && stop == Stop::AtFinal)
        code = ReadReplyBefore(deadline);
    if (code == 0 && timedOut)
        wxLogMessage("FTP server sent no complete reply within %d s", TWFTP::GetTimeout());
    return code;
}

char TWFTPConnection::ReadReplyBefore(std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        char code = 0;
        std::string text;
        size_t used = 0;
        switch (TWScanFTPReply(received, code, text, used)) {
        case TWFTPReplyScan::Complete:
            received.erase(0, used);
            lastReply = TWDecodeFTPReply(text);
            replied = true;
            return code;
        case TWFTPReplyScan::Invalid:
            // Whatever follows cannot be told to belong to a command.
            received.erase(0, used);
            lost = true;
            return 0;
        case TWFTPReplyScan::Incomplete:
            if (!Receive(deadline))
                return 0;
            break;
        }
    }
}

bool TWFTPConnection::Refused()
{
    refusal = ShownReply(lastReply, secret);
    if (!refusal.empty())
        wxLogMessage("FTP server said: %s", refusal);
    else if (!timedOut && cause.empty())
        // Before any greeting, whatever took the connection has not shown
        // itself an FTP server: a gateway may take connections for a host
        // it cannot reach and close them again.
        NoteCause(replied ? "FTP server ended the connection without a reply"
                          : "FTP connection was closed before any greeting came");
    return false;
}

void TWFTPConnection::NoteCause(const wxString& why)
{
    cause = ShownReply(why, secret);
    wxLogMessage("%s", cause);
}

void TWFTPConnection::NoteSystemCause(const wxString& step)
{
    const int error = errno;
    // A stop is the program ending, not a fault of the connection.
    if (error == ECANCELED)
        NoteCause("FTP stopped: the program is ending");
    else
        NoteCause(step + wxString::FromUTF8(std::strerror(error)));
}

wxString TWFTPConnection::ShownReply(const wxString& reply, const wxString& secret)
{
    const wxString mask = "****";
    wxString text = reply;
    if (!secret.empty())
        text.Replace(secret, mask);
    wxString shown = TWShowableText(text);
    // Once more: controls inside the password must not leave it whole.
    if (!secret.empty())
        shown.Replace(secret, mask);
    if (shown.length() > kShownReply)
        shown = shown.Left(kShownReply - 1) + wxUniChar(0x2026);
    return shown;
}

bool TWFTPConnection::WriteData(TWFTPSocket& data, const char* bytes, size_t size)
{
    // A transfer runs as long as it moves: a server that reads nothing
    // ends it once it has stood still for the bound.
    const TWFTPSocket::IO io = data.Send(bytes, size);
    if (io == TWFTPSocket::IO::TimedOut) {
        timedOut = true;
        wxLogMessage("FTP upload made no progress within %d s", TWFTP::GetTimeout());
    }
    return io == TWFTPSocket::IO::Done;
}

std::unique_ptr<TWFTPSocket> TWFTPConnection::Connect(const sockaddr_in& address)
{
    return Connect(address, StepDeadline());
}

std::unique_ptr<TWFTPSocket> TWFTPConnection::Connect(const sockaddr_in& address,
                                                      std::chrono::steady_clock::time_point deadline)
{
    auto socket = std::make_unique<TWFTPSocket>();
    switch (socket->Connect(address, deadline)) {
    case TWFTPSocket::IO::Done:
        return socket;
    case TWFTPSocket::IO::TimedOut:
        timedOut = true;
        wxLogMessage("FTP server took no connection within %d s", TWFTP::GetTimeout());
        return nullptr;
    default:
        NoteSystemCause("FTP connection failed: ");
        return nullptr;
    }
}

bool TWFTPConnection::ParsePassiveReply(const wxString& reply, unsigned short& port)
{
    return TWParseFTPPassiveReply(reply, port);
}

std::unique_ptr<TWFTPSocket> TWFTPConnection::OpenDataConnection()
{
    // The data connection goes to the host of the control connection: the
    // address in the reply is not followed, so a server cannot point the
    // connection at a third machine.
    if (Command("PASV") != '2') {
        Refused();
        return nullptr;
    }
    unsigned short port = 0;
    if (!ParsePassiveReply(GetLastResult(), port)) {
        NoteCause("FTP passive reply not understood");
        Refused();
        return nullptr;
    }
    sockaddr_in address = control->Peer();
    address.sin_port = htons(port);
    return Connect(address);
}

size_t TWFTPConnection::ListingLimit()
{
    return listingLimit;
}

void TWFTPConnection::SetListingLimit(size_t bytes)
{
    listingLimit = bytes;
}

TWFTPConnection::ListResult TWFTPConnection::ListNames(wxArrayString& names)
{
    std::unique_ptr<TWFTPSocket> data = OpenDataConnection();
    if (!data)
        return ListResult::Failed;

    if (Command("NLST", Stop::AtMark) != '1') {
        const wxString code = GetLastResult().Left(3);
        if (code == "450" || code == "550")
            return ListResult::NoFiles;
        Refused();
        return ListResult::Failed;
    }

    const size_t limit = ListingLimit();
    std::string bytes;
    char buffer[16 * 1024];
    ListResult ended = ListResult::Listed;
    // The whole listing within one bound: a folder of books is a few
    // kilobytes of names.
    const auto deadline = StepDeadline();
    for (;;) {
        size_t count = 0;
        const TWFTPSocket::IO io = data->Receive(buffer, sizeof buffer, count, deadline);
        if (io == TWFTPSocket::IO::Closed)
            break; // the server ended the listing
        if (io == TWFTPSocket::IO::TimedOut) {
            wxLogMessage("FTP listing not complete within %d s", TWFTP::GetTimeout());
            ended = ListResult::TimedOut;
            break;
        }
        if (io == TWFTPSocket::IO::Failed) {
            NoteSystemCause("FTP listing broke off: ");
            ended = ListResult::Failed;
            break;
        }
        bytes.append(buffer, count);
        if (bytes.size() > limit) {
            wxLogMessage("FTP listing holds more than %zu bytes of names: too many to list",
                         limit);
            ended = ListResult::TooLarge;
            break;
        }
    }
    // The server answers the transfer on the control connection, also one
    // that this end cut short (a 426 then, or the 226 of a listing sent
    // whole into the buffers): unread, that answer would be taken for the
    // next command's.  A server that does not give it is out of step, and
    // the connection takes no further command.
    data.reset();
    const char reply = ReadReply();
    if (reply == 0)
        lost = true;
    if (ended != ListResult::Listed)
        return ended;
    if (reply != '2') {
        Refused();
        return ListResult::Failed;
    }

    TWParseFTPListing(bytes, names);
    return ListResult::Listed;
}

bool TWFTPConnection::MakeFolder(const wxString& name)
{
    if (!IsSafeArgument(name)) {
        NoteCause("FTP refused a folder name holding a line break");
        return false;
    }
    if (Command("MKD " + name) != '2')
        return Refused();
    return true;
}

bool TWFTPConnection::RenameFile(const wxString& from, const wxString& to)
{
    if (!IsSafeArgument(from) || !IsSafeArgument(to)) {
        NoteCause("FTP refused a file name holding a line break");
        return false;
    }
    // 350: the server waits for the name to give it.
    if (Command("RNFR " + from) != '3')
        return Refused();
    if (Command("RNTO " + to) != '2')
        return Refused();
    return true;
}

bool TWFTPConnection::DeleteFile(const wxString& name)
{
    if (!IsSafeArgument(name)) {
        NoteCause("FTP refused a file name holding a line break");
        return false;
    }
    if (Command("DELE " + name) != '2')
        return Refused();
    return true;
}

bool TWFTPConnection::StoreFile(const wxString& localPath, const wxString& remoteName,
                                wxString& why)
{
    if (!IsSafeArgument(remoteName)) {
        NoteCause("FTP refused a file name holding a line break");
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
        return Refused();
    }
    std::unique_ptr<TWFTPSocket> data = OpenDataConnection();
    if (!data) {
        why = "dest";
        return false;
    }
    if (Command("STOR " + remoteName, Stop::AtMark) != '1') {
        why = "dest";
        return Refused();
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
    data.reset();
    if (!written) {
        why = "data";
        // The server still answers the aborted transfer; read it so the
        // connection closes in order, unless it has stopped answering.
        // Its complaint, if it makes one, tells the user more.
        if (!timedOut && ReadReply() != '2')
            return Refused();
        return false;
    }
    if (ReadReply() != '2') {
        why = "reply";
        return Refused();
    }
    return true;
}

