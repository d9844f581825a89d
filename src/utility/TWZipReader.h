// The reading of a ZIP archive: its entry names, its central records with
// their ZIP64 fields, each entry's data judged by the directory, and the
// unpacking of every entry below a folder with the checks ExtractZipFiles
// promises.
#pragma once

#include <wx/string.h>

#include <functional>
#include <string>
#include <vector>

// A line an unpacking logs, with the system's error when a write failed
// (else 0).
struct TWZipNote
{
    wxString text;
    int error = 0;
};

// Unpacks archive below base, an existing folder whose path ends in "/", as
// ExtractZipFiles describes.  Nothing is logged: the lines to log are given
// in notes, so that the caller may silence the toolkit's own error reports
// while this runs and still write them afterwards.
bool TWUnpackZip(const wxString& archive, const std::string& base, std::vector<TWZipNote>& notes);

// The free bytes below a folder, as the extraction asks for them: the file
// system's figure unless a test sets a probe of its own.
using TWFreeSpaceProbe = std::function<unsigned long long(const std::string& folder)>;
void TWSetFreeSpaceProbe(TWFreeSpaceProbe probe); // empty: the file system's figure
