// One FTP publishing host.
#pragma once

#include <wx/string.h>

struct TWFTPHost
{
    long id = -1; // -1: a host typed by hand, not in the host list
    wxString label;
    wxString address;
    wxString httpAddress;
    wxString username;
    wxString password;
    wxString folder;
};

// Whether an FTP host's address holds a user name or password
// ("bob:pw@host": an '@' in it): the editors and the connection refuse it.
bool TWFTPAddressHoldsUser(const wxString& address);

// The user name and password that host.address holds, taken out of it:
// into username and password where those are empty (or name the same
// user), dropped where the fields name another user, since the fields are
// what is sent.  False when the address holds none.  The host list and the
// remembered host go through this before they are written, so that no file
// keeps a password in an address.
bool TWTakeUserOutOfAddress(TWFTPHost& host);
