// Web and FTP addresses as the program logs, shows and forms them.
#pragma once

#include <wx/string.h>

// Where an address's password stands: one conservative rule for the
// masking and for the user information taken out of an FTP host's address.
// The one reading of an address is libcurl's (TWAddressReading); where an
// address is one that reading accepts, this rule finds the same user and
// password, and where it is not, it finds more, never less:
// - An address begins with its scheme and the slashes after it, or, without
//   them (an FTP host typed as "bob:pw@host"), at its start (in a line: the
//   start of a word).  A scheme begins with a letter.  One that begins the
//   word, or follows the one quote or bracket that opens it ('"(<[), is the
//   address's.  One glued to what stands before it ("url=http://",
//   "open(http://", "addr:http://", "9ftp://") begins an address as one
//   after a blank does, and yet what stands before it may be a user name
//   and the scheme the start of a password ("x_ftp" and "//pw" in
//   "x_ftp://pw@host"): all that either reading takes for the user
//   information is masked.  A mailbox scheme ("mailto:support@host", also
//   sip, sips, xmpp) carries no password and is not masked, unless a ':'
//   stands before its last '@' ("mailto:bob:pw@host" is a user "mailto"
//   or "bob" before a password).
// - The user information is everything from after the slashes to the last
//   '@' of the address, whatever stands between: a password may hold '@',
//   '#', '?', '/', ':', blanks, tabs and line ends.  The password is what
//   follows its first ':'.  In a line, an address with a scheme may go on
//   to the end of the text, so its user information ends at the text's
//   last '@' ("http://host:8080 for bob@example.com" masks "8080 for bob");
//   an address without a scheme is one word.
// - A scheme that is none of the web's (http, https, ftp, ftps, sftp,
//   file), or one of them with other than two slashes and no ':' after
//   them, may be a user before a password that begins with '/'
//   ("bob:/pw@host"): everything after its ':' up to the last '@' is masked.
//   Only a scheme of the web's with two slashes and no ':' in its user
//   information ("http://bob@host/") shows a user alone; a user named as
//   such a scheme, before a password that begins with "//", is beyond what
//   an address tells.

// address with the password of its user information, if it has one, shown
// as "****": "http://bob:s3cret@host/b1/" becomes "http://bob:****@host/b1/".
// address is one address, a password with blanks included.  Every address
// that is logged or shown goes through this.
wxString TWMaskedAddress(const wxString& address);

// text with every address in it masked as TWMaskedAddress masks one: for
// log lines and the output of tools, which may hold addresses anywhere.  An
// address without a scheme is a word there, ended by a blank.
wxString TWMaskedAddresses(const wxString& text);

// The user information of address as the masking reads it: false when it
// has none (no '@').  user and password as typed (password empty without a
// ':'), rest the address without them ("ftp://bob:pw@host:21" gives
// "ftp://host:21", "ftp://bob:p@ss word@host" the password "p@ss word").
// hostForm: address is a server's, which names no mailbox, so "sip:pw@host"
// is the user "sip" with a password too.
bool TWSplitUserInfo(const wxString& address, wxString& user, wxString& password, wxString& rest,
                     bool hostForm = false);

// Why an address is not fetched as it stands.
enum class TWAddressFault
{
    None,
    // Its user information holds an unencoded '@', '#', '?', '/' or a blank,
    // or an '@' stands after its authority: the address could be read with
    // another host than the one it seems to name.  Percent-encoding them
    // (%40 %23 %3F %2F %20) makes it one address.
    UnencodedUserInfo,
    // Its user name or password, decoded once as libcurl decodes them for
    // the transfer, holds a zero byte (%00), which libcurl refuses to send.
    ZeroByteInUserInfo,
    Unreadable, // no address (a blank in it, a port that is no number, no host)
};

struct Curl_URL;

// The one reading of an address: libcurl's URL parser (curl_url).  The
// check judges by it and the fetch hands libcurl this very handle, so that
// what is checked and what is fetched are one address.
class TWAddressReading
{
public:
    // schemeOptional: an address typed without a scheme is read as though
    // it had one (an FTP host's "host:21" or "bob:pw@host").
    explicit TWAddressReading(const wxString& address, bool schemeOptional = false);
    ~TWAddressReading();
    TWAddressReading(const TWAddressReading&) = delete;
    TWAddressReading& operator=(const TWAddressReading&) = delete;

    TWAddressFault Fault() const { return fault; }
    // The parts as the address writes them (percent-encoding kept); empty
    // when the address has no such part or is unreadable.
    wxString User() const;
    wxString Password() const;
    wxString Host() const;
    // For CURLOPT_CURLU; null unless Fault() is None.
    Curl_URL* Handle() const { return fault == TWAddressFault::None ? handle : nullptr; }

private:
    wxString Part(int part) const;

    Curl_URL* handle = nullptr;
    TWAddressFault fault = TWAddressFault::Unreadable;
};

// text as UTF-8 with every byte outside the unreserved characters of an
// address (letters, digits, '-', '.', '_', '~') and the characters of kept
// written as %XX: a name that goes into the path of an address, or, with
// kept "/", a path of such names.
wxString TWPercentEncode(const wxString& text, const char* kept = "");

// The name that TWPercentEncode made text of: every %XX read back as its
// byte, the bytes read as UTF-8.  text itself when it holds no such form,
// when the bytes are no UTF-8, when the name would hold a '/' (no name of a
// file), or when it is no showable name (TWIsShowableName: a control, a
// bidirectional control, a zero-width or format character; logged).
wxString TWPercentDecodedName(const wxString& text);
