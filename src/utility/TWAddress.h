// Web and FTP addresses as the program logs, shows and forms them.
#pragma once

#include <wx/string.h>

// address with the password of its user information, if it has one, shown
// as "****": "http://bob:s3cret@host/b1/" becomes "http://bob:****@host/b1/".
// The user information is what comes before the last '@' of the authority,
// which runs from after "scheme://" (or from the start, when the address
// names no scheme, as an FTP host typed as "bob:pw@host" does) to the first
// '/', '?' or '#'; an '@' after that is part of the path or the query.  The
// password is what follows the first ':' of the user information, as typed
// (percent-encoded or not).  Every address that is logged or shown goes
// through this: no password is ever written into the log or a message.
wxString TWMaskedAddress(const wxString& address);

// The password of address's user information as it stands in the address
// (empty when it has none): for a runner that must mask it in the output of
// a tool that was handed the address.
wxString TWAddressPassword(const wxString& address);

// text as UTF-8 with every byte outside the unreserved characters of an
// address (letters, digits, '-', '.', '_', '~') and the characters of kept
// written as %XX: a name that goes into the path of an address, or, with
// kept "/", a path of such names.
wxString TWPercentEncode(const wxString& text, const char* kept = "");

// The name that TWPercentEncode made text of: every %XX read back as its
// byte, the bytes read as UTF-8.  text itself when it holds no such form,
// when the bytes are no UTF-8, or when the name would hold a '/' or a
// control character (no name of a file).
wxString TWPercentDecodedName(const wxString& text);
