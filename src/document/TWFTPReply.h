// Reading what an FTP server sends, over bytes: the replies of the control
// connection and the names of an NLST listing.  Kept apart from the
// sockets so that the connection only moves bytes, and any bytes at all can
// be driven through the reading.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include <cstddef>
#include <string>

// No reply of a server the program speaks to comes near this; more is a
// runaway, not a reply.
constexpr size_t kFTPMaxReply = 64 * 1024;

enum class TWFTPReplyScan
{
    Complete,   // a whole reply stands at the start of the bytes
    Incomplete, // its end has not come yet
    Invalid     // a line that is no reply, or a reply past kFTPMaxReply
};

// Looks for the reply at the start of received, every line of a multi-line
// one (RFC 959, 4.2).  Complete: code is its first digit, text its lines
// without their CR LF, joined by LF, and used the bytes it took.  Invalid:
// used counts the lines read, which are done with.  Incomplete: nothing is
// taken; more bytes must come, and the scan starts again.
TWFTPReplyScan TWScanFTPReply(const std::string& received, char& code, std::string& text,
                              size_t& used);

// A reply's text as the program keeps it: UTF-8, or Latin-1 when it is not
// well-formed UTF-8.
wxString TWDecodeFTPReply(const std::string& text);

// The port of a 227 reply to PASV; false when the reply is no such one.
bool TWParseFTPPassiveReply(const wxString& reply, unsigned short& port);

// Appends the names of an NLST listing, one a line, in the server's order;
// a line ends at LF or CR LF, and empty lines are dropped.  Each name is
// read on its own: one that is not well-formed UTF-8 (an overlong form, a
// surrogate, a code past U+10FFFF), and one that is no showable name
// (TWIsShowableName: a control, C0, DEL or C1, where a CR not followed by LF
// is one; a bidirectional control; a zero-width or format character), is
// left out with a log line, and the others stay.  Every name the program
// sends back to a server goes as UTF-8, so a name in another encoding could
// not be entered or matched anyway; taken as Latin-1 it would be sent back
// as other bytes than the server's.
void TWParseFTPListing(const std::string& bytes, wxArrayString& names);
