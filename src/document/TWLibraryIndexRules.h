// The rules of the library-index windows that need no window: the server
// URL check, the uploaded index's web address, and the remote folder
// picker's paths.  Tested as tables.
#pragma once

#include <wx/string.h>
#include <wx/tokenzr.h>

// Takes every remaining token and returns the last one ("" when none).
wxString GetLastToken(wxStringTokenizer& tokenizer);

enum class ServerURLCheck
{
    Accepted,         // fileName holds the index's file name, percent-encoding read back ("" for an empty URL)
    RequestServerURL, // not beginning with "http://"
    Bad               // no file name ending in ".xml" (once, at its end)
};
ServerURLCheck CheckServerURL(const wxString& url, wxString& fileName);

// web address + folder + app name + ".xml", with the hosting folders
// "/public_html", "/httpdocs" and "/httpsdocs" taken out.  Each name of the
// folder and the app's name are percent-encoded (TWPercentEncode); the web
// address is used as typed.
wxString MakeIndexURL(const wxString& httpAddress, const wxString& folder, const wxString& name);

// The picker's path of an entry selected while the field shows fieldText
// and currentDir was listed last.
wxString SelectedFolderPath(const wxString& currentDir, const wxString& fieldText,
                            const wxString& name);
// The folder above path ("" above a top-level folder).
wxString ParentFolderPath(const wxString& path);
// Whether a listed name is shown as a folder (names with a '.' are not).
bool IsListedAsFolder(const wxString& name);
