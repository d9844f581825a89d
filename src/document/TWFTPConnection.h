// One FTP connection of a worker: connect and log on, enter a folder, and
// the data transfers the program needs.  Each step has the time-out as its
// bound: a whole reply, a whole listing, a transfer that stands still.
// Built inside the worker thread that uses it.
//
// The commands and replies are handled here, over plain sockets that never
// block: every connect, read and write waits in a poll with what is left of
// its step; what the bytes that come back say is read in TWFTPReply.h.
// The toolkit's own FTP class cannot be used off the main thread: to read
// each reply it switches its socket to non-blocking mode for a moment,
// which hooks the socket into the GUI's event loop from the worker,
// and that loop then calls back into sockets the worker has already deleted.
// Its sockets in blocking mode stay out of the loop, but then a connect or a
// write waits in the kernel, past any bound of ours.  Every text sent is
// checked for CR, LF and NUL first, and every reply is judged.  A reply
// that refuses a step is kept for the user, who should learn from it
// whether the password was wrong or the server busy.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include <chrono>
#include <memory>
#include <string>

#include "TWFTP.h"

class TWFTPSocket;
struct sockaddr_in;

class TWFTPConnection
{
public:
    TWFTPConnection();
    ~TWFTPConnection(); // QUIT and close, whatever happened
    TWFTPConnection(const TWFTPConnection&) = delete;
    TWFTPConnection& operator=(const TWFTPConnection&) = delete;

    // A text that can go into one FTP command line.
    static bool IsSafeArgument(const wxString& text);

    // Connects to removeFTPPrefix(address) on TWFTP::GetPort() and logs in
    // as the host's user ("anonymous" when it has none).  The look-up of the
    // host's name, the connection and the server's greeting share one
    // time-out, and a stop ends either at once.  False (with a log line
    // saying why, never the password) on a refused argument, a name not
    // found (in time), no connection or greeting in time, or a refused
    // log-in.  The password is masked in every
    // reply this connection shows from now on.
    bool Open(const TWFTPHost& host);

    // One CWD with the folder as it is.
    bool EnterFolder(const wxString& folder);

    enum class ListResult
    {
        Listed,    // the server sent the listing and ended it with 2xx
        NoFiles,   // 450 or 550 to NLST: an empty folder on many servers
        TooLarge,  // more names than ListingLimit() bytes of them
        TimedOut,  // the listing did not come whole within the time-out
        Failed     // no data connection, a broken transfer, an error reply
    };
    // NLST in the current folder; names in the server's order, each read on
    // its own (TWParseFTPListing).  Whatever becomes of the listing, the
    // transfer's final reply is read here with the time-out as its bound:
    // the connection is then in step for the next command, or, when that
    // reply did not come, no longer answering (IsAnswering).
    ListResult ListNames(wxArrayString& names);

    // The most bytes of names a listing may bring: a folder of books is a
    // few kilobytes of them, and a larger listing is a runaway.  Tests set
    // a smaller bound, to reach it with a few names.
    static size_t ListingLimit();
    static void SetListingLimit(size_t bytes);

    // MKD with the name as it is.
    bool MakeFolder(const wxString& name);

    // STOR of a local file under remoteName, in image type.  True only when
    // every byte of the file was written and the server's final reply is
    // 2xx; otherwise why names the failing step ("source", "dest", "data",
    // "reply").
    bool StoreFile(const wxString& localPath, const wxString& remoteName, wxString& why);

    // RNFR from, then RNTO to; true only when the server's final reply is
    // 2xx.  Servers replace an existing file of the name to in one step.
    bool RenameFile(const wxString& from, const wxString& to);

    // DELE of a file in the current folder.
    bool DeleteFile(const wxString& name);

    // Whether the server may still take a command: the connection is open,
    // no reply was missed (a step that ran out of time), and the server has
    // not closed it.  Once a reply is missed, every later one would be read
    // as the answer to the command before it: no command is sent any more.
    bool IsAnswering() const { return opened && !timedOut && !lost; }

    // The whole text of the last reply (its lines joined by LF); empty when
    // none could be read.
    const wxString& GetLastResult() const { return lastReply; }

    // The server's reply to the step that failed, as ShownReply gives it
    // (also logged as "FTP server said: ..."); empty when the step failed
    // without one: no connection, a refused argument, a server that said
    // nothing in time.
    const wxString& GetRefusal() const { return refusal; }

    // Why the failed step failed, as an operation reports it: the refusal,
    // and whether a step ran out of time.
    TWFTPFailure Failure() const
    {
        return {refusal, timedOut, cause, connectTimedOut, false, false, {}};
    }

    // reply fit for a log line or a message, as TWShowableText gives it
    // (line breaks and tabs become blanks, escape sequences, controls and
    // the bidirectional marks and overrides go), secret (when not empty)
    // masked wherever it stands, and a reply beyond 300 characters cut.
    static wxString ShownReply(const wxString& reply, const wxString& secret);

    // The port of a 227 reply to PASV; false when the reply is no such one.
    static bool ParsePassiveReply(const wxString& reply, unsigned short& port);

private:
    // Where a 1yz reply ends the wait for a reply: only for the mark with
    // which a transfer begins; everywhere else it is preliminary and the
    // final reply follows.
    enum class Stop
    {
        AtFinal,
        AtMark
    };
    // Writes one command line; false when it could not be written whole.
    bool Send(const wxString& command);
    // Reads one whole reply, every line of a multi-line one, into
    // lastReply, within one time-out that also holds the preliminary
    // replies before it.  Its first digit, or 0 on a time-out, a closed
    // connection or a text that is no reply.
    char ReadReply(Stop stop = Stop::AtFinal);
    char ReadReply(Stop stop, std::chrono::steady_clock::time_point deadline);
    char ReadReplyBefore(std::chrono::steady_clock::time_point deadline);
    char Command(const wxString& command, Stop stop = Stop::AtFinal)
    {
        return Send(command) ? ReadReply(stop) : 0;
    }
    // Keeps and logs the last reply as the one that refused the step;
    // false, for the step to return.
    bool Refused();
    // Adds what the control connection brings before deadline to
    // received; false on the time-out or a closed connection.
    bool Receive(std::chrono::steady_clock::time_point deadline);
    // Writes size bytes to a data connection; false when it breaks or
    // stands still for the time-out.
    bool WriteData(TWFTPSocket& data, const char* bytes, size_t size);
    // A connection to address within the time-out (or by deadline), or
    // null (logged).
    std::unique_ptr<TWFTPSocket> Connect(const sockaddr_in& address);
    std::unique_ptr<TWFTPSocket> Connect(const sockaddr_in& address,
                                         std::chrono::steady_clock::time_point deadline);
    // A passive data connection to the control connection's host, or null.
    std::unique_ptr<TWFTPSocket> OpenDataConnection();

    std::unique_ptr<TWFTPSocket> control;
    std::string received; // control bytes after the last reply read
    wxString lastReply;
    wxString refusal;
    // Why the failed step failed without a reply, as its log line says.
    wxString cause;
    // Logs why a step fails without a reply of the server, and keeps it.
    void NoteCause(const wxString& why);
    // The same with the system's words for errno after step.
    void NoteSystemCause(const wxString& step);
    wxString secret; // the password, masked in what is shown of a reply
    bool opened = false;
    bool timedOut = false; // a step ran out of time: the server is out of step
    bool connectTimedOut = false; // the control connection was never made
    bool replied = false; // a whole reply came on the control connection
    bool lost = false; // the control connection was closed or broke, or sent no reply
};
