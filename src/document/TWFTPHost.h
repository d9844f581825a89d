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
