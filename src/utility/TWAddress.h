// Web and FTP addresses as the program logs, shows and forms them.
#pragma once

#include <wx/string.h>

// address with the password of its user information, if it has one, shown
// as "****": "http://bob:s3cret@host/b1/" becomes "http://bob:****@host/b1/".
// The user information is everything after the scheme and its slashes (two,
// or one typed by mistake; from the start when the address names no scheme,
// as an FTP host typed as "bob:pw@host" does) up to the last '@' of the
// address, and the password what follows its first ':'.  Users type
// passwords unencoded, '/', '?', '#' and '@' included: an '@' of the path is
// read as the end of user information too, and more is masked than the
// password, never less.  Every address that is logged or shown goes through
// this.
wxString TWMaskedAddress(const wxString& address);

// text with every address in it masked as TWMaskedAddress masks one, an
// address ending at a blank or the end of text: for log lines and the
// output of tools, which may hold addresses anywhere.
wxString TWMaskedAddresses(const wxString& text);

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
