// One book of an app: a local e-book folder or an online book by address.
#pragma once

#include <wx/string.h>

struct TWBookInfo
{
    wxString iapItem; // in-app-purchase item id; empty for a free book
    wxString title;
    wxString path;    // folder of a local e-book
    wxString url;     // address of an online book
    bool isURL = false; // the book is online: url counts, not path
    wxString publishDate; // as the book editor stores it; passed on unchanged
    int id = -1;          // unique within the app once assigned
};
