/*
 * Finds a user name and password typed into an FTP host's address and moves them out, into the
 * host's own fields when those are empty or name the same user.
 */
#include "TWFTPHost.h"

#include <wx/log.h>

#include "TWAddress.h"

bool TWFTPAddressHoldsUser(const wxString& address)
{
    // No server's name holds an '@'.
    return address.find('@') != wxString::npos;
}

bool TWTakeUserOutOfAddress(TWFTPHost& host)
{
    wxString user, password, rest;
    if (!TWSplitUserInfo(host.address, user, password, rest, true))
        return false;
    const bool sameUser = host.username.empty() || host.username == user;
    if (sameUser) {
        host.username = user;
        // A password in the address never replaces one the host already holds, even for the same
        // user.
        if (host.password.empty())
            host.password = password;
    }
    host.address = rest;
    wxLogMessage("FTP host address %s: the user name and password typed into it were taken out%s",
                 TWMaskedAddress(rest),
                 sameUser ? " into their fields" : ", the fields naming another user");
    return true;
}
