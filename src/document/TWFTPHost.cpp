#include "TWFTPHost.h"

#include <wx/log.h>

#include "TWAddress.h"

bool TWFTPAddressHoldsUser(const wxString& address)
{
    wxString user, password, rest;
    return TWSplitUserInfo(address, user, password, rest);
}

bool TWTakeUserOutOfAddress(TWFTPHost& host)
{
    wxString user, password, rest;
    if (!TWSplitUserInfo(host.address, user, password, rest))
        return false;
    const wxString shown = TWMaskedAddress(host.address);
    const bool sameUser = host.username.empty() || host.username == user;
    if (sameUser) {
        host.username = user;
        if (host.password.empty())
            host.password = password;
    }
    host.address = rest;
    wxLogMessage("FTP host address %s: the user name and password were taken out of it%s", shown,
                 sameUser ? " into their fields" : ", the fields naming another user");
    return true;
}
